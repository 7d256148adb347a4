#pragma once
// What the monitor has learned about the user's presence and surroundings
// since start: the idle readings, the presence being confirmed, the sleep gap
// waiting to be written, the context signals and the environment sample.
// Not saved; the HostState lock guards it.

#include <cstdint>
#include <optional>

#include "core/context_signals.h"
#include "core/environment_sample.h"
#include "store/activity.h"

namespace vemora {

// A pause of the monitor long enough to count as sleep, waiting to be
// written as a sleeping segment.
struct SleepGap {
  int64_t from = 0;
  int64_t to = 0;
  bool operator==(const SleepGap&) const = default;
};

struct PresenceRuntime {
  std::optional<int64_t> last_idle_ms;  // none when the idle time could not be read
  std::optional<SleepGap> pending_sleep_gap;
  int64_t candidate_since = 0;
  std::optional<ActivityState> candidate;  // a presence change not yet confirmed
  ActivityState activity = ActivityState::Unknown;
  int64_t last_sample_at = 0;  // the start's reading before the first tick; 0 where none was taken
  uint64_t sample_count = 0;
  bool sleeping = false;
  bool detection_available = true;  // the last idle-time reading worked
  bool fullscreen_active = false;
  ContextSignals context_signals = default_context_signals();
  EnvironmentSample environment;
  EnvironmentMemory environment_memory;  // processor times and the program last in front
};

}  // namespace vemora
