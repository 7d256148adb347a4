#pragma once
// The user's working time read on the local wall clock (no day rollover
// applies here): whether a moment lies inside it, and when a mute started at
// a moment ends.

#include <cstdint>
#include <optional>
#include <utility>

#include "store/settings_sections.h"

namespace vemora {

// The range's (start, end) minutes of the day; an end that crosses midnight
// is counted on from 1440. None when a time does not read, when start and end
// are the same minute, or when the end comes before the start without
// crossing midnight.
std::optional<std::pair<uint32_t, uint32_t>> work_range_minutes(const WorkRange& range);

// Unlimited: always. Manual: while a session started by hand runs. Schedule:
// inside one of the valid ranges on a listed day, where the small hours of a
// range crossing midnight belong to the day it began. A moment off the
// calendar is never work time.
bool in_work_time(const WorkSettings& work, int64_t ms, bool manual_session);

// The end of a mute started at `now`: the next work start in schedule mode,
// otherwise the coming rollover hour; never fails.
int64_t mute_end(const WorkSettings& work, int64_t now);

}  // namespace vemora
