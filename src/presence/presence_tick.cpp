#include "presence/presence_tick.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/care_confirmation.h"
#include "core/history_index.h"
#include "core/prompt_decision.h"
#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "store/maker_tag.h"
#include "store/open_segments.h"
#include "store/origin_mark.h"
#include "store/segment_ids.h"

namespace vemora {

namespace {

// Rollover hours past 6 would move whole mornings into the previous day.
uint8_t cutoff_hour(const StoreData& data) { return day_cutoff(data.settings.work); }

std::string next_tick_id(HostState& host, const StoreData& data, const char* prefix, int64_t now) {
  ++host.id_counter;
  return with_maker_tag(std::string(prefix) + "_" + std::to_string(now) + "_" + std::to_string(host.id_counter),
                        data.maker_tag);
}

ActivityState candidate_of(const HostState& host, const PresenceReading& reading) {
  if (!reading.idle_ms) return ActivityState::Unknown;
  if (host.presence.sleeping) return ActivityState::Sleeping;
  if (reading.locked == Tri::Yes) return ActivityState::Locked;
  if (*reading.idle_ms >= static_cast<uint64_t>(kAwayAfterMs)) return ActivityState::Away;
  if (*reading.idle_ms >= static_cast<uint64_t>(kIdleAfterMs)) return ActivityState::Idle;
  return ActivityState::Active;
}

void clear_candidate(HostState& host) {
  host.presence.candidate.reset();
  host.presence.candidate_since = 0;
}

// Idle and away must stand for a moment before they count; every other
// presence takes effect at once, so coming back is seen on the same tick.
void settle_presence(HostState& host, ActivityState candidate, int64_t now) {
  const bool held = candidate == ActivityState::Idle || candidate == ActivityState::Away;
  if (candidate != host.presence.activity && held) {
    if (host.presence.candidate != candidate) {
      host.presence.candidate = candidate;
      host.presence.candidate_since = now;
      return;
    }
    if (now - host.presence.candidate_since < kCandidateHoldMs) return;
  }
  host.presence.activity = candidate;
  clear_candidate(host);
}

bool set_activity(StoreData& data, ActivityState state, PresenceStepResult& result) {
  const ActivityState previous = data.runtime.activity;
  data.runtime.activity = state;
  if (previous != state) {
    result.activity_changed = true;
    result.changed = true;
  }
  return previous != ActivityState::Active && state == ActivityState::Active;
}

// What lies between the last tick and now: the sleep to fill, if any, and
// where a forward step of the wall clock began, if one was seen.
struct ClockGap {
  std::optional<SleepGap> sleep;
  std::optional<int64_t> step_from;
  // The step is placed before the sleep: the time skipped runs from the
  // last sample, and the sleep ends at now. Set only with both.
  bool step_before_sleep = false;
};

ClockGap clock_gap(int64_t last_sample_at, int64_t now, int64_t wall_step) {
  ClockGap gap;
  if (last_sample_at <= 0) return gap;
  const int64_t since = saturating_sub(now, last_sample_at);
  const int64_t stepped = std::clamp<int64_t>(wall_step, 0, std::max<int64_t>(since, 0));
  if (stepped > 0) gap.step_from = now - stepped;
  if (since < kSleepGapMs) return gap;
  const int64_t slept = since - stepped;
  if (stepped < kSleepGapMs) {
    // A step too short to leave a gap of its own goes with the pause.
    if (slept >= kSleepGapMs) gap.sleep = SleepGap{last_sample_at, now};
    return gap;
  }
  if (slept >= kSleepGapMs) {
    // A step and a sleep in one gap: the boot clock's time is the sleep, on
    // the clock the step left, so it ends at now; what lies between the last
    // sample and its start is the time the step skipped.
    gap.sleep = SleepGap{now - slept, now};
    gap.step_from = last_sample_at;
    gap.step_before_sleep = true;
  }
  return gap;
}

// A forward step of kSleepGapMs or more, before the sleep after it, if any,
// is filled: the open segment ends where the clock stood before the step
// (the last tick and the moment that passed since), so the skipped span
// stays unrecorded and the segment step opens the next at now; the stretch
// at the desk starts again after the span. An open absence (a lock, the
// user away) and its away record move on by the step instead: one break,
// of the minutes the user was really gone.
bool step_over(HostState& host, StoreData& data, int64_t step_from, int64_t now) {
  if (now - step_from < kSleepGapMs) return false;
  const int64_t step = now - step_from;
  const TrackedList<ActivitySegment>& segments = data.segments;
  if (!segments.empty() && !segments.back().end) {
    ActivitySegment& open = data.segments[segments.size() - 1];
    if (is_absent(open.state) && open.state != ActivityState::Sleeping) {
      open.start = std::min(saturating_add(open.start, step), now);
      // Moved on, its start now stands on the new clock: the span of that
      // clock's stamps takes it in, so a later step of the time service
      // moves it back whole instead of leaving it after its own end.
      host.clock_span_from = std::min(host.clock_span_from, open.start);
    } else {
      close_segment(open, step_from);
      count_own_change(open, data.maker_tag);
    }
  }
  if (data.away && !data.away->end) {
    data.away->start = saturating_add(data.away->start, step);
    host.clock_span_from = std::min(host.clock_span_from, data.away->start);
  }
  host.presence.context_signals.unbroken_active_ms = 0;
  return true;
}

}  // namespace

namespace {

// The types cared for in the records made from `since` on (back-fills
// alone, or every record).
std::vector<CareType> types_recorded_since(const TrackedList<CareEvent>& events, int64_t since, bool backfills_only) {
  std::vector<CareType> types;
  if (since == std::numeric_limits<int64_t>::max()) return types;
  for (const CareEvent& event : events) {
    if (event.created_at < since || (backfills_only && !event.backfill)) continue;
    for (CareType type : event.types) {
      if (std::ranges::find(types, type) == types.end()) types.push_back(type);
    }
  }
  return types;
}

}  // namespace

bool restart_care_timers(StoreData& data, int64_t kept_since) {
  const std::vector<CareType> kept = types_recorded_since(data.events, kept_since, false);
  // Restarted timers owe nothing: a type left waiting would be prompted
  // full.
  data.runtime.pending_types.clear();
  bool restarted = false;
  for (auto& [type, item] : data.care.items) {  // ordered water, eyes, movement
    if (std::ranges::find(kept, type) != kept.end()) continue;
    if (!item.enabled || (item.elapsed_ms <= 0 && !item.low_notified && !item.due_notified)) continue;
    item.elapsed_ms = 0;
    clear_announcements(item);
    restarted = true;
  }
  return restarted;
}

bool reset_timers_from_backfills(StoreData& data, int64_t since, int64_t now) {
  bool changed = false;
  for (CareType type : types_recorded_since(data.events, since, true)) {
    const auto found = data.care.items.find(type);
    if (found == data.care.items.end()) continue;
    CareItemState& item = found->second;
    // Only where the care that set the timer still stands: a time left
    // ahead of the right now is not care yet, and its timer keeps counting.
    const std::optional<int64_t> latest = latest_confirmed_care(data.events, type, now);
    if (!latest || item.last_confirmed_at != latest) continue;
    const int64_t elapsed = std::max<int64_t>(saturating_sub(now, *latest), 0);
    if (item.elapsed_ms == elapsed) continue;
    item.elapsed_ms = elapsed;
    clear_announcements(item);
    changed = true;
  }
  return changed;
}

bool same_day(const StoreData& data, int64_t a, int64_t b, const Clock& clock) {
  const uint8_t cutoff = cutoff_hour(data);
  return day_key_with_cutoff(a, cutoff, clock) == day_key_with_cutoff(b, cutoff, clock);
}

void trim_segments(StoreData& data) {
  if (data.segments.size() > kMaxSegments) {
    data.segments.erase(data.segments.begin(),
                        data.segments.begin() + static_cast<std::ptrdiff_t>(data.segments.size() - kMaxSegments));
  }
}

PresenceStepResult presence_step(HostState& host, StoreData& data, const PresenceReading& reading, int64_t now,
                                 const Clock& clock) {
  PresenceStepResult result;
  const ClockGap gap = clock_gap(host.presence.last_sample_at, now, reading.wall_step_ms);
  if (gap.step_from) result.changed |= release_held_by_step(data.segments, *gap.step_from, now);
  if (!data.settings.privacy.detection_enabled) {
    clear_candidate(host);
    host.presence.activity = ActivityState::Unknown;
    host.presence.sleeping = false;
    host.presence.last_idle_ms.reset();
    host.presence.pending_sleep_gap.reset();
    host.presence.last_sample_at = now;
    set_activity(data, ActivityState::Unknown, result);
    return result;
  }

  if (gap.sleep) {
    host.presence.sleeping = true;
    host.presence.pending_sleep_gap = gap.sleep;
  }
  host.presence.last_sample_at = now;

  host.presence.detection_available = reading.idle_ms.has_value();
  host.presence.last_idle_ms = reading.idle_ms ? std::optional<int64_t>(static_cast<int64_t>(*reading.idle_ms)) : std::nullopt;
  if (reading.idle_ms && *reading.idle_ms < static_cast<uint64_t>(kFreshInputMs)) host.presence.sleeping = false;

  settle_presence(host, candidate_of(host, reading), now);

  // The skipped time comes first, so the sleep fills only its own part.
  if (gap.step_before_sleep) result.changed |= step_over(host, data, *gap.step_from, gap.sleep->from);

  if (host.presence.pending_sleep_gap) {
    const SleepGap sleep = *host.presence.pending_sleep_gap;
    host.presence.pending_sleep_gap.reset();
    // Judged where the sleep ended: a step after it restarts nothing.
    const std::optional<int64_t> after_step =
        gap.step_before_sleep ? std::optional<int64_t>(sleep.from) : std::nullopt;
    const GapResult filled =
        close_segment_and_fill_gap(data, sleep.to, sleep.from, ActivityState::Sleeping, clock, after_step);
    // A prompt raised before the sleep is stale, and the user gets a moment
    // to settle before the next one or a receipt appears. Its types are
    // still owed unless the gap restarted their timers.
    drop_unanswered_prompt(host.care.prompt, data.runtime, data.care);
    hold_prompts_until(host, now + 120'000);
    hold_auto_receipts_until(host, now + 10'000);
    result.changed = true;
    result.gap_filled = true;
    if (filled.new_day) look_for_yesterday(host.receipts, now);
  }

  if (gap.step_from && !gap.step_before_sleep && step_over(host, data, *gap.step_from, now)) result.changed = true;

  if (set_activity(data, host.presence.activity, result)) look_for_yesterday(host.receipts, now);
  result.active = host.presence.activity == ActivityState::Active;
  return result;
}

bool close_session_at_quit(HostState& host, StoreData& data, int64_t now, int64_t passed_ms, int64_t wall_step_ms,
                           const Clock& clock) {
  const int64_t last_sample = host.presence.last_sample_at;
  if (!data.settings.privacy.detection_enabled || last_sample <= 0 || passed_ms < kSleepGapMs) return true;
  if (wall_step_ms >= kSleepGapMs || wall_step_ms <= -kSleepGapMs) return false;
  // A shorter step goes with the pause, as on the tick.
  if (saturating_sub(now, last_sample) < kSleepGapMs) return true;
  close_segment_and_fill_gap(data, now, last_sample, ActivityState::Sleeping, clock);
  drop_unanswered_prompt(host.care.prompt, data.runtime, data.care);
  return true;
}

bool segment_step(HostState& host, StoreData& data, const PresenceStepResult& step, int64_t now) {
  // Read through a const view: a non-const look would count as a write and
  // send the segments' text to be compared again every second.
  const bool open = !data.segments.empty() && !std::as_const(data.segments).back().end;
  // A segment closed by a rest, a deletion or a gap leaves the present
  // uncovered; the next tick starts a new one for the presence in force.
  const bool uncovered = !open && host.presence.activity != ActivityState::Unknown;
  const bool change = step.activity_changed || (step.gap_filled && step.active) || uncovered;
  if (!change) return false;
  if (open) {
    ActivitySegment& ending = data.segments.back();
    ending.end = now;
    count_own_change(ending, data.maker_tag);
  }
  ActivitySegment next{unused_segment_id(data.segments, next_tick_id(host, data, "seg", now)), now, std::nullopt,
                       host.presence.activity};
  data.segments.push_back(std::move(made_here(next, data.maker_tag)));
  trim_segments(data);
  return true;
}

bool away_step(HostState& host, StoreData& data, int64_t now, const Clock& clock) {
  const ActivityState state = host.presence.activity;
  if (is_absent(state) && data.away && data.away->end && away_record_stale(*data.away, data, now, clock)) {
    // A question nobody answered in time must not keep the next absence
    // from being recorded; its event stays in the history as it was.
    data.away.reset();
  }
  if (is_absent(state) && !data.away) {
    // Every absence is a record of its own from now: continuing an earlier
    // unanswered event would stretch it over the time the user was back at
    // the desk, and its closing would record a second, overlapping event.
    AwaySession record;
    record.id = next_tick_id(host, data, "away", now);
    record.start = now;
    data.away = std::move(record);
    return true;
  }

  if (state != ActivityState::Active || !data.away || data.away->end || data.away->manual) return false;

  AwaySession& record = *data.away;
  const int64_t d = now - record.start;
  if (d < kShortAwayMs) {
    data.away.reset();
    return true;
  }

  CareEvent event;
  event.id = unused_record_id(data.events, next_event_id(host.id_counter, now, data.maker_tag));
  event.source = record.kind ? EventSource::User : EventSource::SystemInferred;
  event.confirmed_by_user = false;
  event.start_time = record.start;
  event.end_time = now;
  event.duration_ms = d;
  event.activity_kind = record.kind ? *record.kind : std::string("away");
  event.reward_granted = false;
  event.created_at = now;
  event.session_id = record.id;
  event.backfill = false;
  made_here(event, data.maker_tag);
  data.events.push_back(event);

  const bool ask = d >= 600'000 && d <= 10'800'000 && same_day(data, record.start, now, clock);
  if (ask) {
    // What still waits for a prompt stays: the hold and the question decide
    // when it comes.
    hold_prompts_until(host, now + 600'000);
    hold_auto_receipts_until(host, now + 300'000);
  }

  if (!ask) {
    // Nobody will be asked about this record, and while it stayed the tick
    // would record no later absence; the event keeps what happened.
    data.away.reset();
    return true;
  }
  record.end = now;
  record.inferred_event_id = event.id;
  record.asked = true;
  record.manual = false;
  return true;
}

// The last time the program is known to have run, from what the store a
// start reads holds: its own last-seen stamp, the last time care was counted
// and the last segment's stamps. The last prompt's stamp is no such time (a
// snooze sets it ahead on purpose, to its end less the prompt spacing); only
// a store written before the last-seen stamp existed falls back on it, and
// then not where it is exactly a snooze's lead, nor where it lies later than
// now: a snooze ended early by "resume" leaves its lead there without its
// end, and read as a sign of running it would count the time off as use.
// The other stamps are taken as stored: a time later than now is the
// caller's to read.
std::optional<int64_t> last_known_running(const StoreData& data, int64_t now) {
  std::optional<int64_t> latest;
  const auto consider = [&](std::optional<int64_t> t) {
    if (t && (!latest || *t > *latest)) latest = t;
  };
  const RuntimeState& runtime = data.runtime;
  consider(runtime.last_seen_at);
  consider(runtime.last_counted_at);
  if (!data.segments.empty()) {
    const ActivitySegment& last = std::as_const(data.segments).back();
    consider(last.start);
    consider(last.end);
  }
  if (!runtime.last_seen_at && runtime.last_proactive_at) {
    const bool snooze_lead = runtime.snooze_until &&
                             *runtime.last_proactive_at == saturating_sub(*runtime.snooze_until, kPromptSpacingMs);
    if (!snooze_lead && *runtime.last_proactive_at <= now) consider(runtime.last_proactive_at);
  }
  return latest;
}

GapResult close_segment_and_fill_gap(StoreData& data, int64_t now, std::optional<int64_t> gap_from,
                                     ActivityState gap_state, const Clock& clock, std::optional<int64_t> fill_from) {
  GapResult result;

  std::optional<int64_t> e;
  std::optional<int64_t> known;
  if (gap_from) {
    e = std::min(now, *gap_from);
  } else {
    // At start the session ends where the program was last known to run. A
    // time later than now counts as now for the gap and the timers: the
    // clock may have been set back while the program was off, and nothing
    // says the computer was left.
    known = last_known_running(data, now);
    if (known) {
      e = std::min(*known, now);
      // A run on a clock behind held the stored segments ahead of it; those
      // it stopped before reaching, the clock has passed while the program
      // was off, and nothing of that run lies on them: they count again, as
      // they do when a step carries a running clock past them.
      result.changed |= release_held_by_step(data.segments, *known, now);
    }
  }

  if (!data.segments.empty() && !data.segments.back().end) {
    const size_t last_index = data.segments.size() - 1;
    ActivitySegment& last = data.segments.back();
    if (!gap_from) {
      // The open segment ends at that time all the same, uncut: its part
      // ahead of now is held, counting nothing even once this clock reaches
      // its stamps, which may come from a clock that ran ahead.
      close_segment(last, known.value_or(now));
      hold_segments_ahead(data.segments, last_index, now);
    } else if (last.start > now) {
      // The clock was set back past the segment's start: no moment between
      // its start and now exists, so it is closed as an empty span.
      last.end = last.start;
    } else {
      last.end = std::clamp(*e, last.start, now);
    }
    count_own_change(last, data.maker_tag);
    result.changed = true;
  }

  if (e) {
    int64_t g = data.segments.empty() ? *e : *data.segments.back().end;
    if (fill_from) g = std::max(g, *fill_from);
    g = std::clamp<int64_t>(g, 0, now);
    if (now - g >= kSleepGapMs) {
      std::string id = unused_segment_id(data.segments, with_maker_tag("seg_gap_" + std::to_string(g), data.maker_tag));
      ActivitySegment gap{std::move(id), g, now, gap_state};
      data.segments.push_back(std::move(made_here(gap, data.maker_tag)));
      trim_segments(data);
      result.changed = true;
    }
    result.new_day = !same_day(data, *e, now, clock);
  }

  // A hand-edited store may hold any 64-bit stamp; the distance saturates.
  if ((e && saturating_sub(now, *e) >= 7'200'000) || result.new_day) {
    // A shorter gap leaves what waits in place.
    const bool had_pending = !data.runtime.pending_types.empty();
    result.timers_reset = restart_care_timers(data);
    result.changed |= result.timers_reset || had_pending;
  }

  if (data.away && away_record_stale(*data.away, data, now, clock)) {
    data.away.reset();
    result.changed = true;
  }

  if (gap_state == ActivityState::Unknown) {
    if (data.runtime.activity != ActivityState::Unknown) {
      data.runtime.activity = ActivityState::Unknown;
      result.changed = true;
    }
    if (data.runtime.auto_meeting) {
      data.runtime.auto_meeting = false;
      result.changed = true;
    }
  }
  return result;
}

}  // namespace vemora
