#include "base/clock.h"

#include <chrono>

#include <time.h>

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

int64_t SystemClock::boot_ms() const {
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return now_ms();
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace vemora
