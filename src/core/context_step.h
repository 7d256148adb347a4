#pragma once
// The context signals of one monitor tick: queues of micro-pauses and
// program switches, unbroken activity, calls, the per-slot activity counters
// of the store, and from them the load vector, the timing cue and the rest
// hint that the care prompt decision scores with.

#include <cstdint>
#include <optional>

#include "core/context_signals.h"
#include "base/clock.h"
#include "store/activity.h"
#include "store/store_data.h"

namespace vemora {

// Whether the sun has set (or not yet risen) at the home latitude (32° when
// there is no home) at `now`, local time; false when the local time cannot
// be determined.
bool after_sunset_at(std::optional<double> home_latitude, int64_t now);

// What the tick hands the step.
struct ContextTick {
  int64_t now = 0;
  int64_t dt = 0;                           // ms since the previous tick, 0..60000
  ActivityState presence = ActivityState::Unknown;  // as written this tick
  std::optional<uint64_t> idle_ms;          // this tick's idle reading; none when unknown
  EnvironmentSample sample;                 // the last sample in force
  bool app_switched = false;                // true only on a sampling tick
  bool fullscreen = false;                  // as last detected
};

// Runs the step on `signals` and the store's context slot rows (reads the
// settings, care timers, runtime meeting flags, prompt outcomes, high days,
// learned weights, policy bias and home). Returns true when it changed the
// store (the slot rows). `clock` places moments off the calendar.
bool update_context_signals(ContextSignals& signals, StoreData& data, const ContextTick& tick,
                            const Clock& clock);

}  // namespace vemora
