/*
 * Answers two questions about the user's working hours: whether a moment is work time, and when a
 * mute begun at a moment runs out. Both first turn the moment into a local date, weekday and
 * minute. The first question is then tested range by range against the listed days; the second is
 * a search forward for the next work start or rollover hour, with one day from now as the answer
 * when no such time is found.
 */
#include "core/work_schedule.h"

#include <algorithm>

#include "base/calendar/local_time.h"
#include "base/saturating.h"

namespace vemora {
namespace {

constexpr uint32_t kMinutesPerDay = 1440;
constexpr int64_t kDayMs = 86'400'000;
// Work starts at nine when no range names a start we can read.
constexpr uint32_t kFallbackStartMinute = 9 * 60;

bool listed(const std::vector<uint8_t>& days, uint32_t weekday) {
  return std::ranges::find(days, weekday) != days.end();
}

// local_ms_at answers 0 for a wall time the clock jumps over.
std::optional<int64_t> existing_local_ms(const LocalDate& date, uint32_t hour, uint32_t minute) {
  const int64_t ms = local_ms_at(date, hour, minute);
  if (ms == 0) return std::nullopt;
  return ms;
}

// Takes the earliest start that reads among the ranges and uses it for each listed day: 13:00 and
// 09:30 give minute 570. The ends play no part.
std::optional<int64_t> next_work_start(const WorkSettings& work, const LocalDateTime& local) {
  uint32_t first_start = kFallbackStartMinute;
  bool any = false;
  for (const WorkRange& range : work.ranges) {
    if (std::optional<uint32_t> start = parse_hh_mm(range.start)) {
      first_start = any ? std::min(first_start, *start) : *start;
      any = true;
    }
  }
  const uint32_t minute_now = local.hour() * 60 + local.minute();
  const LocalDate today = local.date();
  // Day 7 is today's weekday again, so a single listed day whose start has already passed is still
  // found a week on.
  for (int64_t i = 0; i <= 7; ++i) {
    const uint32_t weekday = static_cast<uint32_t>((local.weekday + i) % 7);
    if (!listed(work.days, weekday)) continue;
    if (i == 0 && minute_now >= first_start) continue;
    // A start the clock jumps over that day gives way to the next work day.
    if (std::optional<int64_t> at = existing_local_ms(add_days(today, i), first_start / 60, first_start % 60)) {
      return at;
    }
  }
  return existing_local_ms(next_date(today), 0, 0);
}

// With a cutoff hour of 4, a mute at 02:00 ends at 04:00 today, and one at 05:00 ends at 04:00
// tomorrow.
std::optional<int64_t> next_rollover(const WorkSettings& work, const LocalDateTime& local, int64_t now) {
  const uint32_t hour = day_cutoff(work);
  if (std::optional<int64_t> today = existing_local_ms(local.date(), hour, 0); today && now < *today) return today;
  return existing_local_ms(next_date(local.date()), hour, 0);
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> work_range_minutes(const WorkRange& range) {
  const std::optional<uint32_t> start = parse_hh_mm(range.start);
  const std::optional<uint32_t> end = parse_hh_mm(range.end);
  if (!start || !end || *start == *end) return std::nullopt;
  // 22:00 to 06:00 across midnight becomes 1320 and 1800.
  const uint32_t e = range.cross_midnight ? *end + kMinutesPerDay : *end;
  if (*start >= e) return std::nullopt;
  return std::pair{*start, e};
}

bool in_work_time(const WorkSettings& work, int64_t ms, bool manual_session) {
  switch (work.mode) {
    case WorkMode::Unlimited: return true;
    case WorkMode::Manual: return manual_session;
    case WorkMode::Schedule: break;
  }
  const std::optional<LocalDateTime> local = local_datetime(ms);
  if (!local) return false;
  const uint32_t minute = local->hour() * 60 + local->minute();
  const uint32_t today = local->weekday;
  const uint32_t yesterday = (today + 6) % 7;
  for (const WorkRange& range : work.ranges) {
    const auto minutes = work_range_minutes(range);
    if (!minutes) continue;
    const auto [start, end] = *minutes;
    if (!range.cross_midnight) {
      if (start <= minute && minute < end && listed(work.days, today)) return true;
      continue;
    }
    if (minute >= start && listed(work.days, today)) return true;
    // For that range 1800 - 1440 = 360, so 05:59 after a listed day counts and 06:00 does not.
    if (listed(work.days, yesterday) && minute < end - kMinutesPerDay) return true;
  }
  return false;
}

int64_t mute_end(const WorkSettings& work, int64_t now) {
  const int64_t fallback = saturating_add(now, kDayMs);
  const std::optional<LocalDateTime> local = local_datetime(now);
  if (!local) return fallback;
  // Without ranges there is no start to look for, so schedule mode then uses the rollover hour as
  // well.
  const bool by_schedule = work.mode == WorkMode::Schedule && !work.ranges.empty();
  const std::optional<int64_t> end = by_schedule ? next_work_start(work, *local) : next_rollover(work, *local, now);
  return end.value_or(fallback);
}

}  // namespace vemora
