#!/bin/sh
# Renders the diary's journey pictures: the five growth stage cards, the
# three keepsakes and the three journey maps' backgrounds. Needs rsvg-convert
# (librsvg2-bin) and cwebp (webp); the results are committed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/../src/assets/journey"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

webp() { # name width height
  rsvg-convert -w "$2" -h "$3" "$here/svg/journey/$1.svg" -o "$work/$1.png"
  cwebp -quiet -q 86 -alpha_q 100 "$work/$1.png" -o "$out/$1.webp"
}

for n in 0 1 2 3 4; do webp "stage_$n" 480 360; done
for s in souv_trip_river souv_home_window souv_special_forest; do webp "$s" 256 256; done
for j in trip_river home_window special_forest; do webp "$j" 640 360; done
