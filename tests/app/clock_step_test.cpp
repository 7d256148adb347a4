// One step of the wall clock seen while running, by its kind: a step the
// time service made moves every stamp written in the span and nothing
// else; a hand-set moves only what lies ahead of the new now, and nothing
// at all once the clock had read synchronised; on either, what the user
// asked a length of keeps what it had left.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/calendar/local_time.h"
#include "core/work_schedule.h"
#include "core/scoped_time_zone.h"
#include "host/host_state.h"
#include "host/time_fields.h"
#include "presence/clock_step_tick.h"
#include "store/store_data.h"

namespace vemora {
namespace clock_step_test {

constexpr int64_t kSec = 1'000;
constexpr int64_t kMin = 60 * kSec;
constexpr int64_t kHour = 60 * kMin;

// 10:00 UTC on Tuesday 10 March 2026: where the clock stood before the step.
constexpr int64_t kBefore = 1'773'136'800'000;
// The span began at 08:00 (the boot, or the last step seen).
constexpr int64_t kSpanFrom = kBefore - 2 * kHour;
constexpr int64_t kEarlier = kSpanFrom - kHour;  // written before the span

// A morning's stamps around the span: what came before it, what was written
// in it, and what runs past the step.
struct Morning {
  HostState state = make_host_state(kSpanFrom);
  StoreData data = fresh_store_data(kEarlier - 24 * kHour);

  Morning() {
    data.created_at = kEarlier - 24 * kHour;
    RuntimeState& rt = data.runtime;
    rt.last_counted_at = kBefore - kSec;
    rt.last_seen_at = kBefore - kSec;
    rt.last_proactive_at = kBefore - 20 * kMin;
    data.rhythm.last_notify_at = kBefore - 20 * kMin;
    rt.snooze_until = kBefore + 30 * kMin;
    // A segment from before the span (the start's gap) ending in it, one in
    // the span, and the open one.
    data.segments = {
        ActivitySegment{"seg_before", kEarlier, kSpanFrom + 10 * kMin, ActivityState::Unknown},
        ActivitySegment{"seg_in", kSpanFrom + 10 * kMin, kBefore - 30 * kMin, ActivityState::Active},
        ActivitySegment{"seg_open", kBefore - 30 * kMin, std::nullopt, ActivityState::Locked},
    };
    CareEvent old;
    old.id = "evt_old";
    old.types = {CareType::Water};
    old.start_time = old.end_time = old.created_at = kEarlier;
    CareEvent made;
    made.id = "evt_made";
    made.types = {CareType::Water};
    made.start_time = made.end_time = made.created_at = kBefore - 5 * kMin;
    CareEvent typed;
    typed.id = "evt_typed";
    typed.types = {CareType::Eyes};
    typed.backfill = true;
    typed.start_time = typed.end_time = kEarlier + 5 * kMin;
    typed.created_at = kBefore - 4 * kMin;
    data.events = {old, made, typed};
    data.ledger = {RewardEntry{.id = "evt_old:water:energy", .amount = 4, .created_at = kEarlier},
                   RewardEntry{.id = "evt_made:water:energy", .amount = 4, .created_at = kBefore - 5 * kMin}};
    Goal goal;
    goal.id = "goal_1";
    goal.created_at = goal.updated_at = kBefore - 10 * kMin;
    data.goals = {goal};
    data.rhythm.fired = {"streak_" + std::to_string(kBefore - 30 * kMin) + "_1", "evening_2026-03-09"};
    CarePrompt prompt;
    prompt.id = "prompt_1";
    prompt.at = kBefore - 2 * kMin;
    state.care.prompt = prompt;
    state.care.prompt_quiet_until = kBefore + 2 * kMin;
    state.presence.last_sample_at = kBefore - kSec;
  }
};

ClockStep step_of(int64_t by, bool synchronised, bool span_synchronised = false) {
  return ClockStep{.before = kBefore,
                   .after = kBefore + by,
                   .span_from = kSpanFrom,
                   .span_synchronised = span_synchronised,
                   .synchronised = synchronised};
}

const CareEvent& event(const StoreData& d, std::string_view id) {
  for (const CareEvent& e : std::as_const(d.events)) {
    if (e.id == id) return e;
  }
  throw std::runtime_error("no such event");
}

TEST(ApplyClockStep, AKnownStepMovesEveryStampOfTheSpanAndNothingElse) {
  testing::ScopedTimeZone zone{"UTC"};
  for (const int64_t by : {-3 * kHour, -10 * kMin, 5 * kHour}) {
    SCOPED_TRACE(by / kMin);
    Morning m;
    const ClockStepResult result = apply_clock_step(m.state, m.data, step_of(by, true));
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.skipped_ms, 0) << "a known step skips no time";
    const StoreData& d = m.data;
    const TrackedList<ActivitySegment>& segments = d.segments;

    // The span's stamps, moved by the step.
    EXPECT_EQ(d.runtime.last_counted_at, kBefore - kSec + by);
    EXPECT_EQ(d.runtime.last_seen_at, kBefore - kSec + by);
    EXPECT_EQ(d.runtime.last_proactive_at, kBefore - 20 * kMin + by);
    EXPECT_EQ(d.rhythm.last_notify_at, kBefore - 20 * kMin + by);
    EXPECT_EQ(segments[1].start, kSpanFrom + 10 * kMin + by);
    EXPECT_EQ(segments[1].end, kBefore - 30 * kMin + by);
    EXPECT_EQ(segments[2].start, kBefore - 30 * kMin + by) << "the lock goes on as one";
    EXPECT_FALSE(segments[2].end);
    EXPECT_EQ(event(d, "evt_made").start_time, kBefore - 5 * kMin + by);
    EXPECT_EQ(event(d, "evt_made").created_at, kBefore - 5 * kMin + by);
    EXPECT_EQ(std::as_const(d.ledger)[1].created_at, kBefore - 5 * kMin + by);
    EXPECT_EQ(std::as_const(d.goals)[0].created_at, kBefore - 10 * kMin + by);
    EXPECT_EQ(d.rhythm.fired[0], "streak_" + std::to_string(kBefore - 30 * kMin + by) + "_1");
    EXPECT_EQ(d.rhythm.fired[1], "evening_2026-03-09");
    EXPECT_EQ(m.state.care.prompt->at, kBefore - 2 * kMin + by);
    EXPECT_EQ(m.state.presence.last_sample_at, kBefore - kSec + by) << "the boot clock alone tells a sleep";

    // A back-fill's typed time stays; its stamp moves.
    EXPECT_EQ(event(d, "evt_typed").start_time, kEarlier + 5 * kMin);
    EXPECT_EQ(event(d, "evt_typed").created_at, kBefore - 4 * kMin + by);

    // Before the span: the right clock's. The start's gap keeps its start,
    // its end moves, never before its start.
    EXPECT_EQ(segments[0].start, kEarlier);
    EXPECT_EQ(segments[0].end, std::max(kSpanFrom + 10 * kMin + by, kEarlier));
    EXPECT_EQ(event(d, "evt_old").created_at, kEarlier);
    EXPECT_EQ(std::as_const(d.ledger)[0].created_at, kEarlier);
    EXPECT_EQ(d.created_at, kEarlier - 24 * kHour);

    // Lengths the user asked for keep what they had left.
    EXPECT_EQ(d.runtime.snooze_until, kBefore + 30 * kMin + by);
    EXPECT_EQ(m.state.care.prompt_quiet_until, kBefore + 2 * kMin + by);

    // A new span, synchronised.
    EXPECT_EQ(m.state.clock_span_from, kBefore + by);
    EXPECT_TRUE(m.state.clock_span_synchronised);
  }
}

// A start on a clock behind holds the stored segments it lands before (the
// history's evening): stamped before the hold, they are not the span's even
// where the clock behind runs on past them. The step moves the hold alone;
// carried past its segment's end, the hold goes and the evening counts
// again.
TEST(ApplyClockStep, AKnownStepMovesTheHoldOfASegmentStoredAheadAndNotItsStamps) {
  testing::ScopedTimeZone zone{"UTC"};
  const ActivitySegment across{"seg_across", kSpanFrom - 30 * kMin, kSpanFrom + 40 * kMin, ActivityState::Active,
                               kSpanFrom};
  const ActivitySegment ahead{"seg_ahead", kSpanFrom + 50 * kMin, kSpanFrom + 80 * kMin, ActivityState::Active,
                              kSpanFrom + 50 * kMin};
  for (const int64_t by : {5 * kHour, -10 * kMin}) {
    SCOPED_TRACE(by / kMin);
    Morning m;
    m.data.segments = {across, ahead};
    apply_clock_step(m.state, m.data, step_of(by, true));
    const TrackedList<ActivitySegment>& segments = m.data.segments;
    for (size_t i = 0; i < 2; ++i) {
      const ActivitySegment& stored = i == 0 ? across : ahead;
      EXPECT_EQ(segments[i].start, stored.start) << stored.id;
      EXPECT_EQ(segments[i].end, stored.end) << stored.id;
      const int64_t hold = *stored.held_from + by;
      EXPECT_EQ(segments[i].held_from, hold < *stored.end ? std::optional<int64_t>(hold) : std::nullopt) << stored.id;
    }
  }
}

// A right clock set back an hour by hand at 09:00 (to 08:00), ten minutes
// at the desk on it, an hour asleep, and the time service's step on waking.
// The clock stood at 09:10 before the step, past the half hour the right
// clock had stamped before the hand-set. The span's stamps end at its last
// tick, 08:10; where a tick came after waking, before the step, the span
// reaches 09:10 by value, and the list's order tells the half hour from
// before the span. Only the span's own ten minutes move.
TEST(ApplyClockStep, AKnownStepMovesOnlyTheSpansOwnStampsAfterASleepCarriedTheClockPastOthers) {
  testing::ScopedTimeZone zone{"UTC"};
  const int64_t last_tick = kSpanFrom + 10 * kMin;
  const ActivitySegment right{"seg_right", kSpanFrom + 30 * kMin, kSpanFrom + kHour, ActivityState::Active};
  for (const int64_t span_to : {last_tick + kSec, last_tick + kHour + kSec}) {
    SCOPED_TRACE((span_to - kSpanFrom) / kMin);
    Morning m;
    m.data.segments = {right, ActivitySegment{"seg_span", kSpanFrom, last_tick, ActivityState::Active}};
    const ClockStep step{.before = last_tick + kHour,
                         .after = last_tick + 2 * kHour,
                         .span_from = kSpanFrom,
                         .synchronised = true,
                         .span_to = span_to};
    apply_clock_step(m.state, m.data, step);
    const TrackedList<ActivitySegment>& segments = m.data.segments;
    EXPECT_EQ(segments[0], right);
    EXPECT_EQ(segments[1].start, kSpanFrom + kHour);
    EXPECT_EQ(segments[1].end, last_tick + kHour);
  }
}

TEST(ApplyClockStep, AHandSetBackMovesOnlyWhatLiesAheadOfTheNewNow) {
  testing::ScopedTimeZone zone{"UTC"};
  const int64_t by = -15 * kMin;
  Morning m;
  apply_clock_step(m.state, m.data, step_of(by, false));
  const StoreData& d = m.data;
  const int64_t now = kBefore + by;
  // Ahead of 09:45: moved back.
  EXPECT_EQ(d.runtime.last_counted_at, kBefore - kSec + by);
  EXPECT_EQ(std::as_const(d.ledger)[1].created_at, kBefore - 5 * kMin + by);
  EXPECT_EQ(m.state.care.prompt->at, kBefore - 2 * kMin + by);
  EXPECT_EQ(std::as_const(d.segments)[2].start, kBefore - 30 * kMin) << "began before now: goes on";
  // Not ahead of it: as written, whichever clock wrote it.
  EXPECT_EQ(d.runtime.last_proactive_at, kBefore - 20 * kMin);
  EXPECT_EQ(std::as_const(d.segments)[1].end, kBefore - 30 * kMin);
  EXPECT_EQ(d.rhythm.fired[0], "streak_" + std::to_string(kBefore - 30 * kMin) + "_1");
  // Records the user confirmed keep their stamps on a hand-set.
  EXPECT_EQ(event(d, "evt_made").created_at, kBefore - 5 * kMin);
  EXPECT_EQ(d.runtime.snooze_until, kBefore + 30 * kMin + by);
  EXPECT_EQ(m.state.presence.last_sample_at, kBefore - kSec + by);
  EXPECT_EQ(m.state.clock_span_from, now);
  EXPECT_FALSE(m.state.clock_span_synchronised);
}

// The start's gap begins where the last run ended, before the span: a
// hand-set back moves its end with what lies ahead of the new now, never
// before its start, and keeps its start; what the span stamped ahead moves
// back whole.
TEST(ApplyClockStep, AHandSetBackKeepsTheStartOfTheGapFromBeforeTheSpan) {
  testing::ScopedTimeZone zone{"UTC"};
  const int64_t gap_end = kSpanFrom + 90 * kMin;
  for (const int64_t by : {-kHour, -3 * kHour}) {
    SCOPED_TRACE(by / kMin);
    Morning m;
    m.data.segments = {
        ActivitySegment{"seg_gap", kEarlier, gap_end, ActivityState::Unknown},
        ActivitySegment{"seg_in", gap_end, kBefore - 10 * kMin, ActivityState::Active},
        ActivitySegment{"seg_open", kBefore - 10 * kMin, std::nullopt, ActivityState::Active},
    };
    apply_clock_step(m.state, m.data, step_of(by, false));
    const TrackedList<ActivitySegment>& segments = m.data.segments;
    EXPECT_EQ(segments[0].start, kEarlier);
    EXPECT_EQ(segments[0].end, std::max(gap_end + by, kEarlier));
    EXPECT_EQ(segments[1].start, gap_end + by);
    EXPECT_EQ(segments[1].end, kBefore - 10 * kMin + by);
  }
}

// A segment stored wholly before the span, by an earlier run, that lies
// ahead of the new now is moved back whole by the hand-set, as everything
// ahead of it is: its end was not written in the span, so the rule for the
// start's gap, which keeps its start, is not its rule, and it keeps its
// length rather than shrinking to nothing.
TEST(ApplyClockStep, AHandSetBackMovesAStoredSegmentAheadOfTheNewNowWhole) {
  testing::ScopedTimeZone zone{"UTC"};
  const int64_t by = -4 * kHour;
  Morning m;
  m.data.segments = {
      ActivitySegment{"seg_stored", kEarlier - 50 * kMin, kEarlier - 10 * kMin, ActivityState::Active},
      ActivitySegment{"seg_in", kSpanFrom, kBefore - 10 * kMin, ActivityState::Active},
      ActivitySegment{"seg_open", kBefore - 10 * kMin, std::nullopt, ActivityState::Active},
  };
  apply_clock_step(m.state, m.data, step_of(by, false));
  const TrackedList<ActivitySegment>& segments = m.data.segments;
  EXPECT_EQ(segments[0].start, kEarlier - 50 * kMin + by);
  EXPECT_EQ(segments[0].end, kEarlier - 10 * kMin + by);
  EXPECT_EQ(segments[1].start, kSpanFrom + by);
  EXPECT_EQ(segments[1].end, kBefore - 10 * kMin + by);
}

// Set back by hand while the lid was closed for longer than the step: the
// new now lies after the last sample, which stays with the segment it ends,
// so the sleep the presence step files begins there and not inside it.
TEST(ApplyClockStep, AHandSetBackInASleepsGapLeavesTheLastSampleWithItsSegment) {
  testing::ScopedTimeZone zone{"UTC"};
  for (const bool span_synchronised : {false, true}) {
    SCOPED_TRACE(span_synchronised);
    Morning m;
    const ClockStep step{.before = kBefore + 2 * kHour,  // two hours asleep by the boot clock
                         .after = kBefore + 2 * kHour - 27 * kMin,
                         .span_from = kSpanFrom,
                         .span_synchronised = span_synchronised,
                         .synchronised = false};
    apply_clock_step(m.state, m.data, step);
    EXPECT_EQ(m.state.presence.last_sample_at, kBefore - kSec);
    EXPECT_EQ(std::as_const(m.data.segments)[2].start, kBefore - 30 * kMin);
  }
}

TEST(ApplyClockStep, AHandSetAfterASynchronisedReadingMovesNothingMadeBeforeIt) {
  testing::ScopedTimeZone zone{"UTC"};
  for (const bool synchronised_after : {false, true}) {
    SCOPED_TRACE(synchronised_after);
    Morning m;
    const StoreData before = clone_store_data(m.data);
    apply_clock_step(m.state, m.data, step_of(-15 * kMin, synchronised_after, true));
    EXPECT_EQ(m.data.runtime.last_counted_at, before.runtime.last_counted_at);
    EXPECT_EQ(m.data.segments, before.segments);
    EXPECT_EQ(m.data.ledger, before.ledger);
    EXPECT_EQ(m.state.care.prompt->at, kBefore - 2 * kMin);
    EXPECT_EQ(m.data.runtime.snooze_until, kBefore + 15 * kMin) << "the snooze keeps what it had left";
  }
}

// The store held a record later than the clock's now where the span began
// (a start on a clock behind, landing in the evening the history already
// holds, or a hand-set back over the right clock's records): the clock runs
// on past it, and the time service's step leaves it where it is, while what
// the span made moves.
TEST(ApplyClockStep, AKnownStepLeavesTheRecordsTheStoreHeldAheadOfTheSpan) {
  testing::ScopedTimeZone zone{"UTC"};
  const auto held_record = [](StoreData& d) {
    CareEvent evening;
    evening.id = "evt_evening";
    evening.types = {CareType::Water};
    evening.confirmed_by_user = true;
    evening.start_time = evening.end_time = evening.created_at = kSpanFrom + 30 * kMin;
    d.events.push_back(evening);
    d.ledger.push_back(RewardEntry{.id = "evt_evening:water:energy", .amount = 4, .created_at = kSpanFrom + 30 * kMin});
    d.pet.daily.push_back(DailyEvent{"care_evt_evening", kSpanFrom + 30 * kMin, "喝水", "care"});
  };
  // A reward the hand-set found ahead moved back with it, so it pays no
  // earlier than it would have: it is then no longer ahead.
  const auto stays = [](const StoreData& d, int64_t rewarded_at = kSpanFrom + 30 * kMin) {
    EXPECT_EQ(event(d, "evt_evening").start_time, kSpanFrom + 30 * kMin);
    EXPECT_EQ(event(d, "evt_evening").created_at, kSpanFrom + 30 * kMin);
    EXPECT_EQ(std::as_const(d.ledger).back().created_at, rewarded_at);
    EXPECT_EQ(std::as_const(d.pet.daily).back().at, kSpanFrom + 30 * kMin);
  };
  {
    SCOPED_TRACE("held ahead at the span's start");
    Morning m;
    StoreData before_span;
    held_record(before_span);
    m.state.clock_span_held_ahead = record_stamps_ahead(TimeFieldTarget{m.state, before_span}, kSpanFrom);
    ASSERT_FALSE(m.state.clock_span_held_ahead.empty());
    held_record(m.data);
    apply_clock_step(m.state, m.data, step_of(5 * kHour, true));
    stays(m.data);
    EXPECT_EQ(event(m.data, "evt_made").start_time, kBefore - 5 * kMin + 5 * kHour) << "the span's own moves";
  }
  {
    SCOPED_TRACE("left ahead by a hand-set back");
    Morning m;
    held_record(m.data);
    // At 10:00 the clock is set back by hand to 08:00: the record at 08:30
    // stays where the right clock put it. At 09:00 by the new clock the time
    // service puts the clock right again.
    apply_clock_step(m.state, m.data, step_of(-2 * kHour, false));
    stays(m.data, kSpanFrom + 30 * kMin - 2 * kHour);
    const ClockStep service{.before = kBefore - kHour,
                            .after = kBefore + kHour,
                            .span_from = m.state.clock_span_from,
                            .span_synchronised = m.state.clock_span_synchronised,
                            .synchronised = true};
    apply_clock_step(m.state, m.data, service);
    stays(m.data, kSpanFrom + 30 * kMin - 2 * kHour);
  }
}

// Yesterday's receipt came at 09:55 on Tuesday, and the clock is set back
// by hand to Monday 23:00. Whether the clock that showed it was right is
// what the span says: after a synchronised reading it was, the mark stays,
// and Monday's receipt does not come again after the new midnight; without
// one, the mark is put back as written ahead, so Sunday's receipt comes,
// and Monday's then comes whole tomorrow.
TEST(ApplyClockStep, AHandSetBackAcrossMidnightKeepsAMarkTheRightClockWrote) {
  testing::ScopedTimeZone zone{"UTC"};
  for (const bool span_synchronised : {false, true}) {
    SCOPED_TRACE(span_synchronised);
    Morning m;
    m.data.segments.insert(m.data.segments.begin(), ActivitySegment{"seg_sunday", kBefore - 48 * kHour,
                                                                    kBefore - 47 * kHour, ActivityState::Active});
    m.data.daily_summary_shown_on = "2026-03-09";
    m.state.receipts.daily_mark_written = MarkWritten{std::nullopt, "2026-03-09", kBefore - 5 * kMin};
    apply_clock_step(m.state, m.data, step_of(-11 * kHour, false, span_synchronised));
    if (span_synchronised) {
      EXPECT_EQ(m.data.daily_summary_shown_on, "2026-03-09");
    } else {
      EXPECT_EQ(m.data.daily_summary_shown_on, std::nullopt);
      EXPECT_TRUE(m.state.receipts.daily_receipt_pending);
    }
  }
}

TEST(ApplyClockStep, AHandSetForwardIsSkippedTimeAndKeepsWhatRuns) {
  testing::ScopedTimeZone zone{"UTC"};
  Morning m;
  m.data.runtime.meeting = true;
  m.data.runtime.meeting_until = kBefore + 50 * kMin;
  Trip trip;
  trip.id = "trip_1";
  trip.started_at = kBefore - 5 * kMin;
  trip.ends_at = kBefore + 20 * kMin;
  m.data.travel.active = trip;
  const ClockStepResult result = apply_clock_step(m.state, m.data, step_of(5 * kHour, false));
  EXPECT_EQ(result.skipped_ms, 5 * kHour);
  EXPECT_EQ(m.data.runtime.meeting_until, kBefore + 50 * kMin + 5 * kHour);
  EXPECT_EQ(m.data.runtime.snooze_until, kBefore + 30 * kMin + 5 * kHour);
  EXPECT_EQ(m.data.travel.active->started_at, kBefore - 5 * kMin + 5 * kHour);
  EXPECT_EQ(m.data.travel.active->ends_at, kBefore + 20 * kMin + 5 * kHour);
  EXPECT_EQ(m.state.presence.last_sample_at, kBefore - kSec) << "the presence step splits the gap itself";
  EXPECT_EQ(m.data.runtime.last_counted_at, kBefore - kSec);
}

// The spacing after the last prompt or notice is a length: a step forward,
// by hand or by the time service, leaves what was left of it. A prompt 5
// minutes before a 20-minute step forward still holds the next for 10.
TEST(ApplyClockStep, AStepForwardKeepsWhatWasLeftOfTheSpacing) {
  testing::ScopedTimeZone zone{"UTC"};
  const int64_t by = 20 * kMin;
  struct Case {
    const char* name;
    bool synchronised;
    int64_t span_from;
    int64_t proactive, notify;            // the stamps before the step
    int64_t want_proactive, want_notify;  // and after it
  };
  const Case cases[] = {
      {"a hand-set: held moves on, run out stays", false, kSpanFrom, kBefore - 5 * kMin, kBefore - 20 * kMin,
       kBefore + 15 * kMin, kBefore - 20 * kMin},
      {"a hand-set: a snooze's lead moves on whole", false, kSpanFrom, kBefore - 14 * kMin, kBefore + 10 * kMin,
       kBefore + 6 * kMin, kBefore + 30 * kMin},
      // The span began 5 minutes before the step: a stamp in it moves once,
      // with the span; one the right clock wrote before it moves as spacing.
      {"a known step: before the span and in it", true, kBefore - 5 * kMin, kBefore - 10 * kMin,
       kBefore - 3 * kMin, kBefore + 10 * kMin, kBefore + 17 * kMin},
      {"a known step: run out before the span", true, kBefore - 5 * kMin, kBefore - 16 * kMin, kBefore - 16 * kMin,
       kBefore - 16 * kMin, kBefore - 16 * kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Morning m;
    m.data.runtime.last_proactive_at = c.proactive;
    m.data.rhythm.last_notify_at = c.notify;
    ClockStep step = step_of(by, c.synchronised);
    step.span_from = c.span_from;
    apply_clock_step(m.state, m.data, step);
    EXPECT_EQ(m.data.runtime.last_proactive_at, c.want_proactive);
    EXPECT_EQ(m.data.rhythm.last_notify_at, c.want_notify);
  }
  // A clock that had read synchronised, set forward by hand: the same.
  Morning m;
  m.data.runtime.last_proactive_at = kBefore - 5 * kMin;
  apply_clock_step(m.state, m.data, step_of(by, false, true));
  EXPECT_EQ(m.data.runtime.last_proactive_at, kBefore + 15 * kMin);
}

// A step is no time away: carried into a later day (10:00 set to 01:00),
// the clock restarts no timer, and yesterday's receipt is asked for again
// only where the start, gap or return that last asked for it, stamped in
// the span, lies on a later day on the corrected clock too (a start on a
// clock behind across midnight looked at the wrong yesterday).
TEST(ApplyClockStep, AStepIntoALaterDayRestartsNoTimerAndAsksForTheReceiptOnlyWhereTheLastLookMoves) {
  testing::ScopedTimeZone zone{"UTC"};
  struct Case {
    const char* name;
    int64_t looked_for;
    int64_t span_from;
    bool pending;
  };
  const Case cases[] = {
      {"looked at 09:30, 00:30 on the right clock", kBefore - 30 * kMin, kSpanFrom, true},
      {"looked at 08:30, 23:30 the same day on the right clock", kSpanFrom + 30 * kMin, kSpanFrom, false},
      {"looked at 09:30, before a span begun at 09:50", kBefore - 30 * kMin, kBefore - 10 * kMin, false},
  };
  for (const bool synchronised : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (synchronised ? ", the time service" : ", by hand"));
      Morning m;
      m.state.receipts.daily_receipt_pending = false;
      m.state.receipts.daily_looked_for_at = c.looked_for;
      for (auto& [type, item] : m.data.care.items) item.elapsed_ms = 20 * kMin;
      ClockStep step = step_of(15 * kHour, synchronised);
      step.span_from = c.span_from;
      const ClockStepResult result = apply_clock_step(m.state, m.data, step);
      EXPECT_TRUE(result.new_day);
      EXPECT_EQ(m.state.receipts.daily_receipt_pending, c.pending);
      EXPECT_EQ(m.data.care.items.at(CareType::Water).elapsed_ms, 20 * kMin);
    }
  }
  Morning same_day;
  same_day.state.receipts.daily_receipt_pending = false;
  same_day.state.receipts.daily_looked_for_at = kBefore - 30 * kMin;
  EXPECT_FALSE(apply_clock_step(same_day.state, same_day.data, step_of(3 * kHour, true)).new_day);
  EXPECT_FALSE(same_day.state.receipts.daily_receipt_pending);
}

TEST(ApplyClockStep, AMuteToTheEndOfTheDayEndsWhereTheNewClocksDayEnds) {
  testing::ScopedTimeZone zone{"UTC"};
  for (const bool synchronised : {false, true}) {
    SCOPED_TRACE(synchronised);
    Morning m;
    m.data.settings.work.mode = WorkMode::Unlimited;
    m.data.runtime.mute_until = mute_end(m.data.settings.work, kBefore);
    apply_clock_step(m.state, m.data, step_of(-3 * kHour, synchronised));
    EXPECT_EQ(m.data.runtime.mute_until, mute_end(m.data.settings.work, kBefore - 3 * kHour));
  }
}

// A clock five hours ahead, read as Wednesday from 23:00 on Tuesday,
// stepped back by the time service at 01:10 (20:10 on Tuesday): what the
// span named by its day names Tuesday, counted again from the moved stamp,
// and the last confirmation's marks move as its rewards did.
TEST(ApplyClockStep, AKnownStepNamesTheDaysOfTheMovedStamps) {
  testing::ScopedTimeZone zone{"UTC"};
  const int64_t wednesday = kBefore + 14 * kHour;  // 00:00 on Wednesday 11 March
  const int64_t before = wednesday + 70 * kMin;
  const int64_t by = -5 * kHour;
  HostState state = make_host_state(wednesday - kHour);
  StoreData data = fresh_store_data(kEarlier - 24 * kHour);

  data.reflections = {
      Reflection{.id = "refl_noon", .date = "2026-03-10", .text = "午后", .created_at = kBefore + 2 * kHour,
                 .updated_at = kBefore + 2 * kHour},
      Reflection{.id = "refl_late", .date = "2026-03-11", .text = "晚上", .created_at = wednesday + 30 * kMin,
                 .updated_at = wednesday + 30 * kMin},
  };
  data.goals = {Goal{.id = "goal_day", .text = "读书", .created_at = wednesday + 40 * kMin,
                     .updated_at = wednesday + 40 * kMin, .due_date = "2026-03-11", .scope = "day"}};
  data.rhythm.fired = {"day_high_2026-03-09", "evening_2026-03-10", "evening_2026-03-11"};
  data.rhythm.high_days = {"2026-03-10"};
  data.daily_summary_shown_on = "2026-03-10";
  ContextSlotAggregate evening{.date = "2026-03-10", .slot = "evening"};
  evening.active_sec = 600;
  evening.max_unbroken_sec = 300;
  ContextSlotAggregate night = evening;
  night.date = "2026-03-11";
  night.slot = "night";
  night.max_unbroken_sec = 900;
  ContextSlotAggregate monday{.date = "2026-03-09", .slot = "evening"};
  data.context.slots = {monday, evening, night};
  data.pet.wish_date = "2026-03-11";
  data.pet.wish_answered = "responded";
  data.pet.wish_answered_at = wednesday + 50 * kMin;
  data.pet.daily = {DailyEvent{.id = "wish_2026-03-11", .at = wednesday + 50 * kMin, .kind = "wish"}};
  data.ai.ambient_cache =
      AmbientCopyCache{.date = "2026-03-11", .slot = "night", .generated_at = wednesday + 15 * kMin};
  CareEvent prior;
  prior.id = "evt_water";
  prior.types = {CareType::Water};
  prior.start_time = prior.end_time = prior.created_at = wednesday + 20 * kMin;
  state.care.undo = UndoEntry{.prior_event = prior, .event_id = "evt_water", .at = before - kMin};
  state.care.charge = ChargeRecord{.event_id = "evt_water", .at = before - kMin};
  state.care.celebration = CelebrationRecord{.event_id = "evt_water", .at = before - kMin};

  const ClockStep step{.before = before, .after = before + by, .span_from = wednesday - kHour, .synchronised = true};
  EXPECT_TRUE(apply_clock_step(state, data, step).changed);

  // Two notes of Tuesday are one: the first's name, the later save's words.
  ASSERT_EQ(data.reflections.size(), 1u);
  EXPECT_EQ(data.reflections[0].id, "refl_noon");
  EXPECT_EQ(data.reflections[0].date, "2026-03-10");
  EXPECT_EQ(data.reflections[0].text, "晚上");
  EXPECT_EQ(data.reflections[0].updated_at, wednesday + 30 * kMin + by);
  EXPECT_EQ(data.goals[0].due_date, "2026-03-10");
  // Tuesday's evening notice was given once; Monday's is not the span's.
  EXPECT_EQ(data.rhythm.fired, (std::vector<std::string>{"day_high_2026-03-09", "evening_2026-03-10"}));
  // Every tick counted in the span was Tuesday evening's.
  ASSERT_EQ(data.context.slots.size(), 2u);
  EXPECT_EQ(data.context.slots[0], monday);
  EXPECT_EQ(data.context.slots[1].date, "2026-03-10");
  EXPECT_EQ(data.context.slots[1].slot, "evening");
  EXPECT_EQ(data.context.slots[1].active_sec, 1200u);
  EXPECT_EQ(data.context.slots[1].max_unbroken_sec, 900u);
  EXPECT_EQ(data.pet.wish_date, "2026-03-10");
  EXPECT_EQ(data.pet.daily[0].id, "wish_2026-03-10");
  EXPECT_EQ(data.ai.ambient_cache->date, "2026-03-10");
  EXPECT_EQ(data.ai.ambient_cache->slot, "evening");
  // The marks name the days they reported.
  EXPECT_EQ(data.daily_summary_shown_on, "2026-03-10");
  EXPECT_EQ(data.rhythm.high_days, std::vector<std::string>{"2026-03-10"});
  // The undo finds the rewards by their moved stamp and puts back the record
  // as the store's own moved.
  EXPECT_EQ(state.care.undo->at, before - kMin + by);
  EXPECT_EQ(state.care.undo->prior_event->created_at, wednesday + 20 * kMin + by);
  EXPECT_EQ(state.care.charge->at, before - kMin + by);
  EXPECT_EQ(state.care.celebration->at, before - kMin + by);
}

}  // namespace clock_step_test
}  // namespace vemora
