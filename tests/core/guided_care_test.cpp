/*
 * Checks the guide functions on plain values with no clock: the current time is passed in, so one
 * session can be asked about just before its end, at it and long after. The tests follow a session
 * from its length and id through its making to the moment it is dropped. They share a start and an
 * end 20 seconds apart, and guide_in supplies a session at a chosen step.
 */
#include "core/guided_care.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vemora {
namespace {

constexpr int64_t kStart = 1'741'600'000'000;
constexpr int64_t kEnd = kStart + 20'000;

// Makes the session in the usual way, then overwrites its step, so the steps are compared on the
// same times. The 20'000 must match the gap between kStart and kEnd.
GuideSession guide_in(GuideStep step) {
  GuideSession g = make_guide_session("guide_1", CareType::Eyes, kStart, 20'000, std::nullopt);
  g.step = step;
  return g;
}

TEST(GuideDuration, ConfiguredSecondsButNeverUnderFive) {
  const struct {
    uint32_t seconds;
    int64_t ms;
  } cases[] = {{0, 5'000}, {3, 5'000}, {5, 5'000}, {20, 20'000}, {600, 600'000}};
  for (const auto& c : cases) EXPECT_EQ(guide_duration_ms(c.seconds), c.ms) << c.seconds;
}

TEST(GuideDuration, WholeSecondsForUsage) {
  EXPECT_EQ(guide_duration_sec(20'000), 20);
  // Part of a second is cut off, not rounded, and a negative length gives 0, not -5.
  EXPECT_EQ(guide_duration_sec(999), 0);
  EXPECT_EQ(guide_duration_sec(-5'000), 0);
}

TEST(GuideId, NowAndCreationTimeModThousandPlusEvents) {
  // 1'741'000'000'123 mod 1'000 is 123, and 4 events make it 127.
  EXPECT_EQ(guide_id(kStart, 1'741'000'000'123, 4), "guide_1741600000000_127");
  EXPECT_EQ(guide_id(kStart, 0, 0), "guide_1741600000000_0");
}

TEST(MakeGuideSession, RunsFromNowForItsDuration) {
  const GuideSession g = make_guide_session("guide_9", CareType::Movement, kStart, 5'000, "抬抬肩");
  EXPECT_EQ(g.id, "guide_9");
  EXPECT_EQ(g.type, CareType::Movement);
  EXPECT_EQ(g.step, GuideStep::Running);
  EXPECT_EQ(g.started_at, kStart);
  EXPECT_EQ(g.ends_at, kStart + 5'000);
  EXPECT_EQ(g.duration_ms, 5'000);
  EXPECT_EQ(g.suggestion, "抬抬肩");
}

TEST(NormalizeGuide, WaitsHalfAnHourAfterItsEndThenGoes) {
  struct Case {
    GuideStep step;
    int64_t now;
    std::optional<GuideStep> expected;  // none: dropped
    bool changed;
  };
  // The end itself already counts as over. The half hour, 1'800'000 ms, runs from the end, so a
  // Running guide first looked at that late is dropped without becoming Awaiting.
  const Case cases[] = {
      {GuideStep::Running, kEnd - 1, GuideStep::Running, false},
      {GuideStep::Running, kEnd, GuideStep::Awaiting, true},
      {GuideStep::Running, kEnd + 600'000, GuideStep::Awaiting, true},
      {GuideStep::Running, kEnd + 1'799'999, GuideStep::Awaiting, true},
      {GuideStep::Running, kEnd + 1'800'000, std::nullopt, true},
      {GuideStep::Awaiting, kEnd + 1'799'999, GuideStep::Awaiting, false},
      {GuideStep::Awaiting, kEnd + 1'800'000, std::nullopt, true},
      // Steps the guide commands never write stay as they are.
      {GuideStep::Ready, kEnd + 3'600'000, GuideStep::Ready, false},
      {GuideStep::Cancelled, kEnd + 3'600'000, GuideStep::Cancelled, false},
  };
  for (const Case& c : cases) {
    const GuideSession g = guide_in(c.step);
    const NormalizedGuide out = normalize_guide(g, c.now);
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.step) << " at end+" << c.now - kEnd);
    EXPECT_EQ(out.changed, c.changed);
    // Must stop the test on a mismatch, because *c.expected below may only be read when it holds a
    // step.
    ASSERT_EQ(out.guide.has_value(), c.expected.has_value());
    if (out.guide) {
      EXPECT_EQ(out.guide->step, *c.expected);
      EXPECT_EQ(out.guide->id, "guide_1");
    }
  }
  EXPECT_EQ(normalize_guide(std::nullopt, kEnd), NormalizedGuide{});
}

TEST(GuideInProgress, OnlyRunningOrAwaiting) {
  EXPECT_FALSE(guide_in_progress(std::nullopt));
  for (GuideStep step : {GuideStep::Ready, GuideStep::Running, GuideStep::Awaiting, GuideStep::Cancelled}) {
    EXPECT_EQ(guide_in_progress(guide_in(step)), step == GuideStep::Running || step == GuideStep::Awaiting);
  }
}

}  // namespace
}  // namespace vemora
