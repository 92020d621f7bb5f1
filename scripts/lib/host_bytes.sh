# Sourced by the scripts that check the tool built for another system: same_bytes_as_host
# HOST_QUELVIX TARGET_COMMAND... rewrites a set of test files in every mode with both and
# prints each case whose output differs; its status is 0 only when none does. The files
# cover each sampling, progressive and arithmetic-coded inputs, Exif in both byte orders
# and a thumbnail; the modes every coding, restarts, transforms, crop and grayscale. It
# leaves "IDENTICAL/CASES" in host_bytes_counts.
same_bytes_as_host() {
  local host=$1
  shift
  local target=("$@")
  local repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local modes=("" "-fastcrush" "-revert" "-revert -optimize" "-revert -optimize -restart 1"
    "-revert -fastcrush -progressive" "-arithmetic" "-revert -arithmetic -restart 2b" "-rotate 90 -trim"
    "-transverse -copy all" "-flip horizontal -crop 20x20+3+5" "-grayscale")
  local files=(conformance/baseline/32x32x8_ycbcr.jpg conformance/progressive_huffman/32x32x8_ycbcr_2x2_1x1_1x1.jpg
    conformance/extended_arithmetic/32x32x8_ycbcr_2x2_2x1_1x2.jpg generated/44x20x8_ycbcr_422.jpg
    generated/40x16x8_ycbcr_411_interleaved.jpg samples/rocket-640x427-baseline-444-icc.jpg
    requests/exif_be.jpg orientation/o6_mm_thumb.jpg)
  local work
  work=$(mktemp -d)
  local failed=0 cases=0 differing=0 file mode switches
  for file in "${files[@]}"; do
    for mode in "${modes[@]}"; do
      read -r -a switches <<<"$mode"
      local host_status=0 target_status=0
      "$host" "${switches[@]}" "$repo/tests/data/$file" >"$work/host.jpg" 2>/dev/null || host_status=$?
      "${target[@]}" "${switches[@]}" "$repo/tests/data/$file" >"$work/target.jpg" 2>"$work/target.txt" ||
        target_status=$?
      cases=$((cases + 1))
      if ! cmp -s "$work/host.jpg" "$work/target.jpg"; then
        echo "differs: $file ${mode:-(defaults)} (status $host_status, $(wc -c <"$work/host.jpg") bytes; there" \
          "status $target_status, $(wc -c <"$work/target.jpg") bytes)"
        head -c 2000 "$work/target.txt"
        failed=1
        differing=$((differing + 1))
      fi
    done
  done
  rm -rf "$work"
  host_bytes_counts="$((cases - differing))/$cases"
  [[ $failed == 0 ]] && echo "identical: all $cases cases"
  return $failed
}
