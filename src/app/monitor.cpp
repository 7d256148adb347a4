#include "app/monitor.h"
#include "base/identity.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/windows.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "care/care_tick.h"
#include "presence/clock_step_tick.h"
#include "presence/presence_tick.h"
#include "presence/start_judgement_tick.h"
#include "travel/travel_tick.h"
#include "receipts/goal_archive.h"
#include "receipts/receipt_commands.h"
#include "receipts/receipt_tick.h"
#include "host/publication.h"
#include "host/time_fields.h"
#include "core/care_levels.h"
#include "core/context_step.h"
#include "core/environment_sample.h"
#include "core/growth.h"
#include "core/guided_care.h"
#include "core/prompt_decision.h"
#include "core/work_schedule.h"
#include "base/saturating.h"
#include "store/store_file.h"
#include "base/calendar/local_time.h"
#include "telemetry/telemetry.h"

namespace vemora {

namespace {

// A suspend or a stalled tick counts at most a minute of care time, so waking
// the computer after hours does not empty every care level at once.
constexpr int64_t kMaxTickStepMs = 60'000;
// The monitor writes the store at most once every five ticks.
constexpr uint64_t kSaveEveryTicks = 5;
// The surroundings (programs, displays, power, full screen, meetings) are
// looked at every fourth tick: those queries are the expensive ones.
constexpr uint64_t kSampleEveryTicks = 4;
constexpr std::string_view kNotificationTitle = kProductName;
// After a timed meeting ends the user gets a minute before the next prompt.
constexpr int64_t kAfterMeetingQuietMs = 60'000;
// So does a guide that ended without the user finishing it in the bubble.
constexpr int64_t kAfterGuideQuietMs = 60'000;

// How the clocks moved since the last tick. The boot clock runs through a
// suspend and is never set, so its advance is the time that passed; what
// the wall clock moved beyond it or short of it is a step of the wall clock
// (the user or the time service set it).
struct ClockMove {
  int64_t passed = 0;
  int64_t stepped_back = 0;
  int64_t stepped_forward = 0;
  int64_t stepped() const { return stepped_forward - stepped_back; }
};

// The last reading is the last tick's, or the start's before the first.
ClockMove clock_move_since(const HostState& state, int64_t now, int64_t boot) {
  if (state.last_tick_at == 0) return {};
  const int64_t moved = saturating_sub(now, state.last_tick_at);
  ClockMove move;
  move.passed = std::max<int64_t>(saturating_sub(boot, state.last_tick_boot_at), 0);
  const int64_t stepped = saturating_sub(moved, move.passed);
  // A wall clock earlier than the last tick went back, however little.
  if (moved < 0 || stepped <= -kClockStepToleranceMs) move.stepped_back = -stepped;
  if (stepped >= kClockStepToleranceMs) move.stepped_forward = stepped;
  return move;
}

// The store's record of the clock follows the span, so a restart in the
// same boot carries it on; the wall clock's distance from the boot clock is
// written only when a step moved it, so a steady tick writes nothing. The
// last reading is kept on every tick all the same, unmarked: whatever save
// comes next writes it with the stamps it bounds.
bool keep_clock_record(const HostState& state, StoreData& data, int64_t now, int64_t boot, const Clock& clock) {
  ClockRecord& record = data.clock;
  record.seen_at = now;
  const int64_t distance = saturating_sub(now, boot);
  const bool moved = !record.wall_less_boot_ms ||
                     std::abs(saturating_sub(*record.wall_less_boot_ms, distance)) >= kClockStepToleranceMs;
  if (!moved && record.span_from == state.clock_span_from && record.synchronised == state.clock_span_synchronised) {
    return false;
  }
  // Read only here, when the record is written: once a run, and at a step.
  record.boot_id = clock.boot_id();
  record.span_from = state.clock_span_from;
  record.synchronised = state.clock_span_synchronised;
  record.held_ahead = stamps_held_ahead_for_store(state.clock_span_held_ahead);
  if (moved) record.wall_less_boot_ms = distance;
  return true;
}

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
  if (data.guide && data.guide->step == GuideStep::Awaiting && !main_visible && !state.care.guide_key) {
    state.care.guide_key = data.guide->id;
    state.desktop.cloud_corner = data.settings.notify.cloud_position;
  }
  return true;
}

// The bubble follows a guide only while it runs or waits for the user. Once
// the guide it names is gone (timed out, replaced, ended elsewhere) the
// bubble lets go of it; otherwise the key would hold every prompt, the away
// question and the automatic receipts back with nothing on screen.
void release_ended_guide_key(HostState& state, const StoreData& data, int64_t now) {
  const std::optional<std::string>& key = state.care.guide_key;
  if (!key || (data.guide && data.guide->id == *key && guide_in_progress(data.guide))) return;
  state.care.guide_key.reset();
  hold_prompts_until(state, saturating_add(now, kAfterGuideQuietMs));
}

// Care time runs only while the user is at the desk inside working time, not
// paused and not out on an open away stretch.
bool care_counting(const StoreData& data, int64_t now) {
  const RuntimeState& runtime = data.runtime;
  const bool away_open = data.away && !data.away->end;
  return !runtime.paused && runtime.activity == ActivityState::Active &&
         in_work_time(data.settings.work, now, runtime.manual_session_start.has_value()) && !away_open;
}

bool count_care_time(StoreData& data, int64_t now, int64_t dt) {
  if (dt <= 0) return false;
  for (auto& [type, item] : data.care.items) {  // ordered water, eyes, movement
    if (item.enabled) item.elapsed_ms = saturating_add(item.elapsed_ms, dt);
  }
  data.runtime.last_counted_at = now;
  return true;
}

// Prompts go to the bubble unless the user turned it off or a full-screen
// program hides it; then, when the user allows it, to a system
// notification. Without a bubble window at all a prompt would reach no one,
// so the notification serves then too.
bool notify_by_system(const Settings& settings, bool fullscreen, bool cloud_window) {
  const bool bubble_serves =
      settings.notify.in_app && cloud_window && !(fullscreen && settings.desktop.hide_on_fullscreen);
  return settings.notify.system && !bubble_serves;
}

// The bubble or the rest page holds something the user is in the middle of.
// An away question, left in the bubble or closed there unanswered, holds
// prompts and receipts back only while it waits (core/away_question.h); the
// bubble's away key is the same question, asked only while it waits, so it
// needs no look of its own here. Once stale the bubble goes down. A bubble
// that shows only the notice set `aside` counts as free.
bool cloud_busy(const HostState& state, const StoreData& data, int64_t now, const Clock& clock,
                const CarePrompt* aside = nullptr) {
  const bool bubble_held = state.desktop.cloud_shown && !(aside && state.desktop.cloud_key == aside->id);
  return state.care.prompt || bubble_held || state.care.guide_key || now < state.desktop.cloud_hide_not_before ||
         state.care.rest_active || guide_in_progress(data.guide) || away_question_waiting(data, now, clock);
}

// Something is on screen or under way that a new prompt must not interrupt.
// A receipt is not: bringing it up holds prompts back for five minutes, and
// one left on screen for hours must not silence care.
bool prompt_surface_busy(const HostState& state, const StoreData& data, int64_t now, const Clock& clock,
                         const CarePrompt* aside) {
  return cloud_busy(state, data, now, clock, aside) || !data.onboarding_done;
}

// A notice (a prompt naming no care type) left in the bubble is taken out of
// the current slot while care waits and the user's pointer is not on it, so
// the tick can decide as if it were not there. It goes back unless a prompt
// takes its place.
std::optional<CarePrompt> set_notice_aside(HostState& state, const StoreData& data, int64_t now) {
  std::optional<CarePrompt>& current = state.care.prompt;
  if (!current || !current->types.empty() || data.runtime.pending_types.empty() ||
      now < state.desktop.cloud_hide_not_before) {
    return std::nullopt;
  }
  return std::exchange(current, std::nullopt);
}

// What holds an automatic receipt back in this tick.
ReceiptTickConditions receipt_conditions(const HostState& state, const StoreData& data, int64_t now,
                                         const Clock& clock) {
  const RuntimeState& runtime = data.runtime;
  const ActivityState activity = runtime.activity;
  return ReceiptTickConditions{
      .fullscreen = state.presence.fullscreen_active,
      .meeting = runtime.meeting || (runtime.auto_meeting && data.settings.notify.meeting_mute),
      .muted = runtime.mute_until && now < *runtime.mute_until,
      .snoozed = runtime.snooze_until && now < *runtime.snooze_until,
      .paused = runtime.paused,
      .cloud_busy = cloud_busy(state, data, now, clock),
      .absent = is_absent(activity),
      .summaries_eligible =
          (activity == ActivityState::Active || !data.settings.privacy.detection_enabled) && data.onboarding_done,
  };
}

// Makes `prompt` the current one unless one is already up or the user is
// resting. Returns whether it was installed. Its id becomes its own against
// the records stored, so its answer cannot be taken for a repeat of one
// recorded before. Every record already stored is set aside: only care
// added from now on answers it.
bool install_prompt(HostState& state, StoreData& data, CarePrompt prompt, int64_t now, bool send,
                    std::optional<std::string>& notification) {
  if (state.care.prompt || state.care.rest_active) return false;
  if (send) notification = care_notification_body(prompt);
  prompt.id = own_prompt_id(data.events, prompt.id);
  set_aside_stored_records(prompt, data.events);
  state.care.prompt = std::move(prompt);
  data.rhythm.last_notify_at = now;
  return true;
}

// A prompt ends once every type it asks for has been cared for since it was
// made, or when reminders stop running (paused, a meeting, outside working
// time, the user away...); then its types wait to be asked again.
bool expire_prompt(HostState& state, StoreData& data, int64_t now, bool guide_active) {
  if (!state.care.prompt) return false;
  if (prompt_answered(*state.care.prompt, data.events, now)) {
    state.care.prompt.reset();
    return false;
  }
  const bool any_enabled =
      std::ranges::any_of(data.care.items, [](const auto& entry) { return entry.second.enabled; });
  if (care_mode(data.runtime, data.settings, now, any_enabled, guide_active) == CareMode::Normal) return false;
  return drop_unanswered_prompt(state.care.prompt, data.runtime, data.care);
}

// A meeting program using the microphone or camera silences prompts; when
// it ends the user gets a minute before the next one.
bool refresh_auto_meeting(HostState& state, StoreData& data, bool wanted, int64_t now) {
  RuntimeState& runtime = data.runtime;
  if (wanted == runtime.auto_meeting) return false;
  runtime.auto_meeting = wanted;
  if (wanted) {
    drop_unanswered_prompt(state.care.prompt, runtime, data.care);
  } else {
    hold_prompts_until(state, now + kAfterMeetingQuietMs);
  }
  return true;
}

}  // namespace

TickOutcome monitor_tick_state(Host& host, SystemProbe& probe) {
  const int64_t now = host.now_ms();
  const int64_t boot = host.clock().boot_ms();
  // Asked once, before any lock is taken, so every step of the tick sees the
  // same answer and no shell call runs under the locks.
  const bool main_visible = host.app != nullptr && is_main_window_visible(*host.app);
  const bool cloud_window = host.app != nullptr && host.app->window_exists("cloud");

  HostLocks locks = host.lock_state_and_store();
  HostState& state = locks.state();
  StoreData& data = locks.data();
  TickOutcome outcome;

  // Only time that passed counts, and a long pause at most a minute: a step
  // of the wall clock either way counts nothing.
  const ClockMove clock_move = clock_move_since(state, now, boot);
  // The clock's state is read once a tick: a step takes its kind from it,
  // and a span once read synchronised keeps its stamps as right. A step the
  // time service may yet claim waits for it, and the ticks meanwhile do
  // nothing, so the tick that decides it meets the whole step.
  const ClockSync sync = host.clock().sync();
  if (wait_for_step_kind(state, data, clock_move.stepped(), clock_move.passed, sync, now, boot)) {
    outcome.tick = state.tick_count;
    outcome.now = now;
    outcome.activity = data.runtime.activity;
    return outcome;
  }
  const int64_t waited = state.clock_step_waiting ? state.clock_step_waiting->waited_ms : 0;
  // The first tick compares with the start's reading, for a step or a
  // sleep in between, but counts no care time: the start is no time at the
  // desk.
  const int64_t dt = state.tick_count == 0 ? 0 : std::min(saturating_add(clock_move.passed, waited), kMaxTickStepMs);
  state.last_tick_at = now;
  state.last_tick_boot_at = boot;
  const uint64_t tick = ++state.tick_count;
  outcome.tick = tick;
  const bool sampling_tick = tick % kSampleEveryTicks == 0;
  const PrivacySettings& privacy = data.settings.privacy;
  const bool signals_on = privacy.detection_enabled && privacy.context_signals_enabled;

  // Before any step reads a hold, a stamp or the open segment.
  const bool span_synchronised = state.clock_span_synchronised;
  const std::vector<HeldAhead> written_while_waiting = end_wait_for_step_kind(state, data);
  bool changed = false;
  int64_t skipped = clock_move.stepped_forward;
  const bool clock_stepped = std::abs(clock_move.stepped()) >= kClockStepMs;
  if (clock_stepped) {
    const ClockStep step{.before = saturating_sub(now, clock_move.stepped()),
                         .after = now,
                         .span_from = state.clock_span_from,
                         .span_synchronised = state.clock_span_synchronised,
                         .synchronised = sync == ClockSync::Synchronised,
                         .written_after = &written_while_waiting};
    const ClockStepResult stepped = apply_clock_step(state, data, step, host.clock());
    changed |= stepped.changed;
    skipped = stepped.skipped_ms;
    // What a step moved is written at once: a start after a kill cannot
    // learn a hand-set's size again, and would hold what it had moved.
    outcome.save_now = stepped.changed;
  } else {
    changed |= clock_set_back_step(state, data, now, clock_move.stepped_back, host.clock());
  }
  // After the step moved the span's stamps, before the span reads
  // synchronised: a start on a clock not yet synchronised is judged again.
  if (state.start_judgement) {
    changed |= start_judgement_tick(state, data, now, clock_move.stepped(), sync, span_synchronised, host.clock());
  }
  if (sync == ClockSync::Synchronised) state.clock_span_synchronised = true;
  changed |= keep_clock_record(state, data, now, boot, host.clock());
  changed |= expire_meeting(state, data.runtime, now);
  // The per-second counters (care time, the day's slot seconds) are marked
  // apart: alone they may wait up to a minute before the store is rewritten
  // for them, while every other change is saved on the fifth tick.
  bool counted = false;
  changed |= advance_guide(state, data, now, main_visible);
  release_ended_guide_key(state, data, now);

  const ActivityState activity_before = data.runtime.activity;
  PresenceReading reading;
  if (privacy.detection_enabled) reading = PresenceReading{probe.idle_ms(), probe.session_locked()};
  reading.wall_step_ms = skipped;
  const PresenceStepResult presence = presence_step(state, data, reading, now, host.clock());
  changed |= presence.changed;
  changed |= segment_step(state, data, presence, now);
  changed |= away_step(state, data, now, host.clock());
  const CareState care_before = data.care;
  const bool counting = care_counting(data, now);
  if (counting) counted |= count_care_time(data, now, dt);
  // The program's own last sight of the user, whether care counts or not
  // (paused, outside working time, an away record open): a start after a
  // kill or a power cut ends the session here. Alone it waits up to five
  // minutes for a save (kLastSeenWaitMs); any other save writes it sooner.
  bool seen = false;
  if (data.runtime.activity == ActivityState::Active) {
    data.runtime.last_seen_at = now;
    seen = true;
  }
  changed |= recall_dismissed_types(data.care, data.runtime);

  // The channel is chosen before the gate, with full screen as last seen.
  const bool send = notify_by_system(data.settings, state.presence.fullscreen_active, cloud_window);
  std::optional<CarePrompt> notice_aside = set_notice_aside(state, data, now);
  const bool surface_busy =
      prompt_surface_busy(state, data, now, host.clock(), notice_aside ? &*notice_aside : nullptr);
  // The gate as it stood before this tick's prompts: the notices follow it too.
  const bool blocked = surface_busy || now < state.care.prompt_quiet_until;
  // A prompt or a notice shown this tick, with the spacing it sets.
  bool shown = false;
  if (!blocked && counting && !state.care.catch_up_done) {
    // One chance per run, spent on the first tick no quiet mode and no
    // spacing holds, even when it finds nothing to say. A plain or scored
    // prompt needs all of that too, so none comes before it.
    CatchUpOutcome catch_up = try_catch_up_prompt(data, now);
    state.care.catch_up_done = catch_up.spent;
    changed |= catch_up.changed;
    if (catch_up.prompt) {
      shown |= install_prompt(state, data, std::move(*catch_up.prompt), now, send, outcome.notification);
    }
  }

  bool app_switched = false;
  if (sampling_tick && signals_on) {
    EnvironmentStep step = take_environment_sample(probe, state.presence.environment_memory);
    state.presence.environment = step.sample;
    app_switched = step.app_switched;
  }
  if (signals_on) {
    const ContextTick context{now, dt, data.runtime.activity, reading.idle_ms, state.presence.environment, app_switched,
                              state.presence.fullscreen_active};
    counted |= update_context_signals(state.presence.context_signals, data, context, host.clock());
  } else {
    state.presence.context_signals.prompt_waiting_since.reset();
  }

  const bool guide_active = guide_in_progress(data.guide);
  const PromptTickFlags flags{
      .may_prompt = counting && !state.care.rest_active,
      .guide_active = guide_active,
      .busy = blocked || state.care.prompt.has_value(),
      .signals_computed = signals_on,
  };
  PromptOutcomeOfTick decision = care_prompt_step(care_before, data, state.presence.context_signals, now, flags);
  changed |= decision.changed;
  if (decision.prompt) {
    shown |= install_prompt(state, data, std::move(*decision.prompt), now, send, outcome.notification);
  }
  // A notice a prompt replaced is dropped as the expiry drops one: nothing
  // is recorded and its stamps stay. Otherwise it is current again, before
  // the notices are looked at.
  if (notice_aside && !state.care.prompt) state.care.prompt = std::move(notice_aside);

  std::optional<CarePrompt> notice = rhythm_notice_tick(state, data, now, blocked, guide_active, changed);
  if (notice && install_prompt(state, data, std::move(*notice), now, send, outcome.notification)) {
    data.runtime.last_proactive_at = now;
    shown = true;
  }
  changed |= shown;

  expire_confirmation_marks(state.care, now);
  changed |= expire_prompt(state, data, now, guide_active);
  changed |= pet_tick(state, data, now, guide_active);

  // Experiences unlock as soon as their rule holds.
  changed |= unlock_experiences(data, now);
  changed |= archive_overdue_goals(data, now);
  outcome.settled_trip_id = settle_due_trip(data, now, host.clock());
  changed |= outcome.settled_trip_id.has_value();

  // The trip just settled, if any, brings its printed receipt.
  const ReceiptTickResult receipts =
      receipt_tick(state, data, now, receipt_conditions(state, data, now, host.clock()),
                   outcome.settled_trip_id, host.clock());
  changed |= receipts.changed;
  outcome.receipt_window = receipts.window;

  // Whatever the privacy switches say: full screen hides the bubble, and a
  // meeting silences prompts.
  if (sampling_tick) {
    state.presence.fullscreen_active = detect_fullscreen(probe);
    const bool meeting = auto_meeting_wanted(data.settings.notify.meeting_mute, probe);
    changed |= refresh_auto_meeting(state, data, meeting, now);
  }

  // Background AI work is chosen here and started after the locks.
  const AiTickConditions ai_seen{.active = data.runtime.activity == ActivityState::Active,
                                 .signals_computed = signals_on};
  outcome.ai_job = ai_tick_step(state, data, now, ai_seen, host.ai_job_running.load());

  if (changed) {
    mark_store_dirty(locks.store());
  } else if (counted) {
    mark_store_counters_dirty(locks.store(), now);
  } else if (seen) {
    mark_store_last_seen_dirty(locks.store(), now);
  }
  // A locked screen often means the user is leaving, and the computer may
  // sleep or lose power next: what waits is written at once. So is the end
  // of a lock or an absence: nothing is written while it lasts, and a start
  // after a kill before the next save would close it where it began, the
  // whole break lost. So is the sleep a wake filed: a start after a kill
  // could only call it unknown.
  const bool absence_ended = activity_before != ActivityState::Sleeping && is_absent(activity_before) &&
                             !is_absent(data.runtime.activity);
  // So is a prompt or a notice shown, with its spacing and the notice's
  // mark: a start after a kill in the seconds before the next save would
  // ask again minutes later, or give the same notice twice.
  outcome.save_now |= (presence.activity_changed && data.runtime.activity == ActivityState::Locked) ||
                      absence_ended || presence.gap_filled || shown;
  outcome.now = now;
  outcome.activity = data.runtime.activity;
  return outcome;
}

void monitor_tick(Host& host, SystemProbe& probe) {
  // The monitor must outlive any one bad tick: the next second tries again.
  try {
    TickOutcome outcome = monitor_tick_state(host, probe);
    if (outcome.notification && host.app != nullptr) {
      // A notification the desktop fails to show is let go; the prompt stays.
      host.app->post([app = host.app, body = *outcome.notification] {
        (void)app->show_notification(std::string(kNotificationTitle), body);
      });
    }
    if (outcome.ai_job) start_background_ai_job(host, std::move(*outcome.ai_job));
    if (outcome.receipt_window && host.app != nullptr) {
      // The receipt's marks reach the disk before the window shows it; a
      // failed save is retried by the deferred save. The window comes up
      // once its page has drawn the receipt, which this tick's publication
      // brings it.
      save_at_once(*host.store);
      bring_up_receipt_window(host);
    }
    if (host.telemetry) {
      // The heartbeat counts days the computer was in use, so not while
      // the user is away or it sleeps. Uploads run elsewhere: a dead
      // statistics service never holds up a tick.
      if (outcome.activity != ActivityState::Away && outcome.activity != ActivityState::Sleeping) {
        maybe_send_heartbeat(*host.telemetry, day_key(outcome.now), outcome.now);
      }
      flush_if_due(*host.telemetry, outcome.now);
    }
    if (outcome.save_now) {
      save_at_once(*host.store);
    } else if (outcome.tick % kSaveEveryTicks == 0) {
      // A failed save keeps the changes in memory; marking them again makes
      // the next fifth tick retry. The user is not troubled with it.
      if (!save_store_if_due(*host.store, outcome.now)) mark_store_dirty(*host.store);
    }
    publish_tick(host);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[tova] monitor tick failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[tova] monitor tick failed with an unknown error\n");
  }
}

bool close_session_at_quit(HostState& state, StoreData& data, int64_t now, const Clock& clock) {
  const ClockMove move = clock_move_since(state, now, clock.boot_ms());
  return close_session_at_quit(state, data, now, move.passed, move.stepped(), clock);
}

void save_at_once(Store& store) {
  if (!save_store_if_dirty(store)) mark_store_dirty(store);
}

void save_before_sleep(std::shared_ptr<Host> host, SystemProbe& probe) {
  // The probe outlives the host's last tick; the store is held by the call.
  probe.watch_sleep([store = host->store] { save_at_once(*store); });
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
