#!/bin/sh
# Renders the tray icon from its drawing. Needs librsvg2-bin; the PNG is
# committed, so building the program needs no image tools.
set -eu
cd "$(dirname "$0")"
rsvg-convert --width 44 --height 44 --format png --output tray-icon.png tray-icon.svg
