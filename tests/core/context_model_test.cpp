/*
 * Checks how answers to care prompts are remembered and learned from, and how past activity
 * becomes a baseline. record_prompt_outcome is followed through its effects on the store: an
 * outcome in a capped list and, when the privacy settings allow, a moved feedback weight and a
 * count in the row for that date and part of the day. The remaining tests cover finding or adding
 * such rows, and context_baseline, which blends what the rows show with fixed defaults according
 * to how many days were seen.
 */
#include "core/context_model.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_time_zone.h"

namespace vemora {
namespace context_model_test {

using testing::ScopedTimeZone;

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

// Unix ms of a wall-clock reading in Shanghai (UTC+8 all year), through the C
// library rather than the code under test.
int64_t shanghai_ms(int day_of_march_2025, int hour, int minute = 0) {
  // timegm reads the fields as UTC, so taking off eight hours gives the Shanghai instant: 09:00 on
  // 10 March becomes 01:00 UTC. tm_year counts from 1900 and tm_mon from 0, so 2 is March.
  std::tm fields{};
  fields.tm_year = 2025 - 1900;
  fields.tm_mon = 2;
  fields.tm_mday = day_of_march_2025;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  return (static_cast<int64_t>(timegm(&fields)) - 8 * 3600) * 1000;
}

// `types` and `recommended` are given separately so that tests can make them disagree. The
// prompt's own time is 1, far from the answer times used below, so an outcome stamped with it
// would show.
CarePrompt prompt_of(std::vector<CareType> types, CareType recommended, std::optional<std::string> cue) {
  CarePrompt p;
  p.id = "prompt_1";
  p.kinds = {"low"};
  p.types = std::move(types);
  p.recommended = recommended;
  p.timing_cue = std::move(cue);
  p.at = 1;
  return p;
}

// The care counters keep their defaults, so a row built here has no answers counted yet.
ContextSlotAggregate row_of(std::string date, std::string slot, uint32_t active_sec = 0,
                            uint32_t max_unbroken_sec = 0, uint32_t app_switches = 0) {
  ContextSlotAggregate row;
  row.date = std::move(date);
  row.slot = std::move(slot);
  row.active_sec = active_sec;
  row.max_unbroken_sec = max_unbroken_sec;
  row.app_switches = app_switches;
  return row;
}

class ContextModel : public ::testing::Test {
 protected:
  // Local hours and day keys below are Shanghai's.
  ScopedTimeZone zone_{"Asia/Shanghai"};
  // GoogleTest builds a new fixture for each test, so this starts out default each time. Tests
  // that loop over cases make a local store instead, to keep one case's learning out of the next.
  StoreData data_;
};

TEST_F(ContextModel, AmbientSlotByLocalHour) {
  struct Case {
    int hour;
    const char* slot;
  };
  const Case cases[] = {
      {0, "night"},      {4, "night"},      {5, "morning"},   {10, "morning"}, {11, "noon"},
      {13, "noon"},      {14, "afternoon"}, {17, "afternoon"}, {18, "evening"}, {22, "evening"},
      {23, "night"},
  };
  // Minute 59 checks the last minute of each hour: 04:59 is still night and 05:59 already morning,
  // so the slot turns on whole hours.
  for (const Case& c : cases) {
    EXPECT_EQ(ambient_slot(shanghai_ms(10, c.hour, 59)), c.slot) << c.hour;
  }
}

TEST_F(ContextModel, NoPromptChangesNothing) {
  // This row has the date and slot the answer would count into, so a change to an existing row
  // would show as well as an added one.
  data_.context.slots.push_back(row_of("2025-03-10", "morning", 600));
  const StoreData before = data_;
  record_prompt_outcome(data_, std::nullopt, "confirmed", shanghai_ms(10, 9), true, true);
  EXPECT_EQ(data_, before);
}

TEST_F(ContextModel, StoresTheOutcomeOfTheAnsweredPrompt) {
  // The first listed type is filed, here Eyes, even though Water is recommended. The hour is the
  // local one, and the action is stored as given, even a word such as "whatever".
  record_prompt_outcome(data_, prompt_of({CareType::Eyes, CareType::Water}, CareType::Water, "app_switch"),
                        "snoozed", shanghai_ms(10, 15, 30), true, false);
  // A prompt without types (a notice) files under its recommended type.
  record_prompt_outcome(data_, prompt_of({}, CareType::Movement, std::nullopt), "whatever", shanghai_ms(10, 23, 5),
                        false, true);
  const std::vector<PromptOutcome> expected{
      {shanghai_ms(10, 15, 30), CareType::Eyes, 15, "snoozed", "app_switch", true, false},
      {shanghai_ms(10, 23, 5), CareType::Movement, 23, "whatever", std::nullopt, false, true},
  };
  EXPECT_EQ(data_.ai.prompt_outcomes, expected);
}

TEST_F(ContextModel, KeepsTheNewest120Outcomes) {
  // With 130 entries at times 0 to 129, one more makes 131. Cutting to 120 drops the eleven at the
  // front, so the list then begins at 11.
  for (int i = 0; i < 130; ++i) data_.ai.prompt_outcomes.push_back(PromptOutcome{.at = i});
  record_prompt_outcome(data_, prompt_of({CareType::Water}, CareType::Water, std::nullopt), "confirmed", 5000,
                        false, false);
  ASSERT_EQ(data_.ai.prompt_outcomes.size(), 120u);
  EXPECT_EQ(data_.ai.prompt_outcomes.front().at, 11);
  EXPECT_EQ(data_.ai.prompt_outcomes.back().at, 5000);

  // The list is exactly full now, so a new outcome pushes out the front entry and no other, and
  // the former second leads.
  data_.ai.prompt_outcomes.resize(120);
  data_.ai.prompt_outcomes.front().at = -7;
  const int64_t second = data_.ai.prompt_outcomes[1].at;
  record_prompt_outcome(data_, prompt_of({CareType::Water}, CareType::Water, std::nullopt), "confirmed", 6000,
                        false, false);
  ASSERT_EQ(data_.ai.prompt_outcomes.size(), 120u);
  EXPECT_EQ(data_.ai.prompt_outcomes.front().at, second);
  EXPECT_EQ(data_.ai.prompt_outcomes.back().at, 6000);
}

// Without leave to use context signals the answer is kept, but nothing is
// learned and no slot counts it.
TEST_F(ContextModel, SignalsOffStoreButDoNotLearn) {
  struct Case {
    bool detection;
    bool signals;
  };
  // Both settings must be on for learning. The prompt has a known cue and a movement type on the
  // move, so a leak would alter the weights, the sample count or the slots, all of which the
  // comparison of the whole context covers.
  const Case cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    StoreData data;
    data.settings.privacy.detection_enabled = c.detection;
    data.settings.privacy.context_signals_enabled = c.signals;
    data.context.weights.on_cpu_gap = 0.1f;
    const ContextState context = data.context;
    record_prompt_outcome(data, prompt_of({CareType::Movement}, CareType::Movement, "cpu_gap"), "confirmed",
                          shanghai_ms(10, 9), true, true);
    EXPECT_EQ(data.ai.prompt_outcomes.size(), 1u);
    EXPECT_EQ(data.context, context) << c.detection << c.signals;
  }
}

TEST_F(ContextModel, LearningStepShrinksWithSamplesAndStaysInBounds) {
  struct Case {
    const char* name;
    uint32_t samples;
    std::string action;
    float start;
    float expected;
  };
  // The numbers fit a step of 0.08 / (1 + 0.03 * samples), but at least 0.025, with samples read
  // before this answer is added. Ten samples give 0.08 / 1.3; a hundred would give 0.02 and are
  // raised to 0.025. A confirmation adds the step, a mute takes it off whole, a snooze 0.8 of it
  // and a dismissal half. The result is held within 0.35 either way, so 0.34 + 0.08 ends at 0.35.
  const Case cases[] = {
      {"first confirmation", 0, "confirmed", 0, 0.08f},
      {"first dismissal", 0, "dismissed", 0, -0.04f},
      {"first snooze", 0, "snoozed", 0, -0.064f},
      {"first mute", 0, "muted", 0, -0.08f},
      {"after ten answers", 10, "confirmed", 0, 0.08f / 1.3f},
      {"after a hundred the step is floored", 100, "confirmed", 0, 0.025f},
      {"the floor applies to losses too", 1000, "muted", 0, -0.025f},
      {"capped from above", 0, "confirmed", 0.34f, 0.35f},
      {"held at the bottom", 0, "muted", -0.35f, -0.35f},
      {"a weight read beyond the bound comes back", 100, "confirmed", 0.9f, 0.35f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data;
    data.context.weights.samples = c.samples;
    data.context.weights.on_cpu_gap = c.start;
    record_prompt_outcome(data, prompt_of({CareType::Water}, CareType::Water, "cpu_gap"), c.action,
                          shanghai_ms(10, 9), false, false);
    EXPECT_FLOAT_EQ(data.context.weights.on_cpu_gap, c.expected);
    EXPECT_EQ(data.context.weights.samples, c.samples + 1);
  }
}

TEST_F(ContextModel, EachCueMovesItsOwnWeight) {
  struct Case {
    std::optional<std::string> cue;
    float FeedbackWeights::*weight;  // null: no weight moves
  };
  const Case cases[] = {
      {"app_switch", &FeedbackWeights::on_app_switch},
      {"micro_pause", &FeedbackWeights::on_micro_pause},
      {"post_meeting", &FeedbackWeights::on_post_meeting},
      {"cpu_gap", &FeedbackWeights::on_cpu_gap},
      {"steady", nullptr},
      {"rhythm", nullptr},
      {std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cue.value_or("(none)"));
    StoreData data;
    record_prompt_outcome(data, prompt_of({CareType::Water}, CareType::Water, c.cue), "confirmed",
                          shanghai_ms(10, 9), false, false);
    // Comparing the whole struct shows that no other weight moved. An answer with an unlisted cue
    // or none still counts as a sample, so it makes later steps smaller.
    FeedbackWeights expected;
    if (c.weight != nullptr) expected.*c.weight = 0.08f;
    expected.samples = 1;
    EXPECT_EQ(data.context.weights, expected);
  }
}

TEST_F(ContextModel, AtMostOneBiasMoves) {
  struct Case {
    const char* name;
    std::vector<CareType> types;
    CareType recommended;
    bool mobile;
    bool after_sunset;
    float mobile_bias;
    float evening_bias;
  };
  // Movement learns only when mobile and eyes only after sunset; the other flag does not matter to
  // them. With Water listed first, the recommended Eyes are not looked at, so nothing moves. The
  // recommended type decides only when the list is empty.
  const Case cases[] = {
      {"movement on the move after sunset", {CareType::Movement}, CareType::Movement, true, true, 0.08f, 0},
      {"eyes on the move after sunset", {CareType::Eyes}, CareType::Eyes, true, true, 0, 0.08f},
      {"water moves neither", {CareType::Water}, CareType::Water, true, true, 0, 0},
      {"movement at the desk", {CareType::Movement}, CareType::Movement, false, true, 0, 0},
      {"eyes before sunset", {CareType::Eyes}, CareType::Eyes, true, false, 0, 0},
      {"the first listed type decides", {CareType::Water, CareType::Eyes}, CareType::Eyes, true, true, 0, 0},
      {"no types: the recommended one decides", {}, CareType::Eyes, false, true, 0, 0.08f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data;
    record_prompt_outcome(data, prompt_of(c.types, c.recommended, std::nullopt), "confirmed", shanghai_ms(10, 20),
                          c.mobile, c.after_sunset);
    EXPECT_FLOAT_EQ(data.context.weights.mobile_movement_bias, c.mobile_bias);
    EXPECT_FLOAT_EQ(data.context.weights.evening_eyes_bias, c.evening_bias);
    EXPECT_EQ(data.context.weights.samples, 1u);
  }
}

TEST_F(ContextModel, SamplesSaturate) {
  // A wrap to 0 would bring the learning step back to its full 0.08. The count stays at its
  // maximum instead, and the step stays at the floor of 0.025.
  data_.context.weights.samples = kU32Max;
  record_prompt_outcome(data_, prompt_of({CareType::Water}, CareType::Water, "micro_pause"), "confirmed",
                        shanghai_ms(10, 9), false, false);
  EXPECT_EQ(data_.context.weights.samples, kU32Max);
  EXPECT_FLOAT_EQ(data_.context.weights.on_micro_pause, 0.025f);
}

TEST_F(ContextModel, AnswersCountIntoTheSlotOfTheLogicalDay) {
  struct Case {
    std::string action;
    uint32_t confirmed, snoozed, dismissed;
  };
  // A mute has no counter of its own and goes under dismissed, though it moves the weights twice
  // as far as a dismissal.
  const Case cases[] = {
      {"confirmed", 1, 0, 0}, {"snoozed", 0, 1, 0}, {"dismissed", 0, 0, 1}, {"muted", 0, 0, 1},
      // Any other word still opens the row, with nothing counted.
      {"closed", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    StoreData data;
    record_prompt_outcome(data, prompt_of({CareType::Water}, CareType::Water, std::nullopt), c.action,
                          shanghai_ms(10, 14), false, false);
    ASSERT_EQ(data.context.slots.size(), 1u);
    const ContextSlotAggregate& row = data.context.slots[0];
    EXPECT_EQ(row.date, "2025-03-10");
    EXPECT_EQ(row.slot, "afternoon");
    EXPECT_EQ(row.care_confirmed, c.confirmed);
    EXPECT_EQ(row.care_snoozed, c.snoozed);
    EXPECT_EQ(row.care_dismissed, c.dismissed);
  }
}

TEST_F(ContextModel, RowKeyUsesTheCappedRolloverAndTheClockHour) {
  struct Case {
    uint8_t cutoff;
    int day, hour;
    const char* date;
    const char* slot;
  };
  // The date follows the rollover but the slot follows the clock. With a cutoff of 6, 05:00 on the
  // 10th is filed as the morning of the 9th, the same row as 09:00 on the 9th. The stored outcome
  // also keeps the plain clock hour.
  const Case cases[] = {
      {0, 10, 3, "2025-03-10", "night"},
      {4, 10, 3, "2025-03-09", "night"},
      // A cutoff of 8 counts as 6: 07:00 already belongs to the new day.
      {8, 10, 7, "2025-03-10", "morning"},
      {6, 10, 5, "2025-03-09", "morning"},
  };
  for (const Case& c : cases) {
    StoreData data;
    data.settings.work.day_cutoff_hour = c.cutoff;
    record_prompt_outcome(data, prompt_of({CareType::Water}, CareType::Water, std::nullopt), "confirmed",
                          shanghai_ms(c.day, c.hour), false, false);
    ASSERT_EQ(data.context.slots.size(), 1u);
    EXPECT_EQ(data.context.slots[0].date, c.date) << int{c.cutoff} << " " << c.hour;
    EXPECT_EQ(data.context.slots[0].slot, c.slot) << int{c.cutoff} << " " << c.hour;
    EXPECT_EQ(data.ai.prompt_outcomes[0].hour, c.hour);
  }
}

TEST_F(ContextModel, SlotCountersSaturate) {
  // Both full counters sit in one existing row, which the two answers must find again; the mute
  // tests the dismissed counter.
  ContextSlotAggregate row = row_of("2025-03-10", "morning");
  row.care_confirmed = kU32Max;
  row.care_dismissed = kU32Max;
  data_.context.slots.push_back(row);
  record_prompt_outcome(data_, prompt_of({CareType::Water}, CareType::Water, std::nullopt), "confirmed",
                        shanghai_ms(10, 9), false, false);
  record_prompt_outcome(data_, prompt_of({CareType::Water}, CareType::Water, std::nullopt), "muted",
                        shanghai_ms(10, 9), false, false);
  ASSERT_EQ(data_.context.slots.size(), 1u);
  EXPECT_EQ(data_.context.slots[0].care_confirmed, kU32Max);
  EXPECT_EQ(data_.context.slots[0].care_dismissed, kU32Max);
}

TEST(SlotAggregateEntry, FindsTheFirstMatchOrAppendsAFreshRow) {
  ContextState context;
  // Two rows share the same date and slot, with different activity, so the address check tells
  // which was returned. The reference points into the list itself, and `found` is last used before
  // the call that appends.
  context.slots = {row_of("2025-03-10", "morning", 100), row_of("2025-03-10", "noon", 200),
                   row_of("2025-03-10", "noon", 300)};
  ContextSlotAggregate& found = slot_aggregate_entry(context, "2025-03-10", "noon");
  EXPECT_EQ(&found, &context.slots[1]);
  EXPECT_EQ(context.slots.size(), 3u);

  ContextSlotAggregate& made = slot_aggregate_entry(context, "2025-03-11", "noon");
  ASSERT_EQ(context.slots.size(), 4u);
  EXPECT_EQ(&made, &context.slots.back());
  EXPECT_EQ(made, row_of("2025-03-11", "noon"));
}

TEST(SlotAggregateEntry, KeepsTheNewest75Rows) {
  ContextState context;
  // The rows are d0 to d74, already the full 75, so the new one pushes out d0.
  for (int i = 0; i < 75; ++i) context.slots.push_back(row_of("d" + std::to_string(i), "night"));
  ContextSlotAggregate& made = slot_aggregate_entry(context, "new", "night");
  ASSERT_EQ(context.slots.size(), 75u);
  EXPECT_EQ(context.slots.front().date, "d1");
  EXPECT_EQ(&made, &context.slots.back());
  EXPECT_EQ(made.date, "new");

  // A longer list read from a file shrinks to 75 on the next new row, but not
  // on a lookup.
  for (int i = 0; i < 10; ++i) context.slots.push_back(row_of("e" + std::to_string(i), "night"));
  // The list now holds d1 to d74, "new" and e0 to e9, 85 rows in all. Finding d5 leaves them
  // alone. Adding "newer" makes 86, so the eleven oldest, d1 to d11, go and d12 leads.
  slot_aggregate_entry(context, "d5", "night");
  EXPECT_EQ(context.slots.size(), 85u);
  slot_aggregate_entry(context, "newer", "night");
  ASSERT_EQ(context.slots.size(), 75u);
  EXPECT_EQ(context.slots.front().date, "d12");
  EXPECT_EQ(context.slots.back().date, "newer");
}

TEST(MedianOrDefault, BlendsTheMedianTowardTheDefault) {
  struct Case {
    float w;
    std::vector<float> values;
    float fallback;
    float expected;
  };
  // The result is fallback * (1 - w) + median * w, and without values it is the fallback whatever
  // w is. Values may come unsorted, and an even count takes the mean of the middle two: 4, 1, 3, 2
  // gives 2.5.
  const Case cases[] = {
      {1, {}, 35, 35},
      {0.5f, {}, 6, 6},
      {1, {50, 10, 30}, 35, 30},
      {1, {60, 40}, 35, 50},
      {1, {4, 1, 3, 2}, 0, 2.5f},
      {0, {90}, 35, 35},
      {3.0f / 7.0f, {50}, 35, 35.0f * (1 - 3.0f / 7.0f) + 50.0f * (3.0f / 7.0f)},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(median_or_default(c.w, c.values, c.fallback), c.expected);
  }
}

TEST(ContextBaseline, DefaultsWithoutQualifyingRows) {
  // At 119 active seconds the row is left out entirely, even with its long stretch and many
  // switches. No day is counted, and the defaults of 35, 6 and 60 stand.
  const std::vector<ContextSlotAggregate> rows{row_of("2025-03-10", "morning", 119, 3000, 50)};
  const ContextBaseline baseline = context_baseline(rows, std::nullopt);
  EXPECT_EQ(baseline, (ContextBaseline{0, std::nullopt, 35, 6, 60}));
  EXPECT_EQ(context_baseline({}, uint8_t{19}), (ContextBaseline{0, uint8_t{19}, 35, 6, 60}));
}

TEST(ContextBaseline, BlendsByDistinctDaysSeen) {
  // Three days, two slots on the first: w = 3/7.
  const std::vector<ContextSlotAggregate> rows{
      row_of("2025-03-10", "morning", 3000, 3000),  // 50 min, unbroken 50
      row_of("2025-03-10", "noon", 3000, 179),      // too short a stretch to count
      row_of("2025-03-11", "morning", 3000, 3000),
      row_of("2025-03-12", "morning", 3000, 3000),
      row_of("2025-03-13", "morning", 119, 3000),  // too little activity: no day
  };
  // Four rows qualify but lie on three dates, and it is the dates that set the weight. The
  // unbroken median becomes 35 * 4/7 + 50 * 3/7, about 41.43, and the active time 50 * 3/7 + 60 *
  // 4/7, about 55.71.
  const ContextBaseline baseline = context_baseline(rows, uint8_t{18});
  const float w = 3.0f / 7.0f;
  EXPECT_EQ(baseline.sample_days, 3u);
  EXPECT_EQ(baseline.typical_offwork_hour, 18);
  EXPECT_NEAR(baseline.median_unbroken_min, 41.43f, 0.01f);
  EXPECT_FLOAT_EQ(baseline.median_unbroken_min, 35.0f * (1 - w) + 50.0f * w);
  EXPECT_FLOAT_EQ(baseline.avg_slot_active_min, 50.0f * w + 60.0f * (1 - w));
  // Every row had 50 minutes and no switches: 0 per ten minutes.
  EXPECT_FLOAT_EQ(baseline.normal_switch_per10m, 6.0f * (1 - w));
}

TEST(ContextBaseline, SwitchesPerTenMinutes) {
  // One day: w = 1/7. 30 minutes with 12 switches is 4 per ten minutes; a
  // slot under ten minutes gives no switch rate at all.
  const std::vector<ContextSlotAggregate> rows{
      row_of("2025-03-10", "morning", 1800, 0, 12),
      row_of("2025-03-10", "noon", 599, 0, 500),
  };
  // The 599-second slot gives no rate, but it is still averaged into the active minutes: about 20
  // for the two slots, blended to about 54.3. Neither row has an unbroken stretch, so that median
  // stays at exactly 35 rather than being drawn toward 0.
  const ContextBaseline baseline = context_baseline(rows, std::nullopt);
  const float w = 1.0f / 7.0f;
  EXPECT_EQ(baseline.sample_days, 1u);
  EXPECT_FLOAT_EQ(baseline.normal_switch_per10m, 6.0f * (1 - w) + 4.0f * w);
  EXPECT_FLOAT_EQ(baseline.avg_slot_active_min, (30.0f + 599.0f / 60.0f) / 2 * w + 60.0f * (1 - w));
  EXPECT_FLOAT_EQ(baseline.median_unbroken_min, 35);
}

TEST(ContextBaseline, ClampsAfterAFullWeek) {
  struct Case {
    const char* name;
    uint32_t active_sec, max_unbroken_sec, app_switches;
    ContextBaseline expected;
  };
  // Seven days make the weight 1, so the defaults drop out and the limits show: 15 to 90 unbroken
  // minutes, 2 to 30 switches and 20 to 180 active minutes. The high row has 10000 switches in 200
  // minutes, 500 per ten, cut to 30. The low row also shows that 180 unbroken seconds and 600
  // active seconds are enough to count; left out, they would give the defaults 35 and 6.
  const Case cases[] = {
      {"high", 200 * 60, 100 * 60, 10000, {7, std::nullopt, 90, 30, 180}},
      {"low", 10 * 60, 3 * 60, 0, {7, std::nullopt, 15, 2, 20}},
      {"inside", 100 * 60, 40 * 60, 50, {7, std::nullopt, 40, 5, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ContextSlotAggregate> rows;
    // Days 10 to 16 make seven distinct dates, all with two digits, so the keys need no zero
    // padding.
    for (int day = 10; day < 17; ++day) {
      rows.push_back(row_of("2025-03-" + std::to_string(day), "morning", c.active_sec, c.max_unbroken_sec,
                            c.app_switches));
    }
    EXPECT_EQ(context_baseline(rows, std::nullopt), c.expected);
  }
}

TEST(ContextBaseline, WritesTheSnapshotForm) {
  // An unknown off-work hour is written as null, not left out. Floats come out in short form, 0.3
  // without the extra digits of its binary value, and a whole number keeps its ".0". The text is
  // compared exactly, so key order counts too.
  EXPECT_EQ(json::to_compact(ContextBaseline{3, std::nullopt, 41.5f, 0.3f, 60}),
            R"({"sampleDays":3,"typicalOffworkHour":null,"medianUnbrokenMin":41.5,"normalSwitchPer10m":0.3,)"
            R"("avgSlotActiveMin":60.0})");
}

}  // namespace
}  // namespace vemora
