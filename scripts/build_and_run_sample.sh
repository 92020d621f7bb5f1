#!/usr/bin/env bash
# Builds quelvix in Release and rewrites the bundled sample photograph with the default
# settings, printing the size of the input and of the result.
#
# Usage: scripts/build_and_run_sample.sh [build folder]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-release}
source "$repo/scripts/lib/ensure_packages.sh"
ensure_packages cmake make g++

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLORVEX_TESTS=OFF
cmake --build "$build" --target quelvix -j "$(build_jobs)"

sample=$repo/tests/data/samples/rocket-640x427-baseline-444-icc.jpg
output=$build/rocket-rewritten.jpg
"$build/quelvix" -outfile "$output" "$sample"
echo "input:  $(stat -c %s "$sample") bytes  $sample"
echo "output: $(stat -c %s "$output") bytes  $output"
