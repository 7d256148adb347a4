#pragma once
// The receipt window's slot and the gates of automatic receipts. Not saved;
// the HostState lock guards it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "receipts/receipt_records.h"

namespace vemora {

// How long after start the first automatic receipt waits, so it does not
// compete with the windows coming up.
inline constexpr int64_t kStartAutoReceiptDelayMs = 10'000;
// A shown receipt holds back care prompts for 5 minutes and the next
// automatic receipt for 30.
inline constexpr int64_t kReceiptPromptHoldMs = 300'000;
inline constexpr int64_t kReceiptAutoHoldMs = 1'800'000;

// A day or week mark the tick wrote, with the value it replaced and the
// wall time it wrote it at: a clock set back past that time, to a day before
// the one the mark names, puts the value back (receipt_tick.h).
struct MarkWritten {
  std::optional<std::string> before;
  std::string written;
  int64_t at = 0;
  bool operator==(const MarkWritten&) const = default;
};

struct ReceiptsRuntime {
  std::optional<std::string> receipt_trip_id;
  std::optional<DailyReceipt> receipt_daily;
  std::optional<WeeklyReceipt> receipt_weekly;
  // Only ever moves later (see hold_auto_receipts_until), unless the wall
  // clock itself went back (presence/clock_step_tick.h).
  int64_t next_auto_receipt_at = 0;
  bool daily_receipt_pending = true;  // yesterday's receipt is still to be offered
  // When the last start, gap or return asked for it (look_for_yesterday):
  // a step of the clock into a later day asks again only where that moment,
  // on the corrected clock, lay on a later day too. Read only by the first
  // step after it (one in the span it was stamped in), so no step moves it.
  int64_t daily_looked_for_at = 0;
  bool receipt_active = false;
  bool receipt_queued = false;
  // When the receipt on screen came up.
  std::optional<int64_t> receipt_shown_at;
  // A trip that came back while another receipt was up or waiting for the
  // window: it never takes that receipt's place, and comes up once the
  // window is free. A restart forgets it; the trip keeps its receipt in the
  // ticket book.
  std::optional<std::string> waiting_trip_id;
  // The last yesterday-receipt and weekly-receipt marks the tick wrote.
  std::optional<MarkWritten> daily_mark_written;
  std::optional<MarkWritten> weekly_mark_written;
  // The window comes up only over a receipt its page has drawn: the page
  // says which one it shows whole, with no tear under way (the key of
  // shown_receipt_key), each time that changes, none once it shows none;
  // the window asked up waits until it shows the receipt in the slot.
  std::optional<std::string> page_drawn_key;
  bool window_waits_for_page = false;
};

// A start, a gap into a new day or the user's return asks for yesterday's
// receipt: the tick's check then offers it unless its mark says it came.
inline void look_for_yesterday(ReceiptsRuntime& receipts, int64_t now) {
  receipts.daily_receipt_pending = true;
  receipts.daily_looked_for_at = now;
}

// The window comes up with what the slots hold.
inline void show_receipt(ReceiptsRuntime& receipts, int64_t now) {
  receipts.receipt_active = true;
  receipts.receipt_queued = false;
  receipts.receipt_shown_at = now;
}

// The window is asked up over the receipt named `key` (empty: none to
// show). True when it comes up now, its page having drawn that receipt;
// otherwise it waits for the page.
inline bool receipt_window_may_come_up(ReceiptsRuntime& receipts, const std::string& key) {
  receipts.window_waits_for_page = !key.empty() && receipts.page_drawn_key != key;
  return !key.empty() && !receipts.window_waits_for_page;
}

// The page now shows the receipt `drawn` (empty: none) while `key` is the
// one in the slot. True when the window waiting for it comes up now. What
// the page shows is kept whatever the slot holds: a page that missed the
// dismissal still shows the receipt it had, and a window asked up over that
// same receipt again comes up over it.
inline bool receipt_page_has_drawn(ReceiptsRuntime& receipts, const std::string& drawn, const std::string& key) {
  if (drawn.empty()) {
    receipts.page_drawn_key.reset();
  } else {
    receipts.page_drawn_key = drawn;
  }
  if (!receipts.window_waits_for_page || key.empty() || drawn != key) return false;
  receipts.window_waits_for_page = false;
  return true;
}

// The window goes: its page tears the paper off, and whatever it shows next
// it says again.
inline void receipt_window_gone(ReceiptsRuntime& receipts) {
  receipts.page_drawn_key.reset();
  receipts.window_waits_for_page = false;
}

// A receipt keeps the bubble to itself only for its first five minutes, as
// it holds prompts back: left up for hours it must not silence the
// companion. A time ahead of now (the clock was set back) holds nothing.
inline bool receipt_just_shown(const ReceiptsRuntime& receipts, int64_t now) {
  if (!receipts.receipt_active || !receipts.receipt_shown_at || *receipts.receipt_shown_at > now) return false;
  return now - *receipts.receipt_shown_at < kReceiptPromptHoldMs;
}

// A trip's receipt never takes the window from another receipt, up or
// waiting to come up: it waits behind it in `waiting_trip_id`. Returns
// whether it waits.
inline bool wait_behind_window(ReceiptsRuntime& receipts, const std::string& trip_id) {
  if (!(receipts.receipt_active || receipts.receipt_queued) || receipts.receipt_trip_id == trip_id) return false;
  receipts.waiting_trip_id = trip_id;
  return true;
}

// The window shows one receipt at a time: filling one slot empties the
// other two.
inline void hold_trip_receipt(ReceiptsRuntime& receipts, std::optional<std::string> trip_id) {
  if (trip_id && receipts.waiting_trip_id == trip_id) receipts.waiting_trip_id.reset();
  receipts.receipt_trip_id = std::move(trip_id);
  receipts.receipt_daily.reset();
  receipts.receipt_weekly.reset();
}
inline void hold_daily_receipt(ReceiptsRuntime& receipts, DailyReceipt receipt) {
  receipts.receipt_daily = std::move(receipt);
  receipts.receipt_weekly.reset();
  receipts.receipt_trip_id.reset();
}
inline void hold_weekly_receipt(ReceiptsRuntime& receipts, WeeklyReceipt receipt) {
  receipts.receipt_weekly = std::move(receipt);
  receipts.receipt_daily.reset();
  receipts.receipt_trip_id.reset();
}

// Each writer of the gate names its own bound; a shorter bound never
// releases what a longer one holds back.
inline void hold_auto_receipts_until(ReceiptsRuntime& receipts, int64_t bound) {
  receipts.next_auto_receipt_at = std::max(receipts.next_auto_receipt_at, bound);
}

}  // namespace vemora
