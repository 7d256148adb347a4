#pragma once
// Whether the question about a finished away stretch still waits for the
// user. One rule, read wherever that matters: the monitor's gap handling and
// its next absence drop a stale record, the prompt gate holds care back while
// the question waits, and the cloud bubble asks it only then.
//
// Going stale is not an answer and not a close: the record and its away
// event stay in the store, so the main window can still have it answered,
// but nothing on the desktop waits for it any more.

#include <cstdint>

#include "base/clock.h"
#include "store/store_data.h"

namespace vemora {

// An ended away record older than this, or an open one begun longer ago than
// that, is stale.
inline constexpr int64_t kStaleEndedAwayMs = 1'800'000;
inline constexpr int64_t kStaleOpenAwayMs = 10'800'000;

// Whether an away record has gone stale: ended more than kStaleEndedAwayMs
// ago or on an earlier logical day, or, while still open, begun more than
// kStaleOpenAwayMs ago or on an earlier logical day.
bool away_record_stale(const AwaySession& away, const StoreData& data, int64_t now,
                       const Clock& clock = SystemClock());

// Whether the away record still waits for the user's answer: it has its
// inferred event, it was asked, and it is not stale. A question the user
// closed in the bubble still waits here (the main window can answer it) until
// it is stale.
bool away_question_waiting(const StoreData& data, int64_t now, const Clock& clock = SystemClock());

}  // namespace vemora
