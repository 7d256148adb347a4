#pragma once
// Bringing the care timers in line with changed care settings without
// throwing away the progress of a rhythm the user did not change.

#include <cstdint>

#include "store/care_item_setting.h"
#include "store/care_timers.h"

namespace vemora {

// The timers to store in place of `state` once `care` is the care map of the
// settings. Per care type (a type the settings lack runs on, every 60
// minutes; a missing timer counts as off):
// - same switch and interval: the timer is untouched, its reminder flags
//   included, so saving unchanged settings raises no reminder twice; an
//   untimed type that stays off gets no timer;
// - newly on (or no timer yet): a fresh rhythm starting at `now`;
// - interval changed or switched off: the progress is kept under the new
//   values and the reminder flags are cleared, since the levels they were
//   given for no longer hold.
// repairedElapsed passes through. Pure; the caller holds the store lock.
CareState sync_care_timers(const CareState& state, const CareMap<CareItemSetting>& care, int64_t now);

}  // namespace vemora
