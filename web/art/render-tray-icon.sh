#!/bin/sh
# Renders the tray icon from its drawing into the web build's public files,
# which the asset table compiles into the program. Needs librsvg2-bin; the
# PNG is committed, so building the program needs no image tools.
set -eu
cd "$(dirname "$0")"
rsvg-convert --width 44 --height 44 --format png --output ../public/tray-icon.png tray-icon.svg
