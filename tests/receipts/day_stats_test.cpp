// Day activity statistics: per logical day figures from the activity
// segments, the logical day's start and the hour test.

#include "core/day_stats.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_time_zone.h"
#include "base/json/record.h"

namespace vemora {
namespace day_stats_test {

using testing::ScopedTimeZone;
using testing::utc_ms;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kMinute = 60'000;

// A reading of the clock in Shanghai (UTC+8 all year, no clock changes).
int64_t sh(int day, int hour, int minute = 0) { return utc_ms(2025, 3, day, hour, minute) - 8 * kHour; }

ActivitySegment seg(int64_t start, std::optional<int64_t> end, ActivityState state = ActivityState::Active) {
  return ActivitySegment{.id = "seg", .start = start, .end = end, .state = state};
}

RhythmDay day(std::string date, int64_t active, int64_t away = 0, int64_t unknown = 0, int64_t longest = 0,
              uint32_t rests = 0, int64_t rest_ms = 0, bool missing = false) {
  return RhythmDay{.date = std::move(date),
                   .active_ms = active,
                   .away_ms = away,
                   .unknown_ms = unknown,
                   .longest_active_ms = longest,
                   .rest_count = rests,
                   .rest_ms = rest_ms,
                   .high_usage = active >= 28'800'000,
                   .missing = missing};
}

// Yesterday (11 March) and today (12 March) in Shanghai, seen at 20:00 with
// the day rolling over at 04:00.
TEST(DayActivityStats, FiguresOfYesterdayAndToday) {
  const ScopedTimeZone zone("Asia/Shanghai");
  const int64_t now = sh(12, 20);
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    uint8_t cutoff;
    RhythmDay yesterday;
    RhythmDay today;
  };
  const Case cases[] = {
      {"no segments: yesterday missing, today never", {}, 4,
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 0)},
      {"only unknown time: not missing, no rest",
       {seg(sh(11, 9), sh(11, 12), ActivityState::Unknown)}, 4,
       day("2025-03-11", 0, 0, 3 * kHour), day("2025-03-12", 0)},
      {"an open segment counts up to now", {seg(sh(12, 18), std::nullopt)}, 4,
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 2 * kHour, 0, 0, 2 * kHour)},
      {"a segment over the 04:00 rollover is split", {seg(sh(12, 3), sh(12, 5))}, 4,
       day("2025-03-11", kHour, 0, 0, kHour), day("2025-03-12", kHour, 0, 0, kHour)},
      {"the same segment at midnight rollover stays today", {seg(sh(12, 3), sh(12, 5))}, 0,
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 2 * kHour, 0, 0, 2 * kHour)},
      {"a rollover of 9 behaves as 6", {seg(sh(12, 5), sh(12, 7))}, 9,
       day("2025-03-11", kHour, 0, 0, kHour), day("2025-03-12", kHour, 0, 0, kHour)},
      {"a rest of exactly five minutes between use is a break",
       {seg(sh(12, 9), sh(12, 10)), seg(sh(12, 10), sh(12, 10, 5), ActivityState::Idle),
        seg(sh(12, 10, 5), sh(12, 11))},
       4, day("2025-03-11", 0, 0, 0, 0, 0, 0, true),
       day("2025-03-12", 115 * kMinute, 5 * kMinute, 0, kHour, 1, 5 * kMinute)},
      {"a rest a millisecond short of five minutes is none",
       {seg(sh(12, 9), sh(12, 10)), seg(sh(12, 10), sh(12, 10, 5) - 1, ActivityState::Locked),
        seg(sh(12, 10, 5) - 1, sh(12, 11))},
       4, day("2025-03-11", 0, 0, 0, 0, 0, 0, true),
       day("2025-03-12", 115 * kMinute + 1, 5 * kMinute - 1, 0, kHour)},
      {"idle then away at once form one break",
       {seg(sh(12, 9), sh(12, 10)), seg(sh(12, 10), sh(12, 10, 3), ActivityState::Idle),
        seg(sh(12, 10, 3), sh(12, 10, 20), ActivityState::Away), seg(sh(12, 10, 20), sh(12, 11))},
       4, day("2025-03-11", 0, 0, 0, 0, 0, 0, true),
       day("2025-03-12", 100 * kMinute, 20 * kMinute, 0, kHour, 1, 20 * kMinute)},
      {"rest before the first and after the last use is no break",
       {seg(sh(12, 5), sh(12, 9), ActivityState::Sleeping), seg(sh(12, 9), sh(12, 10)),
        seg(sh(12, 10), sh(12, 12), ActivityState::Away)},
       4, day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", kHour, 6 * kHour, 0, kHour)},
      {"rest counts only between uses of the same day",
       {seg(sh(11, 22), sh(11, 23)), seg(sh(12, 5), sh(12, 9), ActivityState::Idle), seg(sh(12, 9), sh(12, 10))},
       4, day("2025-03-11", kHour, 0, 0, kHour), day("2025-03-12", kHour, 4 * kHour, 0, kHour)},
      {"eight hours of use is a high-usage day", {seg(sh(12, 8), sh(12, 16))}, 4,
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 8 * kHour, 0, 0, 8 * kHour)},
      {"a millisecond less is not", {seg(sh(12, 8), sh(12, 16) - 1)}, 4,
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 8 * kHour - 1, 0, 0, 8 * kHour - 1)},
      {"a segment ending as yesterday begins counts nowhere",
       {seg(sh(10, 8), sh(10, 16)), seg(sh(11, 0), sh(11, 4))}, 4,
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 0)},
  };
  for (const Case& c : cases) {
    const std::vector<RhythmDay> rows = day_activity_stats(c.segments, now, 2, c.cutoff);
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[0], c.yesterday) << c.name << "\n" << json::to_compact(rows[0]);
    EXPECT_EQ(rows[1], c.today) << c.name << "\n" << json::to_compact(rows[1]);
  }
}

// Segments that overlap (another computer's merged hours, a clock set back)
// count each moment once: use first, rest only outside use, unknown time only
// outside both, and nothing after now.
TEST(DayActivityStats, EachMomentCountsOnce) {
  const ScopedTimeZone zone("Asia/Shanghai");
  const int64_t now = sh(12, 20);
  constexpr int64_t kYear9999 = 253'402'300'799'000;
  std::vector<ActivitySegment> staggered;
  for (int64_t i = 0; i < 20; ++i) staggered.push_back(seg(sh(12, 9) + i * 5 * kMinute, sh(12, 10) + i * 5 * kMinute));
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    RhythmDay yesterday;
    RhythmDay today;
  };
  const Case cases[] = {
      {"two computers at the desk the same hours, merged", {seg(sh(12, 9), sh(12, 13)), seg(sh(12, 9), sh(12, 13))},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 4 * kHour, 0, 0, 4 * kHour)},
      {"twenty overlapping segments from a backup", staggered, day("2025-03-11", 0, 0, 0, 0, 0, 0, true),
       day("2025-03-12", 155 * kMinute, 0, 0, 155 * kMinute)},
      {"a stored end in year 9999 counts up to now", {seg(sh(12, 18), kYear9999)},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 2 * kHour, 0, 0, 2 * kHour)},
      {"a segment after now counts nothing", {seg(sh(12, 21), sh(12, 22))},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 0)},
      {"a segment ending before its start counts nothing", {seg(sh(11, 10), sh(11, 9))},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 0)},
      {"one computer locked while the other is in use",
       {seg(sh(12, 9), sh(12, 12)), seg(sh(12, 10), sh(12, 13), ActivityState::Locked)},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 3 * kHour, kHour, 0, 3 * kHour)},
      {"unknown time counts only outside use and rest",
       {seg(sh(12, 8), sh(12, 14), ActivityState::Unknown), seg(sh(12, 9), sh(12, 10)),
        seg(sh(12, 10), sh(12, 11), ActivityState::Idle)},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", kHour, kHour, 4 * kHour, kHour)},
      // At the desk 09:00-11:00 with a lock at 10:00, then the clock set back
      // to 09:00: the segment open then is closed at its start, and two more
      // hours run from the earlier 09:00.
      {"a lock then a step back counts the hours of the wall clock once",
       {seg(sh(12, 9), sh(12, 10)), seg(sh(12, 10), sh(12, 10, 15), ActivityState::Locked),
        seg(sh(12, 10, 15), sh(12, 10, 15)), seg(sh(12, 9), sh(12, 11))},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true), day("2025-03-12", 2 * kHour, 0, 0, 2 * kHour)},
      {"overlapping rest counts once and still breaks use",
       {seg(sh(12, 9), sh(12, 10)), seg(sh(12, 10), sh(12, 10, 30), ActivityState::Idle),
        seg(sh(12, 10, 10), sh(12, 10, 40), ActivityState::Away), seg(sh(12, 10, 40), sh(12, 11))},
       day("2025-03-11", 0, 0, 0, 0, 0, 0, true),
       day("2025-03-12", 80 * kMinute, 40 * kMinute, 0, kHour, 1, 40 * kMinute)},
  };
  for (const Case& c : cases) {
    const std::vector<RhythmDay> rows = day_activity_stats(c.segments, now, 2, 4);
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[0], c.yesterday) << c.name << "\n" << json::to_compact(rows[0]);
    EXPECT_EQ(rows[1], c.today) << c.name << "\n" << json::to_compact(rows[1]);
  }
}

// A stretch of use is broken by time of another state or by unrecorded time
// of a sleep gap or more (the current stretch is joined by the same rule,
// tests/core/activity_union_test.cpp): a quit and a start a minute later do
// not split it.
TEST(DayActivityStats, AStretchEndsAtAnotherStateOrASleepGap) {
  const ScopedTimeZone zone("Asia/Shanghai");
  const int64_t now = sh(12, 20);
  const int64_t ten = sh(12, 10);
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    RhythmDay today;
  };
  const Case cases[] = {
      {"a quit and a start a minute later", {seg(sh(12, 9), ten), seg(ten + kMinute, ten + 31 * kMinute)},
       day("2025-03-12", 90 * kMinute, 0, 0, 91 * kMinute)},
      {"unrecorded time a millisecond short of a sleep gap",
       {seg(sh(12, 9), ten), seg(ten + kSleepGapMs - 1, sh(12, 11))},
       day("2025-03-12", 2 * kHour - kSleepGapMs + 1, 0, 0, 2 * kHour)},
      {"unrecorded time of a sleep gap", {seg(sh(12, 9), ten), seg(ten + kSleepGapMs, sh(12, 10, 30))},
       day("2025-03-12", 90 * kMinute - kSleepGapMs, 0, 0, kHour)},
      {"a second of idle time",
       {seg(sh(12, 9), ten), seg(ten, ten + 1000, ActivityState::Idle), seg(ten + 1000, sh(12, 10, 30))},
       day("2025-03-12", 90 * kMinute - 1000, 1000, 0, kHour)},
      {"a minute of unknown time",
       {seg(sh(12, 9), ten), seg(ten, ten + kMinute, ActivityState::Unknown), seg(ten + kMinute, sh(12, 10, 30))},
       day("2025-03-12", 89 * kMinute, 0, kMinute, kHour)},
      {"use on two computers, overlapping", {seg(sh(12, 9), sh(12, 11)), seg(ten, sh(12, 12))},
       day("2025-03-12", 3 * kHour, 0, 0, 3 * kHour)},
      {"a lock on one computer under use on the other",
       {seg(sh(12, 9), ten), seg(sh(12, 9, 30), sh(12, 10, 30), ActivityState::Locked), seg(ten, sh(12, 11))},
       day("2025-03-12", 2 * kHour, 0, 0, 2 * kHour)},
      {"rest split by unknown time is two pauses, not a break",
       {seg(sh(12, 9), ten), seg(ten, sh(12, 10, 4), ActivityState::Idle),
        seg(sh(12, 10, 4), sh(12, 10, 5), ActivityState::Unknown),
        seg(sh(12, 10, 5), sh(12, 10, 9), ActivityState::Away), seg(sh(12, 10, 9), sh(12, 11))},
       day("2025-03-12", 111 * kMinute, 8 * kMinute, kMinute, kHour)},
  };
  for (const Case& c : cases) {
    const std::vector<RhythmDay> rows = day_activity_stats(c.segments, now, 1, 4);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0], c.today) << c.name << "\n" << json::to_compact(rows[0]);
  }
}

// The weekly figures cut the logical days the rhythm days cut, also across a
// clock change.
TEST(DayActivityStatsFrom, CutsTheDaysTheRhythmDaysCut) {
  const ScopedTimeZone zone("Europe/Berlin");
  const int64_t now = utc_ms(2025, 4, 1, 10);
  // A minute of use every twenty minutes over the week of the change.
  std::vector<ActivitySegment> segments;
  for (int64_t t = now - 8 * 24 * kHour; t + kMinute <= now; t += 20 * kMinute) segments.push_back(seg(t, t + kMinute));
  for (uint8_t cutoff : {0, 2, 4}) {
    const std::vector<RhythmDay> back = day_activity_stats(segments, now, 7, cutoff);
    const std::vector<RhythmDay> from = day_activity_stats_from(segments, LocalDate{2025, 3, 26}, 8, cutoff, now);
    ASSERT_EQ(from.size(), 8u);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(from[i], back[i]) << int{cutoff} << " " << back[i].date;
    // The day after today touches nothing and reads as missing.
    EXPECT_EQ(from[7], day("2025-04-02", 0, 0, 0, 0, 0, 0, true));
  }
}

TEST(DayActivityStats, SevenDaysOldestFirstEndingWithToday) {
  const ScopedTimeZone zone("Asia/Shanghai");
  // 02:00 on 12 March with the day rolling over at 04:00 is still 11 March.
  const std::vector<RhythmDay> rows = day_activity_stats({seg(sh(5, 12), sh(5, 13))}, sh(12, 2), 7, 4);
  ASSERT_EQ(rows.size(), 7u);
  const char* dates[] = {"2025-03-05", "2025-03-06", "2025-03-07", "2025-03-08",
                         "2025-03-09", "2025-03-10", "2025-03-11"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].date, dates[i]);
    EXPECT_EQ(rows[i].missing, i != 0 && i != 6) << dates[i];
  }
  EXPECT_EQ(rows[0].active_ms, kHour);
  EXPECT_TRUE(day_activity_stats({}, sh(12, 2), 0, 4).empty());
}

// Across clock changes every row still covers its own date from rollover to
// rollover: 23 hours on the day the clock springs forward, 25 on the day it
// falls back, with no date left out and no hour counted twice.
TEST(DayActivityStats, DaysFollowTheCalendarOverClockChanges) {
  const ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char* name;
    int64_t now;
    uint8_t cutoff;
    std::vector<std::string> dates;
    std::vector<int64_t> unknown;  // of one segment covering all the days
  };
  const Case cases[] = {
      {"spring forward", utc_ms(2025, 3, 31, 10), 0, {"2025-03-29", "2025-03-30", "2025-03-31"},
       {24 * kHour, 23 * kHour, 12 * kHour}},
      {"fall back", utc_ms(2025, 10, 27, 11), 0, {"2025-10-25", "2025-10-26", "2025-10-27"},
       {24 * kHour, 25 * kHour, 12 * kHour}},
      // 02:00 does not exist on 30 March: that day starts when the clock
      // jumps to 03:00, the one before ends then.
      {"rollover hour skipped", utc_ms(2025, 3, 31, 10), 2, {"2025-03-29", "2025-03-30", "2025-03-31"},
       {24 * kHour, 23 * kHour, 10 * kHour}},
  };
  for (const Case& c : cases) {
    const std::vector<ActivitySegment> segments{
        seg(c.now - 10 * 24 * kHour, std::nullopt, ActivityState::Unknown)};
    const std::vector<RhythmDay> rows = day_activity_stats(segments, c.now, 3, c.cutoff);
    ASSERT_EQ(rows.size(), 3u) << c.name;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].date, c.dates[i]) << c.name;
      EXPECT_EQ(rows[i].unknown_ms, c.unknown[i]) << c.name << " " << c.dates[i];
    }
  }
}

// The rows count exactly what the logical day key counts (the care records,
// today's water, the receipts), also on the nights the clock changes and at
// rollover hours the wall clock shows at a different elapsed time then.
TEST(DayActivityStats, RowsHoldTheMomentsOfTheirDayKeyOverClockChanges) {
  struct Case {
    const char* zone;
    int64_t now;  // the day after a clock change
  };
  const Case cases[] = {
      {"Europe/Berlin", utc_ms(2025, 3, 31, 10)},
      {"Europe/Berlin", utc_ms(2025, 10, 27, 11)},
      {"America/Havana", utc_ms(2025, 3, 10, 15)},
      {"America/Havana", utc_ms(2025, 11, 3, 15)},
      {"Australia/Lord_Howe", utc_ms(2025, 4, 6, 23)},
      {"Australia/Lord_Howe", utc_ms(2025, 10, 5, 23)},
  };
  for (const Case& c : cases) {
    const ScopedTimeZone zone(c.zone);
    // A minute of use every twenty minutes over the last four days.
    std::vector<ActivitySegment> segments;
    for (int64_t t = c.now - 4 * 24 * kHour; t + kMinute <= c.now; t += 20 * kMinute) {
      segments.push_back(seg(t, t + kMinute));
    }
    for (uint8_t cutoff : {0, 2, 3, 4, 6}) {
      const std::vector<RhythmDay> rows = day_activity_stats(segments, c.now, 3, cutoff);
      ASSERT_EQ(rows.size(), 3u);
      for (const RhythmDay& row : rows) {
        int64_t expected = 0;
        for (const ActivitySegment& segment : segments) {
          if (day_key_with_cutoff(segment.start, cutoff) == row.date) expected += kMinute;
        }
        EXPECT_EQ(row.active_ms, expected) << c.zone << " cutoff " << int{cutoff} << " " << row.date;
      }
    }
  }
}

TEST(LogicalDayStart, RollsOverAtTheCappedHourAndResolvesClockChanges) {
  struct Case {
    const char* zone;
    int64_t time;
    uint8_t cutoff;
    int64_t start;
  };
  const Case cases[] = {
      {"Asia/Shanghai", sh(12, 20), 0, sh(12, 0)},
      {"Asia/Shanghai", sh(12, 3, 59), 4, sh(11, 4)},
      {"Asia/Shanghai", sh(12, 4), 4, sh(12, 4)},
      {"Asia/Shanghai", sh(12, 5), 9, sh(11, 6)},
      // Midnight skipped in Havana on 9 March 2025 (00:00 becomes 01:00):
      // the day starts at the jump.
      {"America/Havana", utc_ms(2025, 3, 9, 15), 0, utc_ms(2025, 3, 9, 5)},
      // Midnight twice on 2 November 2025 (01:00 back to 00:00): the first.
      {"America/Havana", utc_ms(2025, 11, 2, 15), 0, utc_ms(2025, 11, 2, 4)},
      // 02:00 skipped in Berlin on 30 March 2025.
      {"Europe/Berlin", utc_ms(2025, 3, 30, 9), 2, utc_ms(2025, 3, 30, 1)},
  };
  for (const Case& c : cases) {
    const ScopedTimeZone zone(c.zone);
    EXPECT_EQ(logical_day_start(c.time, c.cutoff), c.start) << c.zone << " " << c.time;
  }
}

TEST(IsPastHour, CountsHoursBeforeTheRolloverAsTheEveningBefore) {
  const ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    int64_t time;
    uint32_t hour;
    uint8_t cutoff;
    bool past;
  };
  const Case cases[] = {
      {sh(12, 23, 59), 23, 0, true},  {sh(12, 22, 59), 23, 0, false}, {sh(12, 23), 23, 0, true},
      {sh(12, 0, 30), 4, 4, true},    {sh(12, 0, 30), 23, 4, true},   {sh(12, 0, 30), 3, 4, false},
      {sh(12, 3, 59), 3, 4, true},    {sh(12, 4), 3, 4, false},       {sh(12, 18), 30, 0, false},
      {sh(12, 23, 30), 30, 0, true},  {sh(12, 5, 30), 5, 9, true},    {sh(12, 6), 5, 9, false},
      {sh(12, 18), 18, 4, true},      {sh(12, 17, 59), 18, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_past_hour(c.time, c.hour, c.cutoff), c.past)
        << "time " << c.time << " hour " << c.hour << " cutoff " << int{c.cutoff};
  }
}

TEST(DayKeyStart, ReadsOnlyRealDatesWithOneMidnight) {
  struct Case {
    const char* zone;
    const char* text;
    std::optional<int64_t> start;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2025-03-12", sh(12, 0)},
      {"Asia/Shanghai", "2024-02-29", utc_ms(2024, 2, 28, 16)},
      {"Asia/Shanghai", "2025-02-29", std::nullopt},
      {"Asia/Shanghai", "2025-13-01", std::nullopt},
      {"Asia/Shanghai", "2025-00-10", std::nullopt},
      {"Asia/Shanghai", "2025-3-12", std::nullopt},
      {"Asia/Shanghai", "2025-03-12 ", std::nullopt},
      {"Asia/Shanghai", " 2025-03-12", std::nullopt},
      {"Asia/Shanghai", "20250312", std::nullopt},
      {"Asia/Shanghai", "25-03-12", std::nullopt},
      {"Asia/Shanghai", "2025-03-1x", std::nullopt},
      {"Asia/Shanghai", "", std::nullopt},
      {"America/Havana", "2025-03-08", utc_ms(2025, 3, 8, 5)},
      {"America/Havana", "2025-03-09", std::nullopt},  // midnight skipped
      {"America/Havana", "2025-11-02", std::nullopt},  // midnight twice
  };
  for (const Case& c : cases) {
    const ScopedTimeZone zone(c.zone);
    EXPECT_EQ(day_key_start(c.text), c.start) << c.zone << " \"" << c.text << "\"";
  }
}

TEST(RhythmDay, WritesTheKeysInOrder) {
  const RhythmDay row = day("2025-03-12", 28'800'000, 600'000, 5, 7'200'000, 2, 900'000, false);
  EXPECT_EQ(json::to_compact(row),
            R"({"date":"2025-03-12","activeMs":28800000,"awayMs":600000,"unknownMs":5,)"
            R"("longestActiveMs":7200000,"restCount":2,"restMs":900000,"highUsage":true,"missing":false})");
}

}  // namespace
}  // namespace vemora
