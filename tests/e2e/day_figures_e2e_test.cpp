// The day's figures when the segments overlap, end to end on the test build:
// two computers at a desk the same hours, one's backup merged into the
// other; backups whose segments overlap, run on past now or lie under the
// other computer's use; and one program whose clock is set back after a
// lock. Each moment of the day counts once: active time is never above the
// time the clock has shown, and active, away and unknown time together
// never above the day so far. The snapshot's today row, the weekly review
// and the weekly receipt read the same figures.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace day_figures_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr const char* kToday = "2026-03-03";
// 9999-12-31 23:59:59 UTC.
constexpr int64_t kYear9999 = 253'402'300'799'000;

struct DayFigures {
  int64_t now = 0;
  int64_t active = 0;
  int64_t away = 0;
  int64_t unknown = 0;
  int64_t longest = 0;
  int64_t rest = 0;
};

// Today's row of the rhythm section, after the checks that hold for any
// day: no more use than the day has held so far, and no more time in all
// than that. The weekly review and the weekly receipt of the week from
// today (nothing before it counts) read the same figures.
DayFigures today(const Computer& desk) {
  const json shown = desk.snapshot();
  const json& row = shown.at("rhythm").at("days").back();
  DayFigures day{.now = shown.at("now").get<int64_t>(),
                 .active = row.at("activeMs").get<int64_t>(),
                 .away = row.at("awayMs").get<int64_t>(),
                 .unknown = row.at("unknownMs").get<int64_t>(),
                 .longest = row.at("longestActiveMs").get<int64_t>(),
                 .rest = row.at("restMs").get<int64_t>()};
  EXPECT_EQ(row.at("date"), kToday);
  const int64_t lived = day.now - kTuesday;
  EXPECT_LE(day.active, lived) << "active " << day.active / kMinute << " min of a day " << lived / kMinute
                               << " min old";
  EXPECT_LE(day.active + day.away + day.unknown, lived)
      << "active " << day.active / kMinute << ", away " << day.away / kMinute << ", unknown "
      << day.unknown / kMinute << " min of a day " << lived / kMinute << " min old";

  const json review = desk.app().call("weekly_review", json{{"weekStart", kToday}}.dump());
  EXPECT_TRUE(review.is_object()) << review.dump();
  if (review.is_object()) {
    const json& first = review.at("days").at(0);
    EXPECT_EQ(first.at("activeMs"), day.active) << "the weekly review's today";
    EXPECT_EQ(first.at("longestActiveMs"), day.longest) << "the weekly review's today";
  }
  const json printed = desk.app().call("receipt_print_weekly", json{{"weekStart", kToday}}.dump());
  EXPECT_TRUE(printed.is_object()) << printed.dump();
  if (printed.is_object()) {
    const json& receipt = printed.at("receipt").at("weekly");
    EXPECT_EQ(receipt.at("activeMs"), day.active) << "the weekly receipt";
    EXPECT_EQ(receipt.at("longestActiveMs"), day.longest) << "the weekly receipt";
  }
  return day;
}

// Two computers at a desk from about 09:00 to 10:00; the first one's
// backup, taken then, merged into the second, which is used five minutes more.
// The hour counts once.
TEST(DayFiguresE2e, TwoComputersAtTheDeskTheSameHourCountItOnce) {
  TempFolder kept;
  const std::filesystem::path file = kept / "backup.json";
  {
    // Started half a minute after the other: the same start on the
    // scripted clocks would give both the same segment ids, and an import
    // takes a record it already holds as the same one.
    Computer other(onboarded(kNine - kDeskDay), kNine + 30 * kSecond);
    ASSERT_TRUE(other.running());
    other.at_desk(60);
    export_backup(other, file);
  }

  Computer desk(onboarded(kNine - kDeskDay), kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(60);
  import_backup(desk, file, "merge");
  desk.at_desk(5);

  const DayFigures day = today(desk);
  EXPECT_NEAR(day.active, 65 * kMinute, kSlack) << minutes(day.active);
  EXPECT_NEAR(day.longest, 65 * kMinute, kSlack) << minutes(day.longest);
  EXPECT_LE(day.active, day.now - kNine);
  EXPECT_EQ(day.away, 0);
  EXPECT_EQ(day.unknown, 0);
}

// Backups of another computer merged at 09:30 into a computer at its desk
// since 09:00, which is then used five minutes more: 35 minutes of its own.
// What the backup holds counts only where nothing else counts already.
TEST(DayFiguresE2e, ABackupCountsOnlyTheMomentsNotCountedAlready) {
  const auto at = [](int64_t hour, int64_t minute) { return kTuesday + hour * kHour + minute * kMinute; };
  const auto segment = [](std::string id, int64_t start, int64_t end, ActivityState state) {
    return ActivitySegment{.id = std::move(id), .start = start, .end = end, .state = state};
  };
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    int64_t active;
    int64_t away;
    int64_t unknown;
    int64_t longest;
    int64_t rest;
  };
  std::vector<ActivitySegment> overlapping;
  for (int i = 0; i < 20; ++i) {
    overlapping.push_back(segment("seg_other_" + std::to_string(i), at(7, i), at(8, i), ActivityState::Active));
  }
  const std::vector<Case> cases = {
      // Twenty hours of segments that cover 07:00 to 08:19.
      {"twenty overlapping hours", overlapping, 79 * kMinute + 35 * kMinute, 0, 0, 79 * kMinute, 0},
      // Nothing after now has been lived: 08:00 to now.
      {"a segment ending in year 9999",
       {segment("seg_other_ahead", at(8, 0), kYear9999, ActivityState::Active)},
       95 * kMinute, 0, 0, 95 * kMinute, 0},
      // Locked from 08:00 until the backup was taken, the last quarter hour
      // unknown: the other computer's lock and its unknown time lie under
      // this one's use from 09:00, and count only before it.
      {"a lock under this computer's use",
       {segment("seg_other_unknown", at(6, 0), at(7, 0), ActivityState::Unknown),
        segment("seg_other_active", at(7, 0), at(8, 0), ActivityState::Active),
        segment("seg_other_locked", at(8, 0), at(9, 15), ActivityState::Locked),
        segment("seg_other_last", at(9, 15), at(9, 30), ActivityState::Unknown)},
       60 * kMinute + 35 * kMinute, 60 * kMinute, 60 * kMinute, 60 * kMinute, 60 * kMinute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder kept;
    const std::filesystem::path file = kept / "backup.json";
    StoreData other = onboarded(kNine - kDeskDay);
    other.segments = c.segments;
    write_backup_file(file, other, at(9, 30));

    Computer desk(onboarded(kNine - kDeskDay), kNine);
    ASSERT_TRUE(desk.running());
    desk.at_desk(30);
    import_backup(desk, file, "merge");
    desk.at_desk(5);

    const DayFigures day = today(desk);
    EXPECT_NEAR(day.active, c.active, kSlack) << minutes(day.active);
    EXPECT_NEAR(day.away, c.away, kSlack) << minutes(day.away);
    EXPECT_NEAR(day.unknown, c.unknown, kSlack) << minutes(day.unknown);
    EXPECT_NEAR(day.longest, c.longest, kSlack) << minutes(day.longest);
    EXPECT_NEAR(day.rest, c.rest, kSlack) << minutes(day.rest);
  }
}

// At the desk from 09:00 to 10:00, locked a quarter of an hour, at the desk
// until 11:00 on a clock two hours ahead; then the clock is set back to
// 09:00 and the desk kept two hours more. The morning was 07:00 to 09:00:
// it counts there, once, and the stretch since the lock runs on across the
// step.
TEST(DayFiguresE2e, ALockThenAClockSetBackCountsTheMorningWhenItWas) {
  Computer desk(onboarded(kNine - kDeskDay), kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(60);
  desk.locked(15);
  desk.at_desk(45);
  const int64_t step = desk.snapshot().at("now").get<int64_t>() - kNine;
  desk.set_clock(kNine);
  desk.at_desk(120);

  const DayFigures day = today(desk);
  const int64_t morning = kNine - step;
  EXPECT_LE(day.active + day.away, day.now - morning) << "since 07:00 on the right clock, each moment once";
  EXPECT_NEAR(day.active, 225 * kMinute, kSlack) << minutes(day.active);
  EXPECT_NEAR(day.longest, 165 * kMinute, kSlack) << minutes(day.longest);
  EXPECT_NEAR(day.away, 15 * kMinute, kSlack) << minutes(day.away);
  EXPECT_EQ(day.unknown, 0) << minutes(day.unknown);
}

}  // namespace day_figures_e2e_test
}  // namespace vemora::e2e
