#pragma once
// The receipts the monitor prints by itself: the trip receipt of a trip that
// has just come back, yesterday's receipt once a logical day after the user
// returns, and the weekly receipt from Friday's end of work on, once a week.
// A receipt that cannot come up while the user is busy or away waits and
// comes up later. Runs inside the tick with the HostState lock and then the
// store lock held; the window itself is placed after the locks.

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "host/host_state.h"
#include "store/store_data.h"

namespace vemora {

// What holds a receipt back in this tick, computed by the monitor.
struct ReceiptTickConditions {
  bool fullscreen = false;
  bool meeting = false;  // set by the user, or detected while meetings mute
  bool muted = false;
  bool snoozed = false;
  bool paused = false;
  // A prompt, a guide, an away question, rest or the bubble is on screen.
  bool cloud_busy = false;
  bool absent = false;  // away, locked or asleep
  // Yesterday's and the weekly receipt: the user is active (or detection is
  // off) and onboarding is done.
  bool summaries_eligible = false;
};

struct ReceiptTickResult {
  bool window = false;   // a receipt came up: the window is to be placed
  bool changed = false;  // the store changed
};

// The hour the weekly receipt waits for on Friday: offworkHour when set
// (below 24); else, in schedule mode, the latest end of the ranges that do
// not cross midnight (at most 23); else 18.
uint32_t weekly_receipt_hour(const WorkSettings& work);

// One tick of the automatic receipts. `settled_trip_id` names the trip the
// tick has just settled, if any.
ReceiptTickResult receipt_tick(HostState& state, StoreData& data, int64_t now, const ReceiptTickConditions& conditions,
                               const std::optional<std::string>& settled_trip_id, const Clock& clock = SystemClock());

// The wall clock went back to `now`. The yesterday mark names the day its
// receipt reported and the weekly mark the week. One the tick wrote later
// than now, naming a day or week later than today's, was written while the
// clock ran ahead: it gets back the value it replaced, so the receipt the
// user is owed comes if it had not come yet, and one already shown does not
// come again (merely clearing the mark would bring it a second time). A
// yesterday mark naming today itself (today's receipt came early, on a
// clock ahead across midnight) stays, unless what it replaced leaves the
// real yesterday's receipt unshown and that receipt has something to say
// (a day with no care and no use owes none). A restored yesterday mark, or
// one that does not cover the day before the day gone back to, has the
// receipt looked at again. The caller clears what still names a later day
// (clear_marks_after_today). Returns whether the store changed.
bool restore_marks_written_ahead(HostState& state, StoreData& data, int64_t now, const Clock& clock = SystemClock());

// A store written before the yesterday mark named the day its receipt
// reported holds the day the receipt came on, the day after: read that way,
// Tuesday's mark would keep Tuesday's own receipt from coming on Wednesday.
// Moves such a mark one day back. Returns whether it changed.
bool mark_reported_day_of_older_store(StoreData& data);

}  // namespace vemora
