#!/bin/sh
# Synthesises the looping ambience sounds into src/assets/sounds/<kind>.mp3.
# Needs sox and lame; the results are committed, so an ordinary build needs
# neither. Each sound is made a little longer than its loop; the extra tail is
# laid over the head with an equal-power crossfade, so the loop's end flows
# into its start with neither a gap nor a fade to silence.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/../src/assets/sounds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

LOOP=24   # seconds each file plays before it repeats
XF=3      # seconds of crossfade
RATE=44100
LEN=$((LOOP + XF))

syn() { # name, then sox effects and synth arguments after "--"
  name=$1
  shift
  sox -n -r "$RATE" -c 2 -b 16 "$work/$name.wav" "$@"
}

# Rain: a steady hiss of many drops, with a softer patter under it.
syn rain-a synth "$LEN" pinknoise gain -10 highpass 500 lowpass 6500
syn rain-b synth "$LEN" brownnoise gain -10 lowpass 900 tremolo 0.375 25 gain -4
sox -m -v 1 "$work/rain-a.wav" -v 1 "$work/rain-b.wav" "$work/rain.wav" gain -n -16

# Forest: a breeze through leaves that rises and falls, and a far bird now and then.
syn forest-a synth "$LEN" brownnoise gain -10 lowpass 1400 tremolo 0.125 55 gain -3
syn forest-b synth "$LEN" pinknoise gain -10 bandpass 3200 1800h tremolo 0.0833333 70 gain -14
syn chirp synth 0.09 sine 2900-3900 fade t 0.01 0.09 0.04 gain -24
sox "$work/chirp.wav" "$work/chirp2.wav" pad 0 0.07 repeat 2
sox "$work/chirp2.wav" "$work/birds.wav" pad 3.1 0 pad 0 6.4 repeat 2 pad 0 4
sox "$work/birds.wav" "$work/birds-l.wav" trim 0 "$LEN" pad 0 "$LEN"
sox "$work/birds-l.wav" "$work/birds-f.wav" trim 0 "$LEN"
sox -m -v 1 "$work/forest-a.wav" -v 1 "$work/forest-b.wav" -v 1 "$work/birds-f.wav" "$work/forest.wav" gain -n -16

# Sea: surf that swells and draws back every eight seconds.
syn sea-a synth "$LEN" brownnoise gain -10 lowpass 1100 tremolo 0.125 80 gain -2
syn sea-b synth "$LEN" pinknoise gain -10 highpass 1500 lowpass 5000 tremolo 0.125 90 gain -12
sox -m -v 1 "$work/sea-a.wav" -v 1 "$work/sea-b.wav" "$work/sea.wav" gain -n -16

# Fire: a low roar with quick crackles over it.
syn fire-a synth "$LEN" brownnoise gain -10 lowpass 500 tremolo 0.75 30 gain -2
syn fire-b synth "$LEN" whitenoise gain -10 highpass 2500 tremolo 11 95 tremolo 2.25 90 gain -18
sox -m -v 1 "$work/fire-a.wav" -v 1 "$work/fire-b.wav" "$work/fire.wav" gain -n -16

# Cafe: the murmur of voices in a room, and a cup set down now and then.
syn cafe-a synth "$LEN" pinknoise gain -10 bandpass 600 700h tremolo 3.125 35 tremolo 0.375 30 gain -3
syn clink synth 0.5 pluck 2093 pluck 2637 fade t 0 0.5 0.45 gain -20
sox "$work/clink.wav" "$work/clinks.wav" pad 5.3 0 pad 0 7.1 repeat 2
sox "$work/clinks.wav" "$work/clinks-l.wav" pad 0 "$LEN"
sox "$work/clinks-l.wav" "$work/clinks-f.wav" trim 0 "$LEN"
sox -m -v 1 "$work/cafe-a.wav" -v 1 "$work/clinks-f.wav" "$work/cafe.wav" gain -n -16

# Room: the low, even tone of a quiet room, laid under the cafe.
syn room synth "$LEN" brownnoise gain -10 lowpass 260 gain -n -20

# Snow: a soft wind outside a closed window.
syn snow-a synth "$LEN" pinknoise gain -10 lowpass 2200 highpass 150 tremolo 0.0833333 60 gain -4
syn snow-b synth "$LEN" brownnoise gain -10 lowpass 400 gain -6
sox -m -v 1 "$work/snow-a.wav" -v 1 "$work/snow-b.wav" "$work/snow.wav" gain -n -18

for kind in rain forest sea fire cafe room snow; do
  src="$work/$kind.wav"
  sox "$src" "$work/head.wav" trim 0 "$XF" fade q "$XF"
  sox "$src" "$work/body.wav" trim "$XF" "$((LOOP - XF))"
  sox "$src" "$work/tail.wav" trim "$LOOP" "$XF" fade q 0 "$XF" "$XF"
  sox -m -v 1 "$work/tail.wav" -v 1 "$work/head.wav" "$work/joint.wav"
  sox "$work/body.wav" "$work/joint.wav" "$work/loop.wav"
  lame --quiet -b 96 "$work/loop.wav" "$out/$kind.mp3"
done
