#include "core/work_schedule.h"

#include <algorithm>

#include "base/calendar/local_time.h"

namespace vemora {
namespace {

constexpr uint32_t kMinutesPerDay = 1440;

bool listed(const std::vector<uint8_t>& days, uint32_t weekday) {
  return std::ranges::find(days, weekday) != days.end();
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> work_range_minutes(const WorkRange& range) {
  const std::optional<uint32_t> start = parse_hh_mm(range.start);
  const std::optional<uint32_t> end = parse_hh_mm(range.end);
  if (!start || !end || *start == *end) return std::nullopt;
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
    if (listed(work.days, yesterday) && minute < end - kMinutesPerDay) return true;
  }
  return false;
}

}  // namespace vemora
