#pragma once
// The wall clock every "now" of the program comes from.
//
// Code that needs the time takes a `Clock` so tests can hold time still or
// move it on demand. Local calendar conversion is not part of the seam: it
// follows the system time zone (see base/calendar/local_time.h), which tests switch
// through the TZ variable.

#include <atomic>
#include <cstdint>

namespace vemora {

class Clock {
 public:
  virtual ~Clock() = default;

  // Whole milliseconds since 1970-01-01 UTC; 0 while the clock lies before
  // 1970, so stored times are never negative.
  virtual int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
};

// A clock that only moves when told to. Safe to read and move from several
// threads at once, since the monitor thread reads it while a test moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 0) : now_(start_ms) {}

  int64_t now_ms() const override { return now_.load(std::memory_order_acquire); }
  void set_ms(int64_t ms) { now_.store(ms, std::memory_order_release); }
  // Returns the time after the move.
  int64_t advance_ms(int64_t delta_ms) {
    return now_.fetch_add(delta_ms, std::memory_order_acq_rel) + delta_ms;
  }

 private:
  std::atomic<int64_t> now_;
};

}  // namespace vemora
