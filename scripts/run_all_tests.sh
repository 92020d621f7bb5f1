#!/usr/bin/env bash
# Checks the C++ files' formatting, then builds and runs every test: a Release build (with
# the Python module's tests), then an AddressSanitizer and UndefinedBehaviorSanitizer build
# (both with g++), and compiles everything once more with clang++ so that both compilers stay
# free of warnings.
#
# Usage: scripts/run_all_tests.sh [build folder prefix]   (default: build-test)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$repo/build-test}
source "$repo/scripts/lib/ensure_packages.sh"
source "$repo/scripts/lib/ci_results.sh"
ensure_packages cmake make g++ clang clang-format git libgtest-dev libbenchmark-dev libstb-dev groff-base libimage-exiftool-perl \
  pybind11-dev python3-dev python3-pytest python3-distributed
jobs=$(build_jobs)

# The tests must pass in a user's environment, which does not set this.
unset PYTHONUNBUFFERED

echo "=== formatting"
"$repo/scripts/check_format.sh"

# Warnings are errors here, as in CI, so that both compilers stay free of them.
extra=(-DPLORVEX_WERROR=ON)
[[ -f $repo/bench/CMakeLists.txt ]] && extra+=(-DPLORVEX_BENCH=ON)

# run_suite PLATFORM FOLDER CMAKE_OPTIONS... builds and runs the tests, and records both
# for CI's platform table.
run_suite() {
  local platform=$1 folder=$2
  shift 2
  echo "=== $folder: $*"
  cmake -S "$repo" -B "$folder" "$@" "${extra[@]}"
  cmake --build "$folder" -j "$jobs" || { ci_result "$platform" builds FAILED; return 1; }
  ci_result "$platform" builds yes
  local status=0
  ctest --test-dir "$folder" -j "$jobs" --output-on-failure --no-tests=error 2>&1 | tee "$folder/ctest-output.txt" ||
    status=$?
  ci_result "$platform" tests "$(ci_ctest_counts "$folder/ctest-output.txt")"
  return $status
}

run_suite "x86-64 Release" "$prefix-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "x86-64 ASan+UBSan" "$prefix-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DPLORVEX_SANITIZE=ON

echo "=== $prefix-clang: compile only"
cmake -S "$repo" -B "$prefix-clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ "${extra[@]}"
cmake --build "$prefix-clang" -j "$jobs" || { ci_result "x86-64 clang" builds FAILED; exit 1; }
ci_result "x86-64 clang" builds yes
ci_result "x86-64 clang" tests "not run"
echo "all tests passed"
