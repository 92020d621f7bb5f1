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

run_suite() {
  local folder=$1
  shift
  echo "=== $folder: $*"
  cmake -S "$repo" -B "$folder" "$@" "${extra[@]}"
  cmake --build "$folder" -j "$jobs"
  ctest --test-dir "$folder" -j "$jobs" --output-on-failure --no-tests=error
}

run_suite "$prefix-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$prefix-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DPLORVEX_SANITIZE=ON

echo "=== $prefix-clang: compile only"
cmake -S "$repo" -B "$prefix-clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ "${extra[@]}"
cmake --build "$prefix-clang" -j "$jobs"
echo "all tests passed"
