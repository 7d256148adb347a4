#pragma once
// The monitor's answer to a wall clock set back between two ticks: the
// program keeps reminding as it did, and the day is filed under the right
// date. A step forward is the presence step's (presence/presence_tick.h).
//
// Pure logic over `HostState` and `StoreData`; the caller holds both locks
// and runs it before the tick's other steps.

#include <cstdint>

#include "base/clock.h"
#include "host/host_state.h"
#include "store/store_data.h"

namespace vemora {

// The clock went back by `step` ms to `now`. Every hold and stamp later than
// now moves back by the step: the prompt and automatic-receipt holds, the
// bubble's keep, the presence candidate, the last AI check, the context
// signals' moments and the stored holds, stamps, goals, guide, trip, away
// record and the activity segments this clock stamped ahead
// (core/clock_set_back.h). An open activity segment goes on, and so does
// the unbroken stretch. A yesterday or weekly receipt mark written ahead
// gets back the value it replaced (receipts/receipt_tick.h), and day and
// week marks still later than today are cleared. Returns whether the store
// changed.
bool clock_set_back_step(HostState& state, StoreData& data, int64_t now, int64_t step,
                         const Clock& clock = SystemClock());

}  // namespace vemora
