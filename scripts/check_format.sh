#!/usr/bin/env bash
# Checks that every C++ file in the repository is as clang-format (with the repository's
# .clang-format) would write it; prints the places that differ and exits with 1 if any does.
#
# Usage: scripts/check_format.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "clang-format: all files formatted"
