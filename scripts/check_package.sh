#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (cpack -G DEB) and checks it
# without installing it on this machine: its control fields, and that the files unpacked into
# a temporary root (dpkg -x) are complete and the tool among them runs. Prints the package's
# path.
#
# Usage: scripts/check_package.sh [build folder]   (default: build-release)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-release}
source "$repo/scripts/lib/ensure_packages.sh"
# dpkg-shlibdeps computes the package's dependencies; CPack's DEB generator runs file.
ensure_packages dpkg-dev file

cmake --build "$build" -j "$(build_jobs)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package=$build/plorvex_${version}_$(dpkg --print-architecture).deb
[[ -f $package ]] || { echo "cpack made no $package"; exit 1; }

failed=0
field() { dpkg-deb -f "$package" "$1"; }
[[ $(field Package) == plorvex ]] || { echo "wrong package name: $(field Package)"; failed=1; }
[[ $(field Version) == "$version" ]] || { echo "wrong version: $(field Version)"; failed=1; }
[[ $(field Section) == graphics ]] || { echo "wrong section: $(field Section)"; failed=1; }
[[ $(field Maintainer) == "the plorvex developers" ]] || { echo "wrong maintainer"; failed=1; }
[[ $(field Depends) == *libc6* ]] || { echo "dependencies not computed: $(field Depends)"; failed=1; }
[[ -n $(field Description) ]] || { echo "no description"; failed=1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$package" "$root"
for file in usr/bin/quelvix usr/share/man/man1/quelvix.1 usr/share/bash-completion/completions/quelvix \
  usr/share/doc/plorvex/copyright; do
  [[ -s $root/$file ]] || { echo "not in the package: $file"; failed=1; }
done
[[ $("$root/usr/bin/quelvix" --version) == "plorvex version $version "* ]] || {
  echo "the packaged tool does not run"
  failed=1
}
[[ $failed == 0 ]] || exit 1
echo "$package"
