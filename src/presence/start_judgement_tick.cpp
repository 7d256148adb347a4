#include "presence/start_judgement_tick.h"

#include "presence/clock_span.h"
#include "presence/start_judgement.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "core/activity_union.h"
#include "core/away_question.h"
#include "core/clock_set_back.h"
#include "core/prompt_decision.h"
#include "core/work_schedule.h"
#include "host/host_state.h"
#include "presence/presence_tick.h"
#include "store/maker_tag.h"
#include "store/open_segments.h"
#include "store/origin_mark.h"
#include "store/segment_ids.h"
#include "store/store_data.h"

namespace vemora {
namespace {

// Two hours off, or a new day, restart every timer.
constexpr int64_t kTimersRestartAfterMs = 7'200'000;

std::optional<KeptTime> kept(const std::optional<int64_t>& stored) {
  if (!stored) return std::nullopt;
  return KeptTime{*stored, *stored};
}

// Notes what the start left a kept value at, and forgets it where the start
// left it as stored.
void note_left(std::optional<KeptTime>& kept_time, const std::optional<int64_t>& left) {
  if (!kept_time) return;
  if (!left || *left == kept_time->stored) {
    kept_time.reset();
    return;
  }
  kept_time->left = *left;
}

// The value as it is now, where nothing since the start changed it: what the
// start left, or that moved by the step.
bool untouched(const KeptTime& kept_time, int64_t current, int64_t step) {
  return current == kept_time.left || current == saturating_add(kept_time.left, step);
}

// Puts back the stored value, read for the corrected start: at most `bound`.
bool read_again(std::optional<KeptTime>& kept_time, std::optional<int64_t>& value, int64_t step, int64_t bound) {
  if (!kept_time || !value || !untouched(*kept_time, *value, step)) return false;
  const int64_t judged = std::min(kept_time->stored, bound);
  if (*value == judged) return false;
  value = judged;
  return true;
}

// The time from where the last session ended to the corrected start, as a
// start on the right clock files it: unknown, where no segment covers it
// already (the start's own gap segment, its end moved with the step). It
// goes between the segments before it and those the run wrote after the
// corrected start; an open segment before it (stamps the step did not
// move) leaves nothing to file.
bool file_time_off(StoreData& data, int64_t from, int64_t to) {
  const TrackedList<ActivitySegment>& segments = data.segments;
  size_t at = segments.size();
  while (at > 0 && segments[at - 1].start >= to) --at;
  for (size_t i = 0; i < at; ++i) {
    if (!segments[i].end) return false;
    from = std::max(from, *segments[i].end);
  }
  if (saturating_sub(to, from) < kSleepGapMs) return false;
  std::string id = unused_segment_id(segments, with_maker_tag("seg_gap_" + std::to_string(from), data.maker_tag));
  ActivitySegment gap{std::move(id), from, to, ActivityState::Unknown};
  made_here(gap, data.maker_tag);
  data.segments.insert(data.segments.begin() + static_cast<std::ptrdiff_t>(at), std::move(gap));
  trim_segments(data);
  return true;
}

}  // namespace

StartJudgement start_values_before(const StoreData& data, int64_t now) {
  StartJudgement judged;
  judged.start_now = now;
  judged.last_known = last_known_running(data, now);
  const RuntimeState& runtime = data.runtime;
  judged.snooze_until = kept(runtime.snooze_until);
  judged.meeting_until = kept(runtime.meeting_until);
  judged.mute_until = kept(runtime.mute_until);
  judged.last_proactive_at = kept(runtime.last_proactive_at);
  judged.last_notify_at = kept(data.rhythm.last_notify_at);
  for (const Goal& goal : std::as_const(data.goals)) {
    if (goal.created_at > now) judged.goals.push_back(KeptGoalTime{goal.id, KeptTime{goal.created_at, goal.created_at}});
  }
  if (data.travel.active) {
    judged.trip_id = data.travel.active->id;
    judged.trip_started_at = kept(data.travel.active->started_at);
    judged.trip_ends_at = kept(data.travel.active->ends_at);
  }
  judged.away = data.away;
  return judged;
}

void start_values_after(StartJudgement& kept_values, const StoreData& data, bool timers_reset) {
  kept_values.timers_reset = timers_reset;
  const RuntimeState& runtime = data.runtime;
  note_left(kept_values.snooze_until, runtime.snooze_until);
  note_left(kept_values.meeting_until, runtime.meeting_until);
  note_left(kept_values.mute_until, runtime.mute_until);
  note_left(kept_values.last_proactive_at, runtime.last_proactive_at);
  note_left(kept_values.last_notify_at, data.rhythm.last_notify_at);
  std::erase_if(kept_values.goals, [&](KeptGoalTime& goal) {
    const TrackedList<Goal>& goals = data.goals;
    const auto found = std::ranges::find(goals, goal.id, &Goal::id);
    if (found == goals.end() || found->created_at == goal.created_at.stored) return true;
    goal.created_at.left = found->created_at;
    return false;
  });
  const bool same_trip = data.travel.active && data.travel.active->id == kept_values.trip_id;
  note_left(kept_values.trip_started_at, same_trip ? std::optional(data.travel.active->started_at) : std::nullopt);
  note_left(kept_values.trip_ends_at, same_trip ? std::optional(data.travel.active->ends_at) : std::nullopt);
  // Only a record the start dropped is kept.
  if (data.away) kept_values.away.reset();
}

bool judge_start_at_step(HostState& state, StoreData& data, int64_t now, int64_t step, bool known,
                         const Clock& clock) {
  if (!state.start_judgement) return false;
  StartJudgement judged = std::move(*state.start_judgement);
  state.start_judgement.reset();
  if (!known) return false;

  const int64_t corrected = saturating_add(judged.start_now, step);
  bool changed = false;
  if (judged.last_known && *judged.last_known < corrected) {
    const int64_t ended = *judged.last_known;
    changed |= file_time_off(data, ended, corrected);
    const bool restart = saturating_sub(corrected, ended) >= kTimersRestartAfterMs || !same_day(data, ended, corrected, clock);
    if (restart && !judged.timers_reset) {
      const bool had_pending = !data.runtime.pending_types.empty();
      changed |= restart_care_timers(data, corrected) || had_pending;
    }
  }
  changed |= release_holds_before(data.segments, corrected);

  // The values the start capped, read again for the corrected start.
  RuntimeState& runtime = data.runtime;
  changed |= read_again(judged.snooze_until, runtime.snooze_until, step, saturating_add(corrected, kLongestSnoozeMs));
  changed |= read_again(judged.meeting_until, runtime.meeting_until, step,
                        saturating_add(corrected, kLongestMeetingMs));
  changed |= read_again(judged.mute_until, runtime.mute_until, step, mute_end(data.settings.work, corrected));
  const bool snoozed = runtime.snooze_until && now < *runtime.snooze_until;
  changed |= read_again(judged.last_proactive_at, runtime.last_proactive_at, step,
                        snoozed ? saturating_sub(*runtime.snooze_until, kPromptSpacingMs) : corrected);
  changed |= read_again(judged.last_notify_at, data.rhythm.last_notify_at, step,
                        snoozed ? *runtime.snooze_until : corrected);
  for (KeptGoalTime& goal : judged.goals) {
    const TrackedList<Goal>& goals = data.goals;
    const auto found = std::ranges::find(goals, goal.id, &Goal::id);
    if (found == goals.end() || !untouched(goal.created_at, found->created_at, step)) continue;
    const int64_t judged_at = std::min(goal.created_at.stored, corrected);
    if (found->created_at == judged_at) continue;
    data.goals[static_cast<size_t>(std::distance(goals.begin(), found))].created_at = judged_at;
    changed = true;
  }
  if (data.travel.active && data.travel.active->id == judged.trip_id && judged.trip_started_at &&
      judged.trip_ends_at && untouched(*judged.trip_started_at, data.travel.active->started_at, step) &&
      untouched(*judged.trip_ends_at, data.travel.active->ends_at, step)) {
    std::optional<Trip> trip = data.travel.active;
    trip->started_at = judged.trip_started_at->stored;
    trip->ends_at = judged.trip_ends_at->stored;
    bring_trip_within_its_length(trip, corrected);
    if (trip != data.travel.active) {
      data.travel.active = std::move(trip);
      changed = true;
    }
  }
  // An away record dropped as ahead that lies wholly before now is what
  // the right clock would have kept, unless it has gone stale since or a
  // new absence took its place.
  if (judged.away && !data.away && judged.away->start <= now && (!judged.away->end || *judged.away->end <= now) &&
      !away_record_stale(*judged.away, data, now, clock)) {
    data.away = std::move(judged.away);
    changed = true;
  }
  return changed;
}

void confirm_start(HostState& state) { state.start_judgement.reset(); }

bool start_judgement_tick(HostState& state, StoreData& data, int64_t now, int64_t stepped, ClockSync sync,
                          bool span_synchronised, const Clock& clock) {
  if (!state.start_judgement) return false;
  const bool synchronised = sync == ClockSync::Synchronised;
  if (stepped >= kStepWhileOffMs || stepped <= -kStepWhileOffMs) {
    return judge_start_at_step(state, data, now, stepped, synchronised && !span_synchronised, clock);
  }
  if (synchronised) confirm_start(state);
  return false;
}

}  // namespace vemora
