#pragma once
// The monitor's answer to a step of the wall clock seen while running (and
// the start's, for a step it finds came in the same boot while the program
// was off): the program keeps reminding as it did, and what the user did
// is filed at the times it really happened.
//
// Pure logic over `HostState` and `StoreData`; the caller holds both locks
// and runs it before the tick's other steps.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "host/host_state.h"
#include "store/store_data.h"

namespace vemora {

// The wall and boot clocks are read one after the other, each in whole ms:
// they may part by a millisecond or two without the wall clock being set.
inline constexpr int64_t kClockStepToleranceMs = 1'000;

// Steps shorter than this go with the time around them, as a pause or as
// none: the boot and wall clocks part by that much without anyone setting
// either, and the presence step joins a gap that short.
inline constexpr int64_t kClockStepMs = 90'000;

// A step of the wall clock: where it stood just before (the last reading
// and the time that passed by the boot clock since) and where it was set,
// the span of stamps that share the clock's error (where it began and
// whether the clock had read synchronised in it before the step) and
// whether the clock reads synchronised after it.
struct ClockStep {
  int64_t before = 0;
  int64_t after = 0;
  int64_t span_from = 0;
  bool span_synchronised = false;
  bool synchronised = false;
  // The latest a stamp of the span can read, where that is known to be
  // earlier than `before`: a step found at start came at some moment while
  // the program was off, and the span's stamps end at the last reading the
  // record kept. A clock set back by hand over stamps the right clock wrote
  // leaves those stamps between the two.
  std::optional<int64_t> span_to;
  // Stamps written after the step while it waited for its kind
  // (wait_for_step_kind), sorted: whichever rule it takes leaves them where
  // they are.
  const std::vector<HeldAhead>* written_after = nullptr;

  int64_t by() const;
  // The time service made the step, correcting a clock that had not read
  // synchronised since the span began: every stamp written in the span was
  // wrong by the step.
  bool known() const { return synchronised && !span_synchronised; }
};

struct ClockStepResult {
  bool changed = false;
  // The presence step is to treat the step as skipped time (a hand-set
  // forward): how far, else 0.
  int64_t skipped_ms = 0;
  bool new_day = false;  // a step forward carried the clock into a later day
};

// A time service may report the clock synchronised only after the tick that
// sees its step: a step seen while the clock reads unsynchronised, in a span
// that has not read synchronised, waits this long by the boot clock for its
// kind, read on every tick.
inline constexpr int64_t kStepKindWaitMs = 10'000;

// Whether the tick that sees the wall clock moved by `stepped` beyond the
// `passed` of the boot clock since the last tick that ran, the clock reading
// `sync`, is to wait for the step's kind rather than apply it. It waits while
// the step is kClockStepMs or more, the clock reads unsynchronised, the span
// has not read synchronised, and less than kStepKindWaitMs has passed since
// the step was first seen; the first such tick notes in `state` what the
// store holds then from the earliest time the new clock could have stamped
// since the step. A waiting tick runs nothing else: the time since the last
// tick passes on the clock before the step (the last tick's readings and
// the presence's last sample move on by it), so the tick that decides meets
// the whole step and its own gap, and counts the time they passed on as it
// counts its own; a gap that could hold a sleep is left whole for that tick
// to split.
bool wait_for_step_kind(HostState& state, StoreData& data, int64_t stepped, int64_t passed, ClockSync sync,
                        int64_t now, int64_t boot);

// The stamps written since the waiting step was first seen (sorted; empty
// when no step waited), and the wait ends: the tick that decides the step
// takes them, whether a step still shows or the clock was set back again.
std::vector<HeldAhead> end_wait_for_step_kind(HostState& state, StoreData& data);

// Applies one step of kClockStepMs or more, by the table of time fields
// (host/time_fields.h):
// - a known step moves every stamp written in the span by the step, back or
//   forward, and nothing else;
// - any other step (a hand-set, or a step the system did not report
//   synchronised) moves back what lies ahead of the new now; a step
//   forward is left to the presence step as skipped time;
// - on every step a snooze, a meeting, a trip, a guide and the program's
//   own holds keep what they had left, a mute to the end of the day ends
//   where the new clock's day ends, and the presence's last sample moves
//   with the step (but on a hand-set forward, where the presence step puts
//   the step before the sleep itself, and on a hand-set back to after it,
//   where it stays with the segment it ends), so the boot clock alone tells
//   the sleep in the same gap;
// - on a step forward the spacing after the last prompt or notice keeps
//   what it had left (host/time_fields.h, keep_spacing_left), whoever set
//   the clock;
// - a step is no time away: it restarts no timer, and a step forward into
//   a later day asks for yesterday's receipt only where the start, gap or
//   return that last asked for it would have asked on the right clock (its
//   moment, in the span, on a later day once corrected);
// - a step back puts back or clears the day marks written ahead, but a
//   hand-set after a synchronised reading, whose marks came on a right
//   clock.
// A new span starts at the step, synchronised when the clock reads so.
// Returns what changed and what the presence step is to do.
ClockStepResult apply_clock_step(HostState& state, StoreData& data, const ClockStep& step,
                                 const Clock& clock = SystemClock());

// The monitor's answer to a wall clock set back by less than kClockStepMs
// between two ticks: every hold and stamp later than now moves back by the
// step, as a hand-set's does. Returns whether the store changed.
bool clock_set_back_step(HostState& state, StoreData& data, int64_t now, int64_t step,
                         const Clock& clock = SystemClock());

}  // namespace vemora
