#!/usr/bin/env bash
# Runs the whole test suite and the tool on every image of the shared corpus under
# valgrind's memcheck, on demand (CI does not run it: it takes about an hour). Catches what
# the sanitizer build cannot: reads of uninitialised memory, and code built without
# instrumentation. A plain RelWithDebInfo build is made in the folder given.
#
# The test programs run with --error-exitcode=1 and trace the quelvix processes they start
# (not those started through the shell), each split into VALGRIND_JOBS shards so that the
# largest program does not run alone for an hour. Each image is rewritten with the defaults
# and with -revert; since the tool itself exits with 1 for the files it refuses, an image
# counts as failed when valgrind reports an error or the exit status differs from a run
# without valgrind. The two parts run side by side. Prints one line per failure and a
# verdict with the totals; exits non-zero on any failure.
#
# Usage: scripts/valgrind_check.sh [build folder] [corpus folder]
#   defaults: build-valgrind, and $PLORVEX_CORPUS, else the first present of
#   ../shared/corpus beside the repository.
#   VALGRIND_JOBS: valgrind processes at once in each part (default 3).
#   VALGRIND_PARTS: "tests", "images" or both (the default "tests images").
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-valgrind}
corpus=${2:-${PLORVEX_CORPUS:-}}
[[ -n $corpus ]] || corpus=$repo/../shared/corpus
[[ -d $corpus ]] || { echo "no image corpus (give it as the second argument)" >&2; exit 2; }
jobs=${VALGRIND_JOBS:-3}
parts=${VALGRIND_PARTS:-tests images}
source "$repo/scripts/lib/ensure_packages.sh"
ensure_packages valgrind cmake make g++ libgtest-dev libstb-dev

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
quelvix=$build/quelvix
logs=$build/valgrind-logs
rm -rf "$logs"  # the totals and the image verdicts read this run's logs alone
mkdir -p "$logs"

memcheck=(valgrind --error-exitcode=1 --vgdb=no --leak-check=full --errors-for-leak-kinds=definite
  --track-origins=yes --quiet --suppressions="$repo/scripts/valgrind.supp")
# Tests that measure resident memory (valgrind's own allocator touches every byte), that
# run the tool on frames of gigabytes (about 4 GB each under valgrind: a few shards at once
# exhaust a 24 GB machine and are killed), that stop a rewrite at a moment timed for the
# tool's native speed, and one whose forked child, signalled while it waits in pause(), never
# ends under valgrind (the run waited for it for hours; natively it takes milliseconds).
skipped_tests='-*CostsMemoryOnlyForTouchedRows*:CostlyInputs.*:Collection.KilledReplacement*'
skipped_tests+=':FileReplacement.SignalsDuringTheWriteLeaveTheOriginalAndNoStrayFile'

# One shard of a test program, with the quelvix children it executes directly.
run_tests() {
  local program=$1 shard=$2 name
  name=$(basename "$program")-$shard
  if ! GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard "${memcheck[@]}" --trace-children=yes \
    --trace-children-skip='/bin/*,/usr/bin/*' --log-file="$logs/$name.%p.log" "$program" \
    --gtest_filter="$skipped_tests" >"$logs/$name.out" 2>&1; then
    echo "FAILED: $name (see $logs/$name.*)"
  fi
}

# One image in one mode: valgrind must be silent and the status that of a plain run.
run_image() {
  local image=$1 mode=$2 name plain checked
  name=$(echo "${image#"$corpus"/}" | tr / _)-${mode//[ -]/_}
  # shellcheck disable=SC2086 # the mode is a list of switches
  plain=$("$quelvix" $mode "$image" >/dev/null 2>&1; echo $?)
  # shellcheck disable=SC2086
  checked=$("${memcheck[@]}" --log-file="$logs/$name.log" "$quelvix" $mode "$image" >/dev/null 2>&1; echo $?)
  if [[ -s $logs/$name.log || $plain != "$checked" ]]; then
    echo "FAILED: $image $mode (status $checked, plain $plain; see $logs/$name.log)"
  fi
}
export -f run_tests run_image
export corpus quelvix logs skipped_tests jobs
export memcheck_words="${memcheck[*]}"

# Functions cannot take the array through xargs: rebuild it from the exported words.
wrapper='read -r -a memcheck <<<"$memcheck_words"; '
programs=$(find "$build/tests" -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort)
images=$(find "$corpus" -type f -name '*.jpg' | sort)
failures=$(
  {
    if [[ $parts == *tests* ]]; then
      echo "$programs" | while read -r program; do
        for ((shard = 0; shard < jobs; ++shard)); do echo "$program $shard"; done
      done | xargs -P "$jobs" -L 1 bash -c "$wrapper"'run_tests "$0" "$1"' &
    fi
    if [[ $parts == *images* ]]; then
      echo "$images" | while read -r image; do
        printf '%s\n%s\n' "$image|" "$image|-revert"
      done | xargs -P "$jobs" -d '\n' -I{} bash -c "$wrapper"'line="{}"; run_image "${line%%|*}" "${line#*|}"' &
    fi
    wait
  } | tee /dev/stderr | grep -c '^FAILED' || true
)
summary=()
if [[ $parts == *tests* ]]; then
  tests_run=$(cat "$logs"/*_tests-*.out | sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' |
    awk '{ n += $1 } END { print n + 0 }')
  summary+=("$(echo "$programs" | wc -l) test programs ($tests_run tests)")
fi
[[ $parts == *images* ]] && summary+=("$(echo "$images" | wc -l) images in 2 modes")
totals=$(printf '%s, ' "${summary[@]}")
totals=${totals%, }
if [[ $failures == 0 ]]; then
  echo "valgrind: $totals; no errors"
else
  echo "valgrind: $totals; $failures failures (logs in $logs)"
  exit 1
fi
