#pragma once
// The user's presence as the monitor tick sees it, and what follows from it in
// the store: the activity segments, the away record and the handling of the
// gaps when the computer slept or the program was not running.
//
// Everything here is pure logic over `HostState` and `StoreData`: the caller
// holds both locks, takes the readings and passes the tick's `now`. The three
// steps run in the order presence_step, segment_step, away_step.

#include <cstdint>
#include <limits>
#include <optional>

#include "host/host_state.h"
#include "base/clock.h"
#include "core/activity_union.h"  // kSleepGapMs
#include "core/away_question.h"
#include "platform/system_probe.h"
#include "store/activity.h"
#include "store/store_data.h"

namespace vemora {

// How many segments the store keeps; the oldest go first.
inline constexpr size_t kMaxSegments = 600;
// Input younger than this ends a sleep.
inline constexpr int64_t kFreshInputMs = 5'000;
inline constexpr int64_t kIdleAfterMs = 180'000;
inline constexpr int64_t kAwayAfterMs = 300'000;
// An idle or away reading must stand this long before it counts, so a brief
// pause over the keyboard is not a change of presence.
inline constexpr int64_t kCandidateHoldMs = 5'000;
// An absence shorter than this is not worth an away event.
inline constexpr int64_t kShortAwayMs = 180'000;

// What the tick read from the system for presence.
struct PresenceReading {
  std::optional<uint64_t> idle_ms;  // none when the query failed
  Tri locked = Tri::Unknown;        // unknown reads as not locked
  // How far the wall clock was set forward since the last tick beyond the
  // time that passed by the boot clock (the user or the time service set
  // it); 0 when it was not.
  int64_t wall_step_ms = 0;
};

struct GapResult {
  bool changed = false;
  bool timers_reset = false;
  bool new_day = false;
  bool operator==(const GapResult&) const = default;
};

struct PresenceStepResult {
  bool changed = false;          // the store or the tracker's visible marks changed
  bool activity_changed = false;  // runtime.activity differs from the previous tick
  bool gap_filled = false;        // a sleep gap was written in this tick
  bool active = false;            // the presence in force is active
};

// The presence step: updates the tracker and runtime.activity from the
// readings. With detection off the readings are ignored.
//
// A pause between two ticks of kSleepGapMs or more is split by the boot
// clock: the time that passed (a suspend) comes first, from the last tick,
// and is filled as sleep when it is kSleepGapMs or more; a step of the wall
// clock of kSleepGapMs or more is not time the user spent anywhere. It
// records no rest, restarts no timer and drops no prompt: the open segment
// ends where the clock stood before the step (the last tick and the moment
// that passed since), the skipped span stays unrecorded (so the stretch at
// the desk starts again after it), the next segment opens at now, and an
// open away record keeps the minutes it had before the step. Held segments
// the step carried the clock past count again (store/open_segments.h). A
// shorter step goes with the time around it, as a gap or as none.
PresenceStepResult presence_step(HostState& host, StoreData& data, const PresenceReading& reading, int64_t now,
                                 const Clock& clock = SystemClock());

// The quit's look at the time since the last tick, which no tick has seen:
// a pause of kSleepGapMs or more by the boot clock (`passed_ms`; the
// program quit at once on waking) is a sleep, and is filed as the next
// tick would file it, from the last sample to `now`, so the open segment
// ends at the last tick and the gap's resets apply. A step of the wall
// clock in the same pause (`wall_step_ms`, signed, kSleepGapMs or more
// either way) files nothing: the session ends where the last tick left it,
// and the next start finds the step. Returns whether the quit's `now` is
// the session's end (false: the last tick's stamps stay the last).
bool close_session_at_quit(HostState& host, StoreData& data, int64_t now, int64_t passed_ms, int64_t wall_step_ms,
                           const Clock& clock = SystemClock());

// The segment step: closes the open segment and opens one for the presence in
// force when it changed, when a sleep gap was filled while the user is
// active, or when no segment is open (a rest, a deletion or a gap closed it).
// Returns whether the store changed.
bool segment_step(HostState& host, StoreData& data, const PresenceStepResult& step, int64_t now);

// The away step: opens an away record when the user leaves and turns it into
// an inferred away event when the user comes back. Each absence gets a record
// of its own starting now; an ended record whose question went stale (over
// half an hour or into another day) is dropped when the user leaves again,
// its event kept. Returns whether the store changed.
bool away_step(HostState& host, StoreData& data, int64_t now, const Clock& clock = SystemClock());

// Closes the segment left open, covers an uncovered span of at least
// kSleepGapMs up to `now` with a "seg_gap_" segment in `gap_state`, and resets
// what went stale over the gap (pending care types, care timers after two
// hours or a new day, an old away record). Without `gap_from` (at start) the
// last known time is the latest of the program's last-seen stamp, the last
// counted time and the last segment's stamps (the last prompt's stamp only
// for a store without a last-seen stamp, and not where it is a snooze's
// lead or later than now); later than now (a clock set back while the program was off) it
// counts as now for the gap and the timers, while the open segment ends at
// it and is held from now on; earlier than now, a hold from it on lets go of
// what the clock has passed since (release_held_by_step). With gap state unknown (start-up) the runtime
// presence and automatic meeting are reset too. `fill_from`, where given,
// is the earliest the gap's segment may begin: the time a step skipped
// before it stays unrecorded.
GapResult close_segment_and_fill_gap(StoreData& data, int64_t now, std::optional<int64_t> gap_from,
                                     ActivityState gap_state, const Clock& clock = SystemClock(),
                                     std::optional<int64_t> fill_from = std::nullopt);

// The care timers of a new day or a long gap: every enabled timer starts
// again and nothing waits to be asked. Returns whether a timer restarted.
// A type cared for in a record made at or after `kept_since` keeps its
// timer: that record set it after the moment the timers restart from.
bool restart_care_timers(StoreData& data, int64_t kept_since = std::numeric_limits<int64_t>::max());

// A back-fill made from `since` on set its types' timers from its own time
// against the clock's now; once the clock is set right, they are set again
// from it against the right now. Returns whether a timer changed.
bool reset_timers_from_backfills(StoreData& data, int64_t since, int64_t now);

// Whether two moments fall on the same day as the user counts days (from
// the day's cutoff hour): where a gap, a step or a start crosses into a new
// day, the timers and the yesterday receipt start over.
bool same_day(const StoreData& data, int64_t a, int64_t b, const Clock& clock = SystemClock());

// Drops the oldest segments beyond kMaxSegments.
void trim_segments(StoreData& data);

// The last time the program is known to have run, as the store a start
// reads says: the start's gap handling ends the last session there. Taken
// as stored, even later than `now`.
std::optional<int64_t> last_known_running(const StoreData& data, int64_t now);

}  // namespace vemora
