#!/usr/bin/env bash
# Size and wall time of the default run (progressive, optimized tables, scan search)
# against -fastcrush (no search) on each photo, as the median of several runs.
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

printf '%-52s %10s %10s %7s %10s %7s %9s %9s %6s\n' photo input default ratio fastcrush ratio \
  default_s fast_s slower
for photo in "$photos"/*.jpg; do
  input=$(stat -c %s "$photo")
  t_default=$(median_time "$photo")
  s_default=$(stat -c %s "$out")
  t_fast=$(median_time -fastcrush "$photo")
  s_fast=$(stat -c %s "$out")
  awk -v name="$(basename "$photo")" -v insize="$input" -v sd="$s_default" -v sf="$s_fast" \
    -v td="$t_default" -v tf="$t_fast" 'BEGIN {
      printf "%-52s %10d %10d %7.4f %10d %7.4f %9.3f %9.3f %6.2f\n", name, insize, sd, sd / insize, sf, sf / insize,
        td, tf, (tf > 0 ? td / tf : 0) }'
done
