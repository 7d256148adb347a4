#pragma once
// A stamp a step of the wall clock leaves where it is: the row of the time
// fields' table it belongs to (host/time_fields.h) and its value.
//
// A record's stamp the store held later than the clock's now when a span of
// one clock error began is one: written before the span, by another clock or
// before a step, it lies ahead of the clock the span stamps on, and a clock
// behind that runs on past it does not make it the span's. A stamp written
// while a step waited for its kind is another: it came after the step.

#include <compare>
#include <cstdint>
#include <vector>

namespace vemora {

struct HeldAhead {
  uint16_t row = 0;
  int64_t at = 0;
  auto operator<=>(const HeldAhead&) const = default;
};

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
