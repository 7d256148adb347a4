#include "presence/clock_step_tick.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

#include "base/saturating.h"
#include "core/clock_set_back.h"
#include "core/prompt_decision.h"
#include "host/time_fields.h"
#include "presence/presence_tick.h"
#include "receipts/receipt_tick.h"
#include "store/origin_mark.h"

namespace vemora {
namespace {

// The day and week marks a clock that ran ahead wrote: put back what they
// replaced, then clear what still names a later day.
bool mend_marks_written_ahead(HostState& state, StoreData& data, int64_t now, const Clock& clock) {
  bool changed = restore_marks_written_ahead(state, data, now, clock);
  changed |= clear_marks_after_today(data, now, clock);
  return changed;
}

// A closed segment that began before the span and ends in it, ahead of the
// new now: its start was not stamped on the clock the hand-set corrects
// (the start's gap begins where the last run ended), so it keeps its start
// and its end moves back, never before its start, as on the time service's
// step. What the span itself stamped ahead moves back whole after it, and
// so does a segment that lies wholly before the span and ahead of the new
// now: none of it was stamped in the span to tell the two apart.
bool end_segments_from_before_span(StoreData& data, const ClockStep& step) {
  const TrackedList<ActivitySegment>& view = data.segments;
  bool changed = false;
  for (size_t i = 0; i < view.size(); ++i) {
    const ActivitySegment& segment = view[i];
    if (segment.start >= step.span_from || !segment.end || *segment.end < step.span_from ||
        *segment.end <= step.after || *segment.end > step.before) {
      continue;
    }
    ActivitySegment& written = data.segments[i];
    written.end = std::max(saturating_add(*written.end, step.by()), written.start);
    if (written.held_from && *written.held_from >= *written.end) written.held_from.reset();
    count_own_change(written, data.maker_tag);
    changed = true;
  }
  return changed;
}

// An open segment that began after the new now would end before its own
// start: it ends where the clock stood before the step, and counts where it
// is, and the next opens at now.
bool close_open_segment_ahead(StoreData& data, const ClockStep& step) {
  const TrackedList<ActivitySegment>& segments = data.segments;
  if (segments.empty() || segments.back().end || segments.back().start <= step.after) return false;
  ActivitySegment& open = data.segments[segments.size() - 1];
  open.end = std::max(step.before, open.start);
  count_own_change(open, data.maker_tag);
  return true;
}

}  // namespace

int64_t ClockStep::by() const { return saturating_sub(after, before); }

bool wait_for_step_kind(HostState& state, StoreData& data, int64_t stepped, int64_t passed, ClockSync sync,
                        int64_t now, int64_t boot) {
  const bool may_yet_be_known =
      std::abs(stepped) >= kClockStepMs && sync == ClockSync::Unsynchronised && !state.clock_span_synchronised;
  if (!may_yet_be_known) return false;
  if (!state.clock_step_waiting) {
    // The step came after the last tick: on the new clock, no earlier than
    // its reading now less the time since, within the clocks' parting.
    const int64_t written_from = saturating_sub(now, saturating_add(passed, kClockStepToleranceMs));
    state.clock_step_waiting =
        WaitingClockStep{.seen_boot_at = boot,
                         .written_from = written_from,
                         .stamps_then = stamps_from(TimeFieldTarget{state, data}, written_from)};
  } else if (saturating_sub(boot, state.clock_step_waiting->seen_boot_at) >= kStepKindWaitMs) {
    return false;
  }
  // A waiting tick finds things as the last tick left them: the time since
  // it passes on the clock before the step, so the tick that decides meets
  // its own gap alone, and a moment's wait never reads as a sleep. A gap
  // that could hold a sleep is left for that tick to split.
  if (passed < kSleepGapMs) {
    state.last_tick_at = saturating_add(state.last_tick_at, passed);
    state.last_tick_boot_at = boot;
    state.clock_step_waiting->waited_ms = saturating_add(state.clock_step_waiting->waited_ms, passed);
    if (state.presence.last_sample_at > 0) {
      state.presence.last_sample_at = saturating_add(state.presence.last_sample_at, passed);
    }
  }
  return true;
}

std::vector<HeldAhead> end_wait_for_step_kind(HostState& state, StoreData& data) {
  if (!state.clock_step_waiting) return {};
  const WaitingClockStep waiting = std::move(*state.clock_step_waiting);
  state.clock_step_waiting.reset();
  const std::vector<HeldAhead> stamps_now = stamps_from(TimeFieldTarget{state, data}, waiting.written_from);
  std::vector<HeldAhead> written;
  std::ranges::set_difference(stamps_now, waiting.stamps_then, std::back_inserter(written));
  return written;
}

ClockStepResult apply_clock_step(HostState& state, StoreData& data, const ClockStep& step, const Clock& clock) {
  ClockStepResult result;
  const int64_t by = step.by();
  if (by == 0) return result;
  TimeFieldTarget target{state, data};
  const bool known = step.known();

  // What was written after the step, while it waited for its kind, stays
  // where it is whichever rule the step takes.
  const auto move = [&](StampMove::Rule rule, int64_t from, int64_t to) {
    StampMove m{rule, from, to, by, step.before, step.after};
    m.spared = step.written_after;
    return m;
  };
  // What runs at the step keeps what it had left. Set back, what ended in
  // the time the clock now passes again moves too, so it stays ended.
  const StampMove running =
      move(StampMove::Rule::Running, saturating_add(std::min(step.before, step.after), 1), kLatestStamp);
  const StampMove every = move(StampMove::Rule::Running, std::numeric_limits<int64_t>::min(), kLatestStamp);
  const StampMove ahead = move(StampMove::Rule::Ahead, saturating_add(step.after, 1), kLatestStamp);
  if (known) {
    result.changed |= move_time_fields(target, OnKnownStep::KeepsLeft, running);
    result.changed |= move_time_fields(target, OnKnownStep::WallClock, running);
    move_time_fields(target, OnKnownStep::WithStep, every);
    const int64_t span_to = std::min(step.before, step.span_to.value_or(kLatestStamp));
    // The span's records held ahead stay too.
    const std::vector<HeldAhead> spared =
        step.written_after != nullptr ? joined_stamps_held_ahead(state.clock_span_held_ahead, *step.written_after)
                                      : state.clock_span_held_ahead;
    StampMove in_span = move(StampMove::Rule::InSpan, step.span_from, span_to);
    in_span.spared = &spared;
    result.changed |= move_time_fields(target, OnKnownStep::MovesInSpan, in_span);
    // A back-fill's timers were set against the wrong now.
    result.changed |=
        reset_timers_from_backfills(data, std::min(step.span_from, saturating_add(step.span_from, by)), step.after);
  } else {
    result.changed |= move_time_fields(target, OnHandStep::KeepsLeft, running);
    result.changed |= move_time_fields(target, OnHandStep::WallClock, running);
    if (by < 0) {
      // The presence's last sample goes with the stamps it ends: set back
      // past it, it moves with them, and the boot clock tells the sleep in
      // the same gap; set back to after it, it stays with the stamps that
      // stay, so a sleep in the gap begins where the last segment ended
      // rather than inside it.
      move_time_fields(target, OnHandStep::WithStep, ahead);
    }
    if (by < 0 && !step.span_synchronised) {
      // Once the clock had read synchronised, what it stamped was right: a
      // hand-set moves none of it, and what lies ahead counts where it is.
      result.changed |= end_segments_from_before_span(data, step);
      result.changed |= move_time_fields(target, OnHandStep::MovesIfAhead, ahead);
    } else if (by < 0) {
      result.changed |= close_open_segment_ahead(data, step);
    } else {
      // Nothing says the time skipped was spent anywhere: the presence step
      // closes what was open before it and opens the next at now.
      result.skipped_ms = by;
    }
  }

  if (by > 0) {
    // The spacing between prompts is a length too. A known step has moved
    // the span's spacing stamps already; one the right clock wrote before
    // the span still counts from before the step.
    const StampMove spacing = move(StampMove::Rule::Running, std::numeric_limits<int64_t>::min(),
                                   known ? saturating_sub(step.span_from, 1) : kLatestStamp);
    result.changed |= keep_spacing_left(target, spacing);
  }
  // The marks say which day's receipt came. Once the clock had read
  // synchronised, the receipt a mark names came on a right clock, so a
  // hand-set back keeps it: put back, that day's receipt would come again.
  if (by < 0 && !step.span_synchronised) {
    result.changed |= mend_marks_written_ahead(state, data, step.after, clock);
  }
  // A step is no time away: the user at the desk across it goes on as at
  // midnight on a right clock, every timer running on and no receipt
  // coming up at the desk. Yesterday's receipt is asked for again only
  // where the start, gap or return that last asked for it, stamped in the
  // span, lay on a later day on the right clock than on the one it read: a
  // start on a clock behind across midnight looked at the wrong yesterday.
  if (by > 0 && !same_day(data, step.before, step.after, clock)) {
    result.new_day = true;
    const int64_t looked_for = state.receipts.daily_looked_for_at;
    if (looked_for >= step.span_from && looked_for <= step.before &&
        !same_day(data, looked_for, saturating_add(looked_for, by), clock)) {
      state.receipts.daily_receipt_pending = true;
    }
  }

  state.clock_span_from = step.after;
  state.clock_span_synchronised = step.synchronised;
  state.clock_span_held_ahead = record_stamps_ahead(target, step.after);
  return result;
}

bool clock_set_back_step(HostState& state, StoreData& data, int64_t now, int64_t step, const Clock& clock) {
  if (step <= 0) return false;
  TimeFieldTarget target{state, data};
  // The holds only ever move later elsewhere; here the clock itself went
  // back, and a hold keeps the length it had left.
  const StampMove ahead{StampMove::Rule::Ahead, saturating_add(now, 1), kLatestStamp, -step, saturating_add(now, step), now};
  move_time_fields(target, OnHandStep::KeepsLeft, ahead);
  bool changed = move_time_fields(target, OnHandStep::MovesIfAhead, ahead);
  // A mute stamped ahead moves back with the rest: a step this short keeps
  // the day it ends on.
  changed |= move_back(data.runtime.mute_until, now, step);
  changed |= mend_marks_written_ahead(state, data, now, clock);
  return changed;
}

}  // namespace vemora
