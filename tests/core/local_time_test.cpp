#include "base/calendar/local_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_time_zone.h"
#include "base/clock.h"

namespace vemora {
namespace local_time_test {

using testing::ScopedTimeZone;
using testing::utc_ms;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// ---------------------------------------------------------------- civil dates

TEST(CivilDays, AgreeWithTheCLibraryOverTwoThousandYears) {
  for (int64_t days = -400'000; days <= 400'000; days += 13) {
    const std::time_t t = static_cast<std::time_t>(days * 86'400);
    std::tm fields{};
    ASSERT_NE(gmtime_r(&t, &fields), nullptr);
    const LocalDate expected{fields.tm_year + 1900, static_cast<uint32_t>(fields.tm_mon + 1),
                             static_cast<uint32_t>(fields.tm_mday)};
    ASSERT_EQ(civil_from_days(days), expected) << "day " << days;
    ASSERT_EQ(days_from_civil(expected.year, expected.month, expected.day), days)
        << format_day_key(expected);
  }
}

TEST(CivilDays, NextAndPreviousDateCrossMonthsYearsAndLeapDays) {
  struct Case {
    LocalDate date;
    LocalDate next;
  };
  const Case cases[] = {
      {{2024, 2, 28}, {2024, 2, 29}}, {{2024, 2, 29}, {2024, 3, 1}},
      {{2025, 2, 28}, {2025, 3, 1}},  {{1900, 2, 28}, {1900, 3, 1}},
      {{2000, 2, 28}, {2000, 2, 29}}, {{2024, 12, 31}, {2025, 1, 1}},
      {{1969, 12, 31}, {1970, 1, 1}}, {{2025, 4, 30}, {2025, 5, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_date(c.date), c.next) << format_day_key(c.date);
    EXPECT_EQ(previous_date(c.next), c.date) << format_day_key(c.next);
  }
  EXPECT_EQ(add_days({2025, 3, 16}, -6), (LocalDate{2025, 3, 10}));
}

TEST(CivilDays, DayKeyPadsYearMonthAndDay) {
  EXPECT_EQ(format_day_key({2025, 3, 9}), "2025-03-09");
  EXPECT_EQ(format_day_key({987, 11, 30}), "0987-11-30");
  EXPECT_EQ(format_day_key({-44, 3, 15}), "-0044-03-15");
}

// ------------------------------------------------------------ local_datetime

TEST(LocalDatetime, SplitsMomentsInTheSystemZone) {
  struct Case {
    const char* zone;
    int64_t ms;
    LocalDateTime expected;
  };
  // {year, month, day, seconds_of_day, millis, weekday (0 = Sunday)}
  const Case cases[] = {
      {"UTC", 0, {1970, 1, 1, 0, 0, 4}},
      // Negative times round toward the past, in every part.
      {"UTC", -1, {1969, 12, 31, 86'399, 999, 3}},
      {"UTC", -1000, {1969, 12, 31, 86'399, 0, 3}},
      {"UTC", -1001, {1969, 12, 31, 86'398, 999, 3}},
      {"UTC", -86'400'001, {1969, 12, 30, 86'399, 999, 2}},
      {"America/New_York", -1, {1969, 12, 31, 68'399, 999, 3}},
      {"UTC", utc_ms(2024, 2, 29, 12, 0, 0, 5), {2024, 2, 29, 43'200, 5, 4}},
      // Shanghai is eight hours ahead all year.
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 15, 59, 59, 999), {2025, 3, 9, 86'399, 999, 0}},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 16), {2025, 3, 10, 0, 0, 1}},
      // Berlin skips 02:00-03:00 on 30 March 2025 and shows 02:00-03:00 twice
      // on 26 October 2025.
      {"Europe/Berlin", utc_ms(2025, 3, 30, 0, 59, 59, 999), {2025, 3, 30, 7'199, 999, 0}},
      {"Europe/Berlin", utc_ms(2025, 3, 30, 1), {2025, 3, 30, 10'800, 0, 0}},
      {"Europe/Berlin", utc_ms(2025, 10, 26, 0, 30), {2025, 10, 26, 9'000, 0, 0}},
      {"Europe/Berlin", utc_ms(2025, 10, 26, 1, 30), {2025, 10, 26, 9'000, 0, 0}},
      {"America/New_York", utc_ms(2025, 3, 9, 7), {2025, 3, 9, 10'800, 0, 0}},
      {"America/New_York", utc_ms(2025, 11, 2, 6, 30), {2025, 11, 2, 5'400, 0, 0}},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(local_datetime(c.ms), c.expected) << c.zone << " " << c.ms;
  }
}

TEST(LocalDatetime, HourAndMinuteComeFromTheSecondsOfTheDay) {
  const LocalDateTime local{2025, 3, 10, 22 * 3600 + 29 * 60 + 59, 0, 1};
  EXPECT_EQ(local.hour(), 22u);
  EXPECT_EQ(local.minute(), 29u);
}

// --------------------------------------------------------------- local_ms_at

TEST(LocalMsAt, FindsTheMomentOfAWallClockTime) {
  struct Case {
    const char* zone;
    LocalDate date;
    uint32_t hour;
    uint32_t minute;
    int64_t expected;
  };
  const Case cases[] = {
      {"UTC", {1970, 1, 1}, 0, 0, 0},
      {"UTC", {1969, 12, 31}, 23, 59, -60'000},
      {"Asia/Shanghai", {2025, 3, 10}, 3, 0, utc_ms(2025, 3, 9, 19)},
      {"Asia/Shanghai", {2025, 3, 10}, 0, 0, utc_ms(2025, 3, 9, 16)},

      // Spring forward: the skipped hour does not exist.
      {"Europe/Berlin", {2025, 3, 30}, 1, 59, utc_ms(2025, 3, 30, 0, 59)},
      {"Europe/Berlin", {2025, 3, 30}, 2, 0, 0},
      {"Europe/Berlin", {2025, 3, 30}, 2, 30, 0},
      {"Europe/Berlin", {2025, 3, 30}, 2, 59, 0},
      {"Europe/Berlin", {2025, 3, 30}, 3, 0, utc_ms(2025, 3, 30, 1)},
      {"America/New_York", {2025, 3, 9}, 1, 59, utc_ms(2025, 3, 9, 6, 59)},
      {"America/New_York", {2025, 3, 9}, 2, 0, 0},
      {"America/New_York", {2025, 3, 9}, 2, 30, 0},
      {"America/New_York", {2025, 3, 9}, 3, 0, utc_ms(2025, 3, 9, 7)},

      // Fall back: the repeated hour gives its first, summer-time moment.
      {"Europe/Berlin", {2025, 10, 26}, 1, 59, utc_ms(2025, 10, 25, 23, 59)},
      {"Europe/Berlin", {2025, 10, 26}, 2, 0, utc_ms(2025, 10, 26, 0, 0)},
      {"Europe/Berlin", {2025, 10, 26}, 2, 30, utc_ms(2025, 10, 26, 0, 30)},
      {"Europe/Berlin", {2025, 10, 26}, 2, 59, utc_ms(2025, 10, 26, 0, 59)},
      {"Europe/Berlin", {2025, 10, 26}, 3, 0, utc_ms(2025, 10, 26, 2, 0)},
      {"America/New_York", {2025, 11, 2}, 0, 59, utc_ms(2025, 11, 2, 4, 59)},
      {"America/New_York", {2025, 11, 2}, 1, 0, utc_ms(2025, 11, 2, 5, 0)},
      {"America/New_York", {2025, 11, 2}, 1, 30, utc_ms(2025, 11, 2, 5, 30)},
      {"America/New_York", {2025, 11, 2}, 2, 0, utc_ms(2025, 11, 2, 7, 0)},

      // Changes that a daylight flag cannot tell apart: Moscow set its
      // standard time back an hour, Lord Howe moves by half an hour, Samoa
      // skipped a whole day.
      {"Europe/Moscow", {2014, 10, 26}, 1, 30, utc_ms(2014, 10, 25, 21, 30)},
      {"Europe/Moscow", {2014, 10, 26}, 2, 0, utc_ms(2014, 10, 25, 23, 0)},
      {"Australia/Lord_Howe", {2025, 4, 6}, 1, 45, utc_ms(2025, 4, 5, 14, 45)},
      {"Australia/Lord_Howe", {2025, 4, 6}, 2, 0, utc_ms(2025, 4, 5, 15, 30)},
      {"Australia/Lord_Howe", {2025, 10, 5}, 2, 15, 0},
      {"Australia/Lord_Howe", {2025, 10, 5}, 2, 30, utc_ms(2025, 10, 4, 15, 30)},
      {"Pacific/Apia", {2011, 12, 29}, 23, 59, utc_ms(2011, 12, 30, 9, 59)},
      {"Pacific/Apia", {2011, 12, 30}, 12, 0, 0},
      {"Pacific/Apia", {2011, 12, 31}, 0, 0, utc_ms(2011, 12, 30, 10)},

      // Times and dates that no clock shows.
      {"UTC", {2025, 2, 29}, 12, 0, 0},
      {"UTC", {2025, 3, 10}, 24, 0, 0},
      {"UTC", {2025, 3, 10}, 9, 60, 0},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(local_ms_at(c.date, c.hour, c.minute), c.expected)
        << c.zone << " " << format_day_key(c.date) << " " << c.hour << ":" << c.minute;
  }
}

// ------------------------------------------------------------ local_readings

TEST(LocalReadings, ListsEveryMomentOfAReadingEarliestFirst) {
  struct Case {
    const char* zone;
    LocalDate date;
    uint32_t hour;
    uint32_t minute;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"Asia/Shanghai", {2025, 3, 10}, 3, 0, {utc_ms(2025, 3, 9, 19)}},
      {"Europe/Berlin", {2025, 3, 30}, 2, 30, {}},
      {"Europe/Berlin", {2025, 10, 26}, 2, 30, {utc_ms(2025, 10, 26, 0, 30), utc_ms(2025, 10, 26, 1, 30)}},
      // Half an hour back: 01:45 comes twice, 30 minutes apart.
      {"Australia/Lord_Howe", {2025, 4, 6}, 1, 45, {utc_ms(2025, 4, 5, 14, 45), utc_ms(2025, 4, 5, 15, 15)}},
      // Midnight skipped and midnight twice.
      {"America/Havana", {2025, 3, 9}, 0, 0, {}},
      {"America/Havana", {2025, 11, 2}, 0, 0, {utc_ms(2025, 11, 2, 4), utc_ms(2025, 11, 2, 5)}},
      {"Pacific/Apia", {2011, 12, 30}, 0, 0, {}},
      {"UTC", {2025, 2, 29}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    const LocalReadings readings = local_readings(c.date, c.hour, c.minute);
    const std::vector<int64_t> found(readings.ms.begin(), readings.ms.begin() + readings.count);
    EXPECT_EQ(found, c.expected) << c.zone << " " << format_day_key(c.date) << " " << c.hour << ":" << c.minute;
  }
}

// ---------------------------------------------------------------- day starts

TEST(DateStart, IsWhereTheDayKeyTurnsToTheDate) {
  struct Case {
    const char* zone;
    LocalDate date;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"Asia/Shanghai", {2025, 3, 10}, utc_ms(2025, 3, 9, 16)},
      {"Europe/Berlin", {2025, 3, 30}, utc_ms(2025, 3, 29, 23)},
      {"Europe/Berlin", {2025, 3, 31}, utc_ms(2025, 3, 30, 22)},
      // Havana jumps from 00:00 to 01:00 on 9 March 2025: the date begins at
      // the jump. On 2 November it shows midnight twice: the first.
      {"America/Havana", {2025, 3, 9}, utc_ms(2025, 3, 9, 5)},
      {"America/Havana", {2025, 11, 2}, utc_ms(2025, 11, 2, 4)},
      // Santiago jumps from 24:00 to 01:00 on 7 September 2025.
      {"America/Santiago", {2025, 9, 7}, utc_ms(2025, 9, 7, 4)},
      // Samoa never had 30 December 2011: it begins and ends at the jump
      // that opens the 31st.
      {"Pacific/Apia", {2011, 12, 30}, utc_ms(2011, 12, 30, 10)},
      {"Pacific/Apia", {2011, 12, 31}, utc_ms(2011, 12, 30, 10)},
      {"UTC", {2025, 2, 29}, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(date_start(c.date), c.expected) << c.zone << " " << format_day_key(c.date);
  }
}

// A logical day holds exactly the moments the day key gives it, also on the
// nights the clock changes, at every rollover hour: it begins where the key
// turns to it and ends where the key turns to the next date.
TEST(LogicalDateStart, BeginsExactlyWhereTheLogicalDayKeyTurns) {
  struct Night {
    const char* zone;
    LocalDate date;  // the date of the change
  };
  const Night nights[] = {
      {"Asia/Shanghai", {2025, 3, 10}},
      {"Europe/Berlin", {2025, 3, 30}},        // 02:00 -> 03:00
      {"Europe/Berlin", {2025, 10, 26}},       // 03:00 -> 02:00
      {"America/New_York", {2025, 3, 9}},      // 02:00 -> 03:00
      {"America/Havana", {2025, 3, 9}},        // midnight skipped
      {"America/Havana", {2025, 11, 2}},       // midnight twice
      {"America/Santiago", {2025, 4, 6}},      // 24:00 -> 23:00
      {"America/Sao_Paulo", {2018, 2, 18}},    // 24:00 -> 23:00 of the 17th
      {"America/Sao_Paulo", {2018, 11, 4}},    // midnight skipped
      {"Australia/Lord_Howe", {2025, 4, 6}},   // half an hour back
      {"Australia/Lord_Howe", {2025, 10, 5}},  // half an hour forward
      {"Pacific/Apia", {2011, 12, 30}},        // the whole date skipped
  };
  const FakeClock clock(utc_ms(2030, 1, 1));
  constexpr int64_t kStep = 10 * 60'000;
  for (const Night& night : nights) {
    ScopedTimeZone zone(night.zone);
    for (uint8_t hour = 0; hour <= 7; ++hour) {
      for (int64_t offset = -1; offset <= 1; ++offset) {
        const LocalDate date = add_days(night.date, offset);
        const std::string key = format_day_key(date);
        const std::string where = std::string(night.zone) + " " + key + " hour " + std::to_string(hour);
        const std::optional<int64_t> start = logical_date_start(date, hour);
        const std::optional<int64_t> end = logical_date_start(next_date(date), hour);
        ASSERT_TRUE(start && end) << where;
        ASSERT_LE(*start, *end) << where;
        // The moment before the start belongs to an earlier day.
        EXPECT_LT(day_key_with_cutoff(*start - 1, hour, clock), key) << where;
        if (*start == *end) {
          EXPECT_GT(day_key_with_cutoff(*start, hour, clock), key) << where;
          continue;
        }
        for (int64_t t = *start; t < *end; t = std::min(t + kStep, *end - 1)) {
          ASSERT_EQ(day_key_with_cutoff(t, hour, clock), key) << where << " at " << t;
          ASSERT_EQ(logical_day_start(t, hour), *start) << where << " at " << t;
          if (t == *end - 1) break;
        }
        EXPECT_GT(day_key_with_cutoff(*end, hour, clock), key) << where;
      }
    }
  }
}

// ------------------------------------------------------------------ day keys

TEST(DayKey, IsTheCalendarDateWithoutRollover) {
  struct Case {
    const char* zone;
    int64_t ms;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC", -1, "1969-12-31"},
      {"UTC", 0, "1970-01-01"},
      {"America/New_York", 0, "1969-12-31"},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 15, 59, 59, 999), "2025-03-09"},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 16), "2025-03-10"},
      {"Europe/Berlin", utc_ms(2025, 10, 25, 21, 59, 59, 999), "2025-10-25"},
      {"Europe/Berlin", utc_ms(2025, 10, 25, 22), "2025-10-26"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(day_key(c.ms), c.expected) << c.zone << " " << c.ms;
  }
}

TEST(DayKeyWithCutoff, MovesTheMomentBackByTheRolloverHourCappedAtSix) {
  struct Case {
    const char* zone;
    int64_t ms;
    uint8_t hour;
    const char* expected;
  };
  const Case cases[] = {
      // 02:59 and 03:00 local on 10 March 2025 with rollover hour 3.
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 18, 59), 3, "2025-03-09"},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 19), 3, "2025-03-10"},
      {"America/New_York", utc_ms(2025, 3, 10, 6, 59), 3, "2025-03-09"},
      {"America/New_York", utc_ms(2025, 3, 10, 7), 3, "2025-03-10"},
      // Midnight in Shanghai with no rollover.
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 15, 59, 59, 999), 0, "2025-03-09"},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 16), 0, "2025-03-10"},
      // A stored 9 (or anything above 6) rolls over at 06:00.
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 21, 59, 59, 999), 9, "2025-03-09"},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 22), 9, "2025-03-10"},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 22), 255, "2025-03-10"},
      {"Asia/Shanghai", utc_ms(2025, 3, 9, 21, 59, 59, 999), 6, "2025-03-09"},
      // The rollover counts elapsed hours, so on the night the clock jumps
      // forward the logical day turns an hour later on the wall clock, and on
      // the night it falls back the two 02:30s belong to different days.
      {"Europe/Berlin", utc_ms(2025, 3, 30, 1), 3, "2025-03-29"},     // 03:00 CEST
      {"Europe/Berlin", utc_ms(2025, 3, 30, 2), 3, "2025-03-30"},     // 04:00 CEST
      {"Europe/Berlin", utc_ms(2025, 10, 26, 0, 30), 3, "2025-10-25"},  // first 02:30
      {"Europe/Berlin", utc_ms(2025, 10, 26, 1, 30), 3, "2025-10-26"},  // second 02:30
      {"America/New_York", utc_ms(2025, 3, 9, 7), 3, "2025-03-08"},   // 03:00 EDT
      {"America/New_York", utc_ms(2025, 3, 9, 8), 3, "2025-03-09"},   // 04:00 EDT
      {"America/New_York", utc_ms(2025, 11, 2, 5, 30), 2, "2025-11-01"},  // first 01:30
      {"America/New_York", utc_ms(2025, 11, 2, 6, 30), 2, "2025-11-02"},  // second 01:30
  };
  const FakeClock clock(utc_ms(2030, 1, 1));
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(day_key_with_cutoff(c.ms, c.hour, clock), c.expected)
        << c.zone << " " << c.ms << " hour " << int{c.hour};
  }
}

TEST(DayKeyWithCutoff, SaturatesAtTheOldestTime) {
  ScopedTimeZone zone("UTC");
  // Every 64-bit millisecond lies on the calendar of a 64-bit time_t, so the
  // oldest moment keeps its own date instead of falling back to today.
  const std::string oldest = day_key(kMin);
  ASSERT_FALSE(oldest.empty());
  const FakeClock clock(utc_ms(2030, 1, 1));
  EXPECT_EQ(day_key_with_cutoff(kMin, 6, clock), oldest);
  EXPECT_EQ(day_key_with_cutoff(kMin + 1, 3, clock), oldest);
  EXPECT_EQ(week_start_key(kMin + 1, 255, clock), week_start_key(kMin, 0, clock));
}

TEST(DayKeyDaysBefore, CountsCalendarDaysAcrossShortAndLongDays) {
  ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char* name;
    int64_t ms;
    uint8_t cutoff;
    int64_t days;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // 30 March 2025 has 23 hours: 24 hours before 00:30 on the 31st is
      // still the 29th on the wall clock.
      {"after the spring day", local_ms_at({2025, 3, 31}, 0, 30), 0, 1, "2025-03-30"},
      {"two days after the spring day", local_ms_at({2025, 3, 31}, 0, 30), 0, 2, "2025-03-29"},
      // 26 October 2025 has 25 hours: 24 hours before 23:30 that day is
      // still the 26th.
      {"late on the autumn day", local_ms_at({2025, 10, 26}, 23, 30), 0, 1, "2025-10-25"},
      {"within the rollover hours", local_ms_at({2025, 3, 31}, 3, 0), 4, 1, "2025-03-29"},
      {"none before is the day itself", local_ms_at({2025, 3, 1}, 12, 0), 0, 0, "2025-03-01"},
      {"across a leap day", local_ms_at({2024, 3, 1}, 12, 0), 0, 2, "2024-02-28"},
  };
  for (const Case& c : cases) EXPECT_EQ(day_key_days_before(c.ms, c.cutoff, c.days), c.expected) << c.name;
}

TEST(WeekStartKey, IsTheLogicalDayKeyOfTheWeeksMonday) {
  struct Case {
    const char* zone;
    int64_t ms;
    uint8_t hour;
    const char* expected;
  };
  const Case cases[] = {
      // Sunday 16 March 2025 belongs to the week of Monday 10 March.
      {"Asia/Shanghai", utc_ms(2025, 3, 15, 16), 0, "2025-03-10"},
      {"Asia/Shanghai", utc_ms(2025, 3, 16, 15, 59, 59, 999), 0, "2025-03-10"},
      {"Asia/Shanghai", utc_ms(2025, 3, 16, 16), 0, "2025-03-17"},
      // With rollover hour 4, early Monday still closes the old week.
      {"Asia/Shanghai", utc_ms(2025, 3, 16, 19, 30), 4, "2025-03-10"},  // Mon 03:30
      {"Asia/Shanghai", utc_ms(2025, 3, 16, 20), 4, "2025-03-17"},      // Mon 04:00
      // The hour is not capped here.
      {"Asia/Shanghai", utc_ms(2025, 3, 17, 0, 59), 9, "2025-03-10"},   // Mon 08:59
      {"Asia/Shanghai", utc_ms(2025, 3, 17, 1), 9, "2025-03-17"},       // Mon 09:00
      // Weeks run across the turn of the year and of 1970.
      {"Asia/Shanghai", utc_ms(2025, 1, 1, 4), 0, "2024-12-30"},
      {"UTC", -1, 0, "1969-12-29"},
      // Weeks around the clock changes.
      {"Europe/Berlin", utc_ms(2025, 3, 30, 1), 0, "2025-03-24"},       // Sun 03:00 CEST
      {"Europe/Berlin", utc_ms(2025, 3, 30, 21, 59, 59, 999), 0, "2025-03-24"},
      {"Europe/Berlin", utc_ms(2025, 3, 30, 22), 0, "2025-03-31"},      // Mon 00:00 CEST
      {"Europe/Berlin", utc_ms(2025, 3, 31, 1, 59), 4, "2025-03-24"},   // Mon 03:59 CEST
      {"Europe/Berlin", utc_ms(2025, 3, 31, 2), 4, "2025-03-31"},       // Mon 04:00 CEST
      {"Europe/Berlin", utc_ms(2025, 10, 26, 22, 59, 59, 999), 0, "2025-10-20"},
      {"Europe/Berlin", utc_ms(2025, 10, 26, 23), 0, "2025-10-27"},     // Mon 00:00 CET
      {"America/New_York", utc_ms(2025, 3, 10, 4), 0, "2025-03-10"},    // Mon 00:00 EDT
      {"America/New_York", utc_ms(2025, 3, 10, 3, 59), 0, "2025-03-03"},
      {"America/New_York", utc_ms(2025, 11, 3, 5), 0, "2025-11-03"},    // Mon 00:00 EST
      {"America/New_York", utc_ms(2025, 11, 3, 5), 1, "2025-10-27"},
  };
  const FakeClock clock(utc_ms(2030, 1, 1));
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(week_start_key(c.ms, c.hour, clock), c.expected)
        << c.zone << " " << c.ms << " hour " << int{c.hour};
  }
}

// ---------------------------------------------------------------------- texts

TEST(GoalScope, OnlyTheExactWordWeekAfterTrimming) {
  struct Case {
    std::string_view text;
    const char* expected;
  };
  const Case cases[] = {
      {"week", "week"},
      {"  week \t\n", "week"},
      {"\u3000week\u00a0", "week"},
      {"\u2028\u205fweek\u202f\u0085", "week"},
      {"Week", "day"},
      {"", "day"},
      {"   ", "day"},
      {"weekly", "day"},
      {"we ek", "day"},
      {"\u200bweek", "day"},  // a zero-width space is not white space
      {"day", "day"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(goal_scope(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(ParseHhMm, ReadsMinuteOfTheDayOrNothing) {
  struct Case {
    std::string_view text;
    std::optional<uint32_t> expected;
  };
  const std::optional<uint32_t> none;
  const Case cases[] = {
      {"9:05", 545},
      {"09:05", 545},
      {"09:5", 545},
      {"0009:0005", 545},
      {"+9:05", 545},
      {"9:+05", 545},
      {" 09:05 ", 545},
      {"\u00a0\u300009:05\t\n", 545},
      {"00:00", 0u},
      {"23:59", 1439u},
      {"24:00", none},
      {"9:60", none},
      {"9", none},
      {"9:05:00", none},
      {"0900", none},
      {":05", none},
      {"9:", none},
      {":", none},
      {"", none},
      {"9 :05", none},
      {"9: 05", none},
      {"++9:05", none},
      {"+:05", none},
      {"-9:05", none},
      {"9:-05", none},
      {"4294967296:00", none},
      {"9:4294967296", none},
      {"4294967295:00", none},
      {"9:05\u200b", none},
      {"\uff19:05", none},  // fullwidth digits are not decimal digits here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_hh_mm(c.text), c.expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace vemora
