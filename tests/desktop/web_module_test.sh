#!/usr/bin/env bash
# The web views' module (libvemora_web.so) on the desktop, on a private
# display and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/web_module_test.sh build/src/vemora
#
# 1. A start with onboarding done shows no window: the tray comes up and no
#    process of the program has WebKit or its script engine mapped.
# 2. A second launch shows the main window: the module is opened from beside
#    the program and the page loads; the program has no OpenGL driver mapped,
#    its page process has one and did not inherit how the program kept its
#    own out.
# 3. The same program with no module beside it (a link to it in another
#    folder): the main window's view cannot be made, which the program says
#    in one line, once; it keeps running, the tray menu still works and a
#    second launch still hands over to it.
#
# Every wait is on a line appearing or a process ending, bounded by a
# deadline.
set -euo pipefail

program=$(realpath "${1:?usage: web_module_test.sh path/to/vemora}")
# The program's run, its waits and the stand-in tray, which keeps a
# tray-only start tray-only.
# shellcheck source=tests/desktop/desktop_session.sh
source "$(dirname "$0")/desktop_session.sh"
fixture=$(cd "$(dirname "$0")/.." && pwd)/fixtures/snapshot_small_store.json

start_tray_watcher "$(dirname "$(dirname "$program")")"

# Nothing leaves for a real statistics or update service.
export MORA_VI_TELEMETRY=off VEMORA_UPDATE_MANIFEST_URL=
export VEMORA_DESKTOP_TRACE=1
# The web process's sandbox needs user namespaces, which containers often
# lack; the pages are our own.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

# Fresh folders for one program under $work/$1.

webkit_mapped() { grep -qE 'libwebkit2gtk|libjavascriptcoregtk' "/proc/$pid/maps"; }

# 1. Tray only: WebKit is not loaded.
use_home "$work/tray"
# Onboarding done, so no window opens; no AI service is called. The start
# owes no receipt on any date, so no tick brings the receipt window (and
# WebKit with it) up while the check below waits for the tray host: the
# day's and the week's receipts are marked as come for the run's own day
# and week (the day turning at the store's cutoff hour, as the program
# reads it), and no trip is under way to come home.
node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  d.onboardingDone = true; d.settings.ai.enabled = false; d.travel.active = null;
  const day = new Date(Date.now() - d.settings.work.dayCutoffHour * 3600000);
  const key = (t) => [t.getFullYear(), t.getMonth() + 1, t.getDate()].map((n) => String(n).padStart(2, "0")).join("-");
  d.dailySummaryShownOn = key(day);
  d.weeklySummaryShownWeek = key(new Date(day.getFullYear(), day.getMonth(), day.getDate() - ((day.getDay() + 6) % 7)));
  fs.writeFileSync(process.argv[2], JSON.stringify(d));' \
  "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json"
"$program" 2>"$log" &
pid=$!
wait_for "desktop: tray icon"
# Whether the desktop has a tray is decided after the icon is up; a main
# window for a desktop without one would open then.
wait_for "desktop: tray host "
grep -qF "desktop: show " "$log" && fail "a window was shown at a tray-only start"
webkit_mapped && fail "WebKit is mapped with no window shown"
grep -qF "web views loaded" "$log" && fail "the web views were loaded with no window shown"

# 2. The first window opens the module beside the program.
"$program" 2>"$work/second.log" || fail "the second launch ended with status $?: $(cat "$work/second.log")"
wait_for "desktop: web views loaded from $(dirname "$program")/libvemora_web.so"
wait_for "desktop: page main loaded"
webkit_mapped || fail "WebKit is not mapped with the main window shown"
# The program keeps no OpenGL driver (the page is drawn in software); its
# page process has its own, and the environment it was started with holds
# nothing of how the program kept its driver out.
grep -qE '/libEGL_[A-Za-z]+\.so|_dri\.so|libLLVM' "/proc/$pid/maps" &&
  fail "the program has an OpenGL driver mapped"
page=$(pgrep -P "$pid" -f WebKitWebProcess | head -n 1)
[[ -n "$page" ]] || fail "no page process"
grep -qE '/libEGL_[A-Za-z]+\.so' "/proc/$page/maps" || fail "the page process has no EGL driver"
tr '\0' '\n' <"/proc/$page/environ" | grep -q '^__EGL_VENDOR' && fail "the page process inherited the driver list"
end_program

# 3. No module: the window stays empty, the rest of the program works.
alone=$work/alone
mkdir -p "$alone"
ln "$program" "$alone/vemora" 2>/dev/null || cp "$program" "$alone/vemora"
use_home "$work/alone"
"$alone/vemora" 2>"$log" &
pid=$!
wait_for "desktop: show main"
wait_for "desktop: cannot load the web views"
wait_for "desktop: tray icon"
control "tray water"
wait_for "desktop: tray water"
"$alone/vemora" 2>"$work/alone-second.log" ||
  fail "the second launch ended with status $?: $(cat "$work/alone-second.log")"
wait_for "desktop: second instance"
# The window is shown again by work the program posts after the launch.
wait_for "desktop: show main" 2
control "close main"
wait_for "desktop: hide main"
(($(grep -cF "cannot load the web views" "$log") == 1)) || fail "the missing module was reported more than once"
webkit_mapped && fail "WebKit is mapped though the module is missing"
kill -0 "$pid" 2>/dev/null || fail "the program ended without its web views"
end_program
echo "web views module test passed"
