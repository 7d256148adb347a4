#!/usr/bin/env bash
# The receipt window of the desktop program is never shown without its
# receipt, on a private display and session bus, under a compositing window
# manager (mutter, which the test starts itself):
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/receipt_window_test.sh build/src/vemora [shots-folder]
#
# Two watchers look at it:
# - one in the receipt page, each time the page comes on screen (its
#   visibility turns "visible"): the page must then hold a receipt's paper,
#   not an empty page and not a paper being torn away;
# - one on the screen (tests/receipt_frames, built with the tests), which
#   grabs what the compositor shows where the window lies every 25 ms: no
#   frame may show the receipt just torn off, nor nothing where a window
#   that takes clicks lies, nor, outside the new receipt's printer, paper
#   and buttons, any piece of the torn one (where a shorter receipt leaves
#   the window transparent, what lies under it must show). A hidden web
#   view keeps the last picture it painted, so a window shown again over a
#   new receipt could show the old one first, or keep pieces of it.
# 1. The tray's weekly print, with no receipt page loaded yet: the page
#    loads, and the window comes up over the week's receipt.
# Then, RECEIPT_ROUNDS times (default 3):
# 2. Torn off, and the end of work's receipt printed while the tear still
#    runs: the window goes, and comes up again over the new receipt once
#    the tear has ended.
# 3. Torn off again, and once the window has gone the tray's weekly print:
#    the window comes up over it.
# 4. Once more as in 2, with the page slow to render once it has drawn the
#    new receipt (its script held for six seconds): the view goes back to
#    the picture of the receipt torn off until the page renders, and the
#    window stays transparent until then.
# With a folder, a picture of the desktop with each receipt up is left in
# it, and so is every frame the screen's watcher found wrong.
#
# Every wait is on a line appearing or a page's content, bounded by a
# deadline.
set -euo pipefail

program=$(realpath "${1:?usage: receipt_window_test.sh path/to/vemora [shots-folder]}")
shots=${2:-}
if [[ -n "$shots" ]]; then
  mkdir -p "$shots"
  shots=$(realpath "$shots")
fi
rounds=${RECEIPT_ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/snapshot_small_store.json
frames_program=$(dirname "$(dirname "$program")")/tests/receipt_frames
wait_limit=40
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

command -v mutter >/dev/null || fail "no mutter (scripts/deps test installs it)"
[[ -x "$frames_program" ]] || fail "no $frames_program (is it built?)"

compositor_pid=
frames_pid=
frames_out=

stop_watchers() {
  stop_stand_in frames_pid frames_out
  if [[ -n "$compositor_pid" ]]; then
    kill "$compositor_pid" 2>/dev/null || true
    wait "$compositor_pid" 2>/dev/null || true
  fi
  compositor_pid=
}
# The program first, so that no window outlives the compositor it is drawn
# by; then the session's own stand-ins.
trap 'end_program; stop_watchers; cleanup' EXIT

start_page_session "$program"

# The screen's watcher, which answers on its output.
mkfifo "$work/frames"
start_stand_in frames_pid frames_out "screen's watcher" "$frames_program" "$work/frames" "${shots:-$work}" ||
  fail "the screen's watcher did not start"
frames() { printf '%s\n' "$*" >"$work/frames"; }

# Waits until the watcher's output has at least $2 (default 1) lines
# starting with $1, and prints the last of them.
frames_answer() {
  local text=$1 count=${2:-1} deadline=$((SECONDS + wait_limit))
  until (($(grep -c -- "^$text" "$frames_out" || true) >= count)); do
    kill -0 "$frames_pid" 2>/dev/null || fail "the screen's watcher ended: $(cat "$frames_out")"
    ((SECONDS < deadline)) || fail "timed out after $wait_limit s waiting for the screen's watcher to say: $text"
    sleep 0.05
  done
  grep -- "^$text" "$frames_out" | tail -n 1
}

# Asks the watcher once and waits for its answer.
ask_frames() {
  local before
  before=$(grep -c -- "^$2" "$frames_out" || true)
  frames "$1"
  frames_answer "$2" $((before + 1))
}

# A compositing window manager, as on a user's desktop: mutter on the X
# server, up once it owns the compositing manager's selection.
mutter --x11 --replace --sm-disable >"$work/mutter.log" 2>&1 &
compositor_pid=$!
deadline=$((SECONDS + wait_limit))
until [[ $(ask_frames compositor "compositor ") == "compositor yes" ]]; do
  kill -0 "$compositor_pid" 2>/dev/null || fail "mutter ended: $(cat "$work/mutter.log")"
  ((SECONDS < deadline)) || fail "mutter is not compositing after $wait_limit s: $(cat "$work/mutter.log")"
  sleep 0.1
done

# Onboarding done, so no window opens at start; paused, with no trip under
# way, so no prompt and no automatic receipt comes up on its own.
node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  d.onboardingDone = true; d.settings.ai.enabled = false; d.runtime.paused = true;
  d.travel.active = null; d.travel.settings.desktopReceipt = false;
  fs.writeFileSync(process.argv[2], JSON.stringify(d));' \
  "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json"

# Runs a function body (one line) in the receipt window's page and prints
# its answer as the program logs it ("=> <json>").
receipt_js() {
  local before answer
  before=$(grep -cF "desktop: js receipt " "$log" || true)
  control "js receipt $1"
  wait_for "desktop: js receipt " $((before + 1))
  answer=$(grep -F "desktop: js receipt " "$log" | sed -n "$((before + 1))p" | sed 's/^.*desktop: js receipt //')
  printf '%s\n' "$answer"
}

# One line for the control FIFO: newlines become spaces.
one_line() { tr '\n' ' ' <<<"$1"; }

# The watcher: each time the page comes on screen (and when it is put in,
# if on screen already) it counts a showing and notes what the window held
# when it is not a whole receipt's paper.
# shellcheck disable=SC2016 # the template strings are JavaScript's own
watch_js=$(one_line 'if (!window.receiptWatch) {
  const watch = { shows: 0, kinds: [], wrong: [] };
  window.receiptWatch = watch;
  const look = (when) => {
    if (document.visibilityState !== "visible") return;
    watch.shows += 1;
    const w = document.querySelector(".receipt-window");
    const kind = w ? w.getAttribute("data-receipt-kind") : null;
    watch.kinds.push(kind);
    const whole = w && w.querySelector(".receipt-paper") && !w.classList.contains("is-leaving") && !w.classList.contains("is-empty");
    if (!whole) watch.wrong.push(`${when}: ${w ? w.className : "no window"} (${kind})`);
  };
  document.addEventListener("visibilitychange", () => look("shown"));
  look("on screen when the page loaded");
}
return window.receiptWatch;')

# Waits in the receipt page until the watcher has counted $1 showings, the
# last over a receipt of kind $2, and its actions are offered.
# shellcheck disable=SC2016
until_shown_js=$(one_line 'const until = Date.now() + 30000;
for (;;) {
  const w = window.receiptWatch;
  if (w.wrong.length > 0) return w;
  if (w.shows >= @SHOWS@ && w.kinds[w.kinds.length - 1] === "@KIND@" && document.querySelector(".receipt-window-actions")) return w;
  if (Date.now() > until) {
    const now = document.querySelector(".receipt-window");
    return { timedOut: true, page: now ? `${now.className} (${now.getAttribute("data-receipt-kind")})` : "no window", visibility: document.visibilityState, ...w };
  }
  await new Promise((r) => setTimeout(r, 50));
}')

# Tears the receipt off and, as soon as its tear shows, prints the end of
# work's receipt as a page does. Answers whether the tear still ran when the
# print was sent (on a loaded machine its answer may come after the tear).
# shellcheck disable=SC2016
tear_then_print_js=$(one_line 'const post = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.tova.postMessage({ cmd, args }));
const leaving = () => !!document.querySelector(".receipt-window.is-leaving");
document.querySelector(".receipt-window-actions .rw-btn.is-primary").click();
const until = Date.now() + 20000;
while (!leaving()) {
  if (Date.now() > until) return "the tear did not start";
  await new Promise((r) => setTimeout(r, 0));
}
const printed = post("receipt_print_offwork", {});
const tearing = leaving();
const answer = await printed;
if (answer.err !== undefined) return `receipt_print_offwork: ${answer.err}`;
return { tearing };')

# Holds the page's script for six seconds once it has said it drew the
# next receipt, as a page slow to render would be: the window comes up
# while it renders nothing.
# shellcheck disable=SC2016
hold_when_drawn_js=$(one_line 'const handler = window.webkit.messageHandlers.tova;
const post = handler.postMessage;
handler.postMessage = function (message) {
  const answer = post.call(handler, message);
  if (message && message.cmd === "receipt_drawn" && message.args && message.args.key) {
    delete handler.postMessage;
    setTimeout(() => {
      const until = Date.now() + 6000;
      while (Date.now() < until) {}
    }, 0);
  }
  return answer;
};
return "held";')

# Tears the receipt off and waits until the tear has ended.
# shellcheck disable=SC2016
tear_wait_js=$(one_line 'const leaving = () => !!document.querySelector(".receipt-window.is-leaving");
let began = false;
const observer = new MutationObserver(() => { began = began || leaving(); });
observer.observe(document.body, { subtree: true, childList: true, attributes: true });
document.querySelector(".receipt-window-actions .rw-btn.is-primary").click();
const until = Date.now() + 20000;
while (!began || leaving()) {
  if (Date.now() > until) return "the tear did not end";
  await new Promise((r) => setTimeout(r, 50));
}
observer.disconnect();
return "torn";')

# Waits until the window has come up $1 times, the last over a receipt of
# kind $2 ($3 says which step), and fails when it ever came up without its
# receipt.
expect_shown() {
  local shows=$1 kind=$2 what=$3 answer js verdict
  js=${until_shown_js//@SHOWS@/$shows}
  answer=$(receipt_js "${js//@KIND@/$kind}")
  [[ "$answer" == '=> {'* ]] || fail "$what: $answer"
  # shellcheck disable=SC2016 # the template strings are JavaScript's own
  verdict=$(node -e 'const w = JSON.parse(process.argv[1].slice(3));
    if (w.wrong.length > 0) console.log(`the window came up without its receipt on the page: ${w.wrong.join("; ")}`);
    else if (w.timedOut) console.log(`not shown over the ${process.argv[2]} receipt: ${JSON.stringify(w)}`);
    else console.log("ok");' "$answer" "$kind")
  [[ "$verdict" == ok ]] || fail "$what: $verdict"
  if [[ -n "$shots" ]]; then
    control "screenshot $shots/receipt-$shows-$kind.png"
    wait_for "desktop: screenshot $shots/receipt-$shows-$kind.png"
    ! grep -qF "desktop: screenshot $shots/receipt-$shows-$kind.png failed" "$log" || fail "no screenshot"
  fi
  return 0
}

# Where the receipt now up lies in its window, its printer, paper and
# buttons: "<x> <y> <width> <height>".
# shellcheck disable=SC2016 # the template strings are JavaScript's own
receipt_rect_js=$(one_line 'const parts = [".receipt-window-stage", ".receipt-window-actions"]
  .map((s) => document.querySelector(s)).filter(Boolean).map((e) => e.getBoundingClientRect());
if (parts.length === 0) return "none";
const left = Math.floor(Math.min(...parts.map((r) => r.left))), top = Math.floor(Math.min(...parts.map((r) => r.top)));
const right = Math.ceil(Math.max(...parts.map((r) => r.right))), bottom = Math.ceil(Math.max(...parts.map((r) => r.bottom)));
return `${left} ${top} ${right - left} ${bottom - top}`;')

# Ends the screen's watch $1 and fails when a frame showed the receipt torn
# off, or nothing where the window took clicks, or a piece of the torn
# receipt outside the one now up, or when the window never came up to take
# them.
end_watch() {
  local name=$1 line frames up torn nothing stale rect
  rect=$(receipt_js "$receipt_rect_js")
  [[ "$rect" =~ ^'=> "'([0-9-]+' '[0-9-]+' '[0-9]+' '[0-9]+)'"'$ ]] || fail "$name: where the receipt lies: $rect"
  line=$(ask_frames "end ${BASH_REMATCH[1]}" "ended $name ")
  echo "$line"
  read -r _ _ _ frames _ up _ torn _ nothing _ stale _ <<<"$line"
  ((torn == 0)) || fail "$name: $torn of $frames frames showed the receipt torn off: $line"
  ((nothing == 0)) || fail "$name: $nothing of $frames frames showed nothing where the window took clicks: $line"
  ((stale == 0)) || fail "$name: $stale of $frames frames showed pieces of the torn receipt outside the new one: $line"
  ((up > 0)) || fail "$name: the window never came up to take clicks: $line"
}

# The receipt on screen now, once it holds still, is the one torn off next.
note_torn() {
  [[ $(ask_frames torn "torn ") == "torn taken" ]] || fail "$1: no picture of the receipt before its tear"
}

"$program" 2>"$log" &
pid=$!
wait_for "desktop: tray host "
# The empty desktop, taken once the program is up with no window shown: by
# then the compositor has long painted its background.
[[ $(ask_frames background "background ") == "background taken" ]] || fail "no picture of the empty desktop"

# 1. No receipt page yet: the tray's print loads one.
ask_frames "watch first-print" "watching first-print" >/dev/null
control "tray weekly"
wait_for "desktop: page receipt loaded"
answer=$(receipt_js "$watch_js")
[[ "$answer" == '=> {'*'"wrong":'* ]] || fail "the watcher: $answer"
expect_shown 1 weekly "the tray's weekly receipt"
end_watch first-print

shows=1
for ((round = 1; round <= rounds; round++)); do
  # 2. A receipt printed while the last one is torn away.
  note_torn "round $round, the weekly receipt"
  ask_frames "watch-after-hide during-tear-$round" "watching during-tear-$round" >/dev/null
  answer=$(receipt_js "$tear_then_print_js")
  [[ "$answer" == '=> {"tearing":true}' ]] || fail "round $round, torn, then printed during the tear: $answer"
  shows=$((shows + 1))
  expect_shown "$shows" offwork "round $round, the end of work's receipt printed during the tear"
  end_watch "during-tear-$round"

  # 3. A receipt printed from the tray after the tear, its page loaded
  # already and its window gone.
  note_torn "round $round, the end of work's receipt"
  ask_frames "watch-after-hide after-tear-$round" "watching after-tear-$round" >/dev/null
  hides=$(grep -cF "desktop: hide receipt" "$log" || true)
  answer=$(receipt_js "$tear_wait_js")
  [[ "$answer" == '=> "torn"' ]] || fail "round $round, torn: $answer"
  wait_for "desktop: hide receipt" $((hides + 1))
  control "tray weekly"
  shows=$((shows + 1))
  expect_shown "$shows" weekly "round $round, the weekly receipt printed after the tear"
  end_watch "after-tear-$round"
done

# 4. A page slow to render once shown.
note_torn "the slow page, the weekly receipt"
ask_frames "watch-after-hide slow-page" "watching slow-page" >/dev/null
answer=$(receipt_js "$hold_when_drawn_js")
[[ "$answer" == '=> "held"' ]] || fail "the slow page: $answer"
answer=$(receipt_js "$tear_then_print_js")
[[ "$answer" == '=> {"tearing":true}' ]] || fail "the slow page, torn, then printed during the tear: $answer"
shows=$((shows + 1))
expect_shown "$shows" offwork "the slow page, the end of work's receipt"
end_watch slow-page

echo "receipt window test passed: the window came up $shows times, each time over its receipt, painted"
