#!/usr/bin/env bash
# shellcheck disable=SC2154,SC2317 # the table and the stand-ins are used by the sourced completion
# The bash completion knows the tool's switches: every switch of the usage text is in its
# table, the tool knows every switch of the table, abbreviations resolve the way the tool
# resolves them, and values are offered after the switches that take them.
#
# Usage: completion_check.sh QUELVIX COMPLETION
set -euo pipefail
quelvix=$1
completion=$2

shopt -s extglob
complete() { :; }
compopt() { :; }
# shellcheck source=/dev/null
source "$completion"
failed=0
fail() {
  echo "$*"
  failed=1
}

table=" ${_quelvix_switches[*]%:*} "
usage=$("$quelvix" --help)
usage_switches=$(grep -o -- ' -[a-z]\+' <<<"$usage" | sort -u)
[[ -n $usage_switches ]] || fail "the usage text names no switches"
for switch in $usage_switches; do
  [[ $table == *" ${switch#-} "* ]] || fail "the completion lacks $switch of the usage text"
done
# A known switch is refused for its missing files, not as unknown, and never by a crash.
for entry in "${_quelvix_switches[@]}"; do
  status=0
  errors=$("$quelvix" "-${entry%:*}" x y 2>&1 >/dev/null) || status=$?
  if ((status > 2)); then
    fail "the tool ends with status $status for -${entry%:*}"
  elif [[ $errors == *"unknown switch"* ]]; then
    fail "the tool does not know -${entry%:*}"
  fi
done

# Abbreviations that fit several switches select the first, as in the tool; -c and -fa
# fit none.
while read -r typed expected; do
  got=$(_quelvix_switch_name "$typed")
  [[ $got == "$expected" ]] || fail "$typed resolves to '$got', not '$expected'"
done <<'CASES'
-v verbose
-ver verbose
-vers version
-r restart
-re restart
-rev revert
-t transpose
-transv transverse
-tri trim
-c
-fa
-ROT rotate
--co copy
--thr threads
-th threads
CASES

complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _quelvix
  echo "${COMPREPLY[*]}"
}
[[ $(complete_line quelvix -rot "") == "90 180 270" ]] || fail "no angles after -rot"
[[ $(complete_line quelvix -co a) == "all" ]] || fail "no -copy value"
[[ $(complete_line quelvix -fl "") == "horizontal vertical" ]] || fail "no -flip values"
[[ $(complete_line quelvix -tr) == "-transpose -transverse -trim" ]] || fail "no switches for -tr"
[[ $(complete_line quelvix --h) == "--help" ]] || fail "no --help"
[[ $(complete_line quelvix --tr) == "--transpose --transverse --trim" ]] || fail "no two-dash switches for --tr"
[[ $(complete_line quelvix --co a) == "all" ]] || fail "no --copy value"
exit $failed
