#!/usr/bin/env bash
# The desktop program end to end, on a private display and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/smoke_test.sh build/src/vemora [screenshot.png]
#
# 1. A first start on fresh data (onboarding not done) opens the main window;
#    its page loads from the embedded assets and reaches the back end
#    (get_snapshot answers {ok: snapshot}), big answers arrive whole, and
#    browser storage keeps a value across a reload.
# 2. The main window's close button hides it (the program stays); a second
#    launch exits 0 and the first copy shows its main window again.
# 3. The water item of the real tray menu, activated as a click would,
#    records a glass of water from the tray.
# 4. A receipt picture copied through the shell (the capabilities offer it)
#    is on the desktop's clipboard as an image.
# 5. quit_app sent from the page ends the program with status 0, its null
#    answer handed to the page before the event loop ended.
#
# The program's test hooks (VEMORA_DESKTOP_TRACE, VEMORA_DESKTOP_CONTROL, see
# src/platform/gtk/gtk_shell.h) report what happens on stderr and let this
# script run script in a page. Every wait is on a line appearing or a process
# ending, bounded by a deadline.
set -euo pipefail

program=$(realpath "${1:?usage: smoke_test.sh path/to/vemora [screenshot.png]}")
# The program's run, its waits and the stand-in tray, which keeps a
# tray-only start tray-only.
# shellcheck source=tests/desktop/desktop_session.sh
source "$(dirname "$0")/desktop_session.sh"
screenshot=${2:-}
[[ -n "$screenshot" ]] && screenshot=$(realpath -m "$screenshot")

start_tray_watcher "$(dirname "$(dirname "$program")")"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=

export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export VEMORA_DESKTOP_TRACE=1
export VEMORA_DESKTOP_CONTROL=$work/control
# No usage statistics leave a test.
export MORA_VI_TELEMETRY=off
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
mkfifo "$VEMORA_DESKTOP_CONTROL"
log=$work/first.log

"$program" 2>"$log" &
pid=$!

# 1. First start opens the main window and its page reaches the back end.
wait_for "desktop: show main"
wait_for "desktop: page main loaded"
# The shell answers with the JSON text of {ok} or {err}, which the page parses.
answer=$(run_js 'return JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: "get_snapshot", args: {}}));')
[[ "$answer" == '=> {"ok":{'* ]] || fail "get_snapshot answered: $answer"
grep -qF "desktop: command get_snapshot" "$log" || fail "the command did not reach the back end"
answer=$(run_js 'return JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: "no_such_command"}));')
[[ "$answer" == '=> {"err":"Command no_such_command not found"}' ]] || fail "an unknown command answered: $answer"
# Big answers (from 256 KB on) are followed by a collection of the script
# heap that held them on the program's side: each still reaches the page whole.
answer=$(run_js 'const name = "\u6c34".repeat(120000); let whole = 0; for (let i = 0; i < 4; i++) { const a = JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: name})); if (a.err === `Command ${name} not found`) whole++; } return whole;')
[[ "$answer" == '=> 4' ]] || fail "big answers did not arrive whole: ${answer:0:200}"

answer=$(run_js 'localStorage.setItem("smoke", "kept"); location.reload(); return 1;')
wait_for "desktop: page main loaded" 2
answer=$(run_js 'return localStorage.getItem("smoke");')
[[ "$answer" == '=> "kept"' ]] || fail "browser storage lost the value: $answer"

if [[ -n "$screenshot" ]]; then
  # "loaded" comes before the page has its snapshot and before WebKit has put
  # a frame on the screen (the first frames take most of a second on a
  # software display), so a picture taken then shows only the background.
  # Wait for the main window's content, then two animation frames: the second
  # runs only once the frame holding that content has been presented.
  answer=$(run_js 'while (!document.querySelector(".main-window")) await new Promise((r) => setTimeout(r, 20)); for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r)); return 1;')
  [[ "$answer" == '=> 1' ]] || fail "the main window's page did not render: $answer"
  control "screenshot $screenshot"
  wait_for "desktop: screenshot $screenshot"
  grep -qF "desktop: screenshot $screenshot failed" "$log" && fail "no screenshot"
fi

# 2. Closing hides; a second launch shows the window again and exits 0.
control "close main"
wait_for "desktop: hide main"
grep -qF "desktop: window main closed" "$log" && fail "the close button destroyed the main window"
"$program" 2>"$work/second.log" || fail "the second launch ended with status $?: $(cat "$work/second.log")"
wait_for "desktop: second instance"
wait_for "desktop: show main" 2

# 3. Water from the tray menu.
control "tray water"
wait_for "desktop: tray water"
answer=$(run_js 'for (;;) { const s = JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: "get_snapshot", args: {}})); if (s.ok.events.some((e) => e.confirmation === "tray")) return 1; await new Promise((r) => setTimeout(r, 50)); }')
[[ "$answer" == '=> 1' ]] || fail "the tray's water item recorded nothing: $answer"

# 4. The shell's picture clipboard: offered in the capabilities, and a copied
# PNG is on the clipboard as an image of its size.
answer=$(run_js 'return JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: "get_snapshot", args: {}})).ok.capabilities.imageClipboard;')
[[ "$answer" == '=> true' ]] || fail "the capabilities offer no picture clipboard: $answer"
png='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='
answer=$(run_js "return JSON.parse(await window.webkit.messageHandlers.tova.postMessage({cmd: 'receipt_copy_image', args: {pngBase64: '$png'}}));")
[[ "$answer" == '=> {"ok":null}' ]] || fail "receipt_copy_image answered: $answer"
control clipboard
wait_for "desktop: clipboard "
grep -qF "desktop: clipboard picture 1x1" "$log" || fail "the clipboard holds no 1x1 picture: $(grep -F 'desktop: clipboard ' "$log")"

# 5. quit_app from the page ends the program with status 0, after its
# answer went to the page.
control 'js main window.webkit.messageHandlers.tova.postMessage({cmd: "quit_app", args: {}}); return 1;'
wait_for_exit "quit_app did not end the program"
((status == 0)) || fail "quit_app ended the program with status $status"
grep -qF "desktop: answered quit_app" "$log" || fail "the loop ended before quit_app's answer was sent to the page"
echo "desktop smoke test passed"
