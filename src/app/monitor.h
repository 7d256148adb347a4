#pragma once
// The activity monitor: one tick a second for the life of the process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ai/ai_tick.h"
#include "host/host.h"
#include "store/activity.h"
#include "platform/system_probe.h"

namespace vemora {

// One tick at the host's current time: readings, presence, segments, care
// timers, the environment and context signals, the care prompt and its
// notification, the rhythm notices, the otter's expression and day, unlocks
// and the goal archive, the deferred save (every fifth tick when dirty; the
// per-second counters alone wait up to a minute; at once when the screen is
// locked) and publication.
// A tick that throws is logged with "[tova]" and the monitor goes on.
void monitor_tick(Host& host, SystemProbe& probe);

// What the locked part of a tick leaves for the work after the locks.
struct TickOutcome {
  uint64_t tick = 0;  // the tick's number, 1 for the first
  // The body of a care notification to show; the desktop is never called
  // under the locks.
  std::optional<std::string> notification;
  // An automatic receipt came up: save, then place the receipt window.
  bool receipt_window = false;
  // The trip this tick brought home, for the trip receipt that follows.
  std::optional<std::string> settled_trip_id;
  // Background AI work that fell due, started once the locks are released.
  std::optional<BackgroundAiJob> ai_job;
  // The tick's time and presence, for the usage heartbeat after the locks.
  int64_t now = 0;
  ActivityState activity = ActivityState::Unknown;
  // The screen was locked this tick: what waits is saved at once.
  bool save_now = false;
};

// The part of a tick that runs under the HostState and store locks: the
// readings and every state change, with the store marked dirty when it
// changed, but neither the deferred save, the notification nor publication.
// Exceptions pass through. monitor_tick runs it first; the benchmark times it
// alone.
TickOutcome monitor_tick_state(Host& host, SystemProbe& probe);

// The quit's look at the time since the last tick (Host::close_session_at_quit):
// a sleep the program woke from just before it quit is filed as the next
// tick would file it. False when the last tick's stamps stay the session's
// end (a step of the wall clock in the same pause, left to the next start).
bool close_session_at_quit(HostState& state, StoreData& data, int64_t now, const Clock& clock);

// Saves whatever is marked, counters included; a failure marks the store
// dirty again so the next deferred save retries.
void save_at_once(Store& store);

// Has the probe save the store at once whenever the system announces that it
// is about to sleep.
void save_before_sleep(std::shared_ptr<Host> host, SystemProbe& probe);

// Starts the monitor thread (it first sleeps a second). The thread is never
// joined; it lives as long as the process.
void start_monitor(std::shared_ptr<Host> host, SystemProbe& probe);

}  // namespace vemora
