#include "receipts/goal_archive.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/calendar/local_time.h"
#include "core/day_stats.h"
#include "receipts/goal_nudges.h"

namespace vemora {
namespace {


int64_t day_number(const LocalDate& date) { return days_from_civil(date.year, date.month, date.day); }

}  // namespace

bool archive_overdue_goals(StoreData& data, int64_t now) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const std::optional<LocalDate> today = parse_day_key(day_key_with_cutoff(now, cutoff));
  if (!today) return false;
  bool changed = false;
  for (Goal& goal : data.goals) {
    if (goal.archived_at || goal.done_at) continue;
    std::optional<LocalDate> due;
    if (goal.due_date) due = parse_day_key(*goal.due_date);
    if (!due) due = parse_day_key(goal_due_date(goal_scope(goal.scope), goal.created_at, cutoff));
    if (!due) continue;
    // Whole days on the calendar, as the nudges count them: a spring-forward
    // night makes one day 23 hours long, and the goal is still 15 days old
    // only on the fifteenth date after its due date.
    if (day_number(*today) - day_number(*due) < kGoalArchiveDays) continue;
    goal.archived_at = now;
    goal.updated_at = now;
    changed = true;
  }
  return changed;
}

}  // namespace vemora
