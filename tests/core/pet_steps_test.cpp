// The otter's expression, its diary's life lines and the wish of the day.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/calendar/local_time.h"
#include "care/pet_diary.h"
#include "care/pet_expression.h"
#include "core/scoped_time_zone.h"

namespace vemora {
namespace pet_steps_test {

using testing::ScopedTimeZone;

// Handed in as the current time, so that edges such as 2999 against 3000 ms are exact. It is no
// multiple of 2'700'000, which lets a diary test show that steps are counted from the pet's own
// mark.
constexpr int64_t kNow = 1'773'000'000'000;

// Timers of one minute, so level L is elapsed 60000 - 300 L ms (the level
// falls from 100 after a 30 s grace to 0 at the minute).
CareItemState at_level(int level, int64_t confirmed_at = 0) {
  // Level 20 gives 60'000 - 6'000 = 54'000 ms, and level 100 gives 30'000, the end of the grace.
  return CareItemState{.enabled = true,
                       .interval_min = 1,
                       .elapsed_ms = 60'000 - 300 * level,
                       .last_confirmed_at = confirmed_at,
                       .started_at = 0};
}

// The confirmation stamps 1, 2 and 3 make water the longest uncared for, so equal levels have a
// definite winner.
CareState levels(int water, int eyes, int movement) {
  CareState care;
  care.items[CareType::Water] = at_level(water, 1);
  care.items[CareType::Eyes] = at_level(eyes, 2);
  care.items[CareType::Movement] = at_level(movement, 3);
  return care;
}

// The default start lies 10 s back, past the 3 s hold, so a test that leaves it alone sees the
// rule and not the hold.
std::string word(const CareState& care, std::string_view current, int64_t since = kNow - 10'000,
                 ExpressionInputs inputs = {}) {
  return choose_expression(care, inputs, current, since, kNow);
}

// The current word is part of the input because it gets a margin: at 41 calm stays calm and water
// stays water, and 43 releases water. Without margins a level wavering at a threshold would flip
// the word back and forth.
TEST(PetExpression, LevelRuleWithItsMarginsAndHold) {
  struct Case {
    std::string name;
    CareState care;
    std::string current;
    int64_t held_ms;
    std::string expected;
  };
  // At 29 against 30 eyes keeps its place though water is lower; at 27 the gap of 3 is past the
  // margin. When need lets go at 23 and 23, the tie falls to water, whose stamp 1 is older than 2.
  const std::vector<Case> cases{
      {"two low types", levels(18, 19, 100), "calm", 10'000, "need"},
      {"need holds to 22", levels(21, 22, 100), "need", 10'000, "need"},
      {"need lets go at 23", levels(23, 23, 100), "need", 10'000, "water"},
      {"41 is calm from calm", levels(41, 100, 100), "calm", 10'000, "calm"},
      {"41 stays water from water", levels(41, 100, 100), "water", 10'000, "water"},
      {"43 lets water go", levels(43, 100, 100), "water", 10'000, "calm"},
      {"eyes keeps its place within 2", levels(29, 30, 100), "eyes", 10'000, "eyes"},
      {"water takes it past 2", levels(27, 30, 100), "eyes", 10'000, "water"},
      {"a word 2999 ms old holds", levels(10, 100, 100), "calm", 2'999, "calm"},
      {"at 3000 ms it goes", levels(10, 100, 100), "calm", 3'000, "water"},
      {"an empty word is not held", levels(10, 100, 100), "", 0, "water"},
      {"quiet gives way at once", levels(10, 100, 100), "quiet", 0, "water"},
      {"ties go to the older confirmation", levels(30, 30, 100), "calm", 10'000, "water"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word(c.care, c.current, kNow - c.held_ms), c.expected) << c.name;
  }
}

// All levels are 10, which alone would give need, so another word can only come from the mode, the
// rest input or the charge.
TEST(PetExpression, ModesAndConfirmationsComeBeforeTheLevels) {
  const CareState low = levels(10, 10, 10);
  for (CareMode mode : {CareMode::AllOff, CareMode::Paused, CareMode::Unknown, CareMode::Outside, CareMode::Meeting,
                        CareMode::Muted, CareMode::Snoozed}) {
    // The word began at kNow itself, an age of 0 ms, so this also shows that the 3 s hold does not
    // delay quiet.
    EXPECT_EQ(word(low, "need", kNow, {.mode = mode}), "quiet") << care_mode_word(mode);
  }
  EXPECT_EQ(word(low, "need", kNow, {.mode = CareMode::Away}), "rest");
  EXPECT_EQ(word(low, "need", kNow, {.mode = CareMode::Guide, .resting = true}), "rest");

  struct Case {
    uint32_t from, to;
    int64_t age;
    std::string expected;
  };
  // A charge counts from 0 to 1000 ms of age, both included; at 1001, or at -1 with a stamp after
  // now, the levels decide again. Ending at 100 is not enough for full: 100 to 100 gives relief.
  for (const Case& c : std::vector<Case>{{80, 100, 0, "full"},
                                         {80, 100, 1000, "full"},
                                         {10, 70, 500, "relief"},
                                         {100, 100, 500, "relief"},
                                         {80, 100, 1001, "need"},
                                         {80, 100, -1, "need"}}) {
    ChargeRecord charge{.at = kNow - c.age, .from = c.from, .to = c.to};
    EXPECT_EQ(word(low, "calm", kNow - 10'000, {.charge = &charge}), c.expected) << c.from << "->" << c.to << " " << c.age;
  }
}

TEST(PetExpression, OnlyAChangedWordMovesItsStart) {
  RuntimeState runtime;
  runtime.expression = "calm";
  runtime.expression_since = kNow - 10'000;
  // The start stays put while the word is unchanged. Moved on each call, it would keep the word's
  // age near zero, and under frequent calls the hold would not run out.
  EXPECT_FALSE(update_expression(runtime, levels(100, 100, 100), {}, kNow));
  EXPECT_EQ(runtime.expression_since, kNow - 10'000);
  EXPECT_TRUE(update_expression(runtime, levels(10, 100, 100), {}, kNow));
  EXPECT_EQ(runtime.expression, "water");
  EXPECT_EQ(runtime.expression_since, kNow);
}

// Five hours hold 18'000'000 / 2'700'000 = 6 whole steps; the first three get lines and the others
// are given up.
TEST(PetDiary, FiveHoursAwayWriteThreeLinesAndSkipTheRest) {
  PetState pet;
  const int64_t last = 45 * 2'700'000;  // a step boundary, so the lines' texts are known
  pet.last_life_tick = last;
  ASSERT_TRUE(write_life_lines(pet, last + 5 * 3'600'000));
  ASSERT_EQ(pet.daily.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const int64_t t = last + static_cast<int64_t>(i + 1) * 2'700'000;
    EXPECT_EQ(pet.daily[i], (DailyEvent{"life_" + std::to_string(t), t, std::string(life_line_text(t)), "life"}));
  }
  EXPECT_EQ(pet.daily[0].text, "练了一会儿伸展动作，肩膀松了一点。");  // the 46th step
  // The mark jumps to now, not to the third line's time, or the next call would write the skipped
  // steps after all.
  EXPECT_EQ(pet.last_life_tick, last + 5 * 3'600'000);

  // A minute later nothing is due.
  EXPECT_FALSE(write_life_lines(pet, last + 5 * 3'600'000 + 60'000));
}

// The text is picked by the whole steps since time 0 and repeats after ten: 9 steps and 1 ms still
// give the tenth text, 10 steps the first again.
TEST(PetDiary, LineTextsFollowTheStepAndLinesAreNotWrittenTwice) {
  EXPECT_EQ(life_line_text(0), "把窗台的小植物转了个方向，让它晒到太阳。");
  EXPECT_EQ(life_line_text(2'700'000), "翻了一本旧画册，停在最喜欢的那一页。");
  EXPECT_EQ(life_line_text(9 * 2'700'000 + 1), "把收集到的小物件按颜色排好。");
  EXPECT_EQ(life_line_text(10 * 2'700'000), "把窗台的小植物转了个方向，让它晒到太阳。");

  PetState pet;
  pet.last_life_tick = 2'700'000;
  // The due step's id is already stored, so no second line is added; the call still returns true
  // because the mark moves.
  pet.daily.push_back(DailyEvent{"life_5400000", 5'400'000, "x", "life"});
  ASSERT_TRUE(write_life_lines(pet, 5'400'000 + 10));
  EXPECT_EQ(pet.daily.size(), 1u);
  // With no step skipped the mark stops at the step's time, keeping the 10 ms left over for the
  // next one.
  EXPECT_EQ(pet.last_life_tick, 5'400'000);
}

TEST(PetDiary, APetWithoutAMarkStartsFromNowWithoutCatchingUp) {
  // An older store has no lastLifeTick: it reads as no mark at all.
  auto pet = read_pet_state(R"({"pose":"","line":"","daily":[],"wish":""})");
  ASSERT_TRUE(pet) << pet.error();
  // True means that the pet changed: here only the mark is set.
  ASSERT_TRUE(write_life_lines(*pet, kNow));
  EXPECT_TRUE(pet->daily.empty());
  EXPECT_EQ(pet->last_life_tick, kNow);

  // From there the lines come in their own time.
  EXPECT_FALSE(write_life_lines(*pet, kNow + 2'699'999));
  ASSERT_TRUE(write_life_lines(*pet, kNow + 2'700'000));
  ASSERT_EQ(pet->daily.size(), 1u);
  EXPECT_EQ(pet->daily[0].at, kNow + 2'700'000);
}

TEST(PetDiary, TheDiaryKeepsItsNewestForty) {
  PetState pet;
  // With the mark set and no step due, the true below comes from the trimming; an unset mark would
  // give true as well.
  pet.last_life_tick = kNow;
  for (int i = 0; i < 41; ++i) pet.daily.push_back(DailyEvent{"care_" + std::to_string(i), i, "t", "care"});
  EXPECT_TRUE(write_life_lines(pet, kNow + 1));
  ASSERT_EQ(pet.daily.size(), 40u);
  EXPECT_EQ(pet.daily.front().id, "care_1");
}

TEST(PetDiary, TheWishChangesAtLocalMidnightButIsChosenByTheUtcDay) {
  ScopedTimeZone zone("Asia/Shanghai");
  // 23:59 and 00:00 in Shanghai are 15:59 and 16:00 UTC of one UTC day.
  const int64_t before = local_ms_at(LocalDate{2026, 3, 10}, 23, 59);
  const int64_t midnight = local_ms_at(LocalDate{2026, 3, 11}, 0, 0);
  PetState pet;
  pet.wish_date = "2026-03-10";
  pet.wish = "旧的";
  pet.wish_answered = "responded";
  pet.wish_answered_at = before - 1000;
  // The local date still equals wish_date, so nothing is chosen anew before midnight.
  EXPECT_FALSE(refresh_wish(pet, before));
  EXPECT_EQ(pet.wish, "旧的");

  ASSERT_TRUE(refresh_wish(pet, midnight));
  EXPECT_EQ(pet.wish_date, "2026-03-11");
  EXPECT_EQ(pet.wish, wish_text(before)) << "the same UTC day picks the same wish";
  // Dividing and multiplying by a day's milliseconds gives the start of the UTC day, sixteen hours
  // earlier, which must pick the same text.
  EXPECT_EQ(pet.wish, wish_text(midnight / 86'400'000 * 86'400'000));
  EXPECT_FALSE(pet.wish_answered);
  EXPECT_FALSE(pet.wish_answered_at);
  EXPECT_EQ(wish_text(0), "想找一个有阳光的窗边，发一会儿呆。");
  EXPECT_EQ(wish_text(5 * 86'400'000), "快到节日了，想回家看看。");
}

}  // namespace
}  // namespace vemora
