#!/usr/bin/env bash
# The installed library is usable by another project: `cmake --install` of a build to a
# temporary prefix, then tests/consumer configured and built against that copy alone with
# find_package(plorvex), and its rewrite of a file byte for byte the tool's.
#
# Usage: library_consumer_check.sh BUILD_FOLDER QUELVIX [EXTRA_CXX_FLAGS]
#   EXTRA_CXX_FLAGS: the flags the libraries were built with that a program linking them
#   needs as well (the sanitizers).
set -euo pipefail
build=$1
quelvix=$2
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$here/../consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/consumer" >/dev/null

input=$here/../data/conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg
"$work/consumer/rewrite_copy" "$input" "$work/library.jpg"
"$quelvix" -outfile "$work/tool.jpg" "$input"
cmp "$work/library.jpg" "$work/tool.jpg"
