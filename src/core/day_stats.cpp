#include "core/day_stats.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/saturating.h"
#include "store/settings_sections.h"

namespace vemora {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Two active intervals this close (or closer) are one stretch of use.
constexpr int64_t kMergeGapMs = 1'000;

// The days' spans and keys, oldest first. Days are stepped by the calendar
// rather than by 24 hours so that after a clock change each row still covers
// its own date, exactly the moments the calendar gives that day key (a day of
// 23 or 25 hours included); each day ends where the next begins.
struct DaySpan {
  int64_t start = 0;
  int64_t end = 0;
  std::string date;
};

std::vector<DaySpan> day_spans(int64_t now, uint32_t days, uint8_t cutoff) {
  std::vector<DaySpan> spans;
  spans.reserve(days);
  const std::optional<LocalDate> today = logical_date(now, cutoff);
  const LocalDate oldest = today ? add_days(*today, -(int64_t{days} - 1)) : LocalDate{};
  const auto boundary = [&](const LocalDate& date) {
    return today ? logical_date_start(date, cutoff) : std::nullopt;
  };
  // The start of the day at hand is the end of the one before.
  std::optional<int64_t> end = boundary(oldest);
  for (uint32_t i = 0; i < days; ++i) {
    const LocalDate date = add_days(oldest, i);
    const std::optional<int64_t> start = end;
    end = boundary(next_date(date));
    if (start && end) {
      spans.push_back({*start, *end, format_day_key(date)});
    } else {
      // A clock off the calendar: a plain 24-hour day back from now.
      const int64_t day_start = saturating_sub(now, (int64_t{days} - 1 - i) * kMsPerDay);
      spans.push_back({day_start, saturating_add(day_start, kMsPerDay),
                       day_key_with_cutoff(saturating_add(day_start, 1000), cutoff)});
    }
  }
  return spans;
}

bool is_rest_state(ActivityState state) {
  return state == ActivityState::Idle || state == ActivityState::Away || state == ActivityState::Locked ||
         state == ActivityState::Sleeping;
}

}  // namespace

std::vector<RhythmDay> day_activity_stats(const std::vector<ActivitySegment>& segments, int64_t now,
                                          uint32_t days, uint8_t day_cutoff_hour) {
  const uint8_t cutoff = std::min(day_cutoff_hour, kLatestDayCutoffHour);
  std::vector<DaySpan> spans = day_spans(now, days, cutoff);
  std::vector<RhythmDay> rows;
  rows.reserve(days);
  std::vector<Interval> active;
  std::vector<Interval> rest;
  for (uint32_t i = 0; i < days; ++i) {
    DaySpan& span = spans[i];
    RhythmDay row;
    row.date = std::move(span.date);
    row.missing = i + 1 < days;
    active.clear();
    rest.clear();
    for (const ActivitySegment& segment : segments) {
      const int64_t overlap_start = std::max(segment.start, span.start);
      const int64_t overlap_end = std::min(segment.end.value_or(now), span.end);
      if (overlap_end <= overlap_start) continue;
      const int64_t length = overlap_end - overlap_start;
      row.missing = false;
      if (segment.state == ActivityState::Active) {
        row.active_ms += length;
        push_merged_interval(active, overlap_start, overlap_end);
      } else if (is_rest_state(segment.state)) {
        row.away_ms += length;
        push_merged_interval(rest, overlap_start, overlap_end);
      } else {
        row.unknown_ms += length;
      }
    }
    for (const Interval& stretch : active) {
      row.longest_active_ms = std::max(row.longest_active_ms, stretch.end - stretch.start);
    }
    const RestBreaks breaks = count_rest_breaks(active, rest);
    row.rest_count = breaks.count;
    row.rest_ms = breaks.total_ms;
    row.high_usage = row.active_ms >= kHighUsageMs;
    rows.push_back(std::move(row));
  }
  return rows;
}

size_t active_run_start(const std::vector<ActivitySegment>& segments) {
  if (segments.empty() || segments.back().state != ActivityState::Active) return segments.size();
  size_t first = segments.size() - 1;
  while (first > 0) {
    const ActivitySegment& before = segments[first - 1];
    if (before.state != ActivityState::Active || before.end.value_or(before.start) > segments[first].start) break;
    --first;
  }
  return first;
}

bool is_past_hour(int64_t time, uint32_t hour, uint8_t day_cutoff_hour) {
  const std::optional<LocalDateTime> local = local_datetime(time);
  if (!local) return false;
  const uint32_t cutoff = std::min(day_cutoff_hour, kLatestDayCutoffHour);
  // Hours before the rollover belong to the evening before: count them on.
  const uint32_t shown = local->hour() < cutoff ? local->hour() + 24 : local->hour();
  const uint32_t capped = std::min(hour, 23u);
  const uint32_t threshold = hour < cutoff ? capped + 24 : capped;
  return shown >= threshold;
}

void push_merged_interval(std::vector<Interval>& list, int64_t start, int64_t end) {
  if (!list.empty() && saturating_add(list.back().end, kMergeGapMs) >= start) {
    list.back().end = std::max(list.back().end, end);
    return;
  }
  list.push_back({start, end});
}

RestBreaks count_rest_breaks(const std::vector<Interval>& active, const std::vector<Interval>& rest) {
  RestBreaks breaks;
  if (active.empty()) return breaks;
  // Use before a rest means the earliest end lies at or before its start;
  // use after it, that the latest start lies at or after its end.
  int64_t earliest_end = std::numeric_limits<int64_t>::max();
  int64_t latest_start = std::numeric_limits<int64_t>::min();
  for (const Interval& stretch : active) {
    earliest_end = std::min(earliest_end, stretch.end);
    latest_start = std::max(latest_start, stretch.start);
  }
  for (const Interval& pause : rest) {
    const int64_t length = saturating_sub(pause.end, pause.start);
    if (length < kRestBreakMinMs) continue;
    if (earliest_end <= pause.start && latest_start >= pause.end) {
      breaks.count += 1;
      breaks.total_ms = saturating_add(breaks.total_ms, length);
    }
  }
  return breaks;
}

}  // namespace vemora
