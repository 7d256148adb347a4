#pragma once
// Per-day figures of the user's computer use, read from the activity
// segments with each moment counted once (core/activity_union.h): active,
// away and unknown time, the longest unbroken stretch of use, the real rest
// breaks between stretches, the high-usage flag and whether a past day has
// no record. Computed on demand, never stored.
//
// Every day here is a logical day: it begins at the rollover hour (capped at
// 6), so use shortly after midnight still belongs to the evening before.
// Each row covers exactly the moments to which the calendar gives its day key
// (`logical_date_start` in base/calendar/local_time.h), so the figures agree
// with everything else counted by logical day, clock changes included.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar/local_time.h"
#include "base/json/record.h"
#include "core/activity_union.h"
#include "store/activity.h"

namespace vemora {

// A day of 8 hours or more of active use is a high-usage day.
inline constexpr int64_t kHighUsageMs = 28'800'000;

struct RhythmDay {
  std::string date;  // day key of the logical day
  int64_t active_ms = 0;
  int64_t away_ms = 0;  // idle, away, locked and sleeping
  int64_t unknown_ms = 0;
  int64_t longest_active_ms = 0;  // the longest stretch of use
  uint32_t rest_count = 0;        // rest breaks between two stretches of use
  int64_t rest_ms = 0;
  bool high_usage = false;
  bool missing = false;  // a past day that no segment touches
  bool operator==(const RhythmDay&) const = default;
};

// The figures of the `days` logical days ending with today, oldest first; the
// last row is today. `now` also ends a segment that is still open.
std::vector<RhythmDay> day_activity_stats(const std::vector<ActivitySegment>& segments, int64_t now,
                                          uint32_t days, uint8_t day_cutoff_hour);

// The same rows and the current stretch of use (`current_stretch`), read
// from the one union the rows are counted from: over all of its days, so a
// stretch begun before today's start goes on.
struct RecentActivity {
  std::vector<RhythmDay> days;
  std::optional<Interval> current_stretch;
};
RecentActivity recent_activity(const std::vector<ActivitySegment>& segments, int64_t now, uint32_t days,
                               uint8_t day_cutoff_hour);

// The figures of the `days` logical days from `first` on, cut as above, so a
// week's receipt and review split the hours of a clock change as the rhythm
// days do. Days after today read as missing when nothing touches them.
std::vector<RhythmDay> day_activity_stats_from(const std::vector<ActivitySegment>& segments, const LocalDate& first,
                                               uint32_t days, uint8_t day_cutoff_hour, int64_t now);

// Whether `time` lies at or after `hour` (taken as at most 23) of its logical
// day: with a rollover at 4, 02:30 counts as hour 26 and is past 23 o'clock.
bool is_past_hour(int64_t time, uint32_t hour, uint8_t day_cutoff_hour);

}  // namespace vemora

// Written only (the rows of the snapshot's rhythm section).
template <>
struct vemora::json::Record<vemora::RhythmDay> {
  using T = vemora::RhythmDay;
  static constexpr std::string_view name = "RhythmDay";
  static constexpr auto fields = field_list(
      field("date", &T::date),
      field("activeMs", &T::active_ms),
      field("awayMs", &T::away_ms),
      field("unknownMs", &T::unknown_ms),
      field("longestActiveMs", &T::longest_active_ms),
      field("restCount", &T::rest_count),
      field("restMs", &T::rest_ms),
      field("highUsage", &T::high_usage),
      field("missing", &T::missing)
  );
};
