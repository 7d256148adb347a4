#pragma once
// The monitor's answer to a wall clock set back between two ticks: the
// program keeps reminding as it did, and the day is filed under the right
// date. A step forward is left to the sleep-gap handling.
//
// Pure logic over `HostState` and `StoreData`; the caller holds both locks
// and runs it before the tick's other steps.

#include <cstdint>

#include "base/clock.h"
#include "host/host_state.h"
#include "store/store_data.h"

namespace vemora {

// The clock went back by `step` ms (the previous tick's time less `now`).
// Every hold and stamp later than now moves back by the step: the prompt
// and automatic-receipt holds, the bubble's keep, the presence candidate,
// the last AI check, the context signals' moments and the stored holds,
// stamps, guide, trip and away record; a goal made later than now counts
// as made now (core/clock_set_back.h). An open activity segment that began
// before now goes on, and so does the unbroken stretch; one that began
// after now is closed at its start, so the segment step opens a new one at
// now and no segment ends before it starts, and the unbroken stretch
// starts again. Day and week marks later than today are cleared. Returns
// whether the store changed.
bool clock_set_back_step(HostState& state, StoreData& data, int64_t now, int64_t step,
                         const Clock& clock = SystemClock());

}  // namespace vemora
