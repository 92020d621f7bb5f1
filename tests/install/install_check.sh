#!/usr/bin/env bash
# `cmake --install` of a build puts the tool, the manual page and the bash completion where
# a system looks for them, and the installed tool runs.
#
# Usage: install_check.sh BUILD_FOLDER
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for file in bin/quelvix share/man/man1/quelvix.1 share/bash-completion/completions/quelvix \
  share/doc/plorvex/copyright share/doc/plorvex/README.md share/doc/plorvex/CHANGELOG.md; do
  [[ -s $prefix/$file ]] || { echo "not installed: $file"; failed=1; }
done
version=$("$prefix/bin/quelvix" --version)
[[ $version == "plorvex version "* ]] || { echo "installed tool says: $version"; failed=1; }
exit $failed
