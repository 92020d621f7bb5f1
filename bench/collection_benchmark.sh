#!/usr/bin/env bash
# A collection run over the benchmark photos: wall time (median of several runs) and the
# total saved, with -jobs 1 and with the default (every processor available). The run is a
# -dryrun, which does all the work of -inplace but the replacement, so the photos stay as
# they are.
#
# Usage: bench/collection_benchmark.sh [quelvix] [photo folder] [runs]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
quelvix=${1:-$repo/build/quelvix}
photos=${2:-$repo/bench/photos}
runs=${3:-5}

[[ -x $quelvix ]] || { echo "no quelvix at $quelvix" >&2; exit 1; }
"$repo/scripts/fetch_photos.sh" "$photos" >/dev/null

for jobs in 1 default; do
  args=(-dryrun -recursive -quiet)
  [[ $jobs == default ]] || args+=(-jobs "$jobs")
  times=()
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s.%N)
    summary=$("$quelvix" "${args[@]}" "$photos")
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "-jobs $jobs: median wall ${median} s; ${summary%; *}"
done
