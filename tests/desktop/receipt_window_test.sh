#!/usr/bin/env bash
# The receipt window of the desktop program is never shown without its
# receipt on the page, on a private display and session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/receipt_window_test.sh build/src/vemora [shots-folder]
#
# A watcher in the receipt page looks at the page each time it comes on
# screen (the page's visibility turns "visible"): the receipt window must
# then show a receipt's paper, not an empty page and not a paper being torn
# away.
# 1. The tray's weekly print, with no receipt page loaded yet: the page
#    loads, and the window comes up over the week's receipt.
# 2. Torn off, and the end of work's receipt printed while the tear still
#    runs: the window goes, and comes up again over the new receipt once
#    the tear has ended.
# 3. Torn off again, and the week's printed once the tear has ended: the
#    window comes up over it.
# With a folder, a picture of the desktop with each receipt up is left in
# it.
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
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/snapshot_small_store.json
wait_limit=40
# shellcheck source=tests/desktop/desktop_session.sh
source "$here/desktop_session.sh"

start_page_session "$program"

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

# Tears the receipt off and, while its tear runs, prints the end of work's
# receipt as a page does. Answers whether the tear still ran when the print
# was answered.
# shellcheck disable=SC2016
tear_then_print_js=$(one_line 'const post = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.tova.postMessage({ cmd, args }));
document.querySelector(".receipt-window-actions .rw-btn.is-primary").click();
const printed = await post("receipt_print_offwork", {});
if (printed.err !== undefined) return `receipt_print_offwork: ${printed.err}`;
return { tearing: !!document.querySelector(".receipt-window.is-leaving") };')

# Tears the receipt off, waits until the tear has ended, then prints the
# week's receipt.
# shellcheck disable=SC2016
tear_wait_print_js=$(one_line 'const post = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.tova.postMessage({ cmd, args }));
const leaving = () => !!document.querySelector(".receipt-window.is-leaving");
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
const printed = await post("receipt_print_weekly", {});
if (printed.err !== undefined) return `receipt_print_weekly: ${printed.err}`;
return "printed";')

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

"$program" 2>"$log" &
pid=$!
wait_for "desktop: tray host "

# 1. No receipt page yet: the tray's print loads one.
control "tray weekly"
wait_for "desktop: page receipt loaded"
answer=$(receipt_js "$watch_js")
[[ "$answer" == '=> {'*'"wrong":'* ]] || fail "the watcher: $answer"
expect_shown 1 weekly "the tray's weekly receipt"

# 2. A receipt printed while the last one is torn away.
answer=$(receipt_js "$tear_then_print_js")
[[ "$answer" == '=> {"tearing":true}' ]] || fail "torn, then printed during the tear: $answer"
expect_shown 2 offwork "the end of work's receipt printed during the tear"

# 3. A receipt printed after the tear, its page loaded already.
answer=$(receipt_js "$tear_wait_print_js")
[[ "$answer" == '=> "printed"' ]] || fail "torn, then printed: $answer"
expect_shown 3 weekly "the weekly receipt printed after the tear"

echo "receipt window test passed: the window came up three times, each time over its receipt"
