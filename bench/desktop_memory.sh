#!/usr/bin/env bash
# Memory and processor use of the desktop program at rest, with a year of a
# steady user's history in its store (bench/realistic_history.h):
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     bench/desktop_memory.sh [build folder, default build] [idle seconds, default 60] [runs] [days]
#
# `runs` picks some of the runs below by name, separated by commas
# ("tray-at-desk,tray-at-rest"); all of them when it is left out or empty.
# `days` is how much history the store holds (default 365, or HISTORY_DAYS;
# 0 is a fresh store with onboarding done, 1825 five years).
#
# Three runs, each on fresh XDG folders:
# - tray only, user at the desk: onboarding done, so no window is ever shown;
#   the X server's idle time starts at 0, so the monitor sees a user at work,
#   counts the day's activity every second and saves it about once a minute;
# - tray only, nobody at the desk: the same, measured once five minutes
#   without input have turned presence away (the away record is saved) and
#   nothing changes any more;
# - main window: as the first, then a second launch opens the main window;
# - rest nook (needs xdotool): the main window, then a click on the home
#   scene's lantern opens the rest nook with its scene film playing; and the
#   same with reduced motion set in the store, so the nook shows its still;
#   and the still again with its sound switched off by a click on the sound
#   pill (rest-still-quiet: what the room costs without its ambience).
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
# come up.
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

wait_for_line() {
  local log=$1 text=$2 deadline=$((SECONDS + 60))
  until grep -qF -- "$text" "$log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended:" >&2; cat "$log" >&2; exit 1; }
    ((SECONDS < deadline)) || { echo "timed out waiting for $text" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
}

# Where the lantern of the home scene sits in the 1200 x 800 main window,
# and the rest nook's sound pill (top right, beside "收起面板").
lantern_x=200
lantern_y=480
pill_x=1015
pill_y=33

measure() {
  local name=$1 with_main=$2 settle=$3 nook=${4:-} home=$work/$1
  if [[ -n "$only" && ",$only," != *",$name,"* ]]; then return; fi
  # Nothing leaves for a real statistics or update service.
  export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
  export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  local store=$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json
  "$work/write_history_store" "$store" "$days"
  if [[ "$nook" == still* ]]; then
    node -e 'const fs = require("fs"); const f = process.argv[1]; const d = JSON.parse(fs.readFileSync(f, "utf8"));
      d.settings.access.reducedMotion = true; fs.writeFileSync(f, JSON.stringify(d, null, 2));' "$store"
  fi
  local log=$home/program.log
  VEMORA_DESKTOP_TRACE=1 MORA_VI_TELEMETRY=off "$program" 2>"$log" &
  pid=$!
  wait_for_line "$log" "desktop: tray icon"
  if [[ "$with_main" == yes ]]; then
    VEMORA_DESKTOP_TRACE=1 "$program" 2>/dev/null
    wait_for_line "$log" "desktop: page main loaded"
  fi
  if [[ -n "$nook" ]]; then
    sleep 3
    local window
    window=$(xdotool search --onlyvisible --name '^Vemora$' | head -n 1)
    xdotool mousemove --window "$window" "$lantern_x" "$lantern_y" click 1
    if [[ "$nook" == still-quiet ]]; then
      sleep 3
      xdotool mousemove --window "$window" "$pill_x" "$pill_y" click 1
    fi
  fi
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
# Presence turns away once the X server has seen no input for five minutes,
# counted from its start; the away record is saved on the next fifth tick.
# Measured from then on, nothing changes and nothing is saved.
measure tray-at-rest no 330
measure main-window yes "$settle"
if command -v xdotool >/dev/null 2>&1; then
  measure rest-film yes "$settle" film
  measure rest-still yes "$settle" still
  measure rest-still-quiet yes "$settle" still-quiet
else
  echo "rest nook runs skipped: no xdotool" >&2
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
