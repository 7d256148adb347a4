#!/usr/bin/env bash
# A start by the login entry (--autostart) gives the desktop's panel up to
# 15 s to come up before it counts the desktop as having no tray, and then
# stays in the background, on a private display and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/late_tray_test.sh build/src/vemora
#
# Beside the stand-in notification service (tests/fixtures/notification_daemon)
# and, with onboarding done, the stand-in tray (tests/fixtures/tray_watcher)
# started some time after the program:
# - 0.3 s and 3 s later (a watcher whose host is registered), and 3 s later
#   an X11 system tray alone: no main window opens, the log names the tray
#   found, and the icon reaches the stand-in panel;
# - never, or only once the program has said it has no tray: at about 15 s
#   the log says once that it stays in the background, no main window is
#   shown for 3 s more, the snapshot's trayHost is "missing", a second launch
#   shows the window and settings → 关于 offers "退出 Vemora". Without any
#   tray, closing the window brings one notification saying where the
#   companion went, and closing it again none. The tray that comes up late
#   turns trayHost "present", the button goes, the log says so once, and
#   closing the window then brings no notification.
# With onboarding not done the main window opens at the start and stays,
# and the log says at about 15 s that there is no tray and the window opens.
#
# The delay before the stand-in tray starts and the 3 s in which no window
# may show are the only fixed waits; every other wait is on a line appearing
# or a page's content, bounded by a deadline.
set -euo pipefail

program=$(realpath "${1:?usage: late_tray_test.sh path/to/vemora}")
build=$(dirname "$(dirname "$program")")
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/snapshot_small_store.json
# Longer than the program's own wait for the tray, and than a page takes to
# load on two cores at a load of about 130 (over 45 s).
wait_limit=90
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export VEMORA_DESKTOP_TRACE=1
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

no_tray_line="no tray host on this desktop"
background_line="no tray host on this desktop: started at login, so it stays in the background; open it again from the applications menu"
window_line="no tray host on this desktop: the tray icon cannot show, so the main window opens"
came_up_line="a tray host came up"
closed_notice="Vemora 还在后台，到点会提醒你。从应用菜单再次打开就能回来；想完全退出，可在 设置 → 关于 里退出。"
quit_button='[...document.querySelectorAll(".set-about button")].find((b) => b.textContent.trim() === "退出 Vemora")'

# Seconds since `started` (an $EPOCHREALTIME), with a tenth.
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# Counts the lines of the log holding the fixed text.
lines_with() { grep -cF -- "$1" "$log" || true; }

# Waits for the line at about 15 s after the start, and says once. The
# program decides at the first moment its event loop is free after the 15 s;
# on two cores at a load of about 130, opening the main window's page at the
# start kept it busy until 29.9 s.
wait_for_the_answer() {
  wait_for "$1"
  local at
  at=$(since "$started")
  echo "the program said it has no tray ${at} s after the start" >&2
  awk -v t="$at" 'BEGIN { exit !(t >= 14.9 && t < 40) }' || fail "the program decided at $at s, not at about 15 s"
  (($(lines_with "$no_tray_line") == 1)) || fail "the log does not say once that there is no tray"
  (($(lines_with "$1") == 1)) || fail "the log does not say: $1"
}

# A launch from the menu while the program runs: it hands over and ends
# with status 0, and the main window is shown (the count-th time).
second_launch() {
  "$program" 2>"$work/second.log" || fail "the second launch ended with status $?: $(cat "$work/second.log")"
  wait_for "desktop: second instance" "$1"
  wait_for "desktop: show main" "$1"
}

# Waits until the stand-in has taken `count` notifications saying where the
# companion went.
wait_for_closed_notice() {
  local count=$1 deadline=$((SECONDS + wait_limit))
  while (($(notifications_with_body "$closed_notice") < count)); do
    ((SECONDS < deadline)) || fail "no notification after closing the window: $(cat "$notification_daemon_out")"
    sleep 0.05
  done
}

# when the stand-in tray starts ("late": once the program has said it has
# no tray) | its options ("none": it never starts) | the tray it is | onboarding
cases=(
  "0.3||status notifier host|done"
  "3||status notifier host|done"
  "3|--no-watcher --xembed|xembed system tray|done"
  "late||status notifier host|done"
  "never|none||done"
  "never|none||not done"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r delay options where onboarding <<<"$entry"
  read -r -a options <<<"$options"
  case "$delay" in
    never) name="no tray" ;;
    late) name="tray watcher once the program said there is none" ;;
    *) name="tray ${options[*]:-watcher} $delay s after the start" ;;
  esac
  name="$name, onboarding $onboarding"
  echo "--- $name" >&2
  home=$work/${name// /-}
  use_home "$home"
  node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    d.onboardingDone = process.argv[3] === "done"; d.settings.ai.enabled = false; d.runtime.paused = true;
    d.travel.active = null; d.travel.settings.desktopReceipt = false;
    fs.writeFileSync(process.argv[2], JSON.stringify(d));' \
    "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json" "$onboarding"
  # There before the program opens it, so the first wait reads a file.
  : >"$log"
  start_notification_daemon "$build" || fail "$name: the stand-in notification service did not start"

  started=$EPOCHREALTIME
  "$program" --autostart 2>"$log" &
  pid=$!

  if [[ "$onboarding" != "done" ]]; then
    # The first run opens the window at once, whatever the tray.
    wait_for "desktop: show main"
    wait_for_the_answer "$window_line"
    ! grep -qF "desktop: hide main" "$log" || fail "$name: the main window was hidden"
  elif [[ "$delay" == late || "$delay" == never ]]; then
    # Nothing shows the icon: at login the program stays in the background.
    wait_for_the_answer "$background_line"
    # The observation window for a window that must not show.
    sleep 3
    ! grep -qF "desktop: show main" "$log" || fail "$name: the main window was shown at login without a tray"
    ipc_command get_snapshot '{}'
    [[ "$answer" == *'"trayHost":"missing"'* ]] || fail "$name: the snapshot's trayHost is not missing"
    second_launch 1
    control 'ipc open_main {"page":"settings","param":"about"}'
    wait_for "desktop: page main loaded"
    page_shows "$quit_button" "退出 Vemora without a tray"
  else
    # The deliberate delay before the stand-in.
    sleep "$delay"
  fi

  if [[ "$delay" == never ]]; then
    if [[ "$onboarding" == "done" ]]; then
      # The first close says where the companion went; the second does not.
      control "close main"
      wait_for "desktop: hide main"
      wait_for_closed_notice 1
      second_launch 2
      control "close main"
      wait_for "desktop: hide main" 2
      # The notice of a close is on its way before the next launch's show.
      second_launch 3
      (($(notifications_with_body "$closed_notice") == 1)) || fail "$name: closing the window again notified again"
    fi
  else
    start_tray_watcher "$build" "${options[@]}" || fail "$name: the stand-in tray did not start"
    wait_for "desktop: tray host present ($where)"
  fi

  if [[ "$delay" == late ]]; then
    wait_for "$came_up_line"
    page_shows "!($quit_button)" "the about section without 退出 Vemora"
    ipc_command get_snapshot '{}'
    [[ "$answer" == *'"trayHost":"present"'* ]] || fail "the snapshot's trayHost is not present after the tray came up"
    (($(lines_with "$came_up_line") == 1)) || fail "the log does not say once that the tray came up"
    (($(lines_with "$no_tray_line") == 1)) || fail "the log says more than once that there is no tray"
    # With the tray up, a close needs no word.
    control "close main"
    wait_for "desktop: hide main"
    second_launch 2
    (($(notifications_with_body "$closed_notice") == 0)) || fail "$name: closing the window notified with a tray"
  elif [[ "$delay" != never ]]; then
    if [[ ${#options[@]} -eq 0 ]]; then wait_for_tray_item || fail "$name: the icon did not register"; fi
    # The answer is final: nothing opens the window later on.
    ! grep -qF "desktop: show main" "$log" || fail "$name: the main window was shown"
    ! grep -qF "$no_tray_line" "$log" || fail "$name: the log says there is no tray"
    ! grep -qF "desktop: tray host missing" "$log" || fail "$name: the tray counted as missing"
  fi
  kill "$pid"
  end_program
  stop_tray_watcher
  stop_notification_daemon
done
echo "late tray test passed"
