#!/usr/bin/env bash
# Packs the Windows build of the tool for users: quelvix.exe, the manual as plain text and
# the licence, both with Windows line ends, in plorvex-VERSION-windows-x86_64.zip in the
# build folder, whose path it prints.
#
# Usage: scripts/windows_zip.sh BUILD_FOLDER
#   BUILD_FOLDER: a build made with cmake/toolchain-x86_64-w64-mingw32.cmake (scripts/windows_check.sh makes one).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
[[ $# == 1 ]] || { sed -n '6,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(realpath "$1")
[[ -f $build/quelvix.exe ]] || { echo "no quelvix.exe in $build" >&2; exit 2; }
source "$repo/scripts/lib/ensure_packages.sh"
ensure_packages zip groff-base binutils-mingw-w64-x86-64

version=$(sed -n 's/^project(plorvex VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
zip_file=$build/plorvex-$version-windows-x86_64.zip
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
x86_64-w64-mingw32-strip -o "$stage/quelvix.exe" "$build/quelvix.exe"
# Plain text: no overstriking for bold and underline, no terminal colours.
groff -man -Tascii -P-cbou "$repo/doc/quelvix.1" | sed 's/$/\r/' >"$stage/quelvix.txt"
sed 's/$/\r/' "$repo/LICENSE" >"$stage/LICENSE.txt"
rm -f "$zip_file"
(cd "$stage" && zip -q -X "$zip_file" quelvix.exe quelvix.txt LICENSE.txt)
echo "$zip_file"
