#pragma once
// A start whose clock has not read synchronised decides its gap, its holds
// and its stale away record on a now that may be wrong. It keeps what it
// capped or dropped beside what it uses, until the span's first step or
// first synchronised reading: a step of the time service then shows by how
// much the start's now was wrong, and the start is judged again for the
// corrected start; a synchronised reading without a step confirms it.
//
// Kept in memory only (`HostState::start_judgement`): a restart in the same
// boot reads the store again and judges its own start, and a kill loses
// nothing the store does not hold. The caller holds both locks; the rules
// live beside the tick's look at the clock (start_judgement_tick.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "store/sessions.h"

namespace vemora {

struct HostState;
struct StoreData;

// A value the start capped: as stored, and as the start left it.
struct KeptTime {
  int64_t stored = 0;
  int64_t left = 0;
  bool operator==(const KeptTime&) const = default;
};

struct KeptGoalTime {
  std::string id;
  KeptTime created_at;
  bool operator==(const KeptGoalTime&) const = default;
};

struct StartJudgement {
  int64_t start_now = 0;
  // Where the last session ended, as the store said (it may lie later than
  // the start's now), and whether the start restarted the timers.
  std::optional<int64_t> last_known;
  bool timers_reset = false;
  std::optional<KeptTime> snooze_until;
  std::optional<KeptTime> meeting_until;
  std::optional<KeptTime> mute_until;
  std::optional<KeptTime> last_proactive_at;
  std::optional<KeptTime> last_notify_at;
  std::vector<KeptGoalTime> goals;
  std::string trip_id;
  std::optional<KeptTime> trip_started_at;
  std::optional<KeptTime> trip_ends_at;
  // An away record the start dropped as stamped ahead.
  std::optional<AwaySession> away;
  bool operator==(const StartJudgement&) const = default;
};

// What the start is about to judge, read from the store before its gap
// handling and caps.
StartJudgement start_values_before(const StoreData& data, int64_t now);

// The same store after the start's gap handling and caps: notes what each
// kept value was left at, and keeps only what changed. `timers_reset`:
// whether the gap handling restarted the timers.
void start_values_after(StartJudgement& kept, const StoreData& data, bool timers_reset);

// A step of the wall clock by `step` ms seen at `now`, the first of the
// span; `known`: the time service made it (the clock reads synchronised
// after it, and the span had not before), and the stamps the span wrote
// have moved by it already. A known step judges the start again for the
// corrected start (the start's now moved by the step): the time from where
// the last session ended to the corrected start is filed as unknown, and
// every timer restarted after two hours or a new day, as a start on the
// right clock does; a hold on stamps that lie before the corrected start is
// released whole, and what lies later than the corrected start stays held;
// the snooze, meeting and mute ends, the spacing stamps, the goals' making,
// the trip and an away record dropped as ahead are read again from what
// was stored, where nothing since changed them. Any other step keeps what
// the start decided. Either way the kept values go. Returns whether the
// store changed.
bool judge_start_at_step(HostState& state, StoreData& data, int64_t now, int64_t step, bool known,
                         const Clock& clock = SystemClock());

// The clock read synchronised with no step: what the start decided stands.
void confirm_start(HostState& state);

}  // namespace vemora
