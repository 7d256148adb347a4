// The rhythm notices: streaks, long days, three long days and the evening,
// with their permission, spacing and the bounded rhythm record.

#include "care/rhythm_notices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/calendar/local_time.h"
#include "core/activity_union.h"
#include "core/scoped_time_zone.h"

namespace vemora {
namespace rhythm_notices_test {

using testing::ScopedTimeZone;

// Every moment and length here is a count of milliseconds in int64_t, so limits such as 4'500'000
// are 75 times kMin.
constexpr int64_t kMin = 60'000;
constexpr int64_t kHour = 3'600'000;
// Nothing is refused under this gate, so when a test passes it and gets no notice, the cause lies
// in the segments or the rhythm record.
constexpr NoticeGate kOpen{.care_mode_normal = true, .blocked = false, .prompt_current = false};

// Each test gets its own fixture, builds a store, lays segments on it and runs rhythm_notice_step
// at a chosen moment. The step changes the store it is given, so a second call on the same store
// sees what the first one recorded.
class RhythmNotices : public ::testing::Test {
 protected:
  // A Tuesday at noon, far from the evening.
  int64_t noon = local_ms_at(LocalDate{2026, 3, 10}, 12, 0);

  // Clears the segments, the rhythm record and the time of the last proactive prompt, so that only
  // what a test adds can cause a notice or hold one back.
  StoreData store() {
    StoreData data = fresh_store_data(noon - 30 * 24 * kHour);
    data.segments.clear();
    data.rhythm = RhythmState{};
    data.runtime.last_proactive_at.reset();
    return data;
  }
  // An end of nullopt means the segment is still running. The id comes from the start alone, so
  // two segments with the same start would share an id.
  static ActivitySegment active(int64_t start, std::optional<int64_t> end) {
    return ActivitySegment{"seg_" + std::to_string(start), start, end, ActivityState::Active};
  }
  static ActivitySegment idle(int64_t start, std::optional<int64_t> end) {
    return ActivitySegment{"seg_" + std::to_string(start), start, end, ActivityState::Idle};
  }

  ScopedTimeZone zone{"Asia/Shanghai"};
};

// Reaching a level also records the lower ones: a first look at 75 minutes fires 1, 2 and 3
// together but gives a single notice, for the highest. Below 75 minutes nothing is recorded
// either, as the 40 minute case shows.
TEST_F(RhythmNotices, AStreakIsNoticedFromSeventyFiveMinutesWithEveryLevelItPassed) {
  struct Case {
    int64_t length;
    std::optional<std::string> message;
    std::vector<int> levels_fired;
  };
  // The second and third cases stand one millisecond apart around 75 minutes, which shows that the
  // limit itself counts. The last stands exactly on 100 minutes, or 6,000,000 ms, where level 4
  // begins.
  const std::vector<Case> cases{
      {40 * kMin, std::nullopt, {}},
      {4'499'999, std::nullopt, {}},
      {4'500'000, "75 分钟没有离开座位了，起身走两步吧。", {1, 2, 3}},
      {6'000'000, "超过 100 分钟连续活动，建议离开屏幕休息一下。", {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    StoreData data = store();
    // Counting back from noon makes the run exactly c.length long at the moment of the step.
    const int64_t start = noon - c.length;
    // Two segments of one unbroken run: the run begins with the first.
    data.segments = {idle(start - kHour, start), active(start, start + 10 * kMin), active(start + 10 * kMin, std::nullopt)};
    const NoticeStep step = rhythm_notice_step(data, noon, kOpen);
    EXPECT_EQ(step.notice.has_value(), c.message.has_value());
    std::vector<std::string> fired;
    // The ids carry the start of the whole run. Had the step taken the second active segment as
    // the beginning, the number in them would be ten minutes later.
    for (int level : c.levels_fired) fired.push_back("streak_" + std::to_string(start) + "_" + std::to_string(level));
    EXPECT_EQ(data.rhythm.fired, fired);
    if (!step.notice) continue;
    const CarePrompt& n = *step.notice;
    EXPECT_EQ(n.id, "prompt_rhythm_" + std::to_string(noon));
    EXPECT_EQ(n.kinds, (std::vector<std::string>{"rhythm", fired.back()}));
    EXPECT_TRUE(n.types.empty());
    EXPECT_EQ(n.message, c.message);
    EXPECT_EQ(n.timing_cue, "rhythm");
    EXPECT_EQ(n.recommended, CareType::Movement);
    EXPECT_EQ(n.at, noon);
    // The time of the notice is kept because the spacing of the next one is measured from it.
    EXPECT_EQ(data.rhythm.last_notify_at, noon);
  }
}

TEST_F(RhythmNotices, ALevelAlreadyNoticedInTheRunHoldsBackTheLowerOnes) {
  StoreData data = store();
  const int64_t start = noon - 80 * kMin;
  data.segments = {active(start, std::nullopt)};
  // At 80 minutes the run is past level 3 and short of level 4. Sixteen minutes later it is 96
  // minutes long: the 15 minutes of spacing are over, but level 3 is still the highest reached.
  ASSERT_TRUE(rhythm_notice_step(data, noon, kOpen).notice);
  // Later in the same run, spacing allowing: level 3 again is not made.
  EXPECT_FALSE(rhythm_notice_step(data, noon + 16 * kMin, kOpen).notice);
  // Level 4 of the same run is.
  const NoticeStep four = rhythm_notice_step(data, start + 6'000'000 + 15 * kMin, kOpen);
  // The run is now 115 minutes long and the last notice was 35 minutes ago, so both the level and
  // the spacing allow this one.
  ASSERT_TRUE(four.notice);
  EXPECT_EQ(four.notice->kinds[1], "streak_" + std::to_string(start) + "_4");
}

// A streak id names the stretch's start when it was made. A merge bringing
// another computer's use from before that start moves the start earlier:
// the level noticed is still noticed in this stretch, while a level not yet
// noticed comes, named by the new start. An id from a stretch that ended
// before this one began holds nothing back.
TEST_F(RhythmNotices, ALevelNoticedInTheStretchStaysNoticedWhenItsStartMovesEarlier) {
  const int64_t own_start = noon - 80 * kMin;
  // Builds the ids a run from the given start would have left behind, with every level from 1 up
  // to top, in the order the step records them.
  const auto fired_from = [](int64_t start, int top) {
    std::vector<std::string> ids;
    for (int level = 1; level <= top; ++level) ids.push_back("streak_" + std::to_string(start) + "_" + std::to_string(level));
    return ids;
  };
  struct Case {
    std::string name;
    int64_t other_from;  // another computer's use, up to this one's start
    std::vector<std::string> fired;
    std::optional<std::string> notice;  // the id of the notice made
  };
  // With the earlier start the stretches last 90, 140, 110 and 90 minutes at noon. Only the third
  // reaches a level above the one recorded. In the fourth the recorded start is three hours before
  // own_start, outside a stretch that begins ten minutes before it, so level 3 is new again.
  const std::vector<Case> cases{
      {"level 3 noticed, the start ten minutes earlier", own_start - 10 * kMin, fired_from(own_start, 3),
       std::nullopt},
      {"level 4 noticed, the start an hour earlier", own_start - kHour, fired_from(own_start, 4), std::nullopt},
      {"level 3 noticed, level 4 reached by the earlier start", own_start - 30 * kMin, fired_from(own_start, 3),
       "streak_" + std::to_string(own_start - 30 * kMin) + "_4"},
      {"level 3 noticed in a stretch that ended before", own_start - 10 * kMin,
       fired_from(own_start - 3 * kHour, 3), "streak_" + std::to_string(own_start - 10 * kMin) + "_3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = store();
    // The other computer's segment runs one minute into this one's, so together they form one
    // stretch that begins at other_from.
    data.segments = {active(c.other_from, own_start + kMin), active(own_start, std::nullopt)};
    data.rhythm.fired = c.fired;
    const NoticeStep step = rhythm_notice_step(data, noon, kOpen);
    // This has to stop the test on a mismatch, because the lines below read c.notice without
    // checking it.
    ASSERT_EQ(step.notice.has_value(), c.notice.has_value());
    if (step.notice) {
      EXPECT_EQ(step.notice->kinds[1], *c.notice);
    }
  }
}

// The notices read the stretch the snapshot shows: a quit and a start a
// minute later go on with it, a night between two segments ends it.
TEST_F(RhythmNotices, TheStreakStopsAtASleepGap) {
  struct Case {
    std::string name;
    std::vector<ActivitySegment> segments;
    std::optional<int64_t> run_start;
  };
  const int64_t yesterday = noon - 24 * kHour;
  // In the first case the one minute pause leaves an 80 minute stretch, enough for level 3. In the
  // second, 18 hours 40 minutes lie between the segments and only 20 minutes count. In the third
  // the gap is exactly kSleepGapMs, which already ends the stretch, and the 40 minutes after it
  // are too short.
  const std::vector<Case> cases{
      {"a start a minute after a quit",
       {active(noon - 80 * kMin, noon - 20 * kMin), active(noon - 19 * kMin, std::nullopt)}, noon - 80 * kMin},
      {"yesterday's stretch merged before twenty minutes today",
       {active(yesterday - 2 * kHour, yesterday + 5 * kHour), active(noon - 20 * kMin, std::nullopt)}, std::nullopt},
      {"a stretch ending a sleep gap before the last",
       {active(noon - 3 * kHour, noon - 40 * kMin - kSleepGapMs), active(noon - 40 * kMin, std::nullopt)},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = store();
    data.segments = c.segments;
    const NoticeStep step = rhythm_notice_step(data, noon, kOpen);
    EXPECT_EQ(step.notice.has_value(), c.run_start.has_value());
    if (step.notice) EXPECT_EQ(step.notice->kinds[1], "streak_" + std::to_string(*c.run_start) + "_3");
  }
}

TEST_F(RhythmNotices, PermissionAndSpacing) {
  struct Case {
    std::string name;
    NoticeGate gate;
    // Both ages are counted back from noon; nullopt means there has been no such notice or prompt.
    std::optional<int64_t> last_notify_ago;
    std::optional<int64_t> last_proactive_ago;
    bool made;
  };
  // The spacing is 15 minutes, or 900,000 ms, and the exact value is enough. It is kept from the
  // last notice and from the last proactive prompt alike: a notice 20 hours old does not help when
  // a prompt came 899,999 ms ago.
  const std::vector<Case> cases{
      {"open", kOpen, std::nullopt, std::nullopt, true},
      {"reminders not running", {.care_mode_normal = false}, std::nullopt, std::nullopt, false},
      {"gate closed", {.care_mode_normal = true, .blocked = true}, std::nullopt, std::nullopt, false},
      {"a prompt is current", {.care_mode_normal = true, .prompt_current = true}, std::nullopt, std::nullopt, false},
      {"notice 899999 ms ago", kOpen, 899'999, std::nullopt, false},
      {"notice 900000 ms ago", kOpen, 900'000, std::nullopt, true},
      {"proactive prompt 899999 ms ago", kOpen, 20 * kHour, 899'999, false},
      {"both far back", kOpen, 20 * kHour, 900'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = store();
    // An 80 minute run has level 3 due in every case, so the gate and the spacing alone decide.
    data.segments = {active(noon - 80 * kMin, std::nullopt)};
    if (c.last_notify_ago) data.rhythm.last_notify_at = noon - *c.last_notify_ago;
    if (c.last_proactive_ago) data.runtime.last_proactive_at = noon - *c.last_proactive_ago;
    // A refused notice must leave no streak id behind. If it did, the level would count as noticed
    // and never be shown once permission returned.
    const RhythmState before = data.rhythm;
    const NoticeStep step = rhythm_notice_step(data, noon, c.gate);
    EXPECT_EQ(step.notice.has_value(), c.made);
    EXPECT_EQ(step.changed, c.made) << "nothing else changed, so only a notice writes the record";
    if (!c.made) {
      EXPECT_EQ(data.rhythm, before);
    }
  }
}

TEST_F(RhythmNotices, TheThirdLongDayComesFirstAndTakesTheLongDaysPlace) {
  StoreData data = store();
  data.rhythm.high_days = {"2026-03-07", "2026-03-08", "2026-03-09"};  // the 7th stays apart: not three in a row
  const int64_t morning = local_ms_at(LocalDate{2026, 3, 10}, 8, 0);
  // Use from 06:00 to 16:30 and from 16:40 to 17:00 makes 10 hours 50 minutes, well over the 8
  // hours of a long day, while the run still open is only 20 minutes old.
  const int64_t evening = local_ms_at(LocalDate{2026, 3, 10}, 17, 0);
  // Nine hours today, broken by a pause so no streak competes.
  data.segments = {active(morning - 2 * kHour, evening - 30 * kMin), idle(evening - 30 * kMin, evening - 20 * kMin),
                   active(evening - 20 * kMin, std::nullopt)};
  data.settings.profile = ProfilePreset::Student;

  // The step first adds the 10th to high_days and then finds it in a row with the 8th and 9th. It
  // records the long-day id along with the three-day one, so the replaced notice does not follow
  // later.
  NoticeStep step = rhythm_notice_step(data, evening, kOpen);
  ASSERT_TRUE(step.notice);
  EXPECT_EQ(step.notice->kinds, (std::vector<std::string>{"gentle", "three_day_2026-03-10"}));
  EXPECT_EQ(step.notice->message, "这三天连续在电脑前学习了很久。今晚早点合上书歇歇也没关系，明早效率更高。");
  EXPECT_EQ(data.rhythm.high_days.back(), "2026-03-10");
  EXPECT_EQ(data.rhythm.fired, (std::vector<std::string>{"day_high_2026-03-10", "three_day_2026-03-10"}));

  // Half an hour later only the streak could speak, and it is too short.
  step = rhythm_notice_step(data, evening + 30 * kMin, kOpen);
  // The spacing has passed and the day is still long, but both of its ids are recorded, and the
  // open run has reached only 50 minutes of the 75 it needs.
  EXPECT_FALSE(step.notice);

  // Without the days before, the same day gives the long-day notice.
  StoreData single = store();
  single.segments = data.segments;
  step = rhythm_notice_step(single, evening, kOpen);
  ASSERT_TRUE(step.notice);
  EXPECT_EQ(step.notice->kinds, (std::vector<std::string>{"high_usage", "day_high_2026-03-10"}));
  EXPECT_EQ(step.notice->message, "今天在电脑前已经超过 8 小时。剩下的时间，可以给自己留一点空白。");
}

TEST(RhythmNoticesAcrossAShortDay, ThreeLongDaysCountCalendarDays) {
  ScopedTimeZone zone("Europe/Berlin");
  // 30 March 2025 is 23 hours long: half an hour into the 31st, the day
  // before is still the 30th.
  const int64_t now = local_ms_at(LocalDate{2025, 3, 31}, 0, 30);
  // Going back 24 hours from 00:30 on the 31st would land at 23:30 on the 29th and skip the 30th,
  // breaking the row of three. The days before must be found by date.
  StoreData data = fresh_store_data(now - 30 * 24 * kHour);
  data.segments.clear();
  data.rhythm = RhythmState{};
  data.runtime.last_proactive_at.reset();
  // With the cutoff at midnight, 00:30 already belongs to the 31st. A later cutoff would count it
  // to the 30th.
  data.settings.work.day_cutoff_hour = 0;
  // There are no segments, so the notice rests on these stored days alone, today included.
  data.rhythm.high_days = {"2025-03-29", "2025-03-30", "2025-03-31"};

  const NoticeStep step = rhythm_notice_step(data, now, kOpen);
  ASSERT_TRUE(step.notice);
  EXPECT_EQ(step.notice->kinds, (std::vector<std::string>{"gentle", "three_day_2025-03-31"}));
}

TEST_F(RhythmNotices, TheEveningNoticeBelongsToTheLogicalDay) {
  struct Case {
    std::string name;
    uint8_t cutoff;
    int64_t active_ms;
    std::optional<std::string> id;
  };
  // All the use ends at 23:00 on the 10th. With cutoff 4, 01:00 still belongs to that day and its
  // 90 minutes count; with cutoff 0 a new day has begun.
  const std::vector<Case> cases{
      {"01:00 with cutoff 4 is the evening before", 4, 90 * kMin, "evening_2026-03-10"},
      {"less than an hour of use", 4, 50 * kMin, std::nullopt},
      {"01:00 without cutoff is early morning", 0, 90 * kMin, std::nullopt},
  };
  const int64_t one_am = local_ms_at(LocalDate{2026, 3, 11}, 1, 0);
  const int64_t ended = local_ms_at(LocalDate{2026, 3, 10}, 23, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = store();
    data.settings.work.day_cutoff_hour = c.cutoff;
    data.settings.profile = ProfilePreset::NightOwl;
    // The open idle segment means no run is going on at 01:00, so a streak cannot take the evening
    // notice's place.
    data.segments = {active(ended - c.active_ms, ended), idle(ended, std::nullopt)};
    const NoticeStep step = rhythm_notice_step(data, one_am, kOpen);
    ASSERT_EQ(step.notice.has_value(), c.id.has_value());
    if (!c.id) continue;
    EXPECT_EQ(step.notice->kinds, (std::vector<std::string>{"evening", *c.id}));
    EXPECT_EQ(step.notice->message, "夜深了，今天就先画个句号吧。合上屏幕歇一会儿，剩下的留给明天。");
    // Once a day.
    EXPECT_FALSE(rhythm_notice_step(data, one_am + kHour, kOpen).notice);
  }
}

TEST_F(RhythmNotices, TheRecordStaysWithinItsBounds) {
  StoreData data = store();
  // Both lists start exactly full, so one more entry must push out the oldest: old_0 here, and
  // 2025-01-100 from the days. Those day strings are no real dates and serve only to show the
  // order.
  for (int i = 0; i < 256; ++i) data.rhythm.fired.push_back("old_" + std::to_string(i));
  for (int i = 0; i < 60; ++i) data.rhythm.high_days.push_back("2025-01-" + std::to_string(100 + i));
  const int64_t evening = local_ms_at(LocalDate{2026, 3, 10}, 20, 0);
  // Nine hours of use, from 10:00 to 19:00, make a long day, which adds one entry to each list.
  data.segments = {active(evening - 10 * kHour, evening - kHour), idle(evening - kHour, std::nullopt)};

  ASSERT_TRUE(rhythm_notice_step(data, evening, kOpen).notice);
  EXPECT_EQ(data.rhythm.fired.size(), 256u);
  EXPECT_EQ(data.rhythm.fired.front(), "old_1");
  EXPECT_EQ(data.rhythm.fired.back(), "day_high_2026-03-10");
  EXPECT_EQ(data.rhythm.high_days.size(), 60u);
  EXPECT_EQ(data.rhythm.high_days.front(), "2025-01-101");
  EXPECT_EQ(data.rhythm.high_days.back(), "2026-03-10");

  RhythmState r;
  // Remembering an id twice keeps one entry, so repeats do not use up the bounded list and push
  // older ids out.
  remember_notice_id(r, "a");
  remember_notice_id(r, "a");
  EXPECT_EQ(r.fired, std::vector<std::string>{"a"});
}

TEST_F(RhythmNotices, AHighDayIsRememberedEvenWhenNoNoticeMayBeMade) {
  StoreData data = store();
  const int64_t evening = local_ms_at(LocalDate{2026, 3, 10}, 20, 0);
  data.segments = {active(evening - 10 * kHour, evening - kHour), idle(evening - kHour, std::nullopt)};
  // The default gate permits no notice. The day still joins high_days, since later days need it
  // for their row of three, but its notice id is not recorded as fired.
  NoticeStep step = rhythm_notice_step(data, evening, NoticeGate{});
  EXPECT_FALSE(step.notice);
  EXPECT_TRUE(step.changed);
  EXPECT_EQ(data.rhythm.high_days, std::vector<std::string>{"2026-03-10"});
  EXPECT_TRUE(data.rhythm.fired.empty());

  step = rhythm_notice_step(data, evening + kMin, NoticeGate{});
  EXPECT_FALSE(step.changed) << "an unchanged record is not written back";
}

}  // namespace
}  // namespace vemora
