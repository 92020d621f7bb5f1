#!/usr/bin/env bash
# Compiles the library's and the tool's sources as for other POSIX systems, so that the
# branches Linux does not take are compiled too: once as a POSIX system that is neither
# Linux nor macOS (__linux__ not defined: no unnamed temporary files, no /proc, no extended
# attributes), once as macOS (__APPLE__ defined, with scripts/macos_stubs searched first for
# the calls glibc lacks or declares otherwise: extended attributes with options,
# F_FULLFSYNC, the st_*timespec fields, sysctlbyname). The C library's other declarations
# stay glibc's (libstdc++ needs them), so a call that only glibc declares is not found. The
# sources are compiled, not linked or run.
#
# Usage: scripts/posix_compile_check.sh BUILD_FOLDER
#   BUILD_FOLDER: a configured build of this machine (for the generated version header).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# == 1 ]] || { sed -n '11,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(realpath "$1")
cd "$repo"
source scripts/lib/ensure_packages.sh
source scripts/lib/ci_results.sh
jobs=$(build_jobs)
sources=()
for source in library/*.cc tool/*.cc; do
  [[ $source == *_windows.cc ]] || sources+=("$source")
done
common=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -U__linux__ -U__gnu_linux__ -Ulinux
  -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700)
failed=()
for system in posix macos; do
  flags=("${common[@]}")
  [[ $system == macos ]] && flags+=(-D__APPLE__ -Iscripts/macos_stubs)
  printf '%s\0' "${sources[@]}" |
    xargs -0 -P "$jobs" -n 1 g++ "${flags[@]}" -I. -Iinclude -I"$build/generated" || failed+=("$system")
  platform="POSIX, no __linux__"
  [[ $system == macos ]] && platform="macOS"
  if [[ ${failed[*]} == *$system* ]]; then
    ci_result "$platform" builds FAILED
  else
    ci_result "$platform" builds "compiles"
  fi
  ci_result "$platform" tests "not run"
  ci_result "$platform" identical "not run"
done
[[ ${#failed[@]} == 0 ]] || { echo "posix: a source does not compile as ${failed[*]}"; exit 1; }
echo "posix: all ${#sources[@]} sources of library/ and tool/ compile without __linux__, and as macOS"
