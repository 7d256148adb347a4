#!/usr/bin/env bash
# The ticket book's receipts in the desktop program's own web view, which
# sets a receipt's header wider than Chromium does, on a private display and
# session bus:
#
#   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
#     tests/desktop/receipt_kicker_test.sh build/src/vemora [shots-folder]
#
# The main window opens the book on two trip receipts, and the receipt theme
# of the settings is set to each of the ten themes in turn. The two trips
# are chosen so that they show the two different kickers of a theme, so the
# book shows every trip kicker there is ("TRAVEL · 街角轻笺 · 一趟散步账单"
# and the rest). Each mounted receipt's kicker wraps, if at all, after one of
# its " · " separators, never inside a word ("一趟散步" / "账单"). With a
# folder, a picture of the book in the linen theme is left in it.
#
# Every wait is on a line appearing or a page's content, bounded by a
# deadline.
set -euo pipefail

program=$(realpath "${1:?usage: receipt_kicker_test.sh path/to/vemora [shots-folder]}")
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

# Onboarding done, paused, no trip under way and no receipt on the desktop:
# only the main window opens, and only when asked. The fixture's two trip
# receipts stay; the second comes home a minute later each time until its
# kicker is the other one of the two a theme has (the page picks by the
# parity of a hash of the trip's number, place, return and visit).
# shellcheck disable=SC2016 # the template strings are JavaScript's own
node -e 'const fs = require("fs"); const d = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  d.onboardingDone = true; d.settings.ai.enabled = false; d.runtime.paused = true;
  d.travel.active = null; d.travel.settings.desktopReceipt = false;
  const hash = (text) => { let h = 0x811c9dc5; for (let i = 0; i < text.length; i += 1) { h ^= text.charCodeAt(i); h = Math.imul(h, 16777619); } return h >>> 0; };
  const pick = (t) => (hash(`trip:${t.receipt.no}:${t.place.name}:${t.endsAt}:${t.visitNo}`) + 1) % 2;
  const [a, b] = d.travel.trips.filter((t) => t.receipt);
  while (pick(a) === pick(b)) { b.endsAt += 60000; b.receipt.snapshot.endsAt = b.endsAt; }
  fs.writeFileSync(process.argv[2], JSON.stringify(d));' \
  "$fixture" "$XDG_DATA_HOME/com.moravi.desktop/mora-vi.json"

"$program" 2>"$log" &
pid=$!
wait_for "desktop: tray host "
control 'ipc open_main {"page":"life","param":"book:tickets"}'
wait_for "desktop: page main loaded"
page_shows "document.querySelectorAll('.ticket-book .receipt-paper').length === 2" "the ticket book with two receipts"

# Sets the receipt theme (its id in THEME), waits until both papers are
# drawn in it and two frames later, and answers each kicker with the place
# it breaks inside a word, as "一趟散步/账单", or "whole".
# shellcheck disable=SC2016 # the template strings are JavaScript's own
check_js='const THEME = "@THEME@";
const post = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.tova.postMessage({ cmd, args }));
const snap = (await post("get_snapshot", {})).ok;
const saved = await post("save_settings", { settings: { ...snap.settings, desktop: { ...snap.settings.desktop, receiptTheme: THEME } } });
if (saved.err !== undefined) return `save_settings: ${saved.err}`;
const papers = () => [...document.querySelectorAll(".ticket-book .receipt-paper")];
const until = Date.now() + 20000;
while (!(papers().length === 2 && papers().every((p) => p.dataset.receiptTheme === THEME))) {
  if (Date.now() > until) return `the papers are not drawn in ${THEME}`;
  await new Promise((r) => setTimeout(r, 50));
}
for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
const range = document.createRange();
return papers().map((paper) => {
  const kicker = paper.querySelector(".rc-kicker");
  const text = kicker.textContent;
  const walker = document.createTreeWalker(kicker, NodeFilter.SHOW_TEXT);
  let shown = "";
  let lastTop = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const chars = node.textContent;
    for (let i = 0; i < chars.length; i += 1) {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const r = range.getBoundingClientRect();
      if (!/\s/.test(chars[i]) && r.height > 0) {
        if (lastTop !== null && Math.abs(r.top - lastTop) > r.height / 2 && !/·\s*$/.test(shown)) return `${text}: ${shown.trimEnd()}/${text.slice(shown.length)}`;
        lastTop = r.top;
      }
      shown += chars[i];
    }
  }
  return `${text}: whole`;
});'
# One line for the control FIFO.
check_js=$(tr '\n' ' ' <<<"$check_js")

seen=()
for theme in waterfront botanical cloudpeak oldtown gallery sunset nightlamp rainy linen gilded; do
  answer=$(run_js "${check_js//@THEME@/$theme}")
  [[ "$answer" == '=> ['* ]] || fail "$theme: $answer"
  while IFS= read -r line; do
    [[ "$line" == *': whole' ]] || fail "$theme: the kicker breaks inside a word: $line"
    seen+=("${line%: whole}")
  done < <(node -e 'for (const k of JSON.parse(process.argv[1].slice(3))) console.log(k)' "$answer")
  if [[ "$theme" == linen && -n "$shots" ]]; then
    control "screenshot $shots/ticket-book-linen.png"
    wait_for "desktop: screenshot $shots/ticket-book-linen.png"
    ! grep -qF "desktop: screenshot $shots/ticket-book-linen.png failed" "$log" || fail "no screenshot"
  fi
done
distinct=$(printf '%s\n' "${seen[@]}" | sort -u | wc -l)
echo "receipt kicker test passed: $distinct kickers, each wrapping only at its separators"
