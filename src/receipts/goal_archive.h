#pragma once
// Open goals left long behind are put away by the monitor: a goal (skipped
// or not) whose due day lies 15 calendar days or more before today is
// archived. Done goals stay as they are, and nothing is ever un-archived.

#include <cstdint>

#include "store/store_data.h"

namespace vemora {

inline constexpr int64_t kGoalArchiveDays = 15;

// Archives the overdue open goals of `data` at `now`; true when any was.
bool archive_overdue_goals(StoreData& data, int64_t now);

}  // namespace vemora
