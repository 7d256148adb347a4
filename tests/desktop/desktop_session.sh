# shellcheck shell=bash
# Sourced by the desktop tests and benchmarks: one run of the program under
# test on a private display and session bus, driven through its test hooks
# (VEMORA_DESKTOP_TRACE, VEMORA_DESKTOP_CONTROL, see
# src/platform/gtk/gtk_shell.h), beside the stand-in tray
# (tests/desktop/tray_watcher.sh, sourced here) and, where a test asks for
# it, the stand-in notification service (tests/desktop/notification_daemon.sh,
# sourced here).
#
# It makes a private work folder, `work`, and on exit ends the program (its
# pid in `pid`) and the stand-ins, then removes the folder. The script
# sets `log` to the file the program's stderr goes to.
#
# What differs between a test and a benchmark is set before sourcing:
#   wait_limit      seconds any one wait may take (default 30);
#   fail_prefix     what a failure's message starts with (default "FAIL: ");
#   fail_log_lines  how many of the log's last lines a failure shows
#                   (default: the whole log);
#   js_answer_form  what `run_js` prints: "marked", the answer as the program
#                   logs it ("=> <json>", so a failed script shows as such),
#                   or "bare", the JSON alone (default "marked").
#
# Every wait is on a condition, bounded by `wait_limit`: `wait_for` a line of
# the log, `run_js` a script's answer, `page_shows` a page's content.

wait_limit=${wait_limit:-30}
fail_prefix=${fail_prefix-FAIL: }
fail_log_lines=${fail_log_lines:-}
js_answer_form=${js_answer_form:-marked}

# shellcheck source=tests/desktop/tray_watcher.sh
source "$(dirname "${BASH_SOURCE[0]}")/tray_watcher.sh"
# shellcheck source=tests/desktop/notification_daemon.sh
source "$(dirname "${BASH_SOURCE[0]}")/notification_daemon.sh"

work=$(mktemp -d)
pid=
log=
ended=

# Ends the program if it still runs, and waits for it.
end_program() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
  fi
  if [[ -n "$pid" ]]; then wait "$pid" 2>/dev/null || true; fi
  pid=
}

# How the program ended, for a failure once `kill -0` finds it gone: its
# exit status or the signal that ended it, left in `ended`. Only the shell
# that started it can wait for it; a subshell (`run_js` answers are read in
# one) leaves a mark instead, and the test's own shell says it as the script
# ends.
how_it_ended() {
  if [[ $BASHPID != "$$" ]]; then
    : >"$work/program-ended"
    ended="how it ended is said as the test ends"
    return
  fi
  local status=0
  wait "$pid" 2>/dev/null || status=$?
  pid=
  if ((status > 128)) && kill -l $((status - 128)) >/dev/null 2>&1; then
    ended="it was ended by signal SIG$(kill -l $((status - 128))) (status $status)"
  else
    ended="it exited with status $status"
  fi
}

cleanup() {
  if [[ -n "$pid" && -e "$work/program-ended" ]]; then
    how_it_ended
    echo "${fail_prefix}the program had ended by itself: $ended" >&2
  fi
  end_program
  stop_tray_watcher
  stop_notification_daemon
  rm -rf "$work"
}
trap cleanup EXIT

# Says what failed, shows the program's log and ends the script.
fail() {
  echo "$fail_prefix$*" >&2
  if [[ -n "$log" && -r "$log" ]]; then
    if [[ -n "$fail_log_lines" ]]; then
      echo "--- the program's log, last $fail_log_lines lines ---" >&2
      tail -n "$fail_log_lines" "$log" >&2
    else
      echo "--- the program's log ---" >&2
      cat "$log" >&2
    fi
  fi
  exit 1
}

# Waits until the log has at least `count` (default 1) lines holding the
# fixed text; fails when the program ends first. A log not yet made by the
# program counts as no lines (grep prints no count for a missing file).
wait_for() {
  local text=$1 count=${2:-1} deadline=$((SECONDS + wait_limit)) seen
  while :; do
    seen=$(grep -cF -- "$text" "$log" 2>/dev/null) || true
    ((${seen:-0} >= count)) && break
    if ! kill -0 "$pid" 2>/dev/null; then
      how_it_ended
      fail "the program ended while waiting for: $text; $ended"
    fi
    ((SECONDS < deadline)) || fail "timed out after $wait_limit s waiting for: $text"
    sleep 0.05
  done
}

# A session for a test of the receipt window's page: the stand-in tray for
# the program $1, nothing sent to a real statistics or update service, the
# desktop's trace on, WebKit's sandbox off (it needs user namespaces, which
# containers often lack; the pages are our own) and a fresh home in the work
# folder.
start_page_session() {
  start_tray_watcher "$(dirname "$(dirname "$1")")"
  export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
  export VEMORA_DESKTOP_TRACE=1
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  use_home "$work/home"
}

# Points the XDG folders, the control FIFO and the log at a fresh home in
# the folder $1 and makes them, the runtime folder private as a session's is.
use_home() {
  local home=$1
  export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run VEMORA_DESKTOP_CONTROL=$home/control
  mkdir -p "$XDG_DATA_HOME/com.moravi.desktop" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  mkfifo "$VEMORA_DESKTOP_CONTROL"
  log=$home/program.log
}

control() { printf '%s\n' "$*" >"$VEMORA_DESKTOP_CONTROL"; }

# Sends a command as a page does, through the control FIFO, and waits for
# its answer, left in `answer` ({"ok":...} or {"error":...}).
ipc_command() {
  local name=$1 args=$2 before
  before=$(grep -cF "desktop: ipc $name => " "$log" || true)
  control "ipc $name $args"
  wait_for "desktop: ipc $name => " $((before + 1))
  answer=$(grep -F "desktop: ipc $name => " "$log" | sed -n "$((before + 1))p")
  answer=${answer#*"desktop: ipc $name => "}
}

# Waits until the program ends by itself and leaves its exit status in
# `status`; fails with the text $1 when it still runs after the limit.
wait_for_exit() {
  local deadline=$((SECONDS + wait_limit))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "$1"
    sleep 0.05
  done
  status=0
  wait "$pid" || status=$?
  pid=
}

# Runs a function body (one line) in the main window's page and prints its
# answer (it runs in a subshell, so the count of answers so far comes from
# the log).
run_js() {
  local before answer
  before=$(grep -cF "desktop: js main " "$log" || true)
  control "js main $1"
  wait_for "desktop: js main " $((before + 1))
  answer=$(grep -F "desktop: js main " "$log" | sed -n "$((before + 1))p" | sed 's/^.*desktop: js main //')
  [[ "$js_answer_form" == marked ]] || answer=${answer#=> }
  printf '%s\n' "$answer"
}

# Waits in the main window's page until the script expression $1 is true;
# fails, naming $2, when it is not within the limit.
page_shows() {
  local answer
  answer=$(run_js "const until = Date.now() + $((wait_limit - 10)) * 1000; for (;;) { if (await ($1)) return true; if (Date.now() > until) return false; await new Promise((r) => setTimeout(r, 100)); }")
  [[ "${answer#=> }" == true ]] || fail "not on screen: $2 (the page answered $answer)"
}
