#pragma once
// Scripted days made from a seed, for the end-to-end test that runs each one
// twice on the test build: once with the wall clock wrong for a while and
// set right in one of the ways a computer sets it, and once on the right
// clock. The script says what the user does minute by minute and what the
// clock does; from the script alone (never from the program) it says which
// minutes no rule of the program can place, so the two runs' figures may
// differ there and nowhere else.
//
// A day prints as one line of JSON, and that line read back replays it: a
// failing seed hands its day to whoever looks into it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vemora::e2e::generated {

inline constexpr int64_t kMinuteMs = 60'000;

// What the user does for a block of minutes, or at its start.
enum class Act {
  Desk,      // at the desk
  Locked,    // the session locked
  Idle,      // away, the screen left on
  Paused,    // reminders paused, at the desk, then unpaused
  Meeting,   // a meeting of `length` minutes begun, at the desk
  Trip,      // the pet sent out, at the desk
  Water,     // water confirmed now, at the desk
  Backfill,  // water back-filled half an hour ago (the quick choice), at the desk
  Revise,    // the newest own record's amount corrected, at the desk
};

struct Block {
  Act act = Act::Desk;
  int minutes = 0;
  int length = 0;  // a meeting's minutes
  bool operator==(const Block&) const = default;
};

// How the user answers each care prompt of a run, taken in turn.
enum class Answer { Confirm, Snooze10, Snooze30, Snooze60, Dismiss, Ignore };

// How the wrong clock is set right.
enum class Fix {
  SyncedStep,  // stepped while running, the clock then reading synchronised (a time service)
  HandStep,    // stepped while running, still unsynchronised (a hand-set, a VM's tools)
  SameBoot,    // set right while the program was off, started again in the same boot
  Reboot,      // started again after a reboot, the clock right
  Never,       // left wrong to the end of the boot: the next day's boot brings it right, or not
};

// What the user or the computer does just after a running step: between
// the step and the tick that sees it, or in the seconds after that tick.
enum class Nudge {
  Confirm,     // water confirmed
  Snooze,      // snoozed for `minutes`
  Dismiss,     // the prompt dismissed
  Backfill,    // water back-filled half an hour ago
  Revise,      // the newest own record's amount corrected
  AwayAnswer,  // the question after an absence answered
  Meeting,     // a meeting of `minutes` begun
  Rest,        // a rest finished
  Quit,        // quit from the menu, started again `minutes` later in the same boot
  Kill,        // killed, started again `minutes` later in the same boot
  Suspend,     // the lid closed for `minutes`
};

struct Nudged {
  Nudge what = Nudge::Confirm;
  // Seconds after the tick that sees the step; -1 between the step and it.
  int second = -1;
  int minutes = 0;
  bool on_then = false;  // after the day's second step, not its fix
  bool operator==(const Nudged&) const = default;
};

// A second running step after the fix: to `error_ms` off the right clock,
// read synchronised (the time service) or not (a hand-set). A hand-set
// fix that leaves the clock part of the way off and the time service's
// step of the rest; or the time service's fix and a later hand-set.
struct Then {
  int at = 0;  // running minute
  int64_t error_ms = 0;
  bool synced = false;
  bool operator==(const Then&) const = default;
};

struct Restart {
  int at = 0;          // running minute the run ends at
  bool kill = false;   // SIGKILL instead of a quit from the menu
  int off = 0;         // minutes before the next start
  bool same_boot = true;
  // A clock set right in the same boot while the program was off: the time
  // service's step, read synchronised at the start, else a hand-set.
  bool synced_at_start = false;
  bool operator==(const Restart&) const = default;
};

struct Day {
  uint64_t seed = 0;
  int64_t start_ms = 0;     // the right clock at the first start
  int history_days = 0;     // the store's history before the day: 0, 365 or 1825
  int64_t error_ms = 0;     // the wall clock less the right one while wrong
  int wrong_at = 0;         // running minute it goes wrong (0: wrong at the first start)
  bool synced_before = false;  // the clock read synchronised before it went wrong (wrong_at > 0)
  Fix fix = Fix::SyncedStep;
  int fix_at = 0;           // running minute it is set right (for a restart: the restart's)
  int suspend = 0;          // minutes of a suspend in the gap the step falls in (running steps)
  // The time service's step read synchronised only on the last tick the
  // program waits for a step's kind (a service that reports on its next
  // poll), not with the step itself.
  bool synced_late = false;
  std::optional<Restart> restart;
  // The rest are drawn only for the days of a generated week; a day of its
  // own leaves them as they stand here.
  // The time service's report of its step as synchronised comes this many
  // seconds after the tick that sees the step (0: with the step).
  int synced_after = 0;
  int64_t fix_to_ms = 0;  // what the fix leaves of the error (a hand-set part of the way)
  std::optional<Then> then;
  std::optional<Nudged> nudge;
  // Another computer's backup merged at this running minute: its use lies
  // in the lock block that ends before it.
  std::optional<int> merge_at;
  bool ends_in_kill = false;  // a week's day that ends killed, not quit
  std::vector<Block> blocks;
  std::vector<Answer> answers;
  bool operator==(const Day&) const = default;

  int running_minutes() const;
};

// The day the seed makes.
Day generate(uint64_t seed);

// Days in a row in one data folder, each in a boot of its own: a dual
// boot, its clock hours off at each boot, set right at the start, while
// running or not before the next boot, with restarts, steps and what the
// user does in the seconds around them, and another computer's backup
// merged while the clock is wrong.
struct Week {
  uint64_t seed = 0;
  std::vector<Day> days;
  bool operator==(const Week&) const = default;
};
Week generate_week(uint64_t seed);
nlohmann::json to_json(const Week& week);
std::optional<Week> week_from_json(const nlohmann::json& value);

// The other computer's use a merge brings, on the right clock: the lock
// block before the merge less eight minutes at each end, and its glass of
// water half way.
struct Laptop {
  int64_t from = 0;
  int64_t to = 0;
  int64_t glass_at = 0;
  int64_t exported_at = 0;
};
std::optional<Laptop> laptop_of(const Day& day);

nlohmann::json to_json(const Day& day);
// The day a printed line describes; none when it is not one.
std::optional<Day> from_json(const nlohmann::json& value);

// An interval of time, [from, to), in ms.
struct Span {
  int64_t from = 0;
  int64_t to = 0;
};

// Where the script puts the clock: the right time and the wall time of each
// running minute, and the boot reading at each start.
struct Timeline {
  // The right time at the start of running minute m (m = 0 .. running
  // minutes), the off time included after a restart.
  std::vector<int64_t> right_at;
  int64_t end_ms = 0;  // the right time at the end
};
Timeline timeline_of(const Day& day);

// The minutes no rule can place, as the right clock's spans and the wall
// clock's images of them: stamped on a wrong clock in a boot that ended, or
// by a run killed before its last save before a synchronised step was seen,
// or left where they are by an unsynchronised step.
std::vector<Span> unplaceable(const Day& day);

// The running minute of the step a day's nudge follows; -1 for none.
int nudge_minute(const Day& day);

// Whether the disturbed run's wall clock reads right in running minute
// `minute`: before it goes wrong, and from the minute it is set right.
bool clock_right_at(const Day& day, int minute);

// How many activity segments one run of the day may write, at most: each
// block opens at most two (an idle spell turns away), and each move of the
// clock or of the run (the first start's gap, set wrong, set right, a
// suspend, a restart) at most three (the open one closed, the gap, the
// next). The store keeps a fixed number of segments and drops the oldest,
// so a run that writes more keeps less of the history's oldest day; the
// history's oldest segments, this many, are the minutes that may differ
// there.
int segments_at_most(const Day& day);

// How much of `spans` falls in [from, to).
int64_t overlap_ms(const std::vector<Span>& spans, int64_t from, int64_t to);

const char* name_of(Act act);
const char* name_of(Answer answer);
const char* name_of(Fix fix);
const char* name_of(Nudge nudge);

}  // namespace vemora::e2e::generated
