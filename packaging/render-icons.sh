#!/bin/sh
# Renders the program's icon, the otter's head the tray shows, into the
# hicolor theme's usual sizes. Needs librsvg2-bin; the PNGs are committed, so
# building and packaging need no image tools. The scalable icon is the
# drawing itself, installed from web/art.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  dir="icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --format png --output "$dir/com.moravi.desktop.png" ../web/art/tray-icon.svg
done
