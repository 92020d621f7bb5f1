#!/usr/bin/env bash
# Builds the tool and its tests for 64-bit Windows with Debian's mingw-w64 and checks it
# under wine: a subset of the end-to-end tables, the library's in-place and replacement
# tests and the tool's, the bytes of this machine's build for a set of files in every mode,
# binary standard streams, an output named as its input, and the in-place rules of a
# collection run (hard links, read-only files, non-ASCII names, times kept, nothing left).
#
# Usage: scripts/windows_check.sh HOST_QUELVIX [BUILD_FOLDER]
#   HOST_QUELVIX: this machine's tool, whose outputs are the reference.
#   BUILD_FOLDER: default build-windows beside the sources; the wine prefix is made in it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# == 1 || $# == 2 ]] || { sed -n '8,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
host=$(realpath "$1")
build=$(realpath -m "${2:-$repo/build-windows}")
source "$repo/scripts/lib/ensure_packages.sh"
source "$repo/scripts/lib/host_bytes.sh"
source "$repo/scripts/lib/ci_results.sh"
ensure_packages g++-mingw-w64-x86-64-posix wine64 zip unzip libgtest-dev libstb-dev
jobs=$(build_jobs)

cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-x86_64-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPLORVEX_PYTHON=OFF -DPLORVEX_WERROR=ON \
  -DPLORVEX_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$build" -j "$jobs" --target quelvix e2e_tests library_tests tool_tests || { ci_result "Windows (wine)" builds FAILED; exit 1; }
ci_result "Windows (wine)" builds yes

# A prefix of its own, made before the first run (without the .NET and HTML engines it
# would offer to fetch); its wine server is ended with the script.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
wine=(/usr/lib/wine/wine64)
tool=("${wine[@]}" "$build/quelvix.exe")
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
"${wine[@]}" wineboot --init >/dev/null 2>&1

failures=0
# Every switch set of the conformance and arithmetic tables on a file of each sampling, the
# requests, transforms, Exif orientation, restarts, streams, the memory limit and the
# collection runs with their in-place rules, each under the Windows file calls. The other
# tables exercise the codec, which the bytes below compare. What needs fork, signals,
# pseudo-terminals or symbolic links says so as it skips.
subset='*/baseline_32x32x8_ycbcr_interleaved_*:*/progressive_huffman_32x32x8_ycbcr_2x2_1x1_1x1_*:*/samples_*'
subset+=':*/generated_44x20x8_ycbcr_422_*:RequestHonoured.*:TransformTool.*:Autorotate.*:Collection.*'
subset+=':RestartIntervals.*:ArithmeticRestartIntervals.*:StandardStreams.*:TunedDefaults.*'
subset+=':MultiPictureInPlace.*:InPlaceRaceWithTheTool.*:-SmallFiles/TruncationSweep.*'
echo "=== windows: end-to-end tests"
"${wine[@]}" "$build/tests/e2e_tests.exe" --gtest_filter="$subset" --gtest_brief=1 2>&1 |
  tee "$build/e2e-output.txt" || failures=$((failures + 1))
# The library's rules for a file rewritten in place and for a replacement, and the tool's
# output file, input reading, messages and statuses, through the Windows file calls (the
# rest of their tests are the codec's and the threads').
echo "=== windows: library and tool tests"
"${wine[@]}" "$build/tests/library_tests.exe" --gtest_brief=1 \
  --gtest_filter='InPlace*:FileReplacement.*:FileSelection.*:CollectionReport*:SearchThreads*:AvailableProcessors.*' \
  2>&1 | tee "$build/library-output.txt" || failures=$((failures + 1))
"${wine[@]}" "$build/tests/tool_tests.exe" --gtest_brief=1 2>&1 | tee "$build/tool-output.txt" ||
  failures=$((failures + 1))

echo "=== windows: the bytes of $host"
same_bytes_as_host "$host" "${tool[@]}" || failures=$((failures + 1))
ci_result "Windows (wine)" identical "$host_bytes_counts"

echo "=== windows: streams, replacement and the in-place rules"
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"; /usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
checks=0 checks_failed=0
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
    checks_failed=$((checks_failed + 1))
  fi
}
photo=$repo/tests/data/samples/rocket-640x427-baseline-444-icc.jpg  # with 0x0A and 0x1A bytes

"${tool[@]}" -rotate 90 <"$photo" | "${tool[@]}" -copy all -crop 100x100 >"$work/piped.jpg"
"$host" -rotate 90 <"$photo" | "$host" -copy all -crop 100x100 >"$work/piped-host.jpg"
check "standard input and output are binary" cmp -s "$work/piped.jpg" "$work/piped-host.jpg"

mkdir "$work/own"
cp "$photo" "$work/own/ünï.jpg"
"$host" "$photo" >"$work/own-host.jpg"
"${tool[@]}" -outfile "$work/own/ünï.jpg" "$work/own/ünï.jpg"
check "an output named as its input (a non-ASCII name) replaces it" cmp -s "$work/own/ünï.jpg" "$work/own-host.jpg"
check "nothing left beside it" test "$(ls -A "$work/own")" == "ünï.jpg"

check "the null device as the output file" "${tool[@]}" -outfile NUL "$photo"

head -c 60000 "$photo" >"$work/own/damaged.jpg"
cp "$work/own/damaged.jpg" "$work/damaged-before.jpg"
status=0
"${tool[@]}" -outfile "$work/own/damaged.jpg" "$work/own/damaged.jpg" 2>/dev/null || status=$?
check "a damaged input named as its output is left unchanged (status 2)" \
  test "$status-$(cmp -s "$work/own/damaged.jpg" "$work/damaged-before.jpg" && echo same)" == "2-same"

tree=$work/photos
mkdir -p "$tree/sub"
cp "$photo" "$tree/a.jpg"
touch -d '2001-02-03 04:05:06.1234567' "$tree/a.jpg"
cp "$photo" "$tree/ünï.jpg"
cp "$photo" "$tree/linked.jpg"
ln "$tree/linked.jpg" "$tree/sub/twin.dat"
cp "$photo" "$tree/readonly.jpg"
chmod 444 "$tree/readonly.jpg"
printf 'hello' >"$tree/bad.jpg"
mkdir "$tree/locked"
cp "$photo" "$tree/locked/a.jpg"
chmod 555 "$tree/locked"
cp "$repo/tests/data/conformance/baseline/32x32x8_ycbcr.jpg" "$tree/sub/small.jpg"
cp -a "$tree" "$work/before"
status=0
"${tool[@]}" -inplace -recursive -jobs 2 "$tree" >"$work/report.txt" 2>&1 || status=$?
tr -d '\r' <"$work/report.txt" | sed "s|^.*photos[/\\\\]||" | sort >"$work/lines.txt"
cat "$work/lines.txt"
"$host" -copy all "$photo" >"$work/rewritten.jpg"
"$host" "$photo" >"$work/rewritten-defaults.jpg"
check "the collection's status is 1 (a file failed)" test "$status" == 1
check "a.jpg rewritten, times kept" test "$(cmp -s "$tree/a.jpg" "$work/rewritten.jpg" && stat -c %y "$tree/a.jpg")" \
  == "$(stat -c %y "$work/before/a.jpg")"
check "a non-ASCII name rewritten" cmp -s "$tree/ünï.jpg" "$work/rewritten.jpg"
check "a file with two hard links left unchanged" grep -qx 'linked.jpg  skipped: 2 hard links, which replacing it would split' "$work/lines.txt"
check "a read-only file left unchanged" grep -qx 'readonly.jpg  skipped: not writable (Permission denied)' "$work/lines.txt"
check "a file in a folder that takes no new file left unchanged" \
  grep -qx 'locked/a.jpg  skipped: folder not writable' "$work/lines.txt"
check "a file that is no JPEG file reported" grep -qx 'bad.jpg  error: Not a JPEG file: starts with 0x68 0x65' "$work/lines.txt"
for name in linked.jpg sub/twin.dat readonly.jpg bad.jpg sub/small.jpg locked/a.jpg; do
  check "$name unchanged" cmp -s "$tree/$name" "$work/before/$name"
done
check "no temporary file left" test -z "$(find "$tree" -name '.quelvix-*')"

# A Windows user's path, typed with backslashes, prints as typed: one backslash each, and
# the names found below it joined with the same separator.
mkdir -p "$work/typed/sub"
cp "$photo" "$work/typed/sub/a.jpg"
typed="Z:${work//\//\\}\\typed"
"${tool[@]}" -inplace -recursive -dryrun "$typed" | tr -d '\r' >"$work/typed.txt"
check "a path typed with backslashes prints as typed" test "$(head -n 1 "$work/typed.txt" | cut -d ' ' -f 1)" \
  == "$typed\\sub\\a.jpg"

# Sizes past 2 GiB (a sparse file): the C runtime's stat holds 31 bits, the system's 64.
truncate -s 3G "$work/huge.icc"
status=0
"${tool[@]}" -icc "$work/huge.icc" "$photo" >/dev/null 2>"$work/huge.txt" || status=$?
check "an ICC profile file of 3 GiB is too large to embed (status 1)" \
  test "$status-$(grep -c 'is too large to embed' "$work/huge.txt")" == "1-1"

zip_file=$("$repo/scripts/windows_zip.sh" "$build")
mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip_file")
check "the .zip holds the tool, the manual and the licence" \
  test "$(cd "$work/unzipped" && echo *)" == "LICENSE.txt quelvix.exe quelvix.txt"
"${wine[@]}" "$work/unzipped/quelvix.exe" "$photo" >"$work/unzipped.jpg"
check "the tool from the .zip writes this machine's bytes" cmp -s "$work/unzipped.jpg" "$work/rewritten-defaults.jpg"

# The test programs' counts summed, then the checks above.
passed=0 ran=0
for output in "$build/e2e-output.txt" "$build/library-output.txt" "$build/tool-output.txt"; do
  counts=$(ci_gtest_counts "$output")
  [[ $counts == */* ]] && passed=$((passed + ${counts%/*})) ran=$((ran + ${counts#*/}))
done
ci_result "Windows (wine)" tests "$passed/$ran + $((checks - checks_failed))/$checks checks"
[[ $failures == 0 ]] || { echo "$failures Windows checks failed"; exit 1; }
echo "windows: all checks passed"
