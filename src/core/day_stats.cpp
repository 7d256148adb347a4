#include "core/day_stats.h"

#include <algorithm>
#include <optional>

#include "base/saturating.h"
#include "store/settings_sections.h"

namespace vemora {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// The days' spans and keys, oldest first. Days are stepped by the calendar
// rather than by 24 hours so that after a clock change each row still covers
// its own date, exactly the moments the calendar gives that day key (a day of
// 23 or 25 hours included); each day ends where the next begins. Off the
// calendar a day is a plain 24 hours from `fallback_start` on.
struct DaySpan {
  int64_t start = 0;
  int64_t end = 0;
  std::string date;
};

std::vector<DaySpan> day_spans(const std::optional<LocalDate>& first, uint32_t days, uint8_t cutoff,
                               int64_t fallback_start) {
  std::vector<DaySpan> spans;
  spans.reserve(days);
  const auto boundary = [&](const LocalDate& date) {
    return first ? logical_date_start(date, cutoff) : std::nullopt;
  };
  const LocalDate oldest = first.value_or(LocalDate{});
  // The start of the day at hand is the end of the one before.
  std::optional<int64_t> end = boundary(oldest);
  for (uint32_t i = 0; i < days; ++i) {
    const LocalDate date = add_days(oldest, i);
    const std::optional<int64_t> start = end;
    end = boundary(next_date(date));
    if (start && end) {
      spans.push_back({*start, *end, format_day_key(date)});
    } else {
      const int64_t day_start = saturating_add(fallback_start, int64_t{i} * kMsPerDay);
      spans.push_back({day_start, saturating_add(day_start, kMsPerDay),
                       day_key_with_cutoff(saturating_add(day_start, 1000), cutoff)});
    }
  }
  return spans;
}

// One union of the segments for all the days, walked day by day; a day other
// than `today` that nothing touches is missing.
RecentActivity rows_of(const std::vector<ActivitySegment>& segments, std::vector<DaySpan>& spans, int64_t now,
                       size_t today) {
  RecentActivity out;
  if (spans.empty()) return out;
  out.days.reserve(spans.size());
  int64_t from = spans.front().start;
  for (const DaySpan& span : spans) from = std::min(from, span.start);
  const std::vector<TimePiece> timeline = activity_timeline(segments, from, now);
  for (size_t i = 0; i < spans.size(); ++i) {
    const SpanFigures figures = span_figures(timeline, spans[i].start, spans[i].end);
    out.days.push_back(RhythmDay{
        .date = std::move(spans[i].date),
        .active_ms = figures.active_ms,
        .away_ms = figures.away_ms,
        .unknown_ms = figures.unknown_ms,
        .longest_active_ms = figures.longest_active_ms,
        .rest_count = figures.rest_count,
        .rest_ms = figures.rest_ms,
        .high_usage = figures.active_ms >= kHighUsageMs,
        .missing = !figures.recorded && i != today,
    });
  }
  out.current_stretch = current_stretch(timeline, now);
  return out;
}

}  // namespace

RecentActivity recent_activity(const std::vector<ActivitySegment>& segments, int64_t now, uint32_t days,
                               uint8_t day_cutoff_hour) {
  const uint8_t cutoff = std::min(day_cutoff_hour, kLatestDayCutoffHour);
  const std::optional<LocalDate> today = logical_date(now, cutoff);
  const std::optional<LocalDate> oldest =
      today ? std::optional(add_days(*today, -(int64_t{days} - 1))) : std::nullopt;
  // Off the calendar: plain 24-hour days back from now.
  std::vector<DaySpan> spans =
      day_spans(oldest, days, cutoff, saturating_sub(now, (int64_t{days} - 1) * kMsPerDay));
  // Today is never missing, even with no segments.
  return rows_of(segments, spans, now, spans.size() - 1);
}

std::vector<RhythmDay> day_activity_stats(const std::vector<ActivitySegment>& segments, int64_t now,
                                          uint32_t days, uint8_t day_cutoff_hour) {
  return recent_activity(segments, now, days, day_cutoff_hour).days;
}

std::vector<RhythmDay> day_activity_stats_from(const std::vector<ActivitySegment>& segments, const LocalDate& first,
                                               uint32_t days, uint8_t day_cutoff_hour, int64_t now) {
  const uint8_t cutoff = std::min(day_cutoff_hour, kLatestDayCutoffHour);
  const int64_t fallback = saturating_add(local_ms_at(first, 0, 0), int64_t{cutoff} * 3'600'000);
  std::vector<DaySpan> spans = day_spans(first, days, cutoff, fallback);
  const auto today = std::ranges::find_if(spans, [&](const DaySpan& span) { return span.start <= now && now < span.end; });
  return rows_of(segments, spans, now, static_cast<size_t>(today - spans.begin())).days;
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

}  // namespace vemora
