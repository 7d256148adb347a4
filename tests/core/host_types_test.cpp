// The monitor's context block and the confirmation marks the host keeps: the
// values a process starts with, and the snapshot form of each mark.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/care_confirmation_types.h"
#include "core/context_signals.h"
#include "base/json/record.h"

namespace vemora {
namespace host_types_test {

// A fresh context has to come up quiet: two words are set, and the lists, marks, counters, loads
// and latches checked here are empty, unset, zero or false. A changed default shows up here first.
TEST(ContextSignals, StartSteadyWithTheStretchHintAndNothingCounted) {
  const ContextSignals s = default_context_signals();
  EXPECT_EQ(s.timing_cue, "steady");
  EXPECT_EQ(s.rest_hint, "stretch");
  EXPECT_TRUE(s.micro_pause_times.empty());
  EXPECT_TRUE(s.app_switch_times.empty());
  // These marks must be absent rather than 0, because 0 is itself a valid moment in Unix time.
  for (const auto& mark : {s.last_app_switch_at, s.call_started_at, s.post_meeting_at, s.cpu_gap_at,
                           s.prompt_waiting_since}) {
    EXPECT_FALSE(mark.has_value());
  }
  for (int64_t ms : {s.unbroken_active_ms, s.active_ms, s.call_media_ms, s.slot_carry_ms}) EXPECT_EQ(ms, 0);
  // Exact float comparison is fine here, since zero is represented exactly and no arithmetic is
  // involved.
  for (float load : {s.vector.visual_load, s.vector.cognitive_load, s.vector.body_load, s.vector.window_openness,
                     s.vector.rhythm_drift}) {
    EXPECT_EQ(load, 0.0f);
  }
  for (bool flag : {s.micro_pause_latched, s.cpu_gap_latched, s.mobile_mode, s.after_sunset}) EXPECT_FALSE(flag);
}

TEST(EnvironmentSample, StartsWithNothingInFrontAndEveryReadingUnknown) {
  const EnvironmentSample e;
  EXPECT_EQ(e.app_hash, 0u);
  EXPECT_EQ(e.app_class, AppClass::Other);
  // Pins the numeric value as well as the name, so reordering the enumerators or inserting one
  // before Other fails here.
  EXPECT_EQ(static_cast<int>(AppClass::Other), 4);
  // 2 is the unknown reading for these three fields. It differs from both 0 and 1, so a plain bool
  // could not hold it.
  EXPECT_EQ(e.power, 2);
  EXPECT_EQ(e.builtin_only, 2);
  EXPECT_EQ(e.dark_theme, 2);
  // The display count starts at 1 instead of an unknown marker.
  EXPECT_EQ(e.display_count, 1);
  for (bool flag : {e.battery_saver, e.mic_in_use, e.cam_in_use, e.os_quiet_time, e.cpu_busy}) EXPECT_FALSE(flag);
}

// Comparing the whole text pins key order and number format together. 0.3f must come out as 0.3,
// not as the widened double 0.30000001192092896, and 1.0 keeps its decimal. JSON has no NaN, hence
// null.
TEST(LoadVector, WritesTheFiveLoadsInOrderAndANonFiniteOneAsNull) {
  const LoadVector v{.visual_load = 0.3f,
                     .cognitive_load = 1.0f,
                     .body_load = 0.0f,
                     .window_openness = std::numeric_limits<float>::quiet_NaN(),
                     .rhythm_drift = 0.9625f};
  EXPECT_EQ(json::to_compact(v),
            R"({"visualLoad":0.3,"cognitiveLoad":1.0,"bodyLoad":0.0,"windowOpenness":null,"rhythmDrift":0.9625})");
}

TEST(ConfirmationMarks, WriteTheirSnapshotForms) {
  // The figures agree with each other: 70 - 100 = -30. The written order differs from the member
  // order, with at following delta and types following at.
  const ChargeRecord charge{.event_id = "evt_7_1",
                            .types = {CareType::Water, CareType::Movement},
                            .at = 1'700'000'000'000,
                            .rewards = {.energy = 10, .xp = 0, .bond = 3},
                            .from = 100,
                            .to = 70,
                            .delta = -30,
                            .granted = true};
  const CelebrationRecord celebration{.event_id = "evt_7_1", .at = 1'700'000'000'000};

  CarePrompt prompt;
  prompt.id = "prompt_1";
  CareEvent prior;
  prior.id = "evt_7_1";
  // Every prior_ member is filled on purpose. Left empty, their absence from the expected text
  // would prove nothing.
  UndoEntry undo{.prior_event = prior,
                 .prior_away = AwaySession{.id = "away_1"},
                 .event_id = "evt_7_1",
                 .types = {CareType::Water, CareType::Eyes},
                 .label = "已记录喝水、远眺",
                 .at = 1'700'000'000'000,
                 .from = 40,
                 .to = 75,
                 .prior_prompt = prompt,
                 .prior_guide = GuideSession{.id = "guide_1"}};

  // Holds finished text, so three unrelated record types can share one table.
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {json::to_compact(charge),
       R"({"eventId":"evt_7_1","from":100,"to":70,"delta":-30,"at":1700000000000,)"
       R"("types":["water","movement"],"granted":true,"rewards":{"energy":10,"xp":0,"bond":3}})"},
      {json::to_compact(celebration), R"({"eventId":"evt_7_1","at":1700000000000})"},
      // The prior state never reaches the web interface.
      {json::to_compact(undo),
       R"({"eventId":"evt_7_1","at":1700000000000,"types":["water","eyes"],"from":40,"to":75,)"
       R"("label":"已记录喝水、远眺"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace vemora
