#!/usr/bin/env bash
# Compiles the library's and the tool's sources as for a POSIX system that is neither Linux
# nor macOS (__linux__ not defined), so that the branches other systems take (no unnamed
# temporary files, no /proc, extended attributes through posix_calls.cc) are compiled too.
# The C library's declarations stay glibc's (libstdc++ needs them), so a call that only
# glibc declares is not found. This is as far as macOS can be checked on Linux: its own
# branches (extended attributes with options, F_FULLFSYNC, the st_*timespec fields) are
# not compiled here.
#
# Usage: scripts/posix_compile_check.sh BUILD_FOLDER
#   BUILD_FOLDER: a configured build of this machine (for the generated version header).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# == 1 ]] || { sed -n '10,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(realpath "$1")
cd "$repo"
failed=0
count=0
for source in library/*.cc tool/*.cc; do
  [[ $source == *_windows.cc ]] && continue
  count=$((count + 1))
  g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -U__linux__ -U__gnu_linux__ -Ulinux \
    -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700 -I. -Iinclude -I"$build/generated" "$source" || failed=1
done
[[ $failed == 0 ]] || { echo "posix: a source does not compile without __linux__"; exit 1; }
echo "posix: all $count sources of library/ and tool/ compile without __linux__"
