// Goal due dates and the goal nudges of the snapshot and the end-of-work
// receipt.

#include "receipts/goal_nudges.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_time_zone.h"
#include "base/json/record.h"

namespace vemora {
namespace goal_nudges_test {

using testing::ScopedTimeZone;
using testing::utc_ms;

constexpr int64_t kHour = 3'600'000;

// A reading of the clock in Shanghai (UTC+8, no clock changes) in March 2025;
// the 12th is a Wednesday.
int64_t sh(int day, int hour, int minute = 0) { return utc_ms(2025, 3, day, hour, minute) - 8 * kHour; }

Goal goal(std::string id, std::optional<std::string> due, int64_t created_at = sh(1, 9), std::string scope = "day") {
  return Goal{.id = std::move(id),
              .text = "喝水",
              .created_at = created_at,
              .updated_at = created_at,
              .due_date = std::move(due),
              .scope = std::move(scope)};
}

StoreData store(std::vector<Goal> goals, uint8_t cutoff = 0) {
  StoreData data;
  data.settings.work.day_cutoff_hour = cutoff;
  data.goals = std::move(goals);
  return data;
}

TEST(GoalDueDate, DayGoalsAreDueTheirLogicalDayWeekGoalsItsSunday) {
  struct Case {
    const char* zone;
    const char* scope;
    int64_t time;
    uint8_t cutoff;
    const char* due;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "day", sh(12, 10), 0, "2025-03-12"},
      {"Asia/Shanghai", "day", sh(12, 2), 4, "2025-03-11"},
      {"Asia/Shanghai", "day", sh(12, 5), 9, "2025-03-11"},  // the rollover is capped at 6
      {"Asia/Shanghai", "", sh(12, 10), 0, "2025-03-12"},
      {"Asia/Shanghai", "Week", sh(12, 10), 0, "2025-03-12"},
      {"Asia/Shanghai", "week", sh(12, 10), 0, "2025-03-16"},
      {"Asia/Shanghai", " week\xE3\x80\x80", sh(12, 10), 0, "2025-03-16"},
      {"Asia/Shanghai", "week", sh(16, 23), 0, "2025-03-16"},
      {"Asia/Shanghai", "week", sh(17, 0), 0, "2025-03-23"},
      // 02:00 on Monday the 10th with a rollover at 3 is still Sunday the
      // 9th, the last day of the week before.
      {"Asia/Shanghai", "week", sh(10, 2), 3, "2025-03-09"},
      {"Asia/Shanghai", "week", sh(10, 2), 9, "2025-03-09"},
      // Chile sets its clock back an hour at the end of Saturday 5 April
      // 2025; the Sunday is still the Sunday.
      {"America/Santiago", "week", utc_ms(2025, 4, 2, 15), 0, "2025-04-06"},
  };
  for (const Case& c : cases) {
    const ScopedTimeZone zone(c.zone);
    EXPECT_EQ(goal_due_date(c.scope, c.time, c.cutoff), c.due) << c.zone << " \"" << c.scope << "\" " << c.time;
  }
}

TEST(GoalNotSkippedToday, OnlyASkipOnTheSameLogicalDayHides) {
  const ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::optional<int64_t> skipped_at;
    uint8_t cutoff;
    bool shown;
  };
  const Case cases[] = {
      {std::nullopt, 0, true},
      {sh(12, 9), 0, false},
      {sh(11, 23), 0, true},
      {sh(12, 2), 4, true},  // 02:00 belongs to the 11th
      {sh(12, 2), 0, false},
  };
  for (const Case& c : cases) {
    Goal g = goal("g", "2025-03-12");
    g.skipped_at = c.skipped_at;
    EXPECT_EQ(goal_not_skipped_today(c.cutoff, "2025-03-12", g), c.shown)
        << (c.skipped_at ? *c.skipped_at : -1) << " cutoff " << int{c.cutoff};
  }
}

// One goal at a time, seen at 20:00 on Wednesday 12 March.
TEST(BuildGoalNudges, NudgesOpenGoalsDueTodayOrUpToSevenDaysAgo) {
  const ScopedTimeZone zone("Asia/Shanghai");
  auto with = [](Goal g, auto change) {
    change(g);
    return g;
  };
  struct Case {
    const char* name;
    Goal goal;
    std::optional<GoalNudge> nudge;
  };
  const Case cases[] = {
      {"due today", goal("a", "2025-03-12"), GoalNudge{"a", "喝水", "day", "2025-03-12", 0}},
      {"seven days overdue", goal("a", "2025-03-05"), GoalNudge{"a", "喝水", "day", "2025-03-05", 7}},
      {"eight days overdue", goal("a", "2025-03-04"), std::nullopt},
      {"due tomorrow", goal("a", "2025-03-13"), std::nullopt},
      {"a week goal before its Sunday", goal("a", "2025-03-16", sh(10, 9), "week"), std::nullopt},
      {"a week goal of last week", goal("a", "2025-03-09", sh(3, 9), "week"),
       GoalNudge{"a", "喝水", "week", "2025-03-09", 3}},
      {"done", with(goal("a", "2025-03-12"), [](Goal& g) { g.done_at = sh(12, 10); }), std::nullopt},
      {"archived", with(goal("a", "2025-03-12"), [](Goal& g) { g.archived_at = sh(12, 10); }), std::nullopt},
      {"put aside today", with(goal("a", "2025-03-11"), [](Goal& g) { g.skipped_at = sh(12, 8); }), std::nullopt},
      {"put aside yesterday", with(goal("a", "2025-03-11"), [](Goal& g) { g.skipped_at = sh(11, 8); }),
       GoalNudge{"a", "喝水", "day", "2025-03-11", 1}},
      {"no stored due date: from scope and creation", goal("a", std::nullopt, sh(10, 9)),
       GoalNudge{"a", "喝水", "day", "2025-03-10", 2}},
      {"a stored due date that is no day", goal("a", "2025-02-30", sh(11, 9)),
       GoalNudge{"a", "喝水", "day", "2025-03-11", 1}},
      {"a stored week goal without a due date", goal("a", std::nullopt, sh(3, 9), " week"),
       GoalNudge{"a", "喝水", "week", "2025-03-09", 3}},
      {"an unknown scope reads as day", goal("a", "2025-03-12", sh(12, 9), "month"),
       GoalNudge{"a", "喝水", "day", "2025-03-12", 0}},
  };
  for (const Case& c : cases) {
    const std::vector<GoalNudge> nudges = build_goal_nudges(store({c.goal}), sh(12, 20));
    if (c.nudge) {
      ASSERT_EQ(nudges.size(), 1u) << c.name;
      EXPECT_EQ(nudges[0], *c.nudge) << c.name << "\n" << json::to_compact(nudges[0]);
    } else {
      EXPECT_TRUE(nudges.empty()) << c.name << "\n" << json::to_compact(nudges);
    }
  }
}

TEST(BuildGoalNudges, EarliestDueFirstThenOldestAtMostTwo) {
  const ScopedTimeZone zone("Asia/Shanghai");
  auto ids = [](const std::vector<GoalNudge>& nudges) {
    std::vector<std::string> out;
    for (const GoalNudge& n : nudges) out.push_back(n.goal_id);
    return out;
  };
  // Without a stored due date a goal sorts first, whatever its computed due
  // day; goals too old to nudge give their place to the next.
  const std::vector<Goal> goals{
      goal("late", "2025-03-11", sh(11, 9)),  goal("young", "2025-03-10", sh(10, 12)),
      goal("old", "2025-03-10", sh(10, 8)),   goal("undated", std::nullopt, sh(12, 9)),
      goal("stale", "2025-03-01", sh(1, 9)),
  };
  EXPECT_EQ(ids(build_goal_nudges(store(goals), sh(12, 20))), (std::vector<std::string>{"undated", "old"}));
  EXPECT_EQ(ids(build_goal_nudges(store({goals[0], goals[1], goals[4]}), sh(12, 20))),
            (std::vector<std::string>{"young", "late"}));
  EXPECT_TRUE(build_goal_nudges(store({}), sh(12, 20)).empty());
}

TEST(BuildGoalNudges, TodayFollowsTheRolloverHour) {
  const ScopedTimeZone zone("Asia/Shanghai");
  // 02:00 on the 13th with a rollover at 4 is still the 12th.
  const std::vector<GoalNudge> nudges = build_goal_nudges(store({goal("a", "2025-03-12")}, 4), sh(13, 2));
  ASSERT_EQ(nudges.size(), 1u);
  EXPECT_EQ(nudges[0].days_past, 0u);
  EXPECT_EQ(build_goal_nudges(store({goal("a", "2025-03-12")}, 0), sh(13, 2))[0].days_past, 1u);
}

TEST(BuildGoalNudges, ShortensTextsOverTwentyFourCharacters) {
  const ScopedTimeZone zone("Asia/Shanghai");
  const std::string five = "读完第三章";  // five characters of three bytes each
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {five + five + five + five + "读完第三", five + five + five + five + "读完第三"},            // 24
      {five + five + five + five + five, five + five + five + five + "读完第\xE2\x80\xA6"},  // 25
      {std::string(24, 'a'), std::string(24, 'a')},
      {std::string(30, 'a'), std::string(23, 'a') + "\xE2\x80\xA6"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Goal g = goal("a", "2025-03-12");
    g.text = c.text;
    const std::vector<GoalNudge> nudges = build_goal_nudges(store({g}), sh(12, 20));
    ASSERT_EQ(nudges.size(), 1u);
    EXPECT_EQ(nudges[0].text, c.shown) << c.text;
  }
}

// Days overdue are whole calendar days: the day after a 23-hour day is one
// day later, and eight days back stays too old.
TEST(BuildGoalNudges, CountsCalendarDaysOverClockChanges) {
  const ScopedTimeZone zone("Europe/Berlin");
  const int64_t monday = utc_ms(2025, 3, 31, 10);  // the day after the clock sprang forward
  struct Case {
    const char* due;
    std::optional<uint32_t> days_past;
  };
  const Case cases[] = {{"2025-03-31", 0u}, {"2025-03-30", 1u}, {"2025-03-24", 7u}, {"2025-03-23", std::nullopt}};
  for (const Case& c : cases) {
    const std::vector<GoalNudge> nudges = build_goal_nudges(store({goal("a", c.due)}), monday);
    if (c.days_past) {
      ASSERT_EQ(nudges.size(), 1u) << c.due;
      EXPECT_EQ(nudges[0].days_past, *c.days_past) << c.due;
    } else {
      EXPECT_TRUE(nudges.empty()) << c.due;
    }
  }
}

}  // namespace
}  // namespace vemora
