# shellcheck shell=bash
# Sourced by tray_watcher.sh and notification_daemon.sh: runs one stand-in
# for a part of the desktop (a program of tests/fixtures, built with the
# tests) that writes "ready" once it is up.
#
#   start_stand_in PID_VAR OUT_VAR WHAT PROGRAM [ARGS...]
#
# ends the one the two variables name, if any; starts PROGRAM with its output
# in a new file; sets the variable named PID_VAR to its pid and OUT_VAR to
# that file; and waits until it is up, at most 30 s (WHAT names it in a
# failure). `stop_stand_in PID_VAR OUT_VAR` ends it, waits for it and
# removes the file.

start_stand_in() {
  local pid_var=$1 out_var=$2 what=$3 program=$4
  local -n started_pid=$1 started_out=$2
  shift 4
  [[ -x "$program" ]] || { echo "no $what at $program (is it built?)" >&2; return 1; }
  stop_stand_in "$pid_var" "$out_var"
  started_out=$(mktemp)
  "$program" "$@" >"$started_out" 2>&1 &
  started_pid=$!
  local deadline=$((SECONDS + 30))
  until grep -qx ready "$started_out"; do
    if ! kill -0 "$started_pid" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "the $what did not come up: $(cat "$started_out")" >&2
      stop_stand_in "$pid_var" "$out_var"
      return 1
    fi
    sleep 0.05
  done
}

stop_stand_in() {
  local -n stopped_pid=$1 stopped_out=$2
  if [[ -n "$stopped_pid" ]]; then
    kill "$stopped_pid" 2>/dev/null || true
    wait "$stopped_pid" 2>/dev/null || true
  fi
  stopped_pid=
  [[ -z "$stopped_out" ]] || rm -f "$stopped_out"
  stopped_out=
}
