#pragma once
// The wall clock every "now" of the program comes from.
//
// Code that needs the time takes a `Clock` so tests can hold time still or
// move it on demand. Local calendar conversion is not part of the seam: it
// follows the system time zone (see base/calendar/local_time.h), which tests switch
// through the TZ variable.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace vemora {

// What the system says of the wall clock. A time service that keeps it
// right reports it synchronised; every boot starts unsynchronised, and so
// does a clock the user set by hand. Unknown where the system refuses the
// question (a sandbox may): every step is then taken for a hand-set.
enum class ClockSync { Unknown, Unsynchronised, Synchronised };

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

  // Whether the wall clock reads synchronised now. A clock that cannot tell
  // answers Unknown.
  virtual ClockSync sync() const { return ClockSync::Unknown; }

  // The id of the boot this reading belongs to: two starts with the same id
  // share one boot clock, so the wall clock's distance from it tells whether
  // the clock was set in between. Empty where it cannot be read.
  virtual std::string boot_id() const { return {}; }
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  // CLOCK_BOOTTIME.
  int64_t boot_ms() const override;
  // adjtimex(2): synchronised while the kernel's maximum error is under
  // 16 s, as the system's own time-and-date service reads it (the
  // unsynchronised status bit alone does not do: a common time service
  // leaves it set unless told to keep the hardware clock).
  ClockSync sync() const override;
  // /proc/sys/kernel/random/boot_id.
  std::string boot_id() const override;
};

// A clock that only moves when told to. Safe to read and move from several
// threads at once, since the monitor thread reads it while a test moves it.
// Its boot reading starts equal to the wall time unless given; `set_ms` and
// `advance_ms` move both (time passing, a suspend included), `step_to` moves
// the wall clock alone (the clock set, forward or back). It starts
// unsynchronised, as a clock does at boot, in a boot of its own unless
// named.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 0) : now_(start_ms) {}
  // The boot the clock runs in and its boot reading at `start_ms`.
  FakeClock(int64_t start_ms, std::string boot_id, int64_t boot_start_ms)
      : now_(start_ms), stepped_(start_ms - boot_start_ms), boot_id_(std::move(boot_id)) {}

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

  ClockSync sync() const override { return sync_.load(std::memory_order_acquire); }
  void set_sync(ClockSync sync) { sync_.store(sync, std::memory_order_release); }
  std::string boot_id() const override { return boot_id_; }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int64_t> stepped_{0};  // how far the wall clock was stepped in all
  std::atomic<ClockSync> sync_{ClockSync::Unsynchronised};
  std::string boot_id_;
};

}  // namespace vemora
