#pragma once
// A record's stamp the store held later than the clock's now when a span of
// one clock error began: the row of the time fields' table it belongs to
// (host/time_fields.h) and its value. Such a stamp was written before the
// span, by another clock or before a step, and lies ahead of the clock the
// span stamps on; a clock behind that runs on past it does not make it the
// span's.

#include <compare>
#include <cstdint>

namespace vemora {

struct HeldAhead {
  uint16_t row = 0;
  int64_t at = 0;
  auto operator<=>(const HeldAhead&) const = default;
};

}  // namespace vemora
