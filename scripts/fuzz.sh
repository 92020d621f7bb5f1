#!/bin/sh
# Builds the decoder's libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for SECONDS seconds, seeded with the conformance images and the damaged files
# of the test data. Exits non-zero when the fuzzer finds a crash; the input is saved under
# the build directory's fuzz-artifacts/.
#
# Usage: scripts/fuzz.sh [SECONDS]   (default 60; PLORVEX_FUZZ_BUILD overrides the build dir)
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLORVEX_FUZZ_BUILD:-$root/build-fuzz}
jobs=${PLORVEX_FUZZ_JOBS:-3}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPLORVEX_FUZZ=ON -DPLORVEX_TESTS=OFF >/dev/null
cmake --build "$build" --target decode_fuzzer -j "$jobs"

conformance=$root/tests/data/conformance
[ -d "$conformance" ] || conformance=$root/../shared/corpus/conformance

# libFuzzer reads seed folders without descending, so the seeds are gathered in one place.
seeds=$build/fuzz-seeds/decode
corpus=$build/fuzz-corpus/decode
artifacts=$build/fuzz-artifacts/
mkdir -p "$seeds" "$corpus" "$artifacts"
for dir in "$conformance" "$root/tests/data/corrupt"; do
  [ -d "$dir" ] || continue
  find "$dir" -name '*.jpg' | while read -r file; do
    cp "$file" "$seeds/$(echo "${file#"$dir"/}" | tr / _)"
  done
done

"$build/fuzz/decode_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
  -timeout=25 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds"
