#!/usr/bin/env bash
# Routes to the main window of the desktop program after its page was let
# go, on a private display and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/navigation_test.sh build/src/vemora
#
# With onboarding done (no window at start), the main window is opened,
# closed (hidden), and kept hidden until every web view has been released.
# Then:
# 1. the tray's rest item shows the window again, and its new page opens
#    the rest nook;
# 2. after another release, open_main {"page":"settings","param":"about"}
#    (sent as a page sends it) opens the settings at "about".
#
# Every wait is on a line appearing or a process ending, bounded by a
# deadline; a page waits for its own content the same way.
set -euo pipefail

program=$(realpath "${1:?usage: navigation_test.sh path/to/vemora}")
# The program's run, its waits and the stand-in tray, which keeps a
# tray-only start tray-only.
# The page's own waits get 30 s, as the navigation took before.
wait_limit=40
# shellcheck source=tests/desktop/desktop_session.sh
source "$(dirname "$0")/desktop_session.sh"
fixture=$(cd "$(dirname "$0")/.." && pwd)/fixtures/snapshot_small_store.json

start_tray_watcher "$(dirname "$(dirname "$program")")"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_DATA_HOME/com.moravi.desktop" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export VEMORA_DESKTOP_TRACE=1
export VEMORA_DESKTOP_CONTROL=$work/control
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
mkfifo "$VEMORA_DESKTOP_CONTROL"
log=$work/program.log

# Closes the main window and waits until the views are let go.
hide_until_released() {
  local released
  released=$(grep -cF "desktop: views released" "$log" || true)
  control "close main"
  wait_for "desktop: views released" $((released + 1))
}

# Onboarding done, so no window opens; no AI service is called. Paused,
# with no trip under way and no receipt on the desktop, so neither the bubble
# nor the receipt window comes up and keeps the views.
node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  d.onboardingDone = true; d.settings.ai.enabled = false; d.runtime.paused = true;
  d.travel.active = null; d.travel.settings.desktopReceipt = false;
  fs.writeFileSync(process.argv[2], JSON.stringify(d));' \
  "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json"
"$program" 2>"$log" &
pid=$!
wait_for "desktop: tray icon"
# Whether the desktop has a tray is decided after the icon is up; a main
# window for a desktop without one would open then.
wait_for "desktop: tray host "
grep -qF "desktop: show main" "$log" && fail "the main window opened at a start with onboarding done"

control "tray main"
wait_for "desktop: page main loaded"
page_shows "document.querySelector('.main-window [data-page=\"life\"]')" "the home scene"
hide_until_released

# 1. The tray's rest item.
control "tray rest"
wait_for "desktop: page main loaded" 2
page_shows "document.querySelector('.rest-nook[data-page=\"rest\"]')" "the rest nook"
hide_until_released

# 2. open_main with a page and a param.
control 'ipc open_main {"page":"settings","param":"about"}'
wait_for 'desktop: ipc open_main => {"ok":null}'
wait_for "desktop: page main loaded" 3
page_shows "document.querySelector('.settings-page[data-section=\"about\"]')" "the settings at about"
answer=$(run_js 'return JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: "take_pending_route", args: {}}));')
[[ "$answer" == '=> {"ok":null}' ]] || fail "the route was still waiting after the page took it: $answer"

kill "$pid"
end_program
echo "desktop navigation test passed"
