// A wall clock set back under a running monitor: the holds and stamps keep
// the length they had left, reminders come as they would have, and the day
// is filed under its own date. Whole ticks on a fake clock and scripted
// readings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/calendar/logical_day.h"
#include "care/care_commands.h"
#include "care/rhythm_section.h"
#include "core/day_stats.h"
#include "monitor_fixture.h"
#include "presence/clock_step_tick.h"
#include "water_record.h"

namespace vemora {
namespace {

using testing::kMin;
using testing::kSec;

constexpr int64_t kHour = 60 * kMin;

class MonitorClockTest : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    change([](StoreData& d) {
      d.settings.privacy.context_signals_enabled = false;
      // Every care type due from the start.
      for (auto& [type, item] : d.care.items) item.elapsed_ms = int64_t{item.interval_min} * kMin;
    });
  }

  // The user types every second up to and including `until`.
  void work_until(int64_t until) {
    while (clock.now_ms() + kSec <= until) input_at(clock.now_ms() + kSec);
  }
  // The wall clock goes back by `step` between two ticks a second apart,
  // the boot clock running on.
  void step_back(int64_t step) {
    clock.step_to(clock.now_ms() - step);
    input_at(clock.now_ms() + kSec);
  }
  // The user works on while the clock, still unsynchronised, is read for the
  // step's kind; the last of these ticks applies it as a hand-set.
  void work_while_step_waits() { work_until(clock.now_ms() + kStepKindWaitMs); }
  // Works on until a prompt naming a care type shows, up to `limit`; the
  // time it showed, or none.
  std::optional<int64_t> work_until_prompt(int64_t limit) {
    while (clock.now_ms() + kSec <= limit) {
      input_at(clock.now_ms() + kSec);
      const std::optional<CarePrompt> prompt = state().care.prompt;
      if (prompt && !prompt->types.empty()) return clock.now_ms();
    }
    return std::nullopt;
  }
  RhythmView rhythm() {
    const int64_t now = clock.now_ms();
    return rhythm_view(data(), now, 0, LogicalDay(now, 0, clock), clock);
  }
};

TEST(ClockSetBackStep, MovesEveryLaterHoldAndStampBackByTheStep) {
  const int64_t step = 8 * kHour;
  const int64_t now = 1'773'144'000'000;  // the clock after the step
  const int64_t ahead = now + step;       // what the clock read before it
  HostState state = make_host_state(ahead - 2 * kMin);
  state.care.prompt_quiet_until = ahead + 60 * kSec;
  state.receipts.next_auto_receipt_at = ahead + 5 * kMin;
  state.desktop.cloud_hide_not_before = ahead + 2 * kSec;
  state.presence.candidate = ActivityState::Away;
  state.presence.candidate_since = ahead - 3 * kSec;
  state.ai.last_ai_check_at = ahead - kMin;
  ContextSignals& signals = state.presence.context_signals;
  signals.prompt_waiting_since = ahead - 2 * kMin;
  signals.last_app_switch_at = ahead - 30 * kSec;
  signals.app_switch_times = {now - kHour, ahead - 30 * kSec};
  signals.unbroken_active_ms = 40 * kMin;

  StoreData data = fresh_store_data(now - 24 * kHour);
  RuntimeState& runtime = data.runtime;
  runtime.last_proactive_at = ahead - 3 * kMin;
  data.rhythm.last_notify_at = ahead - 3 * kMin;
  runtime.snooze_until = ahead + 10 * kMin;
  runtime.meeting = true;
  runtime.meeting_until = ahead + 30 * kMin;
  runtime.mute_until = ahead + 4 * kHour;
  // Confirmed before the clock ran ahead: not later than now, left alone.
  runtime.last_counted_at = now - kHour;
  // At the desk since ten minutes before the step.
  data.segments.push_back(ActivitySegment{"seg_1", ahead - 10 * kMin, std::nullopt, ActivityState::Active});
  // A gaze running across the step, and an away question asked a minute
  // before it about the twenty minutes before that.
  data.guide = GuideSession{.id = "guide_1",
                            .type = CareType::Eyes,
                            .step = GuideStep::Running,
                            .started_at = ahead - 5 * kSec,
                            .ends_at = ahead + 15 * kSec,
                            .duration_ms = 20 * kSec};
  CareEvent away_event;
  away_event.id = "evt_away";
  away_event.start_time = ahead - 21 * kMin;
  away_event.end_time = away_event.created_at = ahead - kMin;
  away_event.activity_kind = "away";
  data.events.push_back(away_event);
  data.away = AwaySession{.id = "away_1",
                          .start = ahead - 21 * kMin,
                          .end = ahead - kMin,
                          .inferred_event_id = "evt_away",
                          .asked = true};
  // A trip sent out five minutes before, and a goal made a minute before.
  Trip trip;
  trip.id = "trip_1";
  trip.status = "away";
  trip.started_at = ahead - 5 * kMin;
  trip.ends_at = ahead + 20 * kMin;
  data.travel.active = trip;
  Goal goal;
  goal.id = "goal_1";
  goal.scope = "day";
  goal.created_at = goal.updated_at = ahead - kMin;
  data.goals.push_back(goal);

  ASSERT_TRUE(clock_set_back_step(state, data, now, step));

  EXPECT_EQ(state.care.prompt_quiet_until, now + 60 * kSec);
  EXPECT_EQ(state.receipts.next_auto_receipt_at, now + 5 * kMin);
  EXPECT_EQ(state.desktop.cloud_hide_not_before, now + 2 * kSec);
  EXPECT_EQ(state.presence.candidate_since, now - 3 * kSec);
  EXPECT_EQ(state.ai.last_ai_check_at, now - kMin);
  EXPECT_EQ(signals.prompt_waiting_since, now - 2 * kMin);
  EXPECT_EQ(signals.last_app_switch_at, now - 30 * kSec);
  EXPECT_EQ(signals.app_switch_times, (std::deque<int64_t>{now - kHour, now - 30 * kSec}));
  EXPECT_EQ(signals.unbroken_active_ms, 40 * kMin) << "the stretch goes on with its segment";

  EXPECT_EQ(runtime.last_proactive_at, now - 3 * kMin);
  EXPECT_EQ(data.rhythm.last_notify_at, now - 3 * kMin);
  EXPECT_EQ(runtime.snooze_until, now + 10 * kMin);
  EXPECT_EQ(runtime.meeting_until, now + 30 * kMin);
  EXPECT_EQ(runtime.mute_until, now + 4 * kHour);
  EXPECT_EQ(runtime.last_counted_at, now - kHour);
  // The segment began after now: it moves back and goes on.
  EXPECT_EQ(std::as_const(data.segments).back().start, now - 10 * kMin);
  EXPECT_FALSE(std::as_const(data.segments).back().end);
  // The gaze keeps the fifteen seconds it had left and its five behind it.
  ASSERT_TRUE(data.guide);
  EXPECT_EQ(data.guide->started_at, now - 5 * kSec);
  EXPECT_EQ(data.guide->ends_at, now + 15 * kSec);
  // The question keeps its twenty minutes and waits its half hour from the
  // minute before the step; the event keeps its stamps.
  ASSERT_TRUE(data.away);
  EXPECT_EQ(data.away->start, now - 21 * kMin);
  EXPECT_EQ(data.away->end, now - kMin);
  EXPECT_EQ(data.events.back(), away_event);
  // The trip comes back in the twenty minutes it had left; the goal's half
  // hour counts from when it was made.
  ASSERT_TRUE(data.travel.active);
  EXPECT_EQ(data.travel.active->started_at, now - 5 * kMin);
  EXPECT_EQ(data.travel.active->ends_at, now + 20 * kMin);
  EXPECT_EQ(std::as_const(data.goals).back().created_at, now - kMin);
}

// Three minutes of use, the clock set back, then the user at the desk with
// every type due: the start's hold lasts its three minutes, not the step.
TEST_F(MonitorClockTest, AStepBackKeepsRemindersComingWithinTheUsualTime) {
  for (const int64_t step : {int64_t{0}, kHour, 8 * kHour}) {
    SCOPED_TRACE(step);
    SetUp();
    work_until(t0 + 2 * kMin);
    step_back(step);
    const int64_t after_step = clock.now_ms();
    const std::optional<int64_t> shown = work_until_prompt(after_step + 30 * kMin);
    ASSERT_TRUE(shown) << "no prompt in half an hour at the desk";
    EXPECT_LE(*shown - after_step, 2 * kMin);
  }
}

// The snooze of a prompt, a minute, then the clock set back by eight hours.
TEST_F(MonitorClockTest, ASnoozeTakenBeforeAStepBackEndsWhenItWouldHave) {
  ASSERT_TRUE(work_until_prompt(t0 + 10 * kMin));
  ASSERT_TRUE(snooze(*host, 10));
  work_until(clock.now_ms() + kMin);
  const int64_t set_to = clock.now_ms() - 8 * kHour;
  step_back(8 * kHour);
  work_while_step_waits();
  const int64_t snooze_end = set_to + 9 * kMin;
  EXPECT_EQ(data().runtime.snooze_until, snooze_end);
  // The snooze's lead is kept: a prompt may come as it ends, not before.
  EXPECT_EQ(data().runtime.last_proactive_at, snooze_end - kProactiveSpacingMs);
  EXPECT_EQ(data().rhythm.last_notify_at, snooze_end);

  const std::optional<int64_t> shown = work_until_prompt(snooze_end + 30 * kMin);
  ASSERT_TRUE(shown) << "no prompt after the snooze";
  EXPECT_GE(*shown, snooze_end);
  EXPECT_LE(*shown - snooze_end, 2 * kMin);
}

// A hardware clock that loses two seconds every ten seconds, for ten
// minutes; then one set back past the start of the open segment.
TEST_F(MonitorClockTest, AStepBackNeverEndsTheOpenSegmentOrTheStretch) {
  change([](StoreData& d) { d.settings.privacy.context_signals_enabled = true; });
  work_until(t0 + 10 * kMin);
  const StoreData before = data();
  ASSERT_FALSE(before.segments.empty());
  const ActivitySegment open = before.segments.back();
  ASSERT_FALSE(open.end);
  const int64_t stretch = state().presence.context_signals.unbroken_active_ms;
  ASSERT_GE(stretch, 9 * kMin);

  for (int i = 0; i < 60; ++i) {
    work_until(clock.now_ms() + 10 * kSec);
    step_back(2 * kSec);
  }
  StoreData after = data();
  EXPECT_EQ(after.segments.size(), before.segments.size());
  EXPECT_EQ(after.segments.back(), open) << "the open segment goes on";
  EXPECT_GE(state().presence.context_signals.unbroken_active_ms, stretch + 60 * 9 * kSec);
  EXPECT_GE(rhythm().current_streak_ms, 10 * kMin + 60 * 8 * kSec);

  // Back to a minute before the segment began: it moves back with the clock
  // and keeps the time it had.
  const int64_t had = clock.now_ms() - open.start;
  const int64_t unbroken = state().presence.context_signals.unbroken_active_ms;
  const int64_t by = had + kMin;
  step_back(by);
  work_while_step_waits();
  after = data();
  ASSERT_EQ(after.segments.size(), before.segments.size());
  EXPECT_EQ(after.segments.back().id, open.id);
  EXPECT_FALSE(after.segments.back().end);
  EXPECT_EQ(after.segments.back().start, open.start - by);
  EXPECT_GE(state().presence.context_signals.unbroken_active_ms, unbroken);
  EXPECT_GE(rhythm().current_streak_ms, had);
}

// Five minutes at the desk with a prompt up, then the clock set five hours
// forward (the boot clock staying) and the user at the desk on: no care time
// counted for the step, no sleep, the prompt still up. A suspend of three
// hours after that still reads as a sleep and restarts the timers.
TEST_F(MonitorClockTest, AStepForwardCountsNoCareTimeAndIsNoSleep) {
  ASSERT_TRUE(work_until_prompt(t0 + 10 * kMin));
  const std::optional<CarePrompt> prompt = state().care.prompt;
  const int64_t elapsed = water(data()).elapsed_ms;

  clock.step_to(clock.now_ms() + 5 * kHour);
  input_at(clock.now_ms() + kSec);
  work_while_step_waits();
  StoreData d = data();
  EXPECT_EQ(water(d).elapsed_ms, elapsed + kSec + kStepKindWaitMs) << "only the seconds that passed count";
  EXPECT_EQ(state().care.prompt, prompt);
  for (const ActivitySegment& segment : d.segments) EXPECT_NE(segment.state, ActivityState::Sleeping) << segment.id;
  const int64_t stepped_at = clock.now_ms();
  EXPECT_EQ(std::as_const(d.segments).back().start, stepped_at);

  work_until(stepped_at + 10 * kMin);
  EXPECT_LE(rhythm().current_streak_ms, 10 * kMin) << "the stretch starts again after the step";

  input_at(clock.now_ms() + 3 * kHour);
  d = data();
  EXPECT_EQ(std::as_const(d.segments)[d.segments.size() - 2].state, ActivityState::Sleeping);
  // Restarted, then the waking tick's minute at most.
  EXPECT_LE(water(d).elapsed_ms, kMin) << "three hours asleep restart the timers";
}

// Ten minutes at the desk, the lid closed for 155 minutes, and the clock set
// 2 h 15 min forward by hand before the first tick after the resume. The
// boot clock's time is the sleep, on the clock the step left, so it ends at
// the tick that applies the step; the minutes the step skipped lie before
// it, unrecorded. Locked when the lid closed, the lock moves on with the
// clock as one break and the sleep follows it.
TEST_F(MonitorClockTest, ASleepAndAHandSetForwardInOneGapEndTheSleepWhereTheStepIsApplied) {
  constexpr int64_t kStep = 135 * kMin;
  constexpr int64_t kSlept = 155 * kMin;
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    SetUp();
    work_until(t0 + 10 * kMin);
    if (locked) {
      set_locked(Tri::Yes);
      run_until(clock.now_ms() + 2 * kMin, 10 * kSec);
    }
    const int64_t last = clock.now_ms();
    const StoreData gone_to_sleep = data();
    const ActivitySegment open = std::as_const(gone_to_sleep.segments).back();
    const int64_t open_from = open.start;
    if (locked) ASSERT_EQ(open.state, ActivityState::Locked);
    clock.step_to(last + kStep);
    tick_at(clock.now_ms() + kSlept);
    const int64_t woke = clock.now_ms();
    // The waking tick sees the step; the ticks of the next ten seconds read
    // its kind, and the last of them applies it. The sleep is read up to
    // that tick: the boot clock's whole time since the last tick that ran.
    run_until(woke + kStepKindWaitMs);
    const int64_t applied = clock.now_ms();

    const StoreData d = data();
    const TrackedList<ActivitySegment>& segments = d.segments;
    size_t sleep = segments.size();
    for (size_t i = segments.size(); i > 0; --i) {
      if (segments[i - 1].state == ActivityState::Sleeping && segments[i - 1].end) sleep = i - 1;
    }
    ASSERT_LT(sleep, segments.size());
    ASSERT_GT(sleep, 0u);
    EXPECT_EQ(segments[sleep].start, woke - kSlept);
    EXPECT_EQ(segments[sleep].end, applied);
    const ActivitySegment& before = segments[sleep - 1];
    if (locked) {
      EXPECT_EQ(before.state, ActivityState::Locked);
      EXPECT_EQ(before.start, open_from + kStep) << "one break, moved on with the clock";
      EXPECT_EQ(before.end, woke - kSlept);
    } else {
      EXPECT_EQ(before.state, ActivityState::Active);
      EXPECT_EQ(before.end, last) << "the skipped minutes stay unrecorded";
    }
    EXPECT_LE(water(d).elapsed_ms, kMin) << "the sleep restarts the timers";
  }
}

TEST_F(MonitorClockTest, AStepForwardLeavesTheHoldsAsTheyAre) {
  work_until(t0 + 2 * kMin);
  ASSERT_TRUE(snooze(*host, 30));
  const StoreData before = data();
  input_at(clock.now_ms() + kMin);  // a stalled tick: a minute ahead
  EXPECT_EQ(data().runtime.snooze_until, before.runtime.snooze_until);
  EXPECT_EQ(data().runtime.last_proactive_at, before.runtime.last_proactive_at);
  EXPECT_EQ(state().care.prompt_quiet_until, t0 + kStartPromptQuietMs);
}

// Noon, three minutes of use, the clock set back to four in the morning of
// the same day, then an hour at the desk.
TEST_F(MonitorClockTest, AStepBackFilesTheHourAtTheDeskUnderToday) {
  change([](StoreData& d) {
    // Marks written while the clock ran ahead, and today's own.
    d.daily_summary_shown_on = "2026-03-11";
    d.offwork_printed_on = "2026-03-10";
    d.weekly_summary_shown_week = "2026-03-16";
    d.rhythm.fired = {"evening_2026-03-09", "evening_2026-03-11", "day_high_2026-03-11", "streak_1_3"};
    d.rhythm.high_days = {"2026-03-09", "2026-03-11"};
  });
  work_until(t0 + 3 * kMin);
  step_back(8 * kHour);
  const int64_t after_step = clock.now_ms();
  work_while_step_waits();

  StoreData d = data();
  EXPECT_EQ(d.daily_summary_shown_on, std::nullopt);
  EXPECT_EQ(d.offwork_printed_on, "2026-03-10");
  EXPECT_EQ(d.weekly_summary_shown_week, std::nullopt);
  EXPECT_EQ(d.rhythm.fired, (std::vector<std::string>{"evening_2026-03-09", "streak_1_3"}));
  EXPECT_EQ(d.rhythm.high_days, std::vector<std::string>{"2026-03-09"});

  work_until(after_step + kHour);
  const RhythmView view = rhythm();
  ASSERT_FALSE(view.days.empty());
  EXPECT_EQ(view.days.back().date, "2026-03-10");
  EXPECT_GE(view.days.back().active_ms, kHour);
  // The stretch at the desk keeps the three minutes before the step.
  EXPECT_GE(view.current_streak_ms, kHour + 3 * kMin - 2 * kSec);
  EXPECT_LE(view.current_streak_ms, kHour + 3 * kMin);

  // Away for ten minutes: every segment ends at or after its start.
  last_input = clock.now_ms();
  run_until(clock.now_ms() + 10 * kMin);
  d = data();
  ASSERT_GE(d.segments.size(), 3u);
  for (const ActivitySegment& segment : d.segments) {
    if (segment.end) {
      EXPECT_GE(*segment.end, segment.start) << segment.id;
    }
  }
}

// A clock ten minutes ahead since the start, set right half an hour in; the
// time service reports the clock synchronised on the tick that sees its
// step, a few seconds later, or not at all. The step waits up to ten
// seconds for its kind: the span's glass of water moves back with a step
// the time service made, and stays for a hand-set; nothing moves while it
// waits; and the glass and the snooze the user takes meanwhile stay as
// taken, whichever way it is read.
TEST_F(MonitorClockTest, AStepWaitsTenSecondsForTheClockToReadSynchronised) {
  constexpr int64_t kNever = -1;
  const struct {
    int64_t synchronised_after;  // since the step, or kNever
    bool known;
  } cases[] = {{0, true}, {5 * kSec, true}, {kStepKindWaitMs, true}, {kStepKindWaitMs + kSec, false}, {kNever, false}};
  constexpr int64_t kAhead = 10 * kMin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.synchronised_after);
    SetUp();
    clock.set_sync(ClockSync::Unsynchronised);
    const int64_t drunk_at = t0 + 15 * kMin;  // on the clock ahead, inside the span
    change([&](StoreData& d) { d.events.push_back(water_drunk_at("evt_in_the_span", drunk_at)); });
    run_until(t0 + 30 * kMin, 10 * kSec);

    const int64_t stepped_at = clock.now_ms() + kSec - kAhead;  // the time the step set, as the tick sees it
    clock.step_to(clock.now_ms() - kAhead);
    if (c.synchronised_after == 0) clock.set_sync(ClockSync::Synchronised);
    const StoreData seen = data();
    input_at(stepped_at);
    const bool waits = c.synchronised_after != 0;
    if (waits) {
      EXPECT_EQ(data(), seen) << "nothing moves while the step waits";
      EXPECT_EQ(state().clock_span_from, t0);
    }

    // The user confirms a glass and snoozes the reminders while it waits.
    work_until(stepped_at + 3 * kSec);
    ASSERT_TRUE(record_care_confirmation(*host, {CareType::Water},
                                         CareConfirmRequest{.event_id = std::string("evt_while_waiting")}));
    const int64_t made_at = clock.now_ms();
    ASSERT_TRUE(snooze(*host, 10));

    while (clock.now_ms() < stepped_at + 20 * kSec) {
      const int64_t next = clock.now_ms() + kSec;
      if (c.synchronised_after > 0 && next >= stepped_at + c.synchronised_after) {
        clock.set_sync(ClockSync::Synchronised);
      }
      input_at(next);
    }
    const StoreData d = data();
    const auto event = [&](std::string_view id) {
      return *std::ranges::find(d.events, id, &CareEvent::id);
    };
    EXPECT_EQ(event("evt_in_the_span").created_at, c.known ? drunk_at - kAhead : drunk_at);
    EXPECT_EQ(event("evt_while_waiting").created_at, made_at);
    EXPECT_EQ(event("evt_while_waiting").start_time, made_at);
    EXPECT_EQ(d.runtime.snooze_until, made_at + 10 * kMin);
    // The span begins where the step was applied.
    const int64_t applied =
        !waits ? stepped_at : stepped_at + std::min(c.synchronised_after == kNever ? kStepKindWaitMs : c.synchronised_after,
                                                    kStepKindWaitMs);
    EXPECT_EQ(state().clock_span_from, applied);
    EXPECT_EQ(state().clock_span_synchronised, c.synchronised_after != kNever);
  }
}

// The span of this clock's stamps follows what the clock says: it reads
// synchronised once and stays so until a step of 90 s or more starts a new
// span, and the store's record of it is rewritten only when it moves.
TEST_F(MonitorClockTest, TheSpanFollowsTheClocksStateAndStepsIntoTheStore) {
  // The wall clock set by `by` between two ticks, the boot clock running on.
  const auto set_by = [&](int64_t by) {
    clock.step_to(clock.now_ms() + by);
    input_at(clock.now_ms() + kSec);
  };
  work_until(t0 + 5 * kSec);
  ClockRecord record = data().clock;
  EXPECT_EQ(record.span_from, t0);
  EXPECT_FALSE(record.synchronised);
  EXPECT_EQ(record.wall_less_boot_ms, clock.now_ms() - clock.boot_ms());

  clock.set_sync(ClockSync::Synchronised);
  work_until(clock.now_ms() + 2 * kSec);
  EXPECT_TRUE(state().clock_span_synchronised);
  EXPECT_TRUE(data().clock.synchronised);
  // A reading that falls back to unsynchronised keeps the span's stamps as right.
  clock.set_sync(ClockSync::Unsynchronised);
  work_until(clock.now_ms() + 2 * kSec);
  EXPECT_TRUE(state().clock_span_synchronised);

  // A step shorter than 90 s starts no span.
  set_by(-30 * kSec);
  EXPECT_EQ(data().clock.span_from, t0);

  // A hand-set: a new span, unsynchronised, and the distance moves with it.
  // The water drunk five minutes before it now lies ahead of the clock: kept
  // with the span as not the span's own, for a restart in the same boot.
  const int64_t distance = *data().clock.wall_less_boot_ms;
  const int64_t drunk_at = clock.now_ms() - 5 * kMin;
  change([&](StoreData& d) { d.events.push_back(water_drunk_at("evt_before_the_hand_set", drunk_at)); });
  set_by(-10 * kMin);
  record = data().clock;
  EXPECT_EQ(record.span_from, clock.now_ms());
  EXPECT_FALSE(record.synchronised);
  EXPECT_EQ(record.wall_less_boot_ms, distance - 10 * kMin);
  EXPECT_THAT(record.held_ahead, ::testing::Contains(StampHeldAhead{"events[].startTime", drunk_at}));

  // The time service's step: a new span, synchronised.
  clock.set_sync(ClockSync::Synchronised);
  set_by(5 * kMin);
  EXPECT_EQ(data().clock.span_from, clock.now_ms());
  EXPECT_TRUE(data().clock.synchronised);
}

}  // namespace
}  // namespace vemora
