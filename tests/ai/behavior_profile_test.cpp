// The behaviour profile of the last fourteen days.

#include "ai/behavior_profile.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "base/json/record.h"

namespace vemora {
namespace behavior_profile_test {

using testing::ScopedTimeZone;
using testing::utc_ms;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kMinute = 60'000;

// A reading of the clock in Shanghai (UTC+8, no clock changes). The profile
// is looked at on 12 March 2025 at 20:00; its days run from 27 February.
int64_t sh(int month, int day, int hour, int minute = 0) {
  // The subtraction is done on milliseconds, so hours before eight fall on the previous UTC day by
  // themselves: midnight of 27 February becomes 16:00 UTC on the 26th.
  return utc_ms(2025, month, day, hour, minute) - 8 * kHour;
}
const int64_t kNow = sh(3, 12, 20);

// An end of nullopt marks a stretch that is still running.
ActivitySegment active(int64_t start, std::optional<int64_t> end, ActivityState state = ActivityState::Active) {
  return ActivitySegment{.id = "seg", .start = start, .end = end, .state = state};
}

CareEvent care(int64_t start, bool confirmed = true) {
  return CareEvent{.id = "evt", .types = {CareType::Water}, .confirmed_by_user = confirmed, .start_time = start};
}

// The hour is a field of its own and is not worked out from the time. Tests that set one must set
// the other if both are to agree; the snooze tests use this to vary the hour at a fixed time.
PromptOutcome outcome(std::optional<CareType> kind, std::string action, int64_t at = sh(3, 12, 10), uint8_t hour = 10) {
  return PromptOutcome{.at = at, .care_type = kind, .hour = hour, .action = std::move(action)};
}

// `confirmed` confirmations and `declined` dismissals of one kind.
std::vector<PromptOutcome> answers(CareType kind, int confirmed, int declined) {
  std::vector<PromptOutcome> out;
  for (int i = 0; i < confirmed; ++i) out.push_back(outcome(kind, "confirmed"));
  for (int i = 0; i < declined; ++i) out.push_back(outcome(kind, "dismissed"));
  return out;
}

Reflection reflection(std::string date, std::optional<std::string> mood) {
  return Reflection{.id = "refl", .date = std::move(date), .text = "", .mood = std::move(mood)};
}

// The cutoff is the hour at which a new day begins: with 4, anything at 03:30 still belongs to the
// day before.
StoreData store(uint8_t cutoff = 0) {
  StoreData data;
  data.settings.work.day_cutoff_hour = cutoff;
  return data;
}

TEST(BehaviorProfile, AnEmptyStoreGivesZerosNullsAndNoHours) {
  const ScopedTimeZone zone("Asia/Shanghai");
  const BehaviorProfile profile = build_behavior_profile(store(), kNow);
  EXPECT_EQ(profile, BehaviorProfile{});
  // Values without data are written as null and keep their keys, while the counts are 0 and the
  // list of hours is empty.
  EXPECT_EQ(json::to_compact(profile),
            R"({"sampleDays":0,"avgActiveMin":0,"avgOffworkHour":null,"waterConfirmRate":null,)"
            R"("eyesConfirmRate":null,"movementConfirmRate":null,"snoozePeakHours":[],"strongestCare":null,)"
            R"("weakestCare":null,"recentMoodSummary":null})");
}

TEST(BehaviorProfile, AveragesActiveMinutesOverSampleDays) {
  const ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    uint8_t cutoff;
    uint32_t sample_days;
    uint32_t avg_active_min;
  };
  // The total is divided by the days that have activity, not by fourteen: 91 minutes over two days
  // are 45.5, rounded to 46. With a rollover at 4, the stretch from 03:30 to 04:30 gives 30
  // minutes to each of two days. Overlapping stretches are merged, so 45 and 30 minutes of the
  // same hour make 45. An open end, or one lying in the future, is cut at now, and a start before
  // the first day is cut at its midnight.
  const Case cases[] = {
      {"90 minutes over two days", {active(sh(3, 10, 9), sh(3, 10, 9, 45)), active(sh(3, 11, 9), sh(3, 11, 9, 45))},
       0, 2, 45},
      {"91 minutes over two days round half up",
       {active(sh(3, 10, 9), sh(3, 10, 9, 45)), active(sh(3, 11, 9), sh(3, 11, 9, 46))}, 0, 2, 46},
      {"under a minute is still a sample day", {active(sh(3, 10, 9), sh(3, 10, 9) + 59'999)}, 0, 1, 0},
      {"a stretch over the rollover is split", {active(sh(3, 10, 3, 30), sh(3, 10, 4, 30))}, 4, 2, 30},
      {"the same stretch with a midnight rollover", {active(sh(3, 10, 3, 30), sh(3, 10, 4, 30))}, 0, 1, 60},
      {"an open stretch counts up to now", {active(sh(3, 12, 19), std::nullopt)}, 0, 1, 60},
      {"only the part inside the first day", {active(sh(2, 26, 23), sh(2, 27, 1))}, 0, 1, 60},
      {"older than two weeks", {active(sh(2, 20, 9), sh(2, 20, 12))}, 0, 0, 0},
      {"only active time counts",
       {active(sh(3, 10, 9), sh(3, 10, 12), ActivityState::Idle),
        active(sh(3, 10, 12), sh(3, 10, 13), ActivityState::Unknown)},
       0, 0, 0},
      {"two computers' same hours count once",
       {active(sh(3, 10, 9), sh(3, 10, 9, 45)), active(sh(3, 10, 9, 15), sh(3, 10, 9, 45))}, 0, 1, 45},
      {"a stored end in year 9999 counts up to now", {active(sh(3, 12, 19), 253'402'300'799'000)}, 0, 1, 60},
  };
  for (const Case& c : cases) {
    StoreData data = store(c.cutoff);
    data.segments = c.segments;
    const BehaviorProfile profile = build_behavior_profile(data, kNow);
    EXPECT_EQ(profile.sample_days, c.sample_days) << c.name;
    EXPECT_EQ(profile.avg_active_min, c.avg_active_min) << c.name;
  }
}

// Each day ends where the next begins: after the clock springs forward the
// first hours of the next day are not counted in the short day too.
TEST(BehaviorProfile, AnHourOfUseCountsOnOneDayOverAClockChange) {
  const ScopedTimeZone zone("Europe/Berlin");
  StoreData data = store(0);
  // The 30th has only 23 hours in Berlin. A fixed 24 hours from its midnight would reach 01:00 on
  // the 31st, count the first half hour on both days, and give two sample days of 45 minutes on
  // average.
  data.segments = {active(utc_ms(2025, 3, 30, 22, 30), utc_ms(2025, 3, 30, 23, 30))};  // 00:30-01:30 on the 31st
  const BehaviorProfile profile = build_behavior_profile(data, utc_ms(2025, 3, 31, 10));
  EXPECT_EQ(profile.sample_days, 1u);
  EXPECT_EQ(profile.avg_active_min, 60u);
}

TEST(BehaviorProfile, OffworkHourOfTheLastConfirmedCareOfEachDay) {
  const ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    const char* name;
    std::vector<CareEvent> events;
    uint8_t cutoff;
    uint32_t sample_days;
    std::optional<uint8_t> hour;
  };
  // Care at 01:30 with a rollover at 4 closes the day before, and its hour is reported as 1. For
  // averaging, such small hours lie after 23, not before it: 23 and 25 give 24, which is hour 0,
  // where plain 23 and 1 would give 12. Fractions are dropped, so 22:00 and 23:30 give 22.
  const Case cases[] = {
      {"after midnight before the rollover: its small hour", {care(sh(3, 11, 1, 30))}, 4, 1, 1},
      {"the average drops the remainder", {care(sh(3, 10, 22)), care(sh(3, 11, 23, 30))}, 0, 2, 22},
      {"the latest care of the day counts",
       {care(sh(3, 10, 9)), care(sh(3, 10, 21)), care(sh(3, 10, 15))}, 0, 1, 21},
      // 23:00 and 01:00 the night after average to midnight, not to noon.
      {"late evenings across midnight", {care(sh(3, 10, 23)), care(sh(3, 12, 1))}, 4, 2, 0},
      {"unconfirmed care does not count", {care(sh(3, 10, 22), false)}, 0, 0, std::nullopt},
      {"care older than two weeks does not count", {care(sh(2, 26, 22))}, 0, 0, std::nullopt},
      {"care of days ahead does not count", {care(sh(3, 14, 22))}, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    StoreData data = store(c.cutoff);
    data.events = c.events;
    const BehaviorProfile profile = build_behavior_profile(data, kNow);
    // Confirmed care makes a sample day even without recorded activity, while unconfirmed care or
    // care outside the window adds none.
    EXPECT_EQ(profile.sample_days, c.sample_days) << c.name;
    EXPECT_EQ(profile.avg_offwork_hour, c.hour) << c.name;
    // These sample days have no activity, so the average must be 0 and not missing.
    EXPECT_EQ(profile.avg_active_min, 0u) << c.name;
  }
}

TEST(BehaviorProfile, ConfirmRatesOfAnsweredPromptsInTheWindow) {
  const ScopedTimeZone zone("Asia/Shanghai");
  const int64_t window_start = sh(2, 27, 0);  // 13 × 24 hours before today's start
  using Rates = std::array<std::optional<uint32_t>, 3>;
  struct Case {
    const char* name;
    std::vector<PromptOutcome> outcomes;
    // Percentages in the order water, eyes, movement. An empty initialiser means that none of the
    // three has a rate.
    Rates rates;
  };
  // The rate is the share of confirmations among answers, rounded: two of three give 67.
  // Dismissals and snoozes count as answers; muted and unknown actions do not enter the division,
  // so one confirmation beside them is still 100. With no answers the rate is absent, not 0.
  const Case cases[] = {
      {"two of three", answers(CareType::Water, 2, 1), {67u, std::nullopt, std::nullopt}},
      {"a snooze is an answer",
       {outcome(CareType::Eyes, "confirmed"), outcome(CareType::Eyes, "snoozed")},
       {std::nullopt, 50u, std::nullopt}},
      {"muted and unknown actions change nothing",
       {outcome(CareType::Movement, "confirmed"), outcome(CareType::Movement, "muted"),
        outcome(CareType::Movement, "later")},
       {std::nullopt, std::nullopt, 100u}},
      {"only muted: no rate", {outcome(CareType::Water, "muted")}, {}},
      {"outcomes of no kind count for none", {outcome(std::nullopt, "confirmed")}, {}},
      {"both ends of the window belong to it",
       {outcome(CareType::Water, "confirmed", window_start), outcome(CareType::Water, "dismissed", kNow)},
       {50u, std::nullopt, std::nullopt}},
      {"outside the window",
       {outcome(CareType::Water, "confirmed", window_start - 1), outcome(CareType::Water, "confirmed", kNow + 1)},
       {}},
  };
  for (const Case& c : cases) {
    StoreData data = store();
    data.ai.prompt_outcomes = c.outcomes;
    const BehaviorProfile profile = build_behavior_profile(data, kNow);
    EXPECT_EQ((Rates{profile.water_confirm_rate, profile.eyes_confirm_rate, profile.movement_confirm_rate}),
              c.rates)
        << c.name;
  }
}

TEST(BehaviorProfile, SnoozePeakHoursBusiestFirstThenEarliest) {
  const ScopedTimeZone zone("Asia/Shanghai");
  // The outcomes have no care kind and share one time, so the hour field alone decides where they
  // count. It also shows that snoozes of no kind are included here, although they are left out of
  // the confirm rates.
  auto snoozes = [](std::vector<std::pair<uint8_t, int>> per_hour) {
    std::vector<PromptOutcome> out;
    for (auto [hour, n] : per_hour) {
      for (int i = 0; i < n; ++i) out.push_back(outcome(std::nullopt, "snoozed", sh(3, 12, 10), hour));
    }
    return out;
  };
  struct Case {
    std::vector<PromptOutcome> outcomes;
    std::vector<uint8_t> hours;
  };
  // Hour 8 has two answers against one snooze at 9. It would win if confirmations or dismissals
  // were counted too.
  std::vector<PromptOutcome> with_answers = snoozes({{9, 1}});
  with_answers.push_back(outcome(CareType::Water, "confirmed", sh(3, 12, 10), 8));
  with_answers.push_back(outcome(CareType::Eyes, "dismissed", sh(3, 12, 10), 8));
  // At most two hours are given. Hours 10 and 15 tie with three snoozes each and come earliest
  // first, ahead of 21 with one. In the second case the count outranks the clock, so 15 comes
  // before 21.
  const Case cases[] = {
      {snoozes({{15, 3}, {10, 3}, {21, 1}}), {10, 15}},
      {snoozes({{21, 2}, {15, 3}, {10, 1}}), {15, 21}},
      {snoozes({{7, 1}}), {7}},
      {with_answers, {9}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    StoreData data = store();
    data.ai.prompt_outcomes = c.outcomes;
    EXPECT_EQ(build_behavior_profile(data, kNow).snooze_peak_hours, c.hours);
  }
}

TEST(BehaviorProfile, StrongestAndWeakestCareByRate) {
  const ScopedTimeZone zone("Asia/Shanghai");
  // Joins the answers of several kinds into the one list in which the store keeps them.
  auto join = [](std::vector<std::vector<PromptOutcome>> parts) {
    std::vector<PromptOutcome> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  struct Case {
    const char* name;
    std::vector<PromptOutcome> outcomes;
    std::optional<CareType> strongest;
    std::optional<CareType> weakest;
  };
  // Ties follow the order water, eyes, movement: the strongest is the last of the best rates and
  // the weakest the first of the lowest. At 80, 80, 40 the strongest is therefore eyes, and with
  // all equal it is movement against water. A single rate gives a strongest kind even at 0
  // percent, but no weakest, so the same kind is never named twice.
  const Case cases[] = {
      {"80, 80, 40",
       join({answers(CareType::Water, 4, 1), answers(CareType::Eyes, 4, 1), answers(CareType::Movement, 2, 3)}),
       CareType::Eyes, CareType::Movement},
      {"60, none, 60", join({answers(CareType::Water, 3, 2), answers(CareType::Movement, 3, 2)}),
       CareType::Movement, CareType::Water},
      {"all equal",
       join({answers(CareType::Water, 1, 0), answers(CareType::Eyes, 1, 0), answers(CareType::Movement, 1, 0)}),
       CareType::Movement, CareType::Water},
      {"20, 90, 50",
       join({answers(CareType::Water, 1, 4), answers(CareType::Eyes, 9, 1), answers(CareType::Movement, 1, 1)}),
       CareType::Eyes, CareType::Water},
      {"one rate only", answers(CareType::Eyes, 0, 3), CareType::Eyes, std::nullopt},
      {"no rate", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    StoreData data = store();
    data.ai.prompt_outcomes = c.outcomes;
    const BehaviorProfile profile = build_behavior_profile(data, kNow);
    EXPECT_EQ(profile.strongest_care, c.strongest) << c.name;
    EXPECT_EQ(profile.weakest_care, c.weakest) << c.name;
  }
}

TEST(BehaviorProfile, MoodSummaryOfTheMostFrequentMood) {
  const ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    const char* name;
    std::vector<Reflection> reflections;
    std::optional<std::string> summary;
  };
  // The fraction is the days with the leading mood over the days with a mood noted. On a tie the
  // stored word that sorts last wins, so "low" beats "good" and "ok" beats "great". The stored
  // word is matched exactly: " good" gets the label for unknown moods. A mood made of blanks, here
  // with the bytes of a full-width space, counts as none. 27 February is still inside the window,
  // the 26th is not.
  const Case cases[] = {
      {"good, good, low",
       {reflection("2025-03-10", "good"), reflection("2025-03-11", "good"), reflection("2025-03-12", "low")},
       "近两周心情多在「不错」（2/3 天有记录）"},
      {"a tie goes to the mood that sorts last",
       {reflection("2025-03-10", "good"), reflection("2025-03-11", "low")}, "近两周心情多在「有点低落」（1/2 天有记录）"},
      {"ok against great", {reflection("2025-02-27", "great"), reflection("2025-03-01", "ok")},
       "近两周心情多在「还行」（1/2 天有记录）"},
      {"an unknown mood", {reflection("2025-03-10", "meh")}, "近两周心情多在「说不清」（1/1 天有记录）"},
      {"a mood with spaces is counted as stored", {reflection("2025-03-10", " good")},
       "近两周心情多在「说不清」（1/1 天有记录）"},
      {"too old, blank or absent",
       {reflection("2025-02-26", "good"), reflection("2025-03-10", " \xE3\x80\x80"),
        reflection("2025-03-11", ""), reflection("2025-03-12", std::nullopt)},
       std::nullopt},
  };
  for (const Case& c : cases) {
    StoreData data = store();
    data.reflections = c.reflections;
    EXPECT_EQ(build_behavior_profile(data, kNow).recent_mood_summary, c.summary) << c.name;
  }
}

TEST(BehaviorProfile, WritesAFilledProfileInKeyOrder) {
  // The values are set by hand and need not agree with each other; just the writing is tested. One
  // rate is left out to show that null also appears between filled fields.
  const BehaviorProfile profile{
      .sample_days = 9,
      .avg_active_min = 312,
      .avg_offwork_hour = 19,
      .water_confirm_rate = 67,
      .eyes_confirm_rate = std::nullopt,
      .movement_confirm_rate = 40,
      .snooze_peak_hours = {10, 15},
      .strongest_care = CareType::Water,
      .weakest_care = CareType::Movement,
      .recent_mood_summary = "近两周心情多在「不错」（2/3 天有记录）",
  };
  EXPECT_EQ(json::to_compact(profile),
            R"({"sampleDays":9,"avgActiveMin":312,"avgOffworkHour":19,"waterConfirmRate":67,)"
            R"("eyesConfirmRate":null,"movementConfirmRate":40,"snoozePeakHours":[10,15],)"
            R"("strongestCare":"water","weakestCare":"movement",)"
            R"("recentMoodSummary":"近两周心情多在「不错」（2/3 天有记录）"})");
  EXPECT_EQ(care_kind_json(CareType::Eyes), nlohmann::json("eyes"));
}

TEST(DayStartDaysAgo, LocalMidnightOfAnEarlierDate) {
  struct Case {
    const char* zone;
    int64_t time;
    int64_t n;
    int64_t start;
  };
  // Counting zero days back gives the start of the same day. A time exactly at midnight already
  // belongs to the day it begins, so one day before it is the 11th, not the 10th.
  const Case cases[] = {
      {"Asia/Shanghai", kNow, 0, sh(3, 12, 0)},
      {"Asia/Shanghai", kNow, 13, sh(2, 27, 0)},
      {"Asia/Shanghai", sh(3, 12, 0), 1, sh(3, 11, 0)},
      // Havana skips midnight on 9 March 2025: that day starts at the jump.
      {"America/Havana", utc_ms(2025, 3, 10, 15), 1, utc_ms(2025, 3, 9, 5)},
      // ... and shows it twice on 2 November 2025: the first.
      {"America/Havana", utc_ms(2025, 11, 3, 15), 1, utc_ms(2025, 11, 2, 4)},
  };
  for (const Case& c : cases) {
    // Created inside the loop because each case names its own zone, and it must be in force before
    // the start of the day is worked out.
    const ScopedTimeZone zone(c.zone);
    EXPECT_EQ(day_start_days_ago(c.time, c.n), c.start) << c.zone << " " << c.time << " " << c.n;
  }
}

}  // namespace
}  // namespace vemora
