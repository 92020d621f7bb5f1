#!/usr/bin/env bash
# Builds quelvix in Release and rewrites the bundled sample photograph with the default
# settings and -copy all, so that the photo keeps its ICC colour profile and its comment;
# prints the size of the input and of the result, and the metadata the result kept.
#
# Usage: scripts/build_and_run_sample.sh [build folder]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-release}
source "$repo/scripts/lib/ensure_packages.sh"
source "$repo/scripts/lib/describe_markers.sh"
ensure_packages cmake make g++

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLORVEX_TESTS=OFF
cmake --build "$build" --target quelvix -j "$(build_jobs)"

sample=$repo/tests/data/samples/rocket-640x427-baseline-444-icc.jpg
output=$build/rocket-rewritten.jpg
"$build/quelvix" -copy all -outfile "$output" "$sample"
input_size=$(stat -c %s "$sample")
output_size=$(stat -c %s "$output")
echo "input:  $input_size bytes  $sample"
echo "output: $output_size bytes  $output ($(((input_size - output_size) * 1000 / input_size / 10)).$(((input_size - output_size) * 1000 / input_size % 10))% smaller)"
echo "kept from the input (-copy all):"
# The JFIF header is the rewrite's own; everything else came from the input.
describe_markers "$output" | grep -v '^JFIF header' | sed 's/^/  /'
