#!/usr/bin/env bash
# Builds the tool and the end-to-end tests for another machine with Debian's cross compilers
# (statically linked), runs a subset of the end-to-end tables there (s390x, big-endian, under
# qemu-user; i686, 32-bit, natively) and checks that the tool writes the bytes of this
# machine's build for a set of files in every mode.
#
# Usage: scripts/cross_check.sh ARCH HOST_QUELVIX [BUILD_FOLDER]
#   ARCH: s390x or i686. HOST_QUELVIX: this machine's tool, whose outputs are the reference.
#   BUILD_FOLDER: default build-ARCH beside the sources.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# == 2 || $# == 3 ]] || { sed -n '7,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
arch=$1
host=$(realpath "$2")
build=${3:-$repo/build-$arch}
source "$repo/scripts/lib/ensure_packages.sh"
source "$repo/scripts/lib/ci_results.sh"
case $arch in
  s390x)
    ensure_packages g++-s390x-linux-gnu qemu-user libgtest-dev libstb-dev
    run=(qemu-s390x)
    platform="s390x (qemu-user)"
    ;;
  i686)
    ensure_packages g++-i686-linux-gnu libgtest-dev libstb-dev
    run=()
    platform="i686"
    ;;
  *) echo "unknown machine $arch (s390x or i686)" >&2; exit 2 ;;
esac
jobs=$(build_jobs)

cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPLORVEX_PYTHON=OFF -DPLORVEX_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$build" -j "$jobs" --target quelvix e2e_tests || { ci_result "$platform" builds FAILED; exit 1; }
ci_result "$platform" builds yes

# Every switch set of the conformance and arithmetic tables on a few files of each sampling,
# the requests, transforms, Exif orientation, restarts, streams and the collection runs
# with their in-place rules. The truncation sweeps and the memory and costly-input tests,
# which measure the machine more than the code, are left out.
subset='*/baseline_32x32x8_ycbcr_*:*/progressive_huffman_32x32x8_ycbcr_*:*/samples_*'
subset+=':*/generated_44x20x8_ycbcr_422_*:RequestHonoured.*:TransformTool.*:Autorotate.*:Collection.*'
subset+=':RestartIntervals.*:ArithmeticRestartIntervals.*:StandardStreams.*:TunedDefaults.*'
subset+=':RefusedInputs.*:ArithmeticCoding.*:-SmallFiles/TruncationSweep.*'
echo "=== $arch: end-to-end tests"
tests=0
"${run[@]}" "$build/tests/e2e_tests" --gtest_filter="$subset" --gtest_brief=1 2>&1 | tee "$build/e2e-output.txt" ||
  tests=$?
ci_result "$platform" tests "$(ci_gtest_counts "$build/e2e-output.txt")"

echo "=== $arch: the bytes of $host"
source "$repo/scripts/lib/host_bytes.sh"
bytes=0
same_bytes_as_host "$host" "${run[@]}" "$build/quelvix" || bytes=$?
ci_result "$platform" identical "$host_bytes_counts"
[[ $tests == 0 && $bytes == 0 ]]
