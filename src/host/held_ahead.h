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

namespace vemora {

struct HeldAhead {
  uint16_t row = 0;
  int64_t at = 0;
  auto operator<=>(const HeldAhead&) const = default;
};

}  // namespace vemora
