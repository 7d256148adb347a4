#pragma once
// The monitor's look at the clock while a start's decisions wait to be
// judged again (presence/start_judgement.h). Runs inside the tick with both
// locks held.

#include <cstdint>

#include "base/clock.h"
#include "host/host_state.h"
#include "store/store_data.h"

namespace vemora {

// One tick's look at the clock while a start's decisions wait to be judged
// again (`HostState::start_judgement`): a step of kStepWhileOffMs or more
// (`stepped`, forward positive) is the span's first, and is the time
// service's where the clock reads synchronised after it and the span had
// not before; it judges the start again (presence/start_judgement.h). A
// synchronised reading without a step confirms the start. Runs after the
// step's own handling has moved the span's stamps, before the span is
// marked synchronised. Returns whether the store changed.
// `span_synchronised`: whether the span had read synchronised before the
// step (the step's own handling starts a new span).
bool start_judgement_tick(HostState& state, StoreData& data, int64_t now, int64_t stepped, ClockSync sync,
                          bool span_synchronised, const Clock& clock);

}  // namespace vemora
