# Sourced by the check scripts and .ci/run: the cells of CI's platform table (builds, tests
# passed, outputs identical), filled from each step's own results.
#
# ci_result PLATFORM COLUMN VALUE appends one cell to the file $PLORVEX_CI_RESULTS names
# (nothing when it is unset, as outside CI); COLUMN is builds, tests or identical.
ci_result() {
  [[ -n ${PLORVEX_CI_RESULTS:-} ]] && printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$PLORVEX_CI_RESULTS"
  return 0
}

# "PASSED/RAN" from a googletest program's output, or "none ran".
ci_gtest_counts() {
  local ran passed
  ran=$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' "$1" | tail -n 1)
  passed=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$1" | tail -n 1)
  [[ -n $ran ]] && echo "${passed:-0}/$ran" || echo "none ran"
}

# "PASSED/RAN" from the summary of node's test runner (TAP's "# pass N" or the spec
# reporter's "ℹ pass N"), or "none ran".
ci_node_test_counts() {
  local ran passed
  ran=$(sed -nE 's/^(# |ℹ )tests ([0-9]+)$/\2/p' "$1" | tail -n 1)
  passed=$(sed -nE 's/^(# |ℹ )pass ([0-9]+)$/\2/p' "$1" | tail -n 1)
  [[ -n $ran ]] && echo "${passed:-0}/$ran" || echo "none ran"
}

# "PASSED/RAN" from ctest's output, or "none ran".
ci_ctest_counts() {
  local line
  line=$(sed -nE 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -n 1)
  [[ -n $line ]] || { echo "none ran"; return 0; }
  read -r failed ran <<<"$line"
  echo "$((ran - failed))/$ran"
}

# ci_summary PLATFORM... prints the table for these rows in this order; a cell no step
# filled is "-".
ci_summary() {
  local results=${PLORVEX_CI_RESULTS:-/dev/null} platform column
  printf '\n%-22s %-14s %-20s %s\n' platform builds "tests passed" "outputs identical"
  for platform in "$@"; do
    local cells=()
    for column in builds tests identical; do
      local value
      value=$(awk -F '\t' -v p="$platform" -v c="$column" '$1 == p && $2 == c { v = $3 } END { print v }' "$results")
      cells+=("${value:--}")
    done
    printf '%-22s %-14s %-20s %s\n' "$platform" "${cells[@]}"
  done
  echo "(-: the step did not get that far, or is not asked that of this platform)"
}
