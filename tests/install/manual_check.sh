#!/usr/bin/env bash
# shellcheck disable=SC2154,SC2317 # the table and the stand-ins are used by the sourced completion
# The manual page formats without a single groff warning, shows every switch of the tool
# (the completion's table, which the completion check ties to the tool) with its shortest
# abbreviation, as "-rotate [-ro]", and names every environment variable the sources read.
#
# Usage: manual_check.sh MANUAL COMPLETION SOURCE_ROOT   (exit 77: groff is not installed)
set -euo pipefail
manual=$1
completion=$2
sources=$3
command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }

warnings=$(groff -ww -man -z "$manual" 2>&1)
if [[ -n $warnings ]]; then
  echo "groff warnings in $manual:"
  echo "$warnings"
  exit 1
fi

shopt -s extglob
complete() { :; }
# shellcheck source=/dev/null
source "$completion"
text=$(groff -man -Tascii -P-cbou "$manual" 2>/dev/null)
failed=0
for entry in "${_quelvix_switches[@]}"; do
  keyword=${entry%:*}
  shortest=$keyword
  for ((length = 1; length <= ${#keyword}; ++length)); do
    if [[ $(_quelvix_switch_name "-${keyword:0:length}") == "$keyword" ]]; then
      shortest=${keyword:0:length}
      break
    fi
  done
  if ! grep -qF -- "-$keyword [-$shortest]" <<<"$text"; then
    echo "the manual does not show -$keyword [-$shortest]"
    failed=1
  fi
done
for long in --help --version; do
  grep -qF -- "$long" <<<"$text" || { echo "the manual does not show $long"; failed=1; }
done
# getenv("NAME") calls, and the vector-control names, which are read from a table.
variables=$(grep -rhoE 'getenv\("[A-Z0-9_]+"\)|"JSIMD_[A-Z0-9_]+"' "$sources"/codec "$sources"/tool \
  "$sources"/library "$sources"/transform 2>/dev/null | grep -oE '[A-Z][A-Z0-9_]+' | sort -u)
[[ -n $variables ]] || { echo "no environment variables found below $sources"; failed=1; }
for variable in $variables; do
  grep -qw -- "$variable" <<<"$text" || { echo "the manual does not name $variable"; failed=1; }
done
exit $failed
