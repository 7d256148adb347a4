#pragma once
// Arithmetic on stored times and amounts that stops at the ends of the
// 64-bit range instead of overflowing: stored values come from files, imports
// and clients, so any 64-bit value may meet the clock or a running sum.

#include <cstdint>
#include <limits>

namespace vemora {

constexpr int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

constexpr int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace vemora
