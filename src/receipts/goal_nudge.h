#pragma once
// A reminder of one open goal that is due today or a few days overdue. Made
// afresh for the snapshot and the end-of-work receipt; never saved.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/record.h"

namespace vemora {

struct GoalNudge {
  std::string goal_id;
  std::string text;   // the goal's text, shortened for the nudge
  std::string scope;  // "day" or "week"
  std::string due_date;   // day key of the due day
  uint32_t days_past = 0;  // whole days from the due day to today, 0..7
  bool operator==(const GoalNudge&) const = default;
};

}  // namespace vemora

// Written only (the snapshot's goal nudges and the daily receipt's).
template <>
struct vemora::json::Record<vemora::GoalNudge> {
  using T = vemora::GoalNudge;
  static constexpr std::string_view name = "GoalNudge";
  static constexpr auto fields = field_list(
      field("goalId", &T::goal_id),
      field("text", &T::text),
      field("scope", &T::scope),
      field("dueDate", &T::due_date),
      field("daysPast", &T::days_past)
  );
};
