#pragma once
// The care events a page holds: the window of the history that the frames
// carry as "events", while get_snapshot still answers with all of them.
//
// The window is every stored event whose logical day (with the cut-off
// hour) falls on or after the Monday of the current week, later days
// included (the clock may have been put back), plus the events the run-time
// marks name (the charge, the celebration, the undo entry and the away
// session's inferred event), in stored order. Older days reach a page
// through the history reads (care/history_reads.h).
//
// A publication every second must not look at five years of events to find
// that nothing moved: the window is worked out again only when the events'
// stamp, the week's first moment (a new week, a new cut-off hour) or the
// marks changed; otherwise the text of the last one is handed out again.
// Working it out looks again only at the blocks of the history a write fell
// in (base/list_blocks.h), finds the marks' events through the history's id
// index, and re-serialises the few chunks of the window that changed.
//
// The history revision lives beside it: a number that moves whenever the
// stored events may have changed (their stamp moved), so a page holding an
// answer of a history read knows to read again. It only ever goes up.
//
// Not thread-safe: kept in the snapshot text cache, behind its locks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/calendar/logical_day.h"
#include "base/json/array_text.h"
#include "base/list_blocks.h"
#include "base/tracked_list.h"
#include "store/care_events.h"

namespace vemora {

// The first moment of the current week's Monday as a logical day: the
// window's lower bound for `today`.
int64_t week_window_start(const LogicalDay& today, int64_t now);

// Whether an event starting at `start_ms` has a logical day on or after the
// one beginning at `window_start` (a moment off the calendar counts as
// today, as its day key does).
bool in_week_window(int64_t start_ms, int64_t window_start, uint8_t cutoff);

class HistoryRevision {
 public:
  // The revision for the events list carrying `stamp`.
  uint64_t of(uint64_t stamp) {
    if (stamp != stamp_) {
      stamp_ = stamp;
      ++revision_;
    }
    return revision_;
  }

 private:
  uint64_t stamp_ = 0;
  uint64_t revision_ = 0;
};

class EventWindowCache {
 public:
  // The window's text at `now`; `marks` are the event ids the run-time marks
  // name (repeats and ids of no stored event are fine).
  ArrayText<CareEvent> text_of(const TrackedList<CareEvent>& events, const LogicalDay& today, int64_t now,
                               std::vector<std::string> marks);

  // How many times the window was worked out from the events (tests see
  // that a second where only the clock moved does not).
  size_t rebuilds() const { return rebuilds_; }

 private:
  bool built_ = false;
  uint64_t stamp_ = 0;
  std::string today_key_;
  uint8_t cutoff_ = 0;
  int64_t start_ms_ = 0;
  std::vector<std::string> marks_;
  size_t rebuilds_ = 0;
  // The places, inside each block of the history, of the events in the week.
  KeyedListSummary<std::pair<int64_t, uint8_t>, CareEvent, std::vector<uint32_t>> in_week_;
  ListTextCache<CareEvent> texts_;
  ArrayText<CareEvent> text_;
};

}  // namespace vemora
