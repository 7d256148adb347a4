// A wall clock set back under a running monitor: the holds and stamps keep
// the length they had left, reminders come as they would have, and the day
// is filed under its own date. Whole ticks on a fake clock and scripted
// readings.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar/logical_day.h"
#include "care/care_commands.h"
#include "care/rhythm_section.h"
#include "core/day_stats.h"
#include "monitor_fixture.h"
#include "presence/clock_step_tick.h"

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
  // The wall clock goes back by `step` between two ticks a second apart.
  void step_back(int64_t step) { input_at(clock.now_ms() + kSec - step); }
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

  ASSERT_TRUE(clock_set_back_step(state, data, now, step));

  EXPECT_EQ(state.care.prompt_quiet_until, now + 60 * kSec);
  EXPECT_EQ(state.receipts.next_auto_receipt_at, now + 5 * kMin);
  EXPECT_EQ(state.desktop.cloud_hide_not_before, now + 2 * kSec);
  EXPECT_EQ(state.presence.candidate_since, now - 3 * kSec);
  EXPECT_EQ(state.ai.last_ai_check_at, now - kMin);
  EXPECT_EQ(signals.prompt_waiting_since, now - 2 * kMin);
  EXPECT_EQ(signals.last_app_switch_at, now - 30 * kSec);
  EXPECT_EQ(signals.app_switch_times, (std::deque<int64_t>{now - kHour, now - 30 * kSec}));
  EXPECT_EQ(signals.unbroken_active_ms, 0);

  EXPECT_EQ(runtime.last_proactive_at, now - 3 * kMin);
  EXPECT_EQ(data.rhythm.last_notify_at, now - 3 * kMin);
  EXPECT_EQ(runtime.snooze_until, now + 10 * kMin);
  EXPECT_EQ(runtime.meeting_until, now + 30 * kMin);
  EXPECT_EQ(runtime.mute_until, now + 4 * kHour);
  EXPECT_EQ(runtime.last_counted_at, now - kHour);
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
  step_back(8 * kHour);
  const int64_t snooze_end = clock.now_ms() + 9 * kMin;
  EXPECT_EQ(data().runtime.snooze_until, snooze_end);
  // The snooze's lead is kept: a prompt may come as it ends, not before.
  EXPECT_EQ(data().runtime.last_proactive_at, snooze_end - kProactiveSpacingMs);
  EXPECT_EQ(data().rhythm.last_notify_at, snooze_end);

  const std::optional<int64_t> shown = work_until_prompt(snooze_end + 30 * kMin);
  ASSERT_TRUE(shown) << "no prompt after the snooze";
  EXPECT_GE(*shown, snooze_end);
  EXPECT_LE(*shown - snooze_end, 2 * kMin);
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
  // The stretch at the desk began at the step, not at noon.
  EXPECT_GE(view.current_streak_ms, kHour - kSec);
  EXPECT_LE(view.current_streak_ms, kHour);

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

}  // namespace
}  // namespace vemora
