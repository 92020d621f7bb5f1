#!/usr/bin/env bash
# Obtains the benchmark photographs from two Debian wallpaper packages and puts them, under
# descriptive names, into a folder (default: bench/photos, which git ignores). The photos
# are GPL-2+ (plasma-workspace-wallpapers) and CC-BY-SA-3.0 (ukui-wallpapers): they are
# used for benchmarks and checks only and are never committed.
#
# Usage: scripts/fetch_photos.sh [folder]
# Exit status 75 when the package mirror is out of reach (no network, no name service, no
# connection), so that a caller may tell it from a fault here; any other failure is 1.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$repo/bench/photos}
mkdir -p "$target"
target=$(cd "$target" && pwd)

# name in the target folder, package, path inside the package
photos=(
  "volna-5120x2880-progressive-444.jpg plasma-workspace-wallpapers usr/share/wallpapers/Volna/contents/images/5120x2880.jpg"
  "safelanding-5120x2880-baseline-420.jpg plasma-workspace-wallpapers usr/share/wallpapers/SafeLanding/contents/images/5120x2880.jpg"
  "honeywave-5120x2880-baseline-422.jpg plasma-workspace-wallpapers usr/share/wallpapers/Honeywave/contents/images/5120x2880.jpg"
  "colorfulcups-2560x1600-progressive-exif-icc-xmp.jpg plasma-workspace-wallpapers usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg"
  "the-mouse-3840x2400-adobe-restart.jpg ukui-wallpapers usr/share/backgrounds/the-mouse.jpg"
)

missing=0
for entry in "${photos[@]}"; do
  read -r name _ _ <<<"$entry"
  [[ -s $target/$name ]] || missing=1
done
if [[ $missing == 0 ]]; then
  echo "photos already in $target"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt fetches as its own user
packages=(plasma-workspace-wallpapers ukui-wallpapers)

# apt's own words for a mirror it cannot reach, in what it printed to $work/apt.log.
mirror_out_of_reach() {
  grep -qE "Could not resolve|Temporary failure resolving|Could not connect|Unable to connect|Connection failed|Connection timed out|Connection refused|Network is unreachable|No route to host" \
    "$work/apt.log"
}
download() {
  (cd "$work" && apt-get download "${packages[@]}") >>"$work/apt.log" 2>&1
}

# A machine whose package lists were never fetched knows no package: they are fetched once.
if ! apt-cache show "${packages[@]}" >/dev/null 2>&1; then
  sudo=()
  [[ $(id -u) == 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q >>"$work/apt.log" 2>&1 || true
fi
if ! download; then
  cat "$work/apt.log" >&2
  if mirror_out_of_reach; then
    echo "the package mirror is out of reach" >&2
    exit 75
  fi
  echo "the photo packages could not be downloaded" >&2
  exit 1
fi
for deb in "$work"/*.deb; do dpkg -x "$deb" "$work/root"; done

for entry in "${photos[@]}"; do
  read -r name _ path <<<"$entry"
  cp "$work/root/$path" "$target/$name"
  echo "$target/$name"
done
