#pragma once
// The goal nudges: at most two open goals that are due today or up to seven
// days overdue, for the snapshot and the end-of-work receipt; and the due
// date of a goal, which the goal commands and the activity monitor share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receipts/goal_nudge.h"
#include "store/goals.h"
#include "store/store_data.h"

namespace vemora {

inline constexpr size_t kMaxGoalNudges = 2;
// An open goal stops nudging once its due day is this many days behind.
inline constexpr int64_t kGoalNudgeDays = 8;

// The due day key of a goal of `scope` counted from `time`: the logical day of
// the time for a day goal, the Sunday of its logical week for a week goal.
// The rollover hour is capped at 6.
std::string goal_due_date(std::string_view scope, int64_t time, uint8_t cutoff);

// False only when the goal was put aside on the logical day `today`.
bool goal_not_skipped_today(uint8_t cutoff, std::string_view today, const Goal& goal);

// The due day key a nudge uses: the stored one when it names a day with one
// local midnight, else the one computed from scope and creation time.
std::string goal_due_key(const Goal& goal, uint8_t cutoff);

// What the goal rules read besides the goals themselves: the list's stamp,
// the day with its cut-off, and where that day starts in the time zone. A
// result kept for one of these holds while it stays equal (the snapshot and
// the monitor ask every second).
struct GoalsOnDay {
  uint64_t stamp = 0;
  std::string day;
  uint8_t cutoff = 0;
  std::optional<int64_t> day_start;
  bool operator==(const GoalsOnDay&) const = default;
};
GoalsOnDay goals_on_day(const StoreData& data, int64_t now);

// Open goals not put aside today, due today or up to seven days ago, earliest
// due date first, at most two. `data` is read under the caller's store lock.
std::vector<GoalNudge> build_goal_nudges(const StoreData& data, int64_t now);

}  // namespace vemora
