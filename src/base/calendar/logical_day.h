#pragma once
// Today's logical day, for the snapshot's sums over the whole history (water
// drunk today, energy earned and spent today).
//
// Asking the calendar for the day key of every stored record would cost a
// time-zone look-up per record on every publication, and the history grows
// without bound. Two moments of one local date lie less than 72 hours apart
// in every zone (a day is 24 hours plus at most the largest offset change,
// 26 hours), so a moment further than that from now cannot share today's key
// and needs no look-up; the few that remain are checked exactly.

#include <cstdint>
#include <string>

#include "base/calendar/local_time.h"
#include "base/clock.h"

namespace vemora {

class LogicalDay {
 public:
  // `cutoff` is the day-rollover hour, taken as at most 6.
  LogicalDay(int64_t now, uint8_t cutoff, const Clock& clock)
      : now_(now), cutoff_(cutoff), clock_(clock), key_(day_key_with_cutoff(now, cutoff, clock)) {}

  const std::string& key() const { return key_; }
  uint8_t cutoff() const { return cutoff_; }
  const Clock& clock() const { return clock_; }

  // Whether the moment has today's day key.
  bool contains(int64_t ms) const {
    int64_t distance = 0;
    if (__builtin_sub_overflow(ms, now_, &distance)) return false;
    if (distance > kReachMs || distance < -kReachMs) return false;
    return day_key_with_cutoff(ms, cutoff_, clock_) == key_;
  }

 private:
  static constexpr int64_t kReachMs = 72 * 3'600'000;

  int64_t now_;
  uint8_t cutoff_;
  const Clock& clock_;
  std::string key_;
};

}  // namespace vemora
