#pragma once
// The running state of a step of the wall clock that waits for its kind
// (presence/clock_step_tick.h, wait_for_step_kind).

#include <cstdint>
#include <vector>

#include "host/held_ahead.h"

namespace vemora {

// A step of the wall clock seen while the clock read unsynchronised, in a
// span that had not read synchronised: the time service that made it may
// report the clock synchronised only a moment later, so the step waits a
// few ticks for its kind. What the store held when it was first seen, from
// the earliest time the new clock could have stamped since on, tells what
// was written while it waited.
struct WaitingClockStep {
  int64_t seen_boot_at = 0;  // the boot clock when the step was first seen
  int64_t written_from = 0;  // the earliest the new clock could have stamped since the step
  int64_t waited_ms = 0;     // the boot clock's time the waiting ticks passed on
  std::vector<HeldAhead> stamps_then;  // sorted
};

}  // namespace vemora
