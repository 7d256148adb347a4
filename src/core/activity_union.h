#pragma once
// The moments of the activity segments, each counted once, and the stretches
// of use and of rest they make.
//
// Segments may overlap: a merge brings another computer's hours beside this
// computer's (one locked while the other was in use), and a clock set back
// opens a segment at an earlier now than the last one's end. So the day
// figures never add segment lengths: active time is the union of the active
// segments, rest counts only outside it and unknown only outside both, and
// nothing after now counts (a stored end in year 9999 is time not yet lived).
//
// A stretch of use is active time broken by time of another kind or by
// unrecorded time of kSleepGapMs or more; a rest break is rest time broken
// the same way. The current stretch is the last stretch of use of the same
// timeline, so another computer's lock under this computer's use breaks it
// no more than it breaks the day's longest.

#include <cstdint>
#include <optional>
#include <vector>

#include "store/activity.h"

namespace vemora {

// A pause between two ticks at least this long means the computer slept: the
// monitor marks such a gap with a segment of its own, so unrecorded time this
// long between two segments is time nobody saw the user at the desk.
inline constexpr int64_t kSleepGapMs = 90'001;
// Rest shorter than this is a pause, not a break.
inline constexpr int64_t kRestBreakMinMs = 300'000;

// A span of Unix ms, start before end.
struct Interval {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Interval&) const = default;
};

// What a moment of the union was: use, rest (idle, away, locked, sleeping)
// or unknown.
enum class TimeKind : uint8_t { Active, Rest, Unknown };

struct TimePiece {
  int64_t start = 0;
  int64_t end = 0;
  TimeKind kind = TimeKind::Active;
  bool operator==(const TimePiece&) const = default;
};

// The recorded time from `from` up to `now` as pieces in time order that
// neither overlap nor touch a piece of the same kind; the time between two
// pieces was not recorded. An open segment runs to now; a held segment stops
// where its hold begins. Unrecorded time shorter than kSleepGapMs between
// two segments of use of one computer (their ids carry its tag), as a
// restart leaves, is that computer's use, whatever another computer
// recorded there.
std::vector<TimePiece> activity_timeline(const std::vector<ActivitySegment>& segments, int64_t from, int64_t now);

struct SpanFigures {
  int64_t active_ms = 0;
  int64_t away_ms = 0;
  int64_t unknown_ms = 0;
  int64_t longest_active_ms = 0;  // the longest stretch of use
  uint32_t rest_count = 0;        // rest breaks between two stretches of use
  int64_t rest_ms = 0;
  bool recorded = false;  // some piece lies in the span
  bool operator==(const SpanFigures&) const = default;
};

// The figures of [start, end) read from a timeline; a stretch or a rest
// crossing the span's edge counts only its part inside.
SpanFigures span_figures(const std::vector<TimePiece>& timeline, int64_t start, int64_t end);

// The current stretch of use: the timeline's last stretch of use, joined as
// span_figures joins one, when it reaches `now` (less than kSleepGapMs of
// unrecorded time lies between its end and now). It is read over the whole
// timeline, so a stretch across midnight goes on. None when the time last
// recorded is rest or unknown, or the last use ended a sleep's gap ago.
std::optional<Interval> current_stretch(const std::vector<TimePiece>& timeline, int64_t now);

}  // namespace vemora
