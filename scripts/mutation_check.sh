#!/usr/bin/env bash
# Applies small, realistic faults to a scratch copy of the sources, one at a time, builds the
# copy and runs every test, and reports each fault the tests let through. A developer's tool
# for finding what the tests miss; not part of CI.
#
# Each fault is a file, one of its lines as it stands (leading and trailing blanks aside)
# and the faulty line that replaces the first line equal to it. A file that has moved is
# looked up by its name; a line that is no longer there is reported, not guessed at.
#
# Usage: scripts/mutation_check.sh [SCRATCH_FOLDER]   (default: a new temporary folder)
# PLORVEX_MUTATION_JOBS sets the build and test jobs (default 6). Exits 1 when a fault
# survives or cannot be applied.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-$(mktemp -d)}
jobs=${PLORVEX_MUTATION_JOBS:-6}

# file, line as it is, faulty line (empty: the line is left out)
faults=(
  transform/transform_plan.cc
  "? info.output_height - info.crop_height - info.crop_y_offset"
  "? info.output_height - info.crop_height - info.crop_x_offset"

  transform/transform_plan.cc
  "info.x_crop_imcus = x_offset / imcu_width;"
  "info.x_crop_imcus = (x_offset + imcu_width / 2) / imcu_width;"

  library/file_replacement.cc
  "if (::fsync(fd_) != 0) fail(errno);"
  ""

  library/scan_script_coverage.cc
  "for (int k = 0; k < coefficients_per_block; ++k) {"
  "for (int k = 0; k < coefficients_per_block - 1; ++k) {"

  metadata/marker_copy.cc
  "if (!is_icc_chunk(*m) || m->data[sizeof(icc_identifier)] != 1) continue;"
  "if (!is_icc_chunk(*m) || m->data[sizeof(icc_identifier) + 1] != 1) continue;"

  metadata/exif_orientation.cc
  "tiff.write_single_number(length_entry, static_cast<uint32_t>(turned.size()));"
  "tiff.write32(length_entry + 8, static_cast<uint32_t>(turned.size()));"

  library/file_replacement.cc
  "if (!owner_kept || !group_kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);"
  "if (!group_kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);"

  library/scan_script_coverage.cc
  "if (scan.Al != 0) continue;"
  ""

  codec/decode/huffman_decode_table.cc
  "const int32_t value = bits < (1 << (size - 1)) ? bits - ((1 << size) - 1) : bits;"
  "const int32_t value = bits < (1 << (size - 1)) ? bits - (1 << size) : bits;"

  codec/decode/sequential_huffman_decoder.cc
  "predictor = add_dc(predictor, diff);"
  "predictor = diff;"

  transform/block_transforms.cc
  "d[r * 8 + c] = negated(m, r, c) ? static_cast<int16_t>(-value) : value;"
  "d[r * 8 + c] = value;"

  metadata/exif_dimensions.cc
  "if (tag == tag_pixel_x_dimension) tiff.write_long_entry(entry, new_width);"
  "if (tag == tag_pixel_x_dimension) tiff.write_long_entry(entry, new_height);"

  library/rewrite_job.cc
  "const bool primary_kept = input_may_be_kept && (input_kept_anyway || compared_size < memory_output_size);"
  "const bool primary_kept = input_may_be_kept && (input_kept_anyway || compared_size > memory_output_size);"

  codec/encode/progressive_huffman_encoder.cc
  "if (++eob_run_ == max_eob_run) {"
  "if (++eob_run_ > max_eob_run) {"

  library/restart_interval.cc
  "if (unit == 'b' || unit == 'B') {"
  "if (unit == 'b') {"

  codec/encode/optimal_huffman_table.cc
  "for (int length = max_huffman_length; length > max_code_length; --length) {"
  "for (int length = max_huffman_length; length > max_code_length + 1; --length) {"
)

source=$scratch/source
build=$scratch/build
log=$scratch/log
mkdir -p "$source" "$log"
echo "scratch copy in $scratch"

# The working tree as it is, uncommitted changes included, without build folders.
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
  xargs -0 cp --parents -t "$source")

build_and_test() {
  local name=$1
  cmake --build "$build" -j "$jobs" >"$log/$name.build" 2>&1 || return 2
  ctest --test-dir "$build" -j "$jobs" >"$log/$name.test" 2>&1 || return 1
  return 0
}

cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$log/configure" 2>&1
if ! build_and_test unchanged; then
  echo "the unchanged copy does not pass its tests: see $log/unchanged.*" >&2
  exit 2
fi

# The tests that failed in a log of ctest: the first three by name (without a parameter's
# bytes), and how many there were.
failures() {
  local names count
  names=$(sed -n '/The following tests FAILED:/,$p' "$1" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*/\1/p' | sed 's/  # GetParam() = .*//')
  count=$(grep -c . <<<"$names")
  printf '%s' "$(head -n 3 <<<"$names" | paste -sd, - | sed 's/,/, /g')"
  ((count <= 3)) || printf ' (%d tests failed)' "$count"
}

# Replaces the first line of $1 equal to $2 (blanks around it aside) by $3, indented alike.
apply_fault() {
  AS_IS=$2 FAULTY=$3 awk '
    !done {
      line = $0
      sub(/^[ \t]+/, "", line)
      sub(/[ \t]+$/, "", line)
      if (line == ENVIRON["AS_IS"]) {
        match($0, /^[ \t]*/)
        if (ENVIRON["FAULTY"] != "") print substr($0, 1, RLENGTH) ENVIRON["FAULTY"]
        done = 1
        next
      }
    }
    { print }
    END { exit !done }' "$1" >"$1.faulty" && mv "$1.faulty" "$1"
}

survivors=0
unapplied=0
rows=()
for ((i = 0; i < ${#faults[@]}; i += 3)); do
  file=${faults[i]} as_is=${faults[i + 1]} faulty=${faults[i + 2]}
  n=$((i / 3 + 1))
  path=$source/$file
  if [[ ! -f $path ]]; then
    mapfile -t found < <(find "$source" -name "$(basename "$file")" -type f)
    path=${found[0]:-}
    [[ ${#found[@]} == 1 ]] || path=
  fi
  if [[ -z $path ]]; then
    result="not applied: no single file named $(basename "$file")"
    unapplied=$((unapplied + 1))
  else
    file=${path#"$source"/}
    cp -p "$path" "$log/original"
    if ! apply_fault "$path" "$as_is" "$faulty"; then
      result="not applied: line not found"
      unapplied=$((unapplied + 1))
    else
      status=0
      build_and_test "fault-$n" || status=$?
      case $status in
        0)
          result="SURVIVED"
          survivors=$((survivors + 1))
          ;;
        1) result="caught by $(failures "$log/fault-$n.test")" ;;
        *)
          result="not applied: does not build (see $log/fault-$n.build)"
          unapplied=$((unapplied + 1))
          ;;
      esac
    fi
    cp "$log/original" "$path"
    touch "$path"  # older than the faulty build's objects otherwise
  fi
  rows+=("| $n | $file | \`$as_is\` → \`${faulty:-(left out)}\` | $result |")
  echo "fault $n: $result"
done

echo
echo "| # | file | fault | result |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "$survivors of $((${#faults[@]} / 3)) faults survived; $unapplied could not be applied"
[[ $survivors == 0 && $unapplied == 0 ]]
