#!/bin/sh
# Renders the hand-drawn art into the files the interface imports.
# Needs node, rsvg-convert (librsvg2-bin), cwebp/img2webp (webp), sox,
# lame, chromium and ffmpeg; the results are committed, so an ordinary build
# needs none of these tools.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
assets="$here/../src/assets"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

node "$here/otter.mjs"
mkdir -p "$assets"

# Sources and targets differ in folder only where two pictures share a file
# name (the "gaze" pose and the "gaze" care icon are both gaze.png).
png() { # source folder size
  mkdir -p "$assets/$2"
  rsvg-convert -w "$3" -h "$3" "$here/svg/$1.svg" -o "$assets/$2/$(basename "$1").png"
}

for pose in idle read gaze nap drink stretch pack return peek think welcome evening; do
  png "$pose" poses 256
done
for icon in water gaze movement icon-eyes icon-walk icon-leaf; do
  png "care/$icon" care 128
done
png glass props 128
png prop-path-note props 128
png prop-pinecone props 128
png prop-stone props 128
png otter-peek otter 512

for kind in water eyes movement; do
  frames=""
  for f in "$here"/svg/frames/benefit-"$kind"-*.svg; do
    base=$(basename "$f" .svg)
    rsvg-convert -w 256 -h 256 "$f" -o "$work/$base.png"
    frames="$frames $work/$base.png"
  done
  # Played once: the sticker is mounted afresh for each confirmation.
  # shellcheck disable=SC2086
  mkdir -p "$assets/benefit"
  img2webp -loop 1 -lossy -q 82 -d 100 $frames -o "$assets/benefit/benefit-$kind.webp" >/dev/null
  rsvg-convert -w 256 -h 256 "$here/svg/benefit-$kind-poster.svg" -o "$work/poster.png"
  cwebp -quiet -q 85 "$work/poster.png" -o "$assets/benefit/benefit-$kind-poster.webp"
done

# The large otter of the stage: stills measured and fitted to each pose's
# bounds, and the breathing loops (both written straight into assets/otter).
node "$here/otter-stage.mjs"
node "$here/loop-boxes.mjs"

# The rest scene pictures and thumbnails come from the interface's own
# drawings (needs the web dependencies installed), and so do their looping
# videos (needs chromium and ffmpeg).
(cd "$here/.." && npx vite-node art/scenes.tsx)
# The rest nook's paper grain tile.
node "$here/grain.mjs"
(cd "$here/.." && npx vite-node art/scene-videos.tsx)

# The home clearing's layers and props; stops when a prop leaves its hot spot.
node "$here/home.mjs"

# The travel page: the bridge, the road overlays, the city stamps and the
# ticket book's trimmings.
node "$here/travel.mjs"

# The diary's growth stage cards, keepsakes and journey map backgrounds.
sh "$here/render-journey.sh"

# The ambience loops.
sh "$here/sounds.sh"
