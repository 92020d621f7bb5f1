#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# them one after the other, splitting SECONDS seconds between them: the decoder target, then
# the round-trip target (read, rewrite, read back, compare). Both are seeded with the
# conformance images and the damaged files of the test data; the round-trip seeds carry the
# two leading setting bytes that the target expects. Exits non-zero when either target finds
# a crash; the input is saved under the build directory's fuzz-artifacts/<target>/.
#
# Usage: scripts/fuzz.sh [SECONDS]   (default 60; PLORVEX_FUZZ_BUILD overrides the build dir)
# PLORVEX_FUZZ_TARGETS names the targets to run (default both; one target gets all SECONDS);
# PLORVEX_FUZZ_FORK=N runs N fuzzing processes per target (libFuzzer's -fork), so N times the
# CPU time is spent in the same SECONDS.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLORVEX_FUZZ_BUILD:-$root/build-fuzz}
jobs=${PLORVEX_FUZZ_JOBS:-3}
targets=${PLORVEX_FUZZ_TARGETS:-decode_fuzzer roundtrip_fuzzer}
fork=${PLORVEX_FUZZ_FORK:-0}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPLORVEX_FUZZ=ON -DPLORVEX_TESTS=OFF -DPLORVEX_WERROR=ON >/dev/null
cmake --build "$build" --target decode_fuzzer roundtrip_fuzzer -j "$jobs"

conformance=$root/tests/data/conformance
[ -d "$conformance" ] || conformance=$root/../shared/corpus/conformance

# libFuzzer reads seed folders without descending, so the seeds are gathered in one place.
# Round-trip seeds: byte 0 picks the writer's profile and restart interval, byte 1 the
# transform; a few pairs per file start the search across the settings.
decode_seeds=$build/fuzz-seeds/decode
roundtrip_seeds=$build/fuzz-seeds/roundtrip
mkdir -p "$decode_seeds" "$roundtrip_seeds"
for dir in "$conformance" "$root/tests/data/corrupt" "$root/tests/data/fuzz"; do
  [ -d "$dir" ] || continue
  find "$dir" -name '*.jpg' | while read -r file; do
    name=$(echo "${file#"$dir"/}" | tr / _)
    cp "$file" "$decode_seeds/$name"
    for pair in '\000\000' '\001\000' '\002\000' '\003\000' '\004\000' '\005\000' '\006\000' \
      '\007\000' '\013\000' '\032\000' '\043\000' '\002\006' '\003\005' '\001\021' '\000\040'; do
      { printf '%b' "$pair"; cat "$file"; } >"$roundtrip_seeds/$(printf '%s' "$pair" | tr -d '\\')-$name"
    done
  done
done
# Seeds for the extra settings (kept Exif markers, crops, ICC profiles, scan scripts).
for dir in "$conformance"/baseline "$conformance"/progressive_huffman "$conformance"/extended_arithmetic; do
  [ -d "$dir" ] && /usr/bin/python3 "$root/fuzz/make_extra_seeds.py" "$dir" "$roundtrip_seeds" "$(basename "$dir")_"
done
# Round-trip findings kept in tests/data/fuzz already carry their setting bytes.
if [ -d "$root/tests/data/fuzz" ]; then
  find "$root/tests/data/fuzz" -name 'roundtrip-*' -exec cp -t "$roundtrip_seeds/" {} +
fi

set -- $targets
share=$((seconds / $#))
status=0
run() {
  target=$1 seeds=$2
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  "$build/fuzz/$target" -max_total_time="$share" -rss_limit_mb=2048 -max_len=65536 \
    -timeout=25 -fork="$fork" -ignore_crashes=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "$seeds" || status=1
  # With -fork the crashes are only kept, not reported through the exit status.
  [ -z "$(ls -A "$artifacts")" ] || status=1
}
for target in $targets; do
  case $target in
    decode_fuzzer) run decode_fuzzer "$decode_seeds" ;;
    roundtrip_fuzzer) run roundtrip_fuzzer "$roundtrip_seeds" ;;
    *) echo "unknown fuzz target $target" >&2; exit 2 ;;
  esac
done
exit "$status"
