#!/usr/bin/env bash
# Runs the end-to-end photo check: every photo rewritten with the default run, -fastcrush
# and the -revert variants must keep its coefficients (read back with our reader) and its
# pixels (independent decoder). Fetches the photos first when the folder lacks them.
#
# Usage: scripts/check_photos.sh [build folder] [photo folder]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
photos=${2:-$repo/bench/photos}

"$repo/scripts/fetch_photos.sh" "$photos" >/dev/null
cmake --build "$build" --target e2e_tests quelvix -j 3
PLORVEX_PHOTOS=$(cd "$photos" && pwd) "$build/tests/e2e_tests" --gtest_filter='PhotoRewrite.*'
