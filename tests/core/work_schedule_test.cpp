#include "core/work_schedule.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <vector>

#include "core/scoped_time_zone.h"

namespace vemora {
namespace work_schedule_test {

using testing::ScopedTimeZone;

using Minutes = std::optional<std::pair<uint32_t, uint32_t>>;

TEST(WorkRangeMinutes, StartAndEndOrNothing) {
  struct Case {
    WorkRange range;
    Minutes expected;
  };
  const Case cases[] = {
      {{"09:00", "18:00", false}, std::pair{540u, 1080u}},
      {{"9:5", " 010:00\t", false}, std::pair{545u, 600u}},
      {{"22:00", "06:00", true}, std::pair{1320u, 1800u}},
      // Crossing midnight makes every pair of distinct times a range.
      {{"09:00", "18:00", true}, std::pair{540u, 2520u}},
      {{"00:00", "23:59", false}, std::pair{0u, 1439u}},
      {{"18:00", "09:00", false}, std::nullopt},
      {{"09:00", "09:00", false}, std::nullopt},
      {{"09:00", "09:00", true}, std::nullopt},
      {{"24:00", "18:00", true}, std::nullopt},
      {{"09:00", "0900", false}, std::nullopt},
      {{"", "18:00", false}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(work_range_minutes(c.range), c.expected)
        << c.range.start << " - " << c.range.end << (c.range.cross_midnight ? " crossing" : "");
  }
}

// Unix ms of a wall-clock reading in Shanghai (UTC+8 all year), through the C
// library rather than the code under test. A schedule read on the UTC clock
// would put every one of these moments eight hours off.
int64_t shanghai_ms(int day_of_march_2025, int hour, int minute) {
  std::tm fields{};
  fields.tm_year = 2025 - 1900;
  fields.tm_mon = 2;
  fields.tm_mday = day_of_march_2025;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  return (static_cast<int64_t>(timegm(&fields)) - 8 * 3600) * 1000;
}

// March 2025: Sunday the 9th, Monday the 10th, Tuesday the 11th, Saturday the 15th.
constexpr int kSun = 9, kMon = 10, kTue = 11, kSat = 15;

WorkSettings schedule(std::vector<uint8_t> days, std::vector<WorkRange> ranges) {
  WorkSettings w = default_work_settings();
  w.days = std::move(days);
  w.ranges = std::move(ranges);
  return w;
}

TEST(InWorkTime, ScheduleReadsTheLocalWallClock) {
  struct Case {
    const char* what;
    WorkSettings work;
    int day;
    int hour;
    int minute;
    bool in;
  };
  const WorkSettings office = default_work_settings();  // Monday to Friday, 09:00 to 18:00
  const WorkSettings night = schedule({1}, {{"22:00", "06:00", true}});
  const Case cases[] = {
      {"start is in", office, kMon, 9, 0, true},
      {"last minute is in", office, kMon, 17, 59, true},
      {"end is out", office, kMon, 18, 0, false},
      {"before start", office, kMon, 8, 59, false},
      {"day not listed", office, kSat, 10, 0, false},
      // The small hours belong to the day the range began.
      {"evening part", night, kMon, 23, 0, true},
      {"morning part", night, kTue, 3, 0, true},
      {"morning part ends", night, kTue, 6, 0, false},
      {"evening of an unlisted day", night, kSun, 23, 0, false},
      {"morning after an unlisted day", night, kMon, 3, 0, false},
      {"morning without its evening", schedule({2}, {{"22:00", "06:00", true}}), kTue, 3, 0, false},
      // Ranges that do not read, or have no length, are skipped; the others
      // still count.
      {"backwards without crossing", schedule({1}, {{"18:00", "09:00", false}}), kMon, 20, 0, false},
      {"backwards without crossing, morning", schedule({1, 2}, {{"18:00", "09:00", false}}), kTue, 8, 0, false},
      {"no length even crossing", schedule({1, 2}, {{"09:00", "09:00", true}}), kMon, 12, 0, false},
      {"bad range before a good one", schedule({1}, {{"9h", "18:00", false}, {"13:00", "14:00", false}}), kMon,
       13, 30, true},
      {"second range", schedule({1}, {{"09:00", "12:00", false}, {"13:00", "18:00", false}}), kMon, 12, 30,
       false},
      {"no ranges", schedule({0, 1, 2, 3, 4, 5, 6}, {}), kMon, 10, 0, false},
      {"no days", schedule({}, {{"00:00", "23:59", false}}), kMon, 10, 0, false},
  };
  ScopedTimeZone zone("Asia/Shanghai");
  for (const Case& c : cases) {
    EXPECT_EQ(in_work_time(c.work, shanghai_ms(c.day, c.hour, c.minute), false), c.in) << c.what;
    // A manual session means nothing to a schedule.
    EXPECT_EQ(in_work_time(c.work, shanghai_ms(c.day, c.hour, c.minute), true), c.in) << c.what;
  }
}

TEST(InWorkTime, OtherModesIgnoreDaysAndRanges) {
  ScopedTimeZone zone("UTC");
  WorkSettings none = schedule({}, {});
  const int64_t monday_noon = shanghai_ms(kMon, 12, 0);

  none.mode = WorkMode::Unlimited;
  EXPECT_TRUE(in_work_time(none, monday_noon, false));
  EXPECT_TRUE(in_work_time(none, std::numeric_limits<int64_t>::min(), false));

  WorkSettings manual = default_work_settings();
  manual.mode = WorkMode::Manual;
  EXPECT_TRUE(in_work_time(manual, shanghai_ms(kSat, 3, 0), true));
  EXPECT_FALSE(in_work_time(manual, monday_noon, false));
}

}  // namespace
}  // namespace vemora
