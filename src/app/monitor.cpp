#include "app/monitor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "app/presence.h"
#include "app/publication.h"
#include "core/guided_care.h"
#include "core/pet_life.h"
#include "core/work_schedule.h"
#include "store/saturating.h"
#include "store/store_file.h"

namespace vemora {

namespace {

// A suspend or a stalled tick counts at most a minute of care time, so waking
// the computer after hours does not empty every care level at once.
constexpr int64_t kMaxTickStepMs = 60'000;
// The monitor writes the store at most once every five ticks.
constexpr uint64_t kSaveEveryTicks = 5;
// After a timed meeting ends the user gets a minute before the next prompt.
constexpr int64_t kAfterMeetingQuietMs = 60'000;

// A timed meeting ends on the first tick at or after its end time.
bool expire_meeting(HostState& state, RuntimeState& runtime, int64_t now) {
  if (runtime.meeting && runtime.meeting_until && now >= *runtime.meeting_until) runtime.meeting = false;
  if (runtime.meeting || !runtime.meeting_until) return false;
  runtime.meeting_until.reset();
  hold_prompts_until(state, now + kAfterMeetingQuietMs);
  return true;
}

// The time rule is the guide's own; here the bubble asks the user to finish a
// guide that has just turned to waiting while the main window is hidden, at
// the corner the settings name now.
bool advance_guide(HostState& state, StoreData& data, int64_t now, bool main_visible) {
  NormalizedGuide normalized = normalize_guide(std::move(data.guide), now);
  data.guide = std::move(normalized.guide);
  if (!normalized.changed) return false;
  if (data.guide && data.guide->step == GuideStep::Awaiting && !main_visible && !state.guide_key) {
    state.guide_key = data.guide->id;
    state.cloud_corner = data.settings.notify.cloud_position;
  }
  return true;
}

// Care time runs only while the user is at the desk inside working time, not
// paused and not out on an open away stretch.
bool count_care_time(StoreData& data, int64_t now, int64_t dt) {
  const RuntimeState& runtime = data.runtime;
  const bool away_open = data.away && !data.away->end;
  const bool counting = !runtime.paused && runtime.activity == ActivityState::Active &&
                        in_work_time(data.settings.work, now, runtime.manual_session_start.has_value()) &&
                        !away_open;
  if (!counting || dt <= 0) return false;
  for (auto& [type, item] : data.care.items) {  // ordered water, eyes, movement
    if (item.enabled) item.elapsed_ms = saturating_add(item.elapsed_ms, dt);
  }
  data.runtime.last_counted_at = now;
  return true;
}

// The pet's life follows the clock; the last returned trip is carried over.
bool refresh_life(PetState& pet, int64_t now) {
  PetLife life = pet_life_at(now, pet.life.last_returned_trip_id);
  if (life == pet.life) return false;
  pet.life = std::move(life);
  return true;
}

}  // namespace

uint64_t monitor_tick_state(Host& host, SystemProbe& probe) {
  const int64_t now = host.now_ms();
  // Asked once, before any lock is taken, so every step of the tick sees the
  // same answer and no shell call runs under the locks.
  const bool main_visible = host.app != nullptr && is_main_window_visible(*host.app);

  HostLocks locks = host.lock_state_and_store();
  HostState& state = locks.state();
  StoreData& data = locks.data();

  // A clock set back counts nothing; a long pause counts at most a minute.
  const int64_t dt = state.last_tick_at == 0 ? 0 : std::clamp<int64_t>(now - state.last_tick_at, 0, kMaxTickStepMs);
  state.last_tick_at = now;
  const uint64_t tick = ++state.tick_count;

  bool changed = expire_meeting(state, data.runtime, now);
  changed |= advance_guide(state, data, now, main_visible);

  PresenceReading reading;
  if (data.settings.privacy.detection_enabled) reading = PresenceReading{probe.idle_ms(), probe.session_locked()};
  const PresenceStepResult presence = presence_step(state, data, reading, now, host.clock());
  changed |= presence.changed;
  changed |= segment_step(state, data, presence, now);
  changed |= away_step(state, data, now, host.clock());
  changed |= count_care_time(data, now, dt);
  changed |= refresh_life(data.pet, now);

  if (changed) mark_store_dirty(locks.store());
  return tick;
}

void monitor_tick(Host& host, SystemProbe& probe) {
  // The monitor must outlive any one bad tick: the next second tries again.
  try {
    const uint64_t tick = monitor_tick_state(host, probe);
    if (tick % kSaveEveryTicks == 0) {
      // A failed save keeps the changes in memory; marking them again makes
      // the next fifth tick retry. The user is not troubled with it.
      if (!save_store_if_dirty(*host.store)) mark_store_dirty(*host.store);
    }
    publish_snapshot(host);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[tova] monitor tick failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[tova] monitor tick failed with an unknown error\n");
  }
}

void start_monitor(std::shared_ptr<Host> host, SystemProbe& probe) {
  // Never joined: the monitor lives as long as the process, and quitting
  // saves and exits without stopping it first. The sleep comes first so the
  // first tick finds the windows and tray that set-up has just made.
  std::thread([host = std::move(host), &probe] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      monitor_tick(*host, probe);
    }
  }).detach();
}

}  // namespace vemora
