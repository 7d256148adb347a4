#!/usr/bin/env bash
# Whether the desktop shows tray icons decides whether the program, started
# from the menu, opens its main window at start, on a private display and
# session bus (a start at login: late_tray_test.sh):
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/tray_host_test.sh build/src/vemora
#
# With onboarding done, for each desktop below (played by the stand-in tray,
# tests/fixtures/tray_watcher), once the tray is up and the program has
# asked the desktop:
# - a StatusNotifier watcher with a host registered, or no host but an X11
#   system tray: no window is shown, nothing is logged;
# - no watcher and no X11 system tray, or a watcher without a host and no X11
#   system tray: the main window is shown, and the log says why in one line.
#
# Every wait is on a line appearing or a process ending, bounded by a
# deadline.
set -euo pipefail

program=$(realpath "${1:?usage: tray_host_test.sh path/to/vemora}")
build=$(dirname "$(dirname "$program")")
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/snapshot_small_store.json
# Waits here are longer: this test starts the program four times.
wait_limit=60
# The program's run, its waits and the stand-in tray.
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export VEMORA_DESKTOP_TRACE=1
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

no_tray_line="no tray host on this desktop"

# name | the stand-in's options ("none": not started) | what the program finds
cases=(
  "watcher with a host|            |present"
  "X11 tray, watcher without host|--no-host --xembed|present"
  "nothing at all|none|missing"
  "watcher without a host|--no-host|missing"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name options expected <<<"$entry"
  read -r -a options <<<"$options"
  echo "--- $name" >&2
  home=$work/${name// /-}
  export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  export XDG_RUNTIME_DIR=$home/run
  mkdir -p "$XDG_DATA_HOME/com.moravi.desktop" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cp "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json"
  log=$home/program.log

  if [[ "${options[*]:-}" == none ]]; then
    stop_tray_watcher
  else
    start_tray_watcher "$build" "${options[@]}" || fail "the stand-in tray did not start"
  fi
  "$program" 2>"$log" &
  pid=$!
  wait_for "desktop: tray icon"
  wait_for "desktop: tray host $expected"
  if [[ "$expected" == present ]]; then
    # The icon reached the stand-in panel.
    if [[ ${#options[@]} -eq 0 ]]; then wait_for_tray_item || fail "$name: the icon did not register"; fi
    grep -qF "desktop: show main" "$log" && fail "$name: the main window was shown"
    grep -qF "$no_tray_line" "$log" && fail "$name: the log says there is no tray"
  else
    wait_for "desktop: show main"
    (($(grep -cF "$no_tray_line" "$log") == 1)) || fail "$name: the log does not say once that there is no tray"
  fi
  kill "$pid"
  end_program
  stop_tray_watcher
done
echo "tray host test passed"
