#!/usr/bin/env bash
# Size and wall time per photo, as the median of several runs, of the default run
# (progressive, optimized tables, scan search) against -fastcrush (no search), and of the same
# pair under arithmetic coding, beside -revert -arithmetic -progressive (the standard
# defaults made progressive, which search too).
#
# Usage: bench/default_run_benchmark.sh [quelvix] [photo folder] [runs]
# Build quelvix in Release first (cmake -DCMAKE_BUILD_TYPE=Release). The photos are fetched
# by scripts/fetch_photos.sh when the folder lacks them.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
quelvix=${1:-$repo/build/quelvix}
photos=${2:-$repo/bench/photos}
runs=${3:-5}

[[ -x $quelvix ]] || { echo "no quelvix at $quelvix" >&2; exit 1; }
"$repo/scripts/fetch_photos.sh" "$photos" >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Median wall time in seconds of $runs runs of quelvix with the given switches; the output
# goes to $out.
median_time() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$quelvix" "$@" >"$out"
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {
    m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.3f", m }'
}

# Columns: one size and one time per mode, the mode named in the header.
modes=("default:" "fastcrush:-fastcrush" "arith:-arithmetic" "arith_fast:-arithmetic -fastcrush"
  "arith_revert_prog:-revert -arithmetic -progressive")

printf '%-52s %10s' photo input
for mode in "${modes[@]}"; do printf ' %17s %7s' "${mode%%:*}" s; done
printf ' %6s\n' slower
for photo in "$photos"/*.jpg; do
  printf '%-52s %10d' "$(basename "$photo")" "$(stat -c %s "$photo")"
  times=()
  for mode in "${modes[@]}"; do
    read -r -a switches <<<"${mode#*:}"
    t=$(median_time "${switches[@]}" "$photo")
    times+=("$t")
    printf ' %17d %7.3f' "$(stat -c %s "$out")" "$t"
  done
  # How much longer the default run takes than -fastcrush.
  awk -v td="${times[0]}" -v tf="${times[1]}" 'BEGIN { printf " %6.2f\n", (tf > 0 ? td / tf : 0) }'
done
