#!/usr/bin/env bash
# Memory and processor use of the desktop program at rest, with a year of a
# steady user's history in its store (bench/realistic_history.h):
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     bench/desktop_memory.sh [build folder, default build] [idle seconds, default 60] [runs] [days]
#
# `runs` picks some of the runs below by name, separated by commas
# ("tray-at-desk,tray-at-rest"; "rest-film" picks the six film runs); all of
# them when it is left out or empty. `days` is how much history the store
# holds (default 365, or HISTORY_DAYS; 0 is a fresh store with onboarding
# done, 1825 five years).
#
# The runs, each on fresh XDG folders, beside the stand-in tray
# (bench/desktop_common.sh):
# - tray only, user at the desk: onboarding done, so no window is ever shown;
#   the X server's idle time starts at 0, so the monitor sees a user at work,
#   counts the day's activity every second and saves it about once a minute;
# - tray only, user at the desk, after commands (tray-at-desk-commands): the
#   same, once the commands a page sends most have come in through the
#   control FIFO as a page sends them, each in a state where it succeeds and
#   each answered before the next goes (see send_commands below);
# - tray only, nobody at the desk: the same as the first, measured once five
#   minutes without input have turned presence away (the away record is
#   saved) and nothing changes any more;
# - main window: as the first, then a second launch opens the main window;
# - rest nook, one run per scene (rest-film-rain ... rest-film-snow): the main
#   window, then a click on the home scene's lantern opens the rest nook and
#   its scene drawer picks the scene, whose film plays (the nook's own pick
#   depends on the hour); and the rain scene with reduced motion set in the
#   store, so the nook shows its still (rest-still); and the still again with
#   its sound switched off by a click on the sound pill (rest-still-quiet:
#   what the room costs without its ambience).
# Each run checks, before the idle period and again after it, that what it
# measures is on screen, and fails otherwise: the tray icon registered with
# the tray and no window shown; the main window's home scene; the nook in its
# scene with the film moving on, or its still picture with the sound pill as
# set. Every wait is on a condition (bench/desktop_common.sh).
# For each it waits until the program is ready, lets it settle, and reports
# each process's PSS and processor time per idle minute (the back end, the
# program itself, apart from its web processes), then the PSS of the whole
# process tree and the processor time the tree used over the idle period,
# as a share of one core, and the bytes the tree wrote to disk over it (write_bytes of
# /proc/PID/io, counted for an hour). Goals: tray only at most 60 MB, with the
# user at the desk at most 0.5 % and with nobody at the desk at most 0.2 %;
# main window shown and left alone at most 240 MB and 2 %. The bytes written
# have no goal yet.
#
# With DESKTOP_MEMORY_DETAIL=N (a number) each run also lists, for every
# process of the tree, its PSS split into anonymous, file and shared memory,
# and its N largest mappings by PSS (libraries and files by name, anonymous
# memory as one line).
#
# With DESKTOP_MEMORY_THREADS=1 each run also lists every thread of the tree
# that used processor time over the idle period, as a share of one core, by
# process and thread name (WebKit names its sound threads webaudioSrcTask and
# webaudioSrc:src; the allocators' scavengers and the page's main thread keep
# their process's name).
#
# This is a measurement, not a test: it fails only when the program does not
# come up or what a run measures is not on screen.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
idle=${2:-60}
only=${3:-}
days=${4:-${HISTORY_DAYS:-365}}
# Measured after the first 15 s: the start and the pages' first animations
# are over by then.
settle=15
program=$build/src/vemora
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }

# shellcheck source=bench/desktop_common.sh
source "$root/bench/desktop_common.sh"

pss_kb() {
  local total=0 p kb
  for p in $(tree_pids "$1"); do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# The share of the tree's PSS in shared-library mappings, their resident
# size (RSS: PSS splits a page among every process on the machine that maps
# it, so it moves with what else runs), and whether any of its processes has
# WebKit or its script engine mapped ("yes"/"no").
library_pss() {
  local pss=0 rss=0 p p_kb r_kb webkit=no
  for p in $(tree_pids "$1"); do
    read -r p_kb r_kb < <(awk '/^[0-9a-f]+-[0-9a-f]+ / { lib = ($6 ~ /\.so(\.[0-9.]+)?$/) }
        lib && /^Pss:/ { p += $2 } lib && /^Rss:/ { r += $2 } END { print p + 0, r + 0 }' \
      "/proc/$p/smaps" 2>/dev/null || echo 0 0)
    pss=$((pss + ${p_kb:-0}))
    rss=$((rss + ${r_kb:-0}))
    grep -qE 'libwebkit2gtk|libjavascriptcoregtk' "/proc/$p/maps" 2>/dev/null && webkit=yes
  done
  echo "$pss $rss $webkit"
}

# Processor ticks (user + system) of one process; 0 once it is gone.
cpu_ticks_of() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# For every process of the tree: its name, PSS split into anonymous, file
# and shared memory, and its `top` largest mappings by PSS, summed by name.
memory_detail() {
  local top=$1 p
  for p in $(tree_pids "$2"); do
    [[ -r "/proc/$p/smaps" ]] || continue
    awk -v name="$(tr '\0' ' ' <"/proc/$p/cmdline" | cut -c1-60)" -v pid="$p" '
      /^Pss_Anon:/ { a = $2 } /^Pss_File:/ { f = $2 } /^Pss_Shmem:/ { s = $2 } /^Pss:/ { t = $2 }
      END { printf "  %7d  PSS %6.1f MB  anon %6.1f  file %6.1f  shmem %5.1f  %s\n", pid, t / 1024, a / 1024, f / 1024, s / 1024, name }' \
      "/proc/$p/smaps_rollup" 2>/dev/null || continue
    ((top > 0)) || continue
    # The last step reads to the end (no pipe is cut short); a process that
    # ends meanwhile only loses its lines.
    { awk '/^[0-9a-f]+-[0-9a-f]+ / { m = (NF >= 6) ? $6 : "[anonymous]"; if (m ~ /^\/memfd:/) m = "[memfd]" }
           /^Pss:/ { pss[m] += $2 }
           END { for (m in pss) if (pss[m] > 0) printf "%d %s\n", pss[m], m }' "/proc/$p/smaps" 2>/dev/null |
        sort -rn | awk -v top="$top" 'NR <= top { printf "             %7.1f MB  %s\n", $1 / 1024, $2 }'; } || true
  done
}

# Processor ticks (user + system) of the tree's live processes.
cpu_ticks() {
  local total=0 p t
  for p in $(tree_pids "$1"); do
    t=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$p/stat" 2>/dev/null || echo 0)
    total=$((total + ${t:-0}))
  done
  echo "$total"
}

# Every thread of the tree as "tid process/thread ticks", names without blanks.
thread_ticks() {
  local p t
  for p in $(tree_pids "$1"); do
    for t in /proc/"$p"/task/*; do
      awk -v tid="${t##*/}" -v name="$(cat "/proc/$p/comm" 2>/dev/null)/$(cat "$t/comm" 2>/dev/null)" \
        '{ sub(/^.*\) /, ""); gsub(/ /, "_", name); print tid, name, $12 + $13 }' "$t/stat" 2>/dev/null || true
    done
  done
}

# Bytes the tree's live processes have written to disk.
written_bytes() {
  local total=0 p b
  for p in $(tree_pids "$1"); do
    b=$(awk '/^write_bytes:/ { print $2 }' "/proc/$p/io" 2>/dev/null || echo 0)
    total=$((total + ${b:-0}))
  done
  echo "$total"
}

# Sends a command as a page does, through the control FIFO, and waits for its
# answer, left in `answer` ({"ok":...}); fails the benchmark when the command
# is refused.
page_command() {
  local name=$1
  ipc_command "$@"
  [[ "$answer" == '{"ok":'* ]] || fail "$name was refused: ${answer:0:300}"
}

# A park a short walk from home (a trip of the first band), where every trip
# of send_commands goes: what a day's first cares pay for.
near_park='{"provider":"local","providerId":"bench_park","name":"街角公园","category":"park","lat":31.21,"lon":121.51,"admin":"浦东新区","country":"中国"}'

# The commands of tray-at-desk-commands, with their arguments as the pages
# send them (bench/command_bench.cpp), in rounds of sixteen: a confirmed
# water with its amount and a plain one for the eyes; a water confirmed and
# undone; pause and meeting switched on and off; a snooze (no prompt is up);
# the settings saved as they are; a goal; a back-filled water, under an id
# the command is given; the revision of one of the history's oldest records
# (the store's first year) and the deletion of another; an away session
# started and finished by hand, then answered with movement (resolve_away);
# a trip to the park, called back at once so the next may start. The day's
# first three cares pay for the trip. A store without history has no old
# records: there each round revises and deletes the water it back-filled.
# Says how many of those commands were answered; the ones that only make a
# state (the park, the away session, the call back) are not counted.
send_commands() {
  local name=$1 store=$2 rounds=4 sent=0 settings i now fill target start end away_id trip_id
  local -a oldest
  {
    read -r settings
    mapfile -t oldest
  } < <(node -e 'const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(JSON.stringify(d.settings));
    d.events.filter((e) => e.types.length === 1 && e.types[0] === "water" && e.amountMl !== null)
      .slice(0, Number(process.argv[2])).forEach((e) => console.log(e.id, e.startTime, e.endTime));' "$store" $((2 * rounds)))
  page_command travel_keep_place "{\"place\":$near_park}"
  for ((i = 0; i < rounds; i++)); do
    page_command confirm_care "{\"types\":[\"water\"],\"amountMl\":250,\"operationId\":\"bench_op_$i\"}"
    page_command confirm_care '{"types":["eyes"]}'
    page_command confirm_care '{"types":["water"],"amountMl":250}'
    page_command undo_last '{}'
    page_command set_paused '{"paused":true}'
    page_command set_paused '{"paused":false}'
    page_command set_meeting '{"meeting":true,"minutes":30}'
    page_command set_meeting '{"meeting":false}'
    page_command snooze '{"minutes":10}'
    page_command save_settings "{\"settings\":$settings}"
    page_command goal_add "{\"text\":\"午饭后走一走 $i\",\"scope\":\"day\"}"
    now=$(date +%s%3N)
    fill="bench_fill_$i $((now - 10800000 - i * 60000 - 120000)) $((now - 10800000 - i * 60000))"
    read -r target start end <<<"$fill"
    page_command create_backfill "{\"eventId\":\"$target\",\"types\":[\"water\"],\"startTime\":$start,\"endTime\":$end,\"amountMl\":200}"
    read -r target start end <<<"${oldest[i]:-$fill}"
    page_command revise_event "{\"id\":\"$target\",\"types\":[\"water\"],\"startTime\":$start,\"endTime\":$end,\"amountMl\":$((200 + i))}"
    read -r target start end <<<"${oldest[rounds + i]:-$fill}"
    page_command delete_event "{\"id\":\"$target\"}"
    page_command start_away '{}'
    page_command finish_away '{}'
    away_id=$(grep -o '"inferredEventId":"[^"]*"' <<<"$answer" | head -n 1 | cut -d'"' -f4)
    [[ -n "$away_id" ]] || fail "finish_away named no away record"
    page_command resolve_away "{\"eventId\":\"$away_id\",\"confirmed\":true,\"types\":[\"movement\"]}"
    page_command travel_start '{"placeId":"bench_park"}'
    trip_id=$(grep -o '"active":{"id":"[^"]*"' <<<"$answer" | head -n 1 | cut -d'"' -f6)
    [[ -n "$trip_id" ]] || fail "travel_start named no trip under way"
    page_command travel_cancel "{\"tripId\":\"$trip_id\"}"
    sent=$((sent + 16))
  done
  echo "$name $sent commands answered, none refused"
}

# The rest nook's scenes and their titles in the scene drawer.
declare -A scene_titles=([rain]=雨天小屋 [sea]=海边放空 [forest]=森林漫步 [fire]=篝火夜晚 [cafe]=午后咖啡 [snow]=雪天休息)

# What each run measures, as script expressions the main window's page must
# hold (before the idle period and again after it).
main_shown="document.querySelector('.main-window [data-page=life]') !== null && document.visibilityState === 'visible'"
nook_open() { echo "document.querySelector('.rest-nook[data-page=rest][data-scene=$1]') !== null && document.visibilityState === 'visible'"; }
# The film plays: its picture moves on.
film_plays="(async () => { const v = document.querySelector('.rest-backdrop__video'); if (!v || v.paused || v.readyState < 2) return false; const t = v.currentTime; await new Promise((r) => setTimeout(r, 400)); return v.currentTime !== t; })()"
still_shown="(() => { const p = document.querySelector('.rest-backdrop__picture'); return document.querySelector('.rest-nook.reduced-motion') !== null && document.querySelector('.rest-nook video') === null && p !== null && p.complete && p.naturalWidth > 0; })()"
sound_pill() { echo "Array.from(document.querySelectorAll('.rest-pill')).some((b) => b.textContent.includes('$1'))"; }

# Opens the rest nook from the home scene's lantern and picks `scene` in the
# scene drawer.
open_nook() {
  local scene=$1
  page_shows "$main_shown" "the main window's home scene"
  run_js "document.querySelector('.hot-spot--rest').click(); return 1;" >/dev/null
  page_shows "document.querySelector('.rest-nook .rest-capsule') !== null" "the rest nook"
  run_js "document.querySelector('.rest-nook .rest-capsule').click(); return 1;" >/dev/null
  page_shows "document.querySelector('.rest-drawer .rest-drawer__item') !== null" "the scene drawer"
  run_js "const item = Array.from(document.querySelectorAll('.rest-drawer__item')).find((b) => b.textContent.includes('${scene_titles[$scene]}')); item.click(); return 1;" >/dev/null
  page_shows "$(nook_open "$scene") && document.querySelector('.rest-drawer') === null" "the rest nook in the $scene scene"
}

# Checks that what the run measures is on screen; fails the benchmark if not.
check_shown() {
  local with_main=$1 nook=$2 scene=$3
  if [[ "$with_main" != yes ]]; then
    grep -qF "desktop: show " "$log" && fail "a window was shown in a tray-only run"
    return 0
  fi
  if [[ -z "$nook" ]]; then
    page_shows "$main_shown" "the main window's home scene"
    return 0
  fi
  page_shows "$(nook_open "$scene")" "the rest nook in the $scene scene"
  case "$nook" in
    film) page_shows "$film_plays" "the $scene scene's film playing" ;;
    still) page_shows "$still_shown && $(sound_pill 声音开)" "the $scene scene's still picture, sound on" ;;
    still-quiet) page_shows "$still_shown && $(sound_pill 声音关)" "the $scene scene's still picture, sound off" ;;
  esac
}

measure() {
  local name=$1 with_main=$2 settle=$3 nook=${4:-} scene=${5:-} commands=${6:-} home=$work/$1
  # A run is picked by its name or by its family (rest-film for every scene).
  if [[ -n "$only" && ",$only," != *",$name,"* && ",$only," != *",${name%-"$scene"},"* ]]; then return; fi
  # Nothing leaves for a real statistics or update service.
  export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
  export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run
  export VEMORA_DESKTOP_CONTROL=$home/control
  # The web process's sandbox needs user namespaces, which containers often
  # lack; the pages are our own.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  mkfifo "$VEMORA_DESKTOP_CONTROL"
  local store=$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json
  "$work/write_history_store" "$store" "$days"
  if [[ "$nook" == still* ]]; then
    node -e 'const fs = require("fs"); const f = process.argv[1]; const d = JSON.parse(fs.readFileSync(f, "utf8"));
      d.settings.access.reducedMotion = true; fs.writeFileSync(f, JSON.stringify(d, null, 2));' "$store"
  fi
  log=$home/program.log
  local icons
  icons=$(tray_icons_so_far)
  VEMORA_DESKTOP_TRACE=1 MORA_VI_TELEMETRY=off "$program" 2>"$log" &
  pid=$!
  wait_for "desktop: tray icon"
  tray_shown $((icons + 1))
  wait_for "desktop: tray host present"
  if [[ "$with_main" == yes ]]; then
    VEMORA_DESKTOP_TRACE=1 "$program" 2>/dev/null
    wait_for "desktop: page main loaded"
  fi
  if [[ -n "$nook" ]]; then
    open_nook "$scene"
    if [[ "$nook" == still-quiet ]]; then
      page_shows "$(sound_pill 声音开)" "the sound pill, on"
      run_js "Array.from(document.querySelectorAll('.rest-pill')).find((b) => b.textContent.includes('声音开')).click(); return 1;" >/dev/null
    fi
  fi
  [[ "$commands" != yes ]] || send_commands "$name" "$store"
  check_shown "$with_main" "$nook" "$scene"
  sleep "$settle"
  local before after ticks_per_second written_before written_after
  ticks_per_second=$(getconf CLK_TCK)
  local -A ticks_before=()
  local p
  for p in $(tree_pids "$pid"); do ticks_before[$p]=$(cpu_ticks_of "$p"); done
  before=$(cpu_ticks "$pid")
  written_before=$(written_bytes "$pid")
  [[ -z "${DESKTOP_MEMORY_THREADS:-}" ]] || thread_ticks "$pid" >"$home/threads.before"
  sleep "$idle"
  after=$(cpu_ticks "$pid")
  if [[ -n "${DESKTOP_MEMORY_THREADS:-}" ]]; then
    # A thread that started during the period counts from zero.
    thread_ticks "$pid" | awk -v n="$name" -v hz="$ticks_per_second" -v s="$idle" '
      NR == FNR { seen[$1] = $3; next }
      { d = $3 - seen[$1]; if (d > 0) printf "%-12s   thread %-40s %5.2f %% of one core\n", n, $2 " " $1, 100 * d / hz / s }' \
      "$home/threads.before" - | sort -k5 -rn
  fi
  # Each process of the tree on its own line: the back end (the program
  # itself) apart from its web processes.
  for p in $(tree_pids "$pid"); do
    [[ -n "${ticks_before[$p]:-}" ]] || continue
    awk -v n="$name" -v c="$(cat "/proc/$p/comm" 2>/dev/null || echo gone)" -v me=$((p == pid)) \
      -v pss="$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)" \
      -v d=$(($(cpu_ticks_of "$p") - ticks_before[$p])) -v hz="$ticks_per_second" -v s="$idle" \
      'BEGIN { printf "%-12s   %-16s %s PSS %7.1f MB  CPU %5.2f s per idle minute\n",
               n, c, me ? "(back end)" : "          ", pss / 1024, d / hz * 60 / s }'
  done
  written_after=$(written_bytes "$pid")
  # Still what was measured at the end of the idle period.
  check_shown "$with_main" "$nook" "$scene"
  local pss processes
  pss=$(pss_kb "$pid")
  processes=$(tree_pids "$pid" | wc -l)
  awk -v n="$name" -v pss="$pss" -v d=$((after - before)) -v hz="$ticks_per_second" -v s="$idle" -v p="$processes" \
    -v w=$((written_after - written_before)) \
    -v days="$days" 'BEGIN { printf "%-12s %4d days  PSS %7.1f MB  CPU %5.2f %% of one core over %d s  (%d processes)  written %.1f MB an hour\n",
             n, days, pss / 1024, 100 * d / hz / s, s, p, w * 3600 / s / 1048576 }'
  local libraries libraries_rss webkit
  read -r libraries libraries_rss webkit < <(library_pss "$pid")
  awk -v n="$name" -v l="$libraries" -v r="$libraries_rss" -v w="$webkit" \
    'BEGIN { printf "%-12s of it shared libraries %7.1f MB  (their RSS %.1f MB; WebKit mapped: %s)\n", n, l / 1024, r / 1024, w }'
  if [[ -n "${DESKTOP_MEMORY_DETAIL:-}" ]]; then memory_detail "$DESKTOP_MEMORY_DETAIL" "$pid"; fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

measure tray-at-desk no "$settle"
measure tray-at-desk-commands no "$settle" "" "" yes
# Presence turns away once the X server has seen no input for five minutes,
# counted from its start; the away record is saved on the next fifth tick.
# Measured from then on, nothing changes and nothing is saved.
measure tray-at-rest no 330
measure main-window yes "$settle"
for scene in rain sea forest fire cafe snow; do
  measure "rest-film-$scene" yes "$settle" film "$scene"
done
measure rest-still yes "$settle" still rain
measure rest-still-quiet yes "$settle" still-quiet rain
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
