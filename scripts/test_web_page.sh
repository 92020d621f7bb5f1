#!/usr/bin/env bash
# Builds the package and its page (scripts/build_npm.sh) and drives the page in headless
# Chromium (Debian's chromium, through puppeteer-core from web/test): photos chosen, rows
# awaited, the downloads compared with the native tool of NATIVE_BUILD (built here when
# missing), a screenshot saved as WASM_BUILD/page-test/screenshot.png. Exits 0 only when
# all of that holds.
#
# Usage: scripts/test_web_page.sh [wasm build folder] [native build folder] [photo folder]
#   (defaults: build-wasm, build-release, and the shared corpus's photos when present;
#   "none" leaves the photos out)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build-wasm}")
native=$(realpath -m "${2:-$repo/build-release}")
photos=${3:-$repo/../shared/corpus/photos}
[[ $photos == none || ! -d $photos ]] && photos= || photos=$(realpath "$photos")
source "$repo/scripts/lib/ensure_packages.sh"
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm
ensure_packages chromium

"$repo/scripts/build_npm.sh" "$build"
if [[ ! -x $native/quelvix ]]; then
  cmake -S "$repo" -B "$native" -DCMAKE_BUILD_TYPE=Release -DPLORVEX_TESTS=OFF -DPLORVEX_PYTHON=OFF
  cmake --build "$native" --target quelvix -j "$(build_jobs)"
fi

mkdir -p "$build/page-test"
cd "$repo/web/test"
[[ -d node_modules/puppeteer-core ]] || npm ci --no-audit --no-fund
PLORVEX_QUELVIX=$native/quelvix PLORVEX_WASM_BUILD=$build PLORVEX_PAGE_PHOTOS=$photos \
  PLORVEX_SCREENSHOT=$build/page-test/screenshot.png node --test page.test.mjs
echo "screenshot: $build/page-test/screenshot.png"
