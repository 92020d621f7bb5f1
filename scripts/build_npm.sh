#!/usr/bin/env bash
# Builds the npm package plorvex (the library compiled to WebAssembly, with its JavaScript
# entries for Node, browsers and imagemin) into BUILD/npm, a folder that `npm install` and
# `npm pack` accept, and the page into BUILD/page (open BUILD/page/index.html).
#
# Usage: scripts/build_npm.sh [build folder]   (default: build-wasm)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-wasm}
source "$repo/scripts/lib/ensure_packages.sh"
ensure_packages cmake make emscripten node-acorn
jobs=$(build_jobs)

# Debian's emscripten finds its acorn among Debian's node modules, which a node from
# elsewhere does not search by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

emcmake cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLORVEX_TESTS=OFF -DPLORVEX_PYTHON=OFF \
  -DPLORVEX_WERROR=ON
cmake --build "$build" --target plorvex_web -j "$jobs"
echo "package: $build/npm"
echo "page: $build/page/index.html"
