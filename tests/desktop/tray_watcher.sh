# Sourced by the desktop tests and benchmarks, which run on a private session
# bus where no panel shows tray icons: without a tray the program opens its
# main window at start, so a tray-only run needs the stand-in tray
# (tests/fixtures/tray_watcher, built with the tests and the benchmarks).
#
#   start_tray_watcher BUILD_FOLDER [--no-host] [--no-watcher] [--xembed]
#
# starts it, waits until it owns what it was asked to, and keeps its pid in
# `tray_watcher_pid` and its output (one "item ..." line for each tray icon
# that registers) in the file `tray_watcher_out`; `stop_tray_watcher` ends
# it and waits for it. VEMORA_TRAY_WATCHER names another program.

# shellcheck source=tests/desktop/stand_in.sh
source "$(dirname "${BASH_SOURCE[0]}")/stand_in.sh"

# Set through start_stand_in, which is given their names.
# shellcheck disable=SC2034
tray_watcher_pid=
tray_watcher_out=

start_tray_watcher() {
  local build=$1
  shift
  start_stand_in tray_watcher_pid tray_watcher_out "stand-in tray" \
    "${VEMORA_TRAY_WATCHER:-$build/tests/fixtures/tray_watcher/tray_watcher}" "$@"
}

stop_tray_watcher() { stop_stand_in tray_watcher_pid tray_watcher_out; }

# Waits until `count` tray icons (default 1) have registered with the
# stand-in since it started: the program's icon is on the stand-in panel.
wait_for_tray_item() {
  local count=${1:-1} deadline=$((SECONDS + ${2:-60}))
  while (($(grep -c '^item ' "$tray_watcher_out" || true) < count)); do
    ((SECONDS < deadline)) || { echo "no tray icon registered with the stand-in tray" >&2; return 1; }
    sleep 0.05
  done
}
