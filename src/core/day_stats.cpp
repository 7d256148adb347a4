#include "core/day_stats.h"

#include <algorithm>
#include <limits>

#include "base/saturating.h"

namespace vemora {
namespace {

constexpr int64_t kMsPerHour = 3'600'000;
constexpr int64_t kMsPerDay = 86'400'000;
// Two active intervals this close (or closer) are one stretch of use.
constexpr int64_t kMergeGapMs = 1'000;
constexpr uint8_t kMaxCutoff = 6;

bool is_real_date(const LocalDate& date) {
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
  return civil_from_days(days_from_civil(date.year, date.month, date.day)) == date;
}

// What the local wall clock shows at `ms`, counted in ms as if it were UTC;
// none off the calendar.
std::optional<int64_t> wall_ms(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  if (!local) return std::nullopt;
  int64_t wall = 0;
  if (__builtin_mul_overflow(days_from_civil(local->year, local->month, local->day), kMsPerDay, &wall) ||
      __builtin_add_overflow(wall, int64_t{local->seconds_of_day} * 1000 + local->millis, &wall)) {
    return std::nullopt;
  }
  return wall;
}

// The wall-clock reading `date` hour:00 in ms as if it were UTC.
std::optional<int64_t> wall_reading(const LocalDate& date, uint32_t hour) {
  if (hour > 23 || !is_real_date(date)) return std::nullopt;
  int64_t wall = 0;
  if (__builtin_mul_overflow(days_from_civil(date.year, date.month, date.day), kMsPerDay, &wall) ||
      __builtin_add_overflow(wall, int64_t{hour} * kMsPerHour, &wall)) {
    return std::nullopt;
  }
  return wall;
}

// The UTC offsets (in ms) in force around a wall-clock reading, ascending.
// Every moment that shows the reading lies within a day of it, and zones
// change their offset months apart, so sampling five moments over that span
// finds every offset that matters.
struct Offsets {
  uint32_t count = 0;
  std::array<int64_t, 5> ms{};
};

std::optional<int64_t> offset_at(int64_t wall, int64_t hours) {
  int64_t probe = 0;
  if (__builtin_add_overflow(wall, hours * kMsPerHour, &probe)) return std::nullopt;
  const std::optional<int64_t> shown = wall_ms(probe);
  if (!shown) return std::nullopt;
  return *shown - probe;
}

Offsets offsets_around(int64_t wall) {
  Offsets found;
  // Almost always one offset holds over the whole span: two readings tell.
  const std::optional<int64_t> before = offset_at(wall, -26);
  if (before && before == offset_at(wall, 26)) {
    found.ms[found.count++] = *before;
    return found;
  }
  for (int64_t hours : {-26, -13, 0, 13, 26}) {
    const std::optional<int64_t> sampled = offset_at(wall, hours);
    if (!sampled) continue;
    const int64_t offset = *sampled;
    // Kept sorted and distinct, by insertion.
    uint32_t at = 0;
    while (at < found.count && found.ms[at] < offset) ++at;
    if (at < found.count && found.ms[at] == offset) continue;
    for (uint32_t i = found.count; i > at; --i) found.ms[i] = found.ms[i - 1];
    found.ms[at] = offset;
    found.count += 1;
  }
  return found;
}

}  // namespace

std::optional<int64_t> moment_clock_reaches(const LocalDate& date, uint32_t hour) {
  const LocalReadings readings = local_hour_moments(date, hour);
  if (readings.count > 0) return readings.ms[0];
  const std::optional<int64_t> wall = wall_reading(date, hour);
  if (!wall) return std::nullopt;
  const Offsets offsets = offsets_around(*wall);
  if (offsets.count == 0) return std::nullopt;
  // Before the jump the clock shows less than the reading under the smaller
  // offset; after it, more under the larger one. The jump lies in between.
  int64_t low = 0;
  int64_t high = 0;
  if (__builtin_sub_overflow(*wall, offsets.ms[offsets.count - 1], &low) ||
      __builtin_sub_overflow(*wall, offsets.ms[0], &high)) {
    return std::nullopt;
  }
  const std::optional<int64_t> shown_high = wall_ms(high);
  if (!shown_high || *shown_high < *wall) return std::nullopt;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    const std::optional<int64_t> shown = wall_ms(middle);
    if (shown && *shown >= *wall) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return high;
}

namespace {

// The logical date of a moment: its local date after moving it back by the
// rollover hour.
std::optional<LocalDate> logical_date(int64_t time, uint8_t cutoff) {
  const std::optional<LocalDateTime> local = local_datetime(saturating_sub(time, int64_t{cutoff} * kMsPerHour));
  if (!local) return std::nullopt;
  return local->date();
}

// The day's span and key. Days are stepped by the calendar rather than by
// 24 hours so that after a clock change each row still covers its own date
// from rollover to rollover (a day of 23 or 25 hours included).
struct DaySpan {
  int64_t start = 0;
  int64_t end = 0;
  std::string date;
};

DaySpan day_span(const std::optional<LocalDate>& today, int64_t now, int64_t days_back, uint8_t cutoff) {
  if (today) {
    const LocalDate date = add_days(*today, -days_back);
    const std::optional<int64_t> start = moment_clock_reaches(date, cutoff);
    const std::optional<int64_t> end = moment_clock_reaches(next_date(date), cutoff);
    if (start && end) return {*start, *end, format_day_key(date)};
  }
  // A clock off the calendar: plain 24-hour days back from now.
  const int64_t start = saturating_sub(now, days_back * kMsPerDay);
  return {start, saturating_add(start, kMsPerDay), day_key_with_cutoff(saturating_add(start, 1000), cutoff)};
}

bool is_rest_state(ActivityState state) {
  return state == ActivityState::Idle || state == ActivityState::Away || state == ActivityState::Locked ||
         state == ActivityState::Sleeping;
}

// A run of `min_digits` to `max_digits` decimal digits, as a number.
std::optional<int64_t> parse_digits(std::string_view text, size_t min_digits, size_t max_digits) {
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::vector<RhythmDay> day_activity_stats(const std::vector<ActivitySegment>& segments, int64_t now,
                                          uint32_t days, uint8_t day_cutoff_hour) {
  const uint8_t cutoff = std::min(day_cutoff_hour, kMaxCutoff);
  const std::optional<LocalDate> today = logical_date(now, cutoff);
  std::vector<RhythmDay> rows;
  rows.reserve(days);
  std::vector<Interval> active;
  std::vector<Interval> rest;
  for (int64_t k = int64_t{days} - 1; k >= 0; --k) {
    DaySpan span = day_span(today, now, k, cutoff);
    RhythmDay row;
    row.date = std::move(span.date);
    row.missing = k > 0;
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

bool is_past_hour(int64_t time, uint32_t hour, uint8_t day_cutoff_hour) {
  const std::optional<LocalDateTime> local = local_datetime(time);
  if (!local) return false;
  const uint32_t cutoff = std::min(day_cutoff_hour, kMaxCutoff);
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

int64_t logical_day_start(int64_t time, uint8_t cutoff) {
  cutoff = std::min(cutoff, kMaxCutoff);
  const std::optional<LocalDate> date = logical_date(time, cutoff);
  if (!date) return time;
  return moment_clock_reaches(*date, cutoff).value_or(time);
}

std::optional<LocalDate> parse_day_key(std::string_view text) {
  const size_t first = text.find('-');
  if (first == std::string_view::npos || text.size() != first + 6 || text[first + 3] != '-') {
    return std::nullopt;
  }
  const std::optional<int64_t> year = parse_digits(text.substr(0, first), 4, 9);
  const std::optional<int64_t> month = parse_digits(text.substr(first + 1, 2), 2, 2);
  const std::optional<int64_t> day = parse_digits(text.substr(first + 4, 2), 2, 2);
  if (!year || !month || !day) return std::nullopt;
  const LocalDate date{static_cast<int32_t>(*year), static_cast<uint32_t>(*month), static_cast<uint32_t>(*day)};
  if (!is_real_date(date)) return std::nullopt;
  return date;
}

std::optional<int64_t> day_key_start(std::string_view text) {
  const std::optional<LocalDate> date = parse_day_key(text);
  if (!date) return std::nullopt;
  const LocalReadings midnight = local_hour_moments(*date, 0);
  if (midnight.count != 1) return std::nullopt;
  return midnight.ms[0];
}

LocalReadings local_hour_moments(const LocalDate& date, uint32_t hour) {
  LocalReadings readings;
  const std::optional<int64_t> wall = wall_reading(date, hour);
  if (!wall) return readings;
  const Offsets offsets = offsets_around(*wall);
  // Each offset gives one candidate, which counts only if the clock really
  // shows the reading then. The largest offset gives the earliest moment, so
  // walking the sorted offsets backwards lists the moments earliest first.
  for (uint32_t i = offsets.count; i-- > 0 && readings.count < readings.ms.size();) {
    int64_t candidate = 0;
    if (__builtin_sub_overflow(*wall, offsets.ms[i], &candidate)) continue;
    if (wall_ms(candidate) == wall) readings.ms[readings.count++] = candidate;
  }
  return readings;
}

}  // namespace vemora
