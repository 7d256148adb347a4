#!/usr/bin/env bash
# A start by the login entry (--autostart) gives the desktop's panel up to
# 15 s to come up before it counts the desktop as having no tray, on a
# private display and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/late_tray_test.sh build/src/vemora
#
# With onboarding done, the stand-in tray (tests/fixtures/tray_watcher) is
# started some time after the program:
# - 0.3 s and 3 s later (a watcher whose host is registered), and 3 s later
#   an X11 system tray alone: no main window opens, the log names the tray
#   found, and the icon reaches the stand-in panel;
# - 15 s later: the main window opens at about 15 s, saying once that there
#   is no tray, and settings → 关于 offers "退出 Vemora"; the tray that then
#   comes up turns the snapshot's trayHost "present", the button goes, and
#   the log says so once.
#
# The delay before the stand-in starts is the only fixed wait; every other
# wait is on a line appearing or a page's content, bounded by a deadline.
set -euo pipefail

program=$(realpath "${1:?usage: late_tray_test.sh path/to/vemora}")
build=$(dirname "$(dirname "$program")")
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/snapshot_small_store.json
# Longer than the program's own wait for the tray.
wait_limit=45
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export VEMORA_DESKTOP_TRACE=1
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

no_tray_line="no tray host on this desktop"
came_up_line="a tray host came up"
quit_button='[...document.querySelectorAll(".set-about button")].find((b) => b.textContent.trim() === "退出 Vemora")'

# Seconds since `started` (an $EPOCHREALTIME), with a tenth.
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# Counts the lines of the log holding the fixed text.
lines_with() { grep -cF -- "$1" "$log" || true; }

# delay before the stand-in | its options | the tray it is
cases=(
  "0.3||status notifier host"
  "3||status notifier host"
  "3|--no-watcher --xembed|xembed system tray"
  "15||status notifier host"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r delay options where <<<"$entry"
  read -r -a options <<<"$options"
  name="tray ${options[*]:-watcher} ${delay} s after the start"
  echo "--- $name" >&2
  home=$work/${name// /-}
  use_home "$home"
  node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    d.onboardingDone = true; d.settings.ai.enabled = false; d.runtime.paused = true;
    d.travel.active = null; d.travel.settings.desktopReceipt = false;
    fs.writeFileSync(process.argv[2], JSON.stringify(d));' \
    "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json"
  # There before the program opens it, so the first wait reads a file.
  : >"$log"

  started=$EPOCHREALTIME
  "$program" --autostart 2>"$log" &
  pid=$!

  if [[ "$delay" == 15 ]]; then
    # Nothing shows the icon: the window opens once the wait is over.
    wait_for "desktop: show main"
    opened=$(since "$started")
    echo "the main window opened ${opened} s after the start" >&2
    awk -v t="$opened" 'BEGIN { exit !(t >= 14.9 && t < 30) }' || fail "the main window opened at $opened s, not at about 15 s"
    (($(lines_with "$no_tray_line") == 1)) || fail "the log does not say once that there is no tray"
    control 'ipc open_main {"page":"settings","param":"about"}'
    wait_for "desktop: page main loaded"
    page_shows "$quit_button" "退出 Vemora without a tray"
    # The deliberate delay: the stand-in comes 15 s after the start.
    rest=$(awk -v t="$(since "$started")" 'BEGIN { r = 15 - t; printf "%.2f", (r > 0 ? r : 0) }')
    sleep "$rest"
  else
    # The deliberate delay before the stand-in.
    sleep "$delay"
  fi
  start_tray_watcher "$build" "${options[@]}" || fail "$name: the stand-in tray did not start"
  wait_for "desktop: tray host present ($where)"

  if [[ "$delay" == 15 ]]; then
    wait_for "$came_up_line"
    page_shows "!($quit_button)" "the about section without 退出 Vemora"
    control 'ipc get_snapshot {}'
    wait_for "desktop: ipc get_snapshot => "
    grep -F "desktop: ipc get_snapshot => " "$log" | grep -qF '"trayHost":"present"' ||
      fail "the snapshot's trayHost is not present after the tray came up"
    (($(lines_with "$came_up_line") == 1)) || fail "the log does not say once that the tray came up"
    (($(lines_with "$no_tray_line") == 1)) || fail "the log says more than once that there is no tray"
  else
    if [[ ${#options[@]} -eq 0 ]]; then wait_for_tray_item || fail "$name: the icon did not register"; fi
    # The answer is final: nothing opens the window later on.
    ! grep -qF "desktop: show main" "$log" || fail "$name: the main window was shown"
    ! grep -qF "$no_tray_line" "$log" || fail "$name: the log says there is no tray"
    ! grep -qF "desktop: tray host missing" "$log" || fail "$name: the tray counted as missing"
  fi
  kill "$pid"
  end_program
  stop_tray_watcher
done
echo "late tray test passed"
