#include "base/clock.h"

#include <chrono>

namespace vemora {

int64_t SystemClock::now_ms() const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) {
    return 0;
  }
  // Truncation drops the fraction of a millisecond, as the clock is never
  // negative here.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace vemora
