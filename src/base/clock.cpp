#include "base/clock.h"

#include <chrono>
#include <cstdio>

#include <sys/timex.h>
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

ClockSync SystemClock::sync() const {
  // Reading only: no mode bit is set, so nothing about the clock changes.
  timex tx{};
  if (adjtimex(&tx) == -1) return ClockSync::Unknown;
  constexpr long kSynchronisedBelowUs = 16'000'000;
  return tx.maxerror < kSynchronisedBelowUs ? ClockSync::Synchronised : ClockSync::Unsynchronised;
}

namespace {

std::string read_boot_id() {
  std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re");
  if (file == nullptr) return {};
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return {};
  std::string id(line);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace

std::string SystemClock::boot_id() const {
  // A process lives in one boot: the file is read once.
  static const std::string id = read_boot_id();
  return id;
}

}  // namespace vemora
