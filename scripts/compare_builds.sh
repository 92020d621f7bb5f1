#!/usr/bin/env bash
# shellcheck disable=SC2317 # the case functions run through xargs
# Compares the outputs of two quelvix builds byte for byte: every conformance file, the test
# data and the photos, rewritten in every mode (defaults, -fastcrush, -best, the -revert variants,
# -progressive, restarts, arithmetic coding, each transform with -trim, -grayscale, -copy all
# and a crop). A case counts as identical when both builds write the same bytes, end with the
# same exit status and print the same messages (the program's own path aside), so a mode that
# fails the same way in both builds is identical too. Prints the differing cases and a
# one-line verdict; the exit status is 0 only when every case is identical.
#
# Usage: scripts/compare_builds.sh OLD NEW [photo folder]
#   OLD, NEW: quelvix binaries, or build folders holding one.
#   photo folder: default $PLORVEX_PHOTOS, else the first present of
#   ../shared/corpus/photos beside the repository and bench/photos; "none" skips the photos.
#   COMPARE_JOBS: cases run at once (default: half the processors, at least 1).
#   COMPARE_KEEP=1 keeps the outputs of the differing cases (the verdict names the folder).
#   COMPARE_COSTLY=1 adds tests/data/costly (huge declared frames; run with few jobs).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '3,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

resolve_binary() {
  local given=$1
  if [[ -d $given ]]; then
    for candidate in "$given/quelvix" "$given/tool/quelvix"; do
      [[ -x $candidate ]] && { realpath "$candidate"; return; }
    done
    echo "no quelvix binary in build folder $given" >&2
    exit 2
  fi
  [[ -x $given ]] || { echo "not an executable: $given" >&2; exit 2; }
  realpath "$given"
}

# One case: FILE, then the switches. Runs both builds and prints "differs: ..." when their
# outputs, exit statuses or messages disagree.
compare_case() {
  local file=$1
  shift
  local work
  work=$(mktemp -d "$COMPARE_WORK/case.XXXXXX")
  local side binary status
  for side in old new; do
    [[ $side == old ]] && binary=$COMPARE_OLD || binary=$COMPARE_NEW
    status=0
    "$binary" "$@" "$file" >"$work/$side.jpg" 2>"$work/$side.err" || status=$?
    echo "$status" >"$work/$side.status"
    # The program names itself in its messages; the two builds live at different paths.
    sed -i "s|$binary|quelvix|g" "$work/$side.err"
  done
  local what=()
  cmp -s "$work/old.status" "$work/new.status" || what+=("exit $(cat "$work/old.status") -> $(cat "$work/new.status")")
  cmp -s "$work/old.jpg" "$work/new.jpg" || what+=("output $(stat -c %s "$work/old.jpg") -> $(stat -c %s "$work/new.jpg") bytes")
  cmp -s "$work/old.err" "$work/new.err" || what+=("messages")
  if ((${#what[@]})); then
    local switches="$*" details
    details=$(printf '%s; ' "${what[@]}")
    echo "differs: $file ${switches:-(defaults)} (${details%; })"
    [[ -n ${COMPARE_KEEP:-} ]] && return
  fi
  rm -rf "$work"
}

# One line of the case list: the file, a tab, then the switches separated by spaces.
compare_line() {
  local switches
  read -r -a switches <<<"${1#*$'\t'}"
  compare_case "${1%%$'\t'*}" "${switches[@]}"
}

[[ $# == 2 || $# == 3 ]] || usage
old=$(resolve_binary "$1")
new=$(resolve_binary "$2")
photos=${3:-${PLORVEX_PHOTOS:-}}
for candidate in "$repo/../shared/corpus/photos" "$repo/bench/photos"; do
  [[ -z $photos && -d $candidate ]] && photos=$candidate
done
[[ $photos == none ]] && photos=

cores=$(nproc 2>/dev/null || echo 2)
jobs=${COMPARE_JOBS:-$((cores / 2 > 0 ? cores / 2 : 1))}

# Switch sets for every file. The crop is given per file size class below.
modes=(
  ""
  "-fastcrush"
  "-revert"
  "-revert -optimize"
  "-progressive"
  "-restart 1"
  "-arithmetic"
  "-arithmetic -fastcrush"
  "-revert -arithmetic"
  "-rotate 90 -trim"
  "-rotate 180 -trim"
  "-rotate 270 -trim"
  "-flip horizontal -trim"
  "-flip vertical -trim"
  "-transpose -trim"
  "-transverse -trim"
  "-transverse -perfect"
  "-grayscale"
  "-copy all"
  "-best"
)

small_files=()
conformance=$repo/../shared/corpus/conformance
[[ -d $conformance ]] || conformance=$repo/tests/data/conformance
# The test data holds a copy of the conformance files: take only its own files besides them.
# Its costly files declare frames of gigabytes; many at once would exhaust the memory, so
# they are compared only when COMPARE_COSTLY=1 asks for them.
skip_costly=(-path "$repo/tests/data/costly" -prune -o)
[[ -n ${COMPARE_COSTLY:-} ]] && skip_costly=()
while IFS= read -r -d '' file; do small_files+=("$file"); done < <(
  { find "$conformance" -name '*.jpg' -print0
    find "$repo/tests/data" -path "$repo/tests/data/conformance" -prune -o "${skip_costly[@]}" -name '*.jpg' -print0; } |
    sort -z)
photo_files=()
if [[ -n $photos ]]; then
  while IFS= read -r -d '' file; do photo_files+=("$file"); done < <(
    find "$photos" -maxdepth 1 -name '*.jpg' -print0 | sort -z)
fi

COMPARE_WORK=$(mktemp -d -t compare_builds.XXXXXX)
[[ -n ${COMPARE_KEEP:-} ]] || trap 'rm -rf "$COMPARE_WORK"' EXIT
export COMPARE_OLD=$old COMPARE_NEW=$new COMPARE_WORK COMPARE_KEEP
export -f compare_case compare_line

# One line per case: the file, a tab, then its switches. The photos go first so that the long
# cases start early and the small ones fill the gaps.
cases=$COMPARE_WORK/cases
: >"$cases"
add_cases() {
  local crop=$1
  shift
  local file mode
  for file in "$@"; do
    for mode in "${modes[@]}" "-crop $crop"; do
      printf '%s\t%s\n' "$file" "$mode" >>"$cases"
    done
  done
}
add_cases 1001x777+123+45 "${photo_files[@]}"
add_cases 13x11+3+5 "${small_files[@]}"
count=$(wc -l <"$cases")

results=$COMPARE_WORK/results
# shellcheck disable=SC2016 # expanded by the inner shell
xargs -d '\n' -P "$jobs" -n 1 bash -c 'compare_line "$1"' compare <"$cases" >"$results" 2>&1 || true

differing=$(grep -c '^differs:' "$results" || true)
sort "$results"
if [[ $differing == 0 ]]; then
  echo "identical: all $count cases (${#small_files[@]} small files, ${#photo_files[@]} photos, ${#modes[@]} modes + crop) between $old and $new"
  exit 0
fi
echo "DIFFERENT: $differing of $count cases differ between $old and $new${COMPARE_KEEP:+ (outputs kept in $COMPARE_WORK)}"
exit 1
