#!/usr/bin/env bash
# On a desktop that shows no tray icon the tray menu's "退出" is out of
# reach, so settings → 关于 offers "退出 Vemora", on a private display and
# session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/tray_quit_test.sh build/src/vemora
#
# 1. With the stand-in tray (a watcher with a host registered): the about
#    section has no such button.
# 2. Without it: the main window opens at start, the about section shows the
#    button, and a press right after a change ends the program with status 0,
#    the change in the store file and the data folder's lock let go.
#
# Every wait is on a line appearing, a page's content or the process ending,
# bounded by a deadline.
set -euo pipefail

program=$(realpath "${1:?usage: tray_quit_test.sh path/to/vemora}")
build=$(dirname "$(dirname "$program")")
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/snapshot_small_store.json
wait_limit=40
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export VEMORA_DESKTOP_TRACE=1
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

quit_button='[...document.querySelectorAll(".set-about button")].find((b) => b.textContent.trim() === "退出 Vemora")'

# A fresh data folder with onboarding done and nothing that calls out; the
# program started on it, once it has its answer about the tray ("present" or
# "missing"), with the settings open at 关于.
start_in_about() {
  local name=$1 expected=$2
  home=$work/$name
  use_home "$home"
  store=$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json
  node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    d.onboardingDone = true; d.settings.ai.enabled = false; d.runtime.paused = true;
    d.travel.active = null; d.travel.settings.desktopReceipt = false;
    fs.writeFileSync(process.argv[2], JSON.stringify(d));' "$fixture" "$store"
  # There before the program opens it, so the first wait reads a file.
  : >"$log"
  "$program" 2>"$log" &
  pid=$!
  wait_for "desktop: tray host $expected"
  control 'ipc open_main {"page":"settings","param":"about"}'
  wait_for 'desktop: ipc open_main => {"ok":null}'
  wait_for "desktop: page main loaded"
  page_shows "document.querySelector('.settings-page[data-section=\"about\"] .set-about')" "the about section"
}

# 1. A tray: no quit button.
echo "--- with a tray" >&2
start_tray_watcher "$build" || fail "the stand-in tray did not start"
start_in_about with-tray present
[[ "$(run_js "return Boolean($quit_button);")" == "=> false" ]] || fail "the about section offers 退出 Vemora with a tray"
end_program
stop_tray_watcher

# 2. No tray: the button, and a press right after a change.
echo "--- without a tray" >&2
start_in_about without-tray missing
page_shows "$quit_button" "退出 Vemora"
# One script: the change as a page sends it, answered, then the press, so
# nothing lies between them. The program ends before the script can answer.
control "js main const r = JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: \"set_nickname\", args: {name: \"退出前的名字\"}})); if (!('ok' in r)) return r; ($quit_button).click(); return 'pressed';"
wait_for_exit "the program still runs $wait_limit s after 退出 Vemora"
((status == 0)) || fail "the program ended with status $status"
grep -qF '"nickname": "退出前的名字"' "$store" || fail "the store does not hold the change made just before quitting"
flock -n "$XDG_DATA_HOME/com.moravi.desktop/vemora.lock" true || fail "the data folder's lock is still held"
answer=$(grep -F "desktop: js main => " "$log" || true)
[[ -z "$answer" || "$answer" == *'=> "pressed"' ]] || fail "the page's script did not press the button: $answer"
echo "tray quit test passed"
