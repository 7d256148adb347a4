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

  // Milliseconds on a clock that runs through a suspend but is never set:
  // between two readings it moves as the wall clock does, unless the wall
  // clock was stepped (by the user or the time service). Only differences
  // mean anything. A clock without such a reading takes every move of the
  // wall clock for time that passed.
  virtual int64_t boot_ms() const { return now_ms(); }
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  // CLOCK_BOOTTIME.
  int64_t boot_ms() const override;
};

// A clock that only moves when told to. Safe to read and move from several
// threads at once, since the monitor thread reads it while a test moves it.
// Its boot reading starts equal to the wall time; `set_ms` and `advance_ms`
// move both (time passing, a suspend included), `step_to` moves the wall
// clock alone (the clock set, forward or back).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 0) : now_(start_ms) {}

  int64_t now_ms() const override { return now_.load(std::memory_order_acquire); }
  int64_t boot_ms() const override {
    return now_.load(std::memory_order_acquire) - stepped_.load(std::memory_order_acquire);
  }
  void set_ms(int64_t ms) { now_.store(ms, std::memory_order_release); }
  // Returns the time after the move.
  int64_t advance_ms(int64_t delta_ms) {
    return now_.fetch_add(delta_ms, std::memory_order_acq_rel) + delta_ms;
  }
  // Sets the wall clock to `ms` and leaves the boot reading where it was.
  void step_to(int64_t ms) {
    const int64_t before = now_.exchange(ms, std::memory_order_acq_rel);
    stepped_.fetch_add(ms - before, std::memory_order_acq_rel);
  }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int64_t> stepped_{0};  // how far the wall clock was stepped in all
};

}  // namespace vemora
