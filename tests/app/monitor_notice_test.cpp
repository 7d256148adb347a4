// The monitor's steps after the care prompt, over whole ticks: a rhythm
// notice raised by a long stretch of work and delivered like a prompt, the
// otter's expression and diary, unlocks and the goal archive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/growth.h"
#include "monitor_fixture.h"

namespace vemora {
namespace {

using testing::kMin;
using testing::kSec;

class MonitorNoticeTest : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    change([](StoreData& d) {
      // Long intervals: no care prompt comes in the next hours.
      for (auto& [type, item] : d.care.items) item.interval_min = 240;
      for (auto& [type, setting] : d.settings.care) setting.interval_min = 240;
      d.settings.notify.system = true;
      d.runtime.last_proactive_at.reset();
      d.rhythm = RhythmState{};
    });
  }

  // The user works without a break, typing every 10 s, until a prompt is
  // current or `until` has come; the time it came, if it did.
  std::optional<int64_t> work_until_prompt(int64_t until) {
    while (clock.now_ms() + 10 * kSec <= until) {
      input_at(clock.now_ms() + 10 * kSec);
      if (state().care.prompt) return clock.now_ms();
    }
    return std::nullopt;
  }
};

TEST_F(MonitorNoticeTest, SeventyFiveMinutesOfWorkMakeTheLevelThreeNoticeCurrent) {
  for (const bool bubble : {true, false}) {
    SCOPED_TRACE(bubble ? "the bubble serves" : "bubble off: a notification");
    TearDown();
    SetUp();
    change([&](StoreData& d) { d.settings.notify.in_app = bubble; });

    const std::optional<int64_t> at = work_until_prompt(t0 + 80 * kMin);
    ASSERT_TRUE(at);
    const std::vector<ActivitySegment> segments = data().segments;
    ASSERT_FALSE(segments.empty());
    const int64_t run_start = segments.back().start;
    EXPECT_GE(*at - run_start, 75 * kMin);
    EXPECT_LT(*at - run_start, 75 * kMin + 10 * kSec);

    const CarePrompt notice = *state().care.prompt;
    EXPECT_EQ(notice.kinds, (std::vector<std::string>{"rhythm", "streak_" + std::to_string(run_start) + "_3"}));
    EXPECT_EQ(notice.message, "75 分钟没有离开座位了，起身走两步吧。");
    EXPECT_TRUE(notice.types.empty());
    const StoreData d = data();
    EXPECT_EQ(d.runtime.last_proactive_at, *at);
    EXPECT_EQ(d.rhythm.last_notify_at, *at);
    EXPECT_EQ(d.rhythm.fired.size(), 3u);

    shell.run_pending();
    const std::vector<RecordedNotification> shown = shell.desktop().notifications();
    if (bubble) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].title, "Vemora");
      EXPECT_EQ(shown[0].body, "75 分钟没有离开座位了，起身走两步吧。");
    }
    // The published snapshot carries it for the bubble.
    const std::optional<nlohmann::json> snapshot = testing::last_published_snapshot(shell);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ((*snapshot)["prompt"]["message"], "75 分钟没有离开座位了，起身走两步吧。");
  }
}

// A notice's id follows the care prompt's rule: made in the millisecond of
// an answer already stored under "cloud_" and its id (a backup from a clock
// ahead), it takes an id of its own.
TEST_F(MonitorNoticeTest, ANoticeMadeInTheMillisecondOfAStoredAnswerTakesAnIdOfItsOwn) {
  const std::optional<int64_t> at = work_until_prompt(t0 + 80 * kMin);
  ASSERT_TRUE(at);
  const std::string plain = "prompt_rhythm_" + std::to_string(*at);
  ASSERT_EQ(state().care.prompt->id, plain);

  TearDown();
  SetUp();
  change([&](StoreData& d) {
    d.events.push_back(CareEvent{.id = "cloud_" + plain, .types = {CareType::Movement}, .confirmed_by_user = true,
                                 .start_time = *at, .end_time = *at});
  });
  ASSERT_EQ(work_until_prompt(t0 + 80 * kMin), at) << "made in the same millisecond";
  EXPECT_EQ(state().care.prompt->id, plain + "_2");
}

TEST_F(MonitorNoticeTest, ThePetStepsRunEveryTickAndMarkOnlyRealChanges) {
  change([&](StoreData& d) {
    d.pet.last_life_tick = t0 - 5 * 60 * kMin;
    d.pet.wish_date = "2000-01-01";
    d.runtime.expression = "calm";
    d.runtime.expression_since = t0 - kMin;
  });
  auto life_lines = [&] {
    return std::ranges::count_if(data().pet.daily, [](const DailyEvent& e) { return e.kind == "life"; });
  };
  const auto lines_before = life_lines();
  {
    HostStateLock s = host->lock_state();
    s->care.charge = ChargeRecord{.event_id = "evt_1", .at = t0 - 8001, .from = 10, .to = 70};
    s->care.celebration = CelebrationRecord{"evt_1", t0 - 1201};
  }
  tick_at(t0 + kSec);
  const StoreData d = data();
  EXPECT_EQ(life_lines(), lines_before + 3);
  EXPECT_EQ(d.pet.last_life_tick, t0 + kSec);
  EXPECT_EQ(d.pet.wish_date, "2026-03-10");
  EXPECT_FALSE(state().care.charge);
  EXPECT_FALSE(state().care.celebration);

  // Once the user is at the desk, a charge one second old shows as relief,
  // and the mark itself stays.
  for (int64_t t = 2; t <= 10; ++t) input_at(t0 + t * kSec);
  ASSERT_EQ(data().runtime.activity, ActivityState::Active);
  {
    HostStateLock s = host->lock_state();
    s->care.charge = ChargeRecord{.event_id = "evt_2", .at = t0 + 10 * kSec, .from = 10, .to = 70};
  }
  input_at(t0 + 11 * kSec);
  EXPECT_EQ(data().runtime.expression, "relief");
  EXPECT_TRUE(state().care.charge);
  input_at(t0 + 12 * kSec);
  EXPECT_NE(data().runtime.expression, "relief") << "past a second the levels speak again";
}

TEST_F(MonitorNoticeTest, UnlocksAndOverdueGoalsAreTakenCareOfByTheTick) {
  change([&](StoreData& d) {
    d.goals = {Goal{.id = "goal_1",
                    .text = "早睡",
                    .created_at = t0 - 40 * 24 * 60 * kMin,
                    .updated_at = t0 - 40 * 24 * 60 * kMin,
                    .due_date = "2026-01-01",
                    .scope = "day"}};
    d.journeys.clear();
  });
  StoreData expected = data();
  unlock_experiences(expected, t0 + kSec);
  tick_at(t0 + kSec);
  const StoreData d = data();
  EXPECT_EQ(d.goals[0].archived_at, t0 + kSec);
  EXPECT_EQ(d.goals[0].updated_at, t0 + kSec);
  EXPECT_EQ(d.journeys, expected.journeys);
}

}  // namespace
}  // namespace vemora
