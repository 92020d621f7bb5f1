#!/usr/bin/env bash
# Builds the npm package (scripts/build_npm.sh) and runs the WebAssembly build's vector
# kernel test under Node; packs the package, installs the packed file into web/test beside
# the packages the tests run on (imagemin, TypeScript), type-checks web/test/types against
# its declarations, and runs the tests with node's test runner, comparing with the native
# tool of NATIVE_BUILD (built here when missing).
# With --all it then compares the package with the tool over the whole shared corpus and
# the test data in every mode of web/test/native.mjs.
#
# Usage: scripts/test_npm.sh [--all] [wasm build folder] [native build folder]
#   (defaults: build-wasm, build-release)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
all=
[[ ${1:-} == --all ]] && { all=1; shift; }
build=$(realpath -m "${1:-$repo/build-wasm}")
native=$(realpath -m "${2:-$repo/build-release}")
source "$repo/scripts/lib/ensure_packages.sh"
source "$repo/scripts/lib/ci_results.sh"
# Debian's node and npm, unless a node with its npm is there already.
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm

ensure_packages libgtest-dev
"$repo/scripts/build_npm.sh" "$build" || { ci_result "WebAssembly (Node)" builds FAILED; exit 1; }
ci_result "WebAssembly (Node)" builds yes
NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} cmake --build "$build" --target plorvex_web_kernel_test -j "$(build_jobs)"
node "$build/web/kernel_test.js"
if [[ ! -x $native/quelvix ]]; then
  cmake -S "$repo" -B "$native" -DCMAKE_BUILD_TYPE=Release -DPLORVEX_TESTS=OFF -DPLORVEX_PYTHON=OFF
  cmake --build "$native" --target quelvix -j "$(build_jobs)"
fi

cd "$repo/web/test"
npm ci --no-audit --no-fund
package=$(cd "$build" && npm pack --silent ./npm)
npm install --no-save --no-audit --no-fund "$build/$package"
npx --no-install tsc -p types
export PLORVEX_QUELVIX=$native/quelvix
status=0
node --test package.test.mjs imagemin.test.mjs same_bytes.test.mjs 2>&1 | tee "$build/node-test-output.txt" ||
  status=$?
ci_result "WebAssembly (Node)" tests "$(ci_node_test_counts "$build/node-test-output.txt")"
[[ $status == 0 ]] || exit "$status"
if [[ -n $all ]]; then
  corpus=$repo/../shared/corpus
  node compare_native.mjs "$repo/tests/data" ${corpus:+$(ls -d "$corpus"/*/ 2>/dev/null)}
fi
