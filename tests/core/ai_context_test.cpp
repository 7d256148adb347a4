/*
 * Checks how rows of activity per day and slot are turned into a JSON summary of today and the
 * past week, and into short Chinese lines of text. A test builds rows with row_of, changes the few
 * fields it is about, hands them to build_ai_context or day_insight_line, and compares exact text
 * or single values. Moments come from local_ms, which reads the process's time zone, so a
 * ScopedTimeZone has to be alive before it is called. The remaining tests cover the Energy sum and
 * the confirmed care of a day, which follow the same day cutoff, and the helpers for lists of
 * lines and for durations.
 */
#include "core/ai_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_time_zone.h"
#include "base/json/writer.h"

namespace vemora {
namespace ai_context_test {

using nlohmann::json;
using testing::ScopedTimeZone;

// The expected sentences are written out in full instead of being taken from the code under test,
// so a change of wording there has to be made here as well.
constexpr std::string_view kTalk = "今天讲了不少话、连轴沟通的段落挺长，晚上记得让嗓子和耳朵也一起静下来。";
constexpr std::string_view kLate = "忙到夜深才慢慢收尾，把灯光和屏幕都调柔一点，早点歇着吧。";
constexpr std::string_view kMobile = "今天好像多半是在小屏幕前移动着忙完的，回去记得把肩颈慢慢松一松。";
constexpr std::string_view kFocus = "今天有好一段埋头连着没停的专注，现在终于可以抬头看看远处了。";

// Unix ms of a wall-clock reading in a zone, through the C library rather than
// the code under test. The zone in force must be the one meant.
int64_t local_ms(int year, int month, int day, int hour, int minute = 0) {
  // tm counts years from 1900 and months from 0, hence the subtractions: March 2025 goes in as 125
  // and 2.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  // A negative value lets mktime work out for itself whether summer time applies on that date. A
  // fixed 0 would shift readings by an hour in a zone that changes its clocks.
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields)) * 1000;
}

// Writes a document on one line so that it can be compared as a whole. nlohmann::json keeps object
// keys sorted, so the expected strings list keys alphabetically, not in the order in which the
// fields were set.
std::string compact(const json& value) {
  std::string out;
  ::vemora::json::Writer(out, ::vemora::json::Style::Compact).any(value);
  return out;
}

// Makes a row with only its date, slot and active time set. Every other field keeps its default,
// which the expected documents count on being zero.
ContextSlotAggregate row_of(std::string date, std::string slot, uint32_t active_sec) {
  ContextSlotAggregate row;
  row.date = std::move(date);
  row.slot = std::move(slot);
  row.active_sec = active_sec;
  return row;
}

// Holds the zone as a member, so it is in force before a test body runs its first local_ms and
// stays so until the body is done.
class AiContext : public ::testing::Test {
 protected:
  // Shanghai keeps UTC+8 all year, so every day has 24 hours.
  ScopedTimeZone zone_{"Asia/Shanghai"};
  ContextBaseline baseline_;  // the defaults: 35 minutes unbroken, 6 switches per 10 minutes
};

// One document with every section filled, its inputs picked to sit on rounding edges. The
// comparison is of the whole text, so it also fixes what is left out: the dismissed count, the
// "other" bucket and the average slot length are set below but have no key in the result.
TEST_F(AiContext, FilledDocument) {
  ContextState context;
  ContextSlotAggregate morning = row_of("2025-03-10", "morning", 1800);
  // 20.5 minutes, written as 21.
  morning.max_unbroken_sec = 1230;
  morning.micro_pause_count = 3;
  morning.bucket_create_sec = 900;
  morning.bucket_read_sec = 600;
  // 270 of 1800 seconds gives the 0.15 in the buckets, and the 30 seconds of media give 0.0167,
  // written as 0.02.
  morning.bucket_comm_sec = 270;
  morning.bucket_media_sec = 30;
  morning.bucket_other_sec = 0;
  // 12 switches in 30 minutes are 4 per 10 minutes; against the baseline of 5.25 that is 0.76,
  // written as 0.8.
  morning.app_switches = 12;
  morning.mic_sec = 90;         // 1.5 minutes: halves go up
  morning.audio_out_sec = 89;
  morning.meeting_sec = 150;
  morning.long_meetings = 1;
  morning.battery_sec = 450;
  morning.builtin_only_sec = 1125;  // 0.625
  morning.light_mode_sec = 1800;    // never after sunset, so no light-theme minutes
  morning.cpu_idle_gaps = 2;
  morning.care_confirmed = 1;
  morning.care_snoozed = 2;
  morning.care_dismissed = 5;
  context.slots.push_back(morning);

  // Today, but under a minute: only the week sees it.
  ContextSlotAggregate brief = row_of("2025-03-10", "evening", 59);
  // Counted in the week's totals although the row gets no entry among today's slots: long meetings
  // are 1 + 1 + 1 = 3 and idle gaps 2 + 1 + 4 = 7.
  brief.long_meetings = 1;
  brief.cpu_idle_gaps = 1;
  context.slots.push_back(brief);

  // Exactly 20 minutes with exactly half on battery, the least that makes a mobile-work day. Its
  // unbroken stretch is one second short of the 3000 that would make it a deep-focus day too.
  ContextSlotAggregate mobile_day = row_of("2025-03-06", "afternoon", 1200);
  mobile_day.battery_sec = 600;
  mobile_day.max_unbroken_sec = 2999;
  mobile_day.cpu_idle_gaps = 4;
  context.slots.push_back(mobile_day);

  // The only row that makes a late night and a deep-focus day. The light theme was on for 900 of
  // the 1500 seconds after sunset, which gives 15 minutes.
  ContextSlotAggregate night = row_of("2025-03-10", "night", 1500);
  night.max_unbroken_sec = 3000;
  night.bucket_comm_sec = 1500;
  night.mic_sec = 1500;
  night.cam_sec = 1500;
  night.meeting_sec = 1500;
  night.light_mode_sec = 900;
  night.after_sunset_sec = 1500;
  context.slots.push_back(night);

  // The 4th is the seventh and last day of the week that ends on the 10th, so its long meeting
  // still counts.
  ContextSlotAggregate first_day = row_of("2025-03-04", "noon", 100);
  first_day.long_meetings = 1;
  context.slots.push_back(first_day);

  // A week and a day ago: outside the week.
  ContextSlotAggregate too_old = row_of("2025-03-03", "night", 5000);
  // If this row were let in, the week would show a second deep-focus day, a second late night and
  // five more long meetings.
  too_old.max_unbroken_sec = 4000;
  too_old.long_meetings = 5;
  context.slots.push_back(too_old);

  context.weights.samples = 17;

  ContextBaseline baseline;
  baseline.sample_days = 9;
  baseline.typical_offwork_hour = 19;
  // The median is written in whole minutes, 41, while the switch rate keeps one decimal, 5.3.
  baseline.median_unbroken_min = 41.43f;
  baseline.normal_switch_per10m = 5.25f;
  baseline.avg_slot_active_min = 77;

  // Loads are written with two decimals: 0.125 becomes 0.13, 0.004 becomes 0.0 and 0.999 becomes
  // 1.0.
  const LoadVector live{.visual_load = 0.125f,
                        .cognitive_load = 0.5f,
                        .body_load = 0.004f,
                        .window_openness = 0.999f,
                        .rhythm_drift = 0.33f};

  // 02:30 on the 11th still belongs to the 10th with the day ending at 4.
  const json doc = build_ai_context(context, baseline, live, local_ms(2025, 3, 11, 2, 30), 4);

  EXPECT_EQ(compact(doc),
            R"({"baseline":{"medianUnbrokenMin":41,"normalSwitchPer10m":5.3,"sampleDays":9,"typicalOffworkHour":19},)"
            R"("feedbackSamples":17,)"
            R"("liveVector":{"bodyLoad":0.0,"cognitiveLoad":0.5,"rhythmDrift":0.33,"visualLoad":0.13,"windowOpenness":1.0},)"
            R"("todaySlots":[)"
            R"({"activeMin":30,"buckets":{"comm":0.15,"create":0.5,"media":0.02,"read":0.33},)"
            R"("care":{"confirmed":1,"snoozed":2},"cpuIdleGaps":2,)"
            R"("env":{"batteryRatio":0.25,"builtinOnlyRatio":0.63,"lightAfterSunsetMin":0},)"
            R"("maxUnbrokenMin":21,"media":{"audioOutMin":1,"camMin":0,"longMeetings":1,"meetingMin":3,"micMin":2},)"
            R"("microPauses":3,"slot":"上午","switchVsBaseline":0.8},)"
            R"({"activeMin":25,"buckets":{"comm":1.0,"create":0.0,"media":0.0,"read":0.0},)"
            R"("care":{"confirmed":0,"snoozed":0},"cpuIdleGaps":0,)"
            R"("env":{"batteryRatio":0.0,"builtinOnlyRatio":0.0,"lightAfterSunsetMin":15},)"
            R"("maxUnbrokenMin":50,"media":{"audioOutMin":0,"camMin":25,"longMeetings":0,"meetingMin":25,"micMin":25},)"
            R"("microPauses":0,"slot":"夜里","switchVsBaseline":0.0}],)"
            R"("weekTexture":{"cpuIdleGaps":7,"deepFocusDays":1,"lateNightDays":1,"longMeetings":3,"mobileWorkDays":1}})");
}

// The two missing values are shown differently: an unknown off-work hour stays in the document as
// null, while without a live vector the liveVector key is absent altogether.
TEST_F(AiContext, EmptyStateWithoutOffworkHourOrLiveVector) {
  const json doc = build_ai_context(ContextState{}, baseline_, std::nullopt, local_ms(2025, 3, 10, 12), 0);
  EXPECT_EQ(compact(doc),
            R"({"baseline":{"medianUnbrokenMin":35,"normalSwitchPer10m":6.0,"sampleDays":0,"typicalOffworkHour":null},)"
            R"("feedbackSamples":0,"todaySlots":[],)"
            R"("weekTexture":{"cpuIdleGaps":0,"deepFocusDays":0,"lateNightDays":0,"longMeetings":0,"mobileWorkDays":0}})");
}

// JSON has no way to write NaN or infinity, so such a load becomes null on its own and the finite
// loads beside it are kept.
TEST_F(AiContext, NonFiniteLiveLoadIsNull) {
  LoadVector live;
  live.visual_load = std::numeric_limits<float>::quiet_NaN();
  live.body_load = std::numeric_limits<float>::infinity();
  const json doc = build_ai_context(ContextState{}, baseline_, live, local_ms(2025, 3, 10, 12), 0);
  EXPECT_EQ(compact(doc["liveVector"]),
            R"({"bodyLoad":null,"cognitiveLoad":0.0,"rhythmDrift":0.0,"visualLoad":null,"windowOpenness":0.0})");
}

// The slot name is matched exactly, case included. A name that is not known, such as "Morning" or
// an empty one, gets the word for night.
TEST_F(AiContext, SlotWords) {
  struct Case {
    const char* slot;
    const char* word;
  };
  const Case cases[] = {
      {"morning", "上午"}, {"noon", "午间"},  {"afternoon", "下午"}, {"evening", "傍晚"},
      {"night", "夜里"},   {"Morning", "夜里"}, {"", "夜里"},
  };
  for (const Case& c : cases) {
    ContextState context;
    context.slots.push_back(row_of("2025-03-10", c.slot, 600));
    const json doc = build_ai_context(context, baseline_, std::nullopt, local_ms(2025, 3, 10, 12), 0);
    ASSERT_EQ(doc["todaySlots"].size(), 1u) << c.slot;
    EXPECT_EQ(doc["todaySlots"][0]["slot"], c.word) << c.slot;
  }
}

// Today is the calendar date until the cutoff hour has passed, and the cutoff is capped at 6. With
// a cutoff of 9, 05:00 on the 11th still belongs to the 10th, but 06:00 is already the 11th.
TEST_F(AiContext, TodayFollowsTheCappedDayCutoff) {
  struct Case {
    int day, hour;
    uint8_t cutoff;
    const char* today;
  };
  const Case cases[] = {
      {11, 3, 4, "2025-03-10"},  {11, 4, 4, "2025-03-11"},
      {11, 5, 9, "2025-03-10"},  // the rollover never goes past 6
      {11, 6, 9, "2025-03-11"},  {11, 0, 0, "2025-03-11"},
  };
  for (const Case& c : cases) {
    ContextState context;
    // The two rows differ in length, so the minutes shown, 10 or 20, tell which date was taken as
    // today.
    context.slots = {row_of("2025-03-10", "night", 600), row_of("2025-03-11", "night", 1200)};
    const json doc = build_ai_context(context, baseline_, std::nullopt, local_ms(2025, 3, c.day, c.hour), c.cutoff);
    ASSERT_EQ(doc["todaySlots"].size(), 1u) << c.hour << " " << int(c.cutoff);
    EXPECT_EQ(doc["todaySlots"][0]["activeMin"], std::string(c.today) == "2025-03-10" ? 10 : 20)
        << c.hour << " " << int(c.cutoff);
  }
}

// The figure is switches per 10 active minutes divided by the usual rate, with one decimal. A
// usual rate of 0.5 or less gives 1.0, and this is decided before the five-minute minimum: the
// first two cases are both 240 seconds long, yet give 1.0 and 0.0.
TEST_F(AiContext, SwitchesAgainstBaseline) {
  struct Case {
    uint32_t active_sec;
    uint32_t app_switches;
    float normal;
    double expected;
  };
  // The 1.3 comes from 5 switches in 20 minutes, which is 2.5 per 10 minutes, divided by 2. The
  // 0.1 is 0.5 per 10 minutes divided by 7, about 0.07.
  const Case cases[] = {
      {240, 3, 0.5f, 1.0},   // too little history to compare: even
      {240, 3, 0.6f, 0.0},   // under five minutes counts no switches
      {299, 50, 2, 0.0},
      {1200, 12, 6, 1.0},    // 6 per 10 minutes against 6
      {1200, 12, 4, 1.5},
      {330, 11, 2, 10.0},    // 5.5 minutes: 20 per 10 minutes
      {1200, 5, 2, 1.3},     // 1.25 rounds away from zero
      {1200, 1, 7, 0.1},
      {1200, 40, 0, 1.0},
  };
  for (const Case& c : cases) {
    ContextState context;
    ContextSlotAggregate row = row_of("2025-03-10", "afternoon", c.active_sec);
    row.app_switches = c.app_switches;
    context.slots.push_back(row);
    ContextBaseline baseline;
    baseline.normal_switch_per10m = c.normal;
    const json doc = build_ai_context(context, baseline, std::nullopt, local_ms(2025, 3, 10, 15), 0);
    EXPECT_DOUBLE_EQ(doc["todaySlots"][0]["switchVsBaseline"].get<double>(), c.expected)
        << c.active_sec << " s, " << c.app_switches << " switches, normal " << c.normal;
  }
}

// The smaller of the two times is taken, then rounded to whole minutes. 90 seconds of dark against
// 600 of light theme give 1.5, written as 2, and 89 seconds give 1.
TEST_F(AiContext, LightThemeMinutesAfterSunset) {
  struct Case {
    uint32_t after_sunset_sec;
    uint32_t light_mode_sec;
    uint64_t expected;
  };
  const Case cases[] = {
      {0, 600, 0}, {600, 0, 0}, {600, 1200, 10}, {1200, 600, 10}, {90, 600, 2}, {600, 89, 1},
  };
  for (const Case& c : cases) {
    ContextState context;
    ContextSlotAggregate row = row_of("2025-03-10", "evening", 1800);
    row.after_sunset_sec = c.after_sunset_sec;
    row.light_mode_sec = c.light_mode_sec;
    context.slots.push_back(row);
    const json doc = build_ai_context(context, baseline_, std::nullopt, local_ms(2025, 3, 10, 19), 0);
    EXPECT_EQ(doc["todaySlots"][0]["env"]["lightAfterSunsetMin"].get<uint64_t>(), c.expected)
        << c.after_sunset_sec << " / " << c.light_mode_sec;
  }
}

// Each day carries one rule, on its threshold or one second below it, so that moving a threshold
// or turning "at least" into "more than" changes a count.
TEST_F(AiContext, WeekTextureThresholds) {
  ContextState context;
  // The tweak runs before the row is pushed, because push_back stores a copy and later changes to
  // row would not reach the context.
  auto add = [&](const char* date, const char* slot, uint32_t active, auto&& tweak) {
    ContextSlotAggregate row = row_of(date, slot, active);
    tweak(row);
    context.slots.push_back(row);
  };
  auto none = [](ContextSlotAggregate&) {};
  // Late nights: the night rows of a day add up.
  add("2025-03-10", "night", 1200, none);
  add("2025-03-10", "morning", 5000, none);
  // One second short of the 1200 a late night needs; the 3000 seconds of evening on the same date
  // do not help.
  add("2025-03-09", "night", 1199, none);
  add("2025-03-09", "evening", 3000, none);
  // On battery for at least half of at least 20 minutes.
  add("2025-03-08", "afternoon", 1200, [](auto& r) { r.battery_sec = 600; });
  // On battery the whole time, but the day is one second short of 20 minutes.
  add("2025-03-07", "afternoon", 1199, [](auto& r) { r.battery_sec = 1199; });
  // One long stretch is a deep-focus day.
  add("2025-03-06", "evening", 10, [](auto& r) { r.max_unbroken_sec = 3000; });
  // Just below two thresholds at once: 2999 of the 3000 seconds unbroken, and 1999 seconds on
  // battery where half of the day would be 2000.
  add("2025-03-05", "evening", 4000, [](auto& r) {
    r.max_unbroken_sec = 2999;
    r.battery_sec = 1999;
  });
  // Sums come from every row of the week, whatever its length.
  add("2025-03-04", "noon", 0, [](auto& r) {
    r.long_meetings = 2;
    r.cpu_idle_gaps = 3;
  });
  // Outside the week on either side.
  add("2025-03-03", "night", 5000, [](auto& r) {
    r.long_meetings = 7;
    r.max_unbroken_sec = 4000;
  });
  // With a cutoff of 0 and the clock at 23:00 on the 10th, this date is tomorrow; counting it
  // would raise the idle gaps from 3 to 12.
  add("2025-03-11", "night", 5000, [](auto& r) { r.cpu_idle_gaps = 9; });

  const json doc = build_ai_context(context, baseline_, std::nullopt, local_ms(2025, 3, 10, 23), 0);
  EXPECT_EQ(compact(doc["weekTexture"]),
            R"({"cpuIdleGaps":3,"deepFocusDays":1,"lateNightDays":1,"longMeetings":2,"mobileWorkDays":1})");
}

// The week is seven calendar days even on the night the clocks go back, when
// 24 hours before 23:30 is still the same date.
TEST(AiContextWeek, SevenDistinctDaysAcrossClockChange) {
  ScopedTimeZone zone{"Europe/Berlin"};
  ContextState context;
  ContextSlotAggregate today = row_of("2025-10-26", "night", 1200);
  today.long_meetings = 1;
  // The seventh day back from the 26th. If the days were found by stepping back 24 hours at a
  // time, the 26th would come up twice and this date would drop out, leaving deepFocusDays at 0.
  ContextSlotAggregate oldest = row_of("2025-10-20", "afternoon", 600);
  oldest.max_unbroken_sec = 3000;
  context.slots = {today, oldest};

  const json doc = build_ai_context(context, ContextBaseline{}, std::nullopt, local_ms(2025, 10, 26, 23, 30), 0);
  EXPECT_EQ(compact(doc["weekTexture"]),
            R"({"cpuIdleGaps":0,"deepFocusDays":1,"lateNightDays":1,"longMeetings":1,"mobileWorkDays":0})");
}

// A line needs at least 1500 active seconds over the day's rows, and the first rule that holds
// supplies it. Talk needs two long meetings or 4500 seconds of meetings, late needs 2700 seconds
// in night rows, mobile needs at least half the active time both on battery and on the built-in
// display alone, and focus needs 3900 seconds unbroken.
TEST(DayInsightLine, FirstMatchingRule) {
  struct Row {
    const char* slot;
    uint32_t active, meeting, long_meetings, battery, builtin_only, max_unbroken;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::optional<std::string_view> expected;
  };
  // Cases that meet two rules fix the order: talk wins over late, and mobile wins over focus. The
  // others stand on a limit or just under it, such as 1000 + 500 seconds, which reaches the
  // minimum of 1500, against 1499, which does not.
  const Case cases[] = {
      {"no rows", {}, std::nullopt},
      {"too short even with long meetings", {{"morning", 1499, 4500, 2, 0, 0, 4000}}, std::nullopt},
      {"long meetings add up over rows", {{"morning", 1000, 0, 1, 0, 0, 0}, {"noon", 500, 0, 1, 0, 0, 0}}, kTalk},
      {"one long meeting is not enough", {{"morning", 3000, 0, 1, 0, 0, 0}}, std::nullopt},
      {"long meeting time", {{"morning", 5000, 4500, 0, 0, 0, 0}}, kTalk},
      {"talk before late", {{"night", 3000, 0, 2, 0, 0, 0}}, kTalk},
      {"late", {{"night", 2700, 4499, 1, 0, 0, 0}}, kLate},
      {"only night rows count as late",
       {{"night", 2699, 0, 0, 0, 0, 0}, {"evening", 2000, 0, 0, 0, 0, 0}},
       std::nullopt},
      {"mobile at exactly half", {{"afternoon", 2000, 0, 0, 1000, 1000, 0}}, kMobile},
      {"mobile before focus", {{"afternoon", 5000, 0, 0, 2500, 4000, 4000}}, kMobile},
      {"battery alone is not mobile", {{"afternoon", 2000, 0, 0, 2000, 999, 3900}}, kFocus},
      {"built-in display alone is not mobile", {{"afternoon", 2000, 0, 0, 999, 2000, 0}}, std::nullopt},
      {"focus from the longest row", {{"morning", 1000, 0, 0, 0, 0, 100}, {"noon", 4000, 0, 0, 0, 0, 3900}}, kFocus},
      {"focus needs 65 minutes", {{"morning", 4000, 0, 0, 0, 0, 3899}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<ContextSlotAggregate> slots;
    for (const Row& r : c.rows) {
      ContextSlotAggregate row = row_of("2025-03-10", r.slot, r.active);
      row.meeting_sec = r.meeting;
      row.long_meetings = r.long_meetings;
      row.battery_sec = r.battery;
      row.builtin_only_sec = r.builtin_only;
      row.max_unbroken_sec = r.max_unbroken;
      slots.push_back(row);
    }
    // Another day's busy row must not leak into this one.
    ContextSlotAggregate other = row_of("2025-03-09", "night", 9000);
    // Together with its 9000 seconds of night these values would satisfy the talk, late and focus
    // rules, so a missing date filter would show up even in the case without rows.
    other.long_meetings = 5;
    other.max_unbroken_sec = 9000;
    slots.push_back(other);

    const std::optional<std::string> line = day_insight_line(slots, "2025-03-10");
    if (c.expected) {
      EXPECT_EQ(line, std::string(*c.expected)) << c.name;
    } else {
      EXPECT_EQ(line, std::nullopt) << c.name;
    }
  }
}

// Adds up the Energy entries whose time falls on the given day, under the same capped cutoff as
// the summary. Xp and Bond entries are passed over.
TEST_F(AiContext, VitalityOnDay) {
  // Every entry gets the same id, and the sums still include each of them, so entries are not
  // merged by id.
  auto entry = [](RewardKind kind, int64_t amount, int64_t at) {
    RewardEntry e;
    e.id = "evt:water:x";
    e.kind = kind;
    e.amount = amount;
    e.source_event_id = "evt:water";
    e.created_at = at;
    return e;
  };
  const std::vector<RewardEntry> ledger = {
      entry(RewardKind::Energy, 5, local_ms(2025, 3, 10, 10)),
      entry(RewardKind::Xp, 100, local_ms(2025, 3, 10, 10)),
      entry(RewardKind::Bond, 1, local_ms(2025, 3, 10, 10)),
      entry(RewardKind::Energy, 3, local_ms(2025, 3, 11, 3, 59)),  // before the day ends at 4
      entry(RewardKind::Energy, 7, local_ms(2025, 3, 11, 4)),
      entry(RewardKind::Energy, 11, local_ms(2025, 3, 11, 5, 30)),
  };
  struct Case {
    uint8_t cutoff;
    const char* day;
    int64_t expected;
  };
  // With a cutoff of 4 the 10th gets 5 + 3 = 8 and the 11th 7 + 11 = 18. With 9, capped to 6, all
  // four entries fall on the 10th, which makes 26. With 0 only the 5 is left there.
  const Case cases[] = {
      {4, "2025-03-10", 8},  {4, "2025-03-11", 18}, {4, "2025-03-09", 0},
      {9, "2025-03-10", 26},  // rolled over at 6, not 9
      {0, "2025-03-10", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vitality_on_day(ledger, c.cutoff, c.day), c.expected) << int(c.cutoff) << " " << c.day;
  }

  // A ledger from an import may hold anything; the sum stops at the top
  // rather than wrapping to a negative figure.
  const int64_t at = local_ms(2025, 3, 10, 10);
  const std::vector<RewardEntry> huge = {entry(RewardKind::Energy, std::numeric_limits<int64_t>::max(), at),
                                         entry(RewardKind::Energy, 1, at)};
  EXPECT_EQ(vitality_on_day(huge, 0, "2025-03-10"), std::numeric_limits<int64_t>::max());
}

// Three things must hold together: the user confirmed the event, it names at least one care type,
// and its start falls on the day with the cutoff at 4.
TEST_F(AiContext, ConfirmedOnDay) {
  struct Case {
    const char* name;
    bool confirmed_by_user;
    std::vector<CareType> types;
    int64_t start;
    bool expected;
  };
  const Case cases[] = {
      {"confirmed care of the day", true, {CareType::Water}, local_ms(2025, 3, 10, 9), true},
      {"after midnight, before the day ends", true, {CareType::Eyes}, local_ms(2025, 3, 11, 3, 59), true},
      {"after the day ends", true, {CareType::Eyes}, local_ms(2025, 3, 11, 4), false},
      {"not confirmed by the user", false, {CareType::Water}, local_ms(2025, 3, 10, 9), false},
      {"no care type (an away record)", true, {}, local_ms(2025, 3, 10, 9), false},
  };
  for (const Case& c : cases) {
    CareEvent event;
    event.id = "evt_1";
    event.confirmed_by_user = c.confirmed_by_user;
    event.types = c.types;
    event.start_time = c.start;
    event.end_time = c.start;
    EXPECT_EQ(confirmed_on_day(4, "2025-03-10", event), c.expected) << c.name;
  }
}

// A line already in the list is skipped, and once three are held a new one is dropped without
// pushing out an older one, so the lines added first are the ones kept.
TEST(PushUniqueLine, AtMostThreeDistinctLines) {
  std::vector<std::string> lines;
  push_unique_line(lines, "a");
  push_unique_line(lines, "a");  // repeated while there is room
  push_unique_line(lines, "b");
  push_unique_line(lines, "c");
  push_unique_line(lines, "d");  // the fourth
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
}

// Durations are cut down to whole minutes, never rounded up: 3659999 ms is a millisecond short of
// 61 minutes and reads as one hour. Negative input reads as zero minutes, even the lowest int64
// value. Minutes are left out when an hour count has none beside it, and hours are not turned into
// days, so 90000000 ms is 25 hours.
TEST(FormatDurationZh, HoursAndMinutes) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 分钟"},
      {59999, "0 分钟"},
      {-60000, "0 分钟"},
      {std::numeric_limits<int64_t>::min(), "0 分钟"},
      {3599999, "59 分钟"},
      {3600000, "1 小时"},
      {3659999, "1 小时"},
      {3660000, "1 小时 1 分"},
      {5400000, "1 小时 30 分"},
      {90000000, "25 小时"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_duration_zh(c.ms), c.text) << c.ms;
  }
}

}  // namespace
}  // namespace vemora
