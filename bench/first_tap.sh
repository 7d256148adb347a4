#!/usr/bin/env bash
# The first tap after start: the processor time of the first and the second
# confirm_care after the program was left alone for a while, in the loopback
# shell (`vemora --serve`, the commands sent over HTTP as a page sends them)
# and in the desktop program (tray only, the commands sent through the test
# control FIFO as a page sends them), on a fresh store (onboarding done, no
# history), with a year and with five years of a steady user's history
# (bench/realistic_history.h):
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     bench/first_tap.sh [build folder, default build] [runs, default 5] [shells, default "serve desktop"]
#   FIRST_TAP_MODE=tray bench/first_tap.sh …   (the tray's items, below)
#
# Each run starts the program on fresh folders, leaves it alone until
# FIRST_TAP_IDLE seconds (default 10) have passed since the start, takes the
# whole frame with get_snapshot_frame as a page does when it opens (not
# counted), then sends a water confirmation and, once it is answered, an eye
# rest confirmation. Each is counted as the processor time the program's
# process (every thread of it; in the desktop program the back end alone,
# which shows no window here) used from just before the command was sent to
# its answer: from /proc/PID/stat (user + system, in clock ticks of
# 1/CLK_TCK s) and, finer, from the sum over its threads of
# /proc/PID/task/*/schedstat (nanoseconds of run time). FIRST_TAP_DAYS picks
# the histories (default "0 365 1825").
#
# The figures are the medians of the runs, each beside every run's figure,
# and the load average at the end of each history's runs. Goal: the first
# tap at most the second's + 50 ms.
#
# FIRST_TAP_MODE=tray measures the tray's items instead, in the same runs
# and at the same load as a page's confirmation: after the whole frame and
# an eye rest confirmation (neither counted), the tray's "mute_today", a
# page's water confirmation (confirm_care) and the tray's "water", the tray's
# items clicked as the desktop delivers them (the loopback shell's POST
# /shell/tray; the desktop program's "tray <id>" control line, which
# activates the menu item itself, its click over when the control's next
# line, naming no item, is answered, since both run on the event-loop
# thread). FIRST_TAP_SETTLE seconds (default 2) pass before each of the
# three, so that what the one before left running (the rest of a whole
# snapshot's answer written to the log, the memory given back at the next
# second) is not counted in the next. Goal: each tray item at most 1.5 × the
# page's confirmation + 10 ms.
#
# This is a measurement, not a test: it fails only when the program does not
# come up or a command is refused.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
runs=${2:-5}
shells=${3:-serve desktop}
idle=${FIRST_TAP_IDLE:-10}
mode=${FIRST_TAP_MODE:-first}
settle=${FIRST_TAP_SETTLE:-2}
[[ "$mode" == first || "$mode" == tray ]] || { echo "FIRST_TAP_MODE is first or tray, not $mode" >&2; exit 2; }
histories=${FIRST_TAP_DAYS:-0 365 1825}
program=$build/src/vemora
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }

# shellcheck source=bench/desktop_common.sh
source "$root/bench/desktop_common.sh"

hz=$(getconf CLK_TCK)

# "ticks nanoseconds" of processor time the process has used so far.
cpu_now() {
  local ticks ns=0 t v
  ticks=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat")
  for t in /proc/"$1"/task/*/schedstat; do
    read -r v _ <"$t" 2>/dev/null || continue
    ns=$((ns + v))
  done
  echo "$ticks $ns"
}

# Milliseconds between two cpu_now readings: "by stat" "by schedstat".
cpu_spent() {
  awk -v a="$1" -v b="$2" -v hz="$hz" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    printf "%.0f %.1f\n", (y[1] - x[1]) * 1000 / hz, (y[2] - x[2]) / 1e6 }'
}

# The loopback shell's answer to a command, into `answer`.
serve_command() {
  answer=$(curl -sS --max-time "$wait_limit" -X POST -H "X-Tova-Token: $token" \
    -H 'Content-Type: application/json' --data "$2" "http://127.0.0.1:$port/ipc/$1")
}

# The desktop program's answer to a command sent through the control FIFO,
# into `answer` ({"ok":...}).
desktop_command() { ipc_command "$@"; }

# A click on the tray item $1, answered once the item's handler has run.
serve_tray() {
  answer=$(curl -sS --max-time "$wait_limit" -X POST -H "X-Tova-Token: $token" \
    -H 'Content-Type: application/json' --data "{\"id\":\"$1\"}" "http://127.0.0.1:$port/shell/tray")
  [[ "$answer" == null ]] || fail "the tray item $1 was refused: ${answer:0:300}"
}
desktop_tray() {
  local mark=end-${EPOCHREALTIME/./}
  grep -qF "desktop: tray $1: no such item" "$log" && fail "the tray has no item $1"
  control "tray $1"
  control "tray $mark"
  wait_for "desktop: tray $mark: no such item"
  grep -qF "desktop: tray $1: no such item" "$log" && fail "the tray has no item $1"
  return 0
}

# Clicks the tray item $2 in the shell $1 and prints the processor time it
# took ("by stat" "by schedstat", ms).
timed_tray() {
  local before after
  before=$(cpu_now "$pid")
  "${1}_tray" "$2"
  after=$(cpu_now "$pid")
  cpu_spent "$before" "$after"
}

# Sends a command and prints the processor time it took ("by stat" "by
# schedstat", ms); fails when it was refused.
timed_command() {
  local shell=$1 name=$2 args=$3 before after
  before=$(cpu_now "$pid")
  "${shell}_command" "$name" "$args"
  after=$(cpu_now "$pid")
  case $shell in
    serve) [[ "$answer" == '{"error"'* || -z "$answer" ]] && fail "$name was refused: ${answer:0:300}" ;;
    desktop) [[ "$answer" == '{"ok":'* ]] || fail "$name was refused: ${answer:0:300}" ;;
  esac
  cpu_spent "$before" "$after"
}

# Starts the program of `shell` on a store of `days` days in `home`; sets
# pid (and port and token for the loopback shell).
start_program() {
  local shell=$1 days=$2 home=$3
  export HOME=$home/home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run
  export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  "$work/write_history_store" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json" "$days"
  log=$home/program.log
  if [[ "$shell" == serve ]]; then
    "$program" --serve >"$home/out" 2>"$log" &
    pid=$!
    local deadline=$((SECONDS + wait_limit))
    until grep -q '^serving ' "$home/out" 2>/dev/null; do
      kill -0 "$pid" 2>/dev/null || fail "the program ended before serving"
      ((SECONDS < deadline)) || fail "the program did not serve within $wait_limit s"
      sleep 0.05
    done
    local line
    line=$(head -n 1 "$home/out")
    [[ "$line" =~ :([0-9]+)/index\.html\?token=([0-9a-f]+) ]] || fail "no serving line: $line"
    port=${BASH_REMATCH[1]}
    token=${BASH_REMATCH[2]}
  else
    export VEMORA_DESKTOP_CONTROL=$home/control
    mkfifo "$VEMORA_DESKTOP_CONTROL"
    local icons
    icons=$(tray_icons_so_far)
    VEMORA_DESKTOP_TRACE=1 "$program" 2>"$log" &
    pid=$!
    wait_for "desktop: tray icon"
    tray_shown $((icons + 1))
    wait_for "desktop: tray host present"
  fi
}

# One run: prints "first-by-stat first-by-schedstat second-by-stat
# second-by-schedstat", in tray mode "page-by-stat page-by-schedstat
# water-by-stat water-by-schedstat mute-by-stat mute-by-schedstat".
tap_once() {
  local shell=$1 days=$2 home=$work/$1-$2-$3 started first second
  # This runs in a subshell, which does not inherit the cleanup: a run that
  # fails ends its program here.
  trap 'if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi' EXIT
  mkdir -p "$home"
  started=$EPOCHREALTIME
  start_program "$shell" "$days" "$home"
  # Left alone until `idle` seconds after the start.
  local rest
  rest=$(awk -v s="$started" -v now="$EPOCHREALTIME" -v idle="$idle" 'BEGIN { r = idle - (now - s); print (r > 0 ? r : 0) }')
  sleep "$rest"
  "${shell}_command" get_snapshot_frame '{}'
  if [[ "$mode" == tray ]]; then
    "${shell}_command" confirm_care '{"types":["eyes"]}'
    local water mute
    sleep "$settle"
    mute=$(timed_tray "$shell" mute_today)
    sleep "$settle"
    first=$(timed_command "$shell" confirm_care '{"types":["water"],"amountMl":250}')
    sleep "$settle"
    water=$(timed_tray "$shell" water)
    second="$water $mute"
  else
    first=$(timed_command "$shell" confirm_care '{"types":["water"],"amountMl":250}')
    second=$(timed_command "$shell" confirm_care '{"types":["eyes"]}')
  fi
  if [[ "$shell" == desktop ]] && grep -qF "desktop: show " "$log"; then fail "a window was shown in a tray-only run"; fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  # A five-year store is tens of megabytes: keep one run's folders at a time.
  rm -rf "$home"
  echo "$first $second"
}

median_of() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for shell in $shells; do
  for days in $histories; do
    rows=()
    for ((i = 0; i < runs; ++i)); do
      row=$(tap_once "$shell" "$days" "$i") || exit 1
      rows+=("$row")
    done
    column() { printf '%s\n' "${rows[@]}" | awk -v c="$1" '{ print $c }'; }
    if [[ "$mode" == tray ]]; then
      page=$(column 2 | median_of)
      water=$(column 4 | median_of)
      mute=$(column 6 | median_of)
      verdict=$(awk -v p="$page" -v w="$water" -v m="$mute" 'BEGIN {
        limit = 1.5 * p + 10; print ((w <= limit && m <= limit) ? "met" : "missed") " (limit " sprintf("%.1f", limit) " ms)" }')
      printf '%-7s %4s days  page confirm_care %7s ms (stat %4s; runs %s)  tray water %7s ms (stat %4s; runs %s)  tray mute_today %7s ms (stat %4s; runs %s)  goal %s  load %s\n' \
        "$shell" "$days" \
        "$page" "$(column 1 | median_of)" "$(column 2 | sort -n | tr '\n' ' ' | sed 's/ $//')" \
        "$water" "$(column 3 | median_of)" "$(column 4 | sort -n | tr '\n' ' ' | sed 's/ $//')" \
        "$mute" "$(column 5 | median_of)" "$(column 6 | sort -n | tr '\n' ' ' | sed 's/ $//')" \
        "$verdict" "$(cut -d' ' -f1-3 /proc/loadavg)"
      continue
    fi
    printf '%-7s %4s days  first tap %5s ms (schedstat %7s ms; runs %s)  second %5s ms (schedstat %7s ms; runs %s)  load %s\n' \
      "$shell" "$days" \
      "$(column 1 | median_of)" "$(column 2 | median_of)" "$(column 2 | sort -n | tr '\n' ' ' | sed 's/ $//')" \
      "$(column 3 | median_of)" "$(column 4 | median_of)" "$(column 4 | sort -n | tr '\n' ' ' | sed 's/ $//')" \
      "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
done
