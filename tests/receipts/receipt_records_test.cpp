// The receipts in the receipt window's slots, as the snapshot writes them.

#include <gtest/gtest.h>

#include <string>

#include "receipts/goal_nudge.h"
#include "receipts/receipt_records.h"
#include "base/json/record.h"

namespace vemora {
namespace {

// Compares the whole compact text rather than parsed values, so key spelling, key order, number
// form and the absence of spaces are all fixed. Renaming a key or reordering the declared members
// fails here even when the values still read back correctly.
TEST(ReceiptRecords, WriteEveryKeyInTheReceiptsOrder) {
  // Each number differs from its neighbours as far as it can, so two swapped members would show.
  // The negative vitality checks that the sign is written.
  const DailyReceipt offwork{
      .date = "2025-03-14",
      .generated_at = 1'741'950'000'000,
      .care_count = 6,
      .water_count = 3,
      .water_ml = 750,
      .eyes_count = 2,
      .movement_count = 1,
      .active_ms = 28'800'000,
      .longest_active_ms = 5'400'000,
      .rest_count = 2,
      .rest_ms = 900'000,
      .vitality_earned = -4,
      .kind = "offwork",
      .goal_nudges = {GoalNudge{
          .goal_id = "goal_1", .text = "读完第三章", .scope = "week", .due_date = "2025-03-16", .days_past = 0}},
      .lines = {"今天辛苦了。"},
  };
  // Only the date and kind are given, so the remaining members show their defaults: 0 for numbers,
  // [] for lists.
  const DailyReceipt yesterday{.date = "2025-03-13", .kind = "yesterday"};
  // The weekly form has its own key set: waterGoalDays and tripsPlaces are added, while restMs,
  // kind and goalNudges do not appear.
  const WeeklyReceipt weekly{
      .week_start = "2025-03-10",
      .week_end = "2025-03-16",
      .generated_at = 1'742'100'000'000,
      .care_count = 15,
      .water_count = 8,
      .water_ml = 3'400,
      .water_goal_days = 2,
      .eyes_count = 5,
      .movement_count = 4,
      .active_ms = 90'000'000,
      .longest_active_ms = 7'200'000,
      .rest_count = 9,
      .vitality_earned = 70,
      .trips_places = {"西湖", "灵隐寺"},
      .lines = {"a", "b"},
  };

  struct Case {
    std::string written;
    std::string expected;
  };
  // Adjacent raw literals join into one string, so the line breaks here are not part of the
  // expected text.
  const Case cases[] = {
      {json::to_compact(offwork),
       R"({"date":"2025-03-14","generatedAt":1741950000000,"careCount":6,"waterCount":3,"waterMl":750,)"
       R"("eyesCount":2,"movementCount":1,"activeMs":28800000,"longestActiveMs":5400000,"restCount":2,)"
       R"("restMs":900000,"vitalityEarned":-4,"kind":"offwork",)"
       R"("goalNudges":[{"goalId":"goal_1","text":"读完第三章","scope":"week","dueDate":"2025-03-16","daysPast":0}],)"
       R"("lines":["今天辛苦了。"]})"},
      // Yesterday's receipt carries no nudges, and an empty list is still written.
      {json::to_compact(yesterday),
       R"({"date":"2025-03-13","generatedAt":0,"careCount":0,"waterCount":0,"waterMl":0,"eyesCount":0,)"
       R"("movementCount":0,"activeMs":0,"longestActiveMs":0,"restCount":0,"restMs":0,"vitalityEarned":0,)"
       R"("kind":"yesterday","goalNudges":[],"lines":[]})"},
      {json::to_compact(weekly),
       R"({"weekStart":"2025-03-10","weekEnd":"2025-03-16","generatedAt":1742100000000,"careCount":15,)"
       R"("waterCount":8,"waterMl":3400,"waterGoalDays":2,"eyesCount":5,"movementCount":4,"activeMs":90000000,)"
       R"("longestActiveMs":7200000,"restCount":9,"vitalityEarned":70,"tripsPlaces":["西湖","灵隐寺"],)"
       R"("lines":["a","b"]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace vemora
