// The story lines of a returning trip: which table each line comes from by
// the hour, the category, the profile and the visit, the context note, and
// the AI's lines when it wrote some.

#include "travel/trip_story.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"

namespace vemora {
namespace {

using testing::ScopedTimeZone;

// Runs trips through write_trip_story and checks which table each of the three lines was drawn
// from: the scene first, a thought second, the return note third. The entry inside a table depends
// on a hash of the trip, so most checks ask whether a line belongs to a set and do not name one
// sentence. Small helpers build the trip, the settings and the story, and one of them repeats a
// check over many distances. Tests that turn clock times into instants set the time zone first,
// since hour and weekday decide the tables.
const std::set<std::string> kWaterDay = {"水边比街上安静，河面把光揉得很慢。", "岸边石阶还留着太阳的温度，水波一圈圈推得很匀。",
                                         "水面映着飘过的云影，偶有微风把波纹吹皱又抚平。",
                                         "河岸垂着几枝细叶，水流不紧不慢地往远处去。"};
// The scene tables share no sentence, so membership in one set rules out the others.
const std::set<std::string> kWaterEvening = {"傍晚的霞光铺在水面上，连波纹都染成温温的橘色。",
                                             "黄昏时水岸风正好，归巢的水鸟低低掠过河面。"};
const std::set<std::string> kWaterNight = {"夜色落进水面，岸边的路灯被河波晃成一串碎金。",
                                           "晚上的水边格外安静，只有风吹过岸草的沙沙声。"};
const std::set<std::string> kOtherDay = {"街角有人等车，有人拎着菜，城市照常运转。", "橱窗里透出刚煮好的咖啡香，斑马线上行人不疾不徐。",
                                         "阳光沿着楼宇间隙斜斜照下来，把人行道切出明暗两半。",
                                         "路口的小报亭和花店都开着门，烟火气暖融融的。"};
// Entries 0 and 2 of the water work lines speak of work.
const std::set<std::string> kWaterWorkLines = {"工作里赶不完的事，放到水声里，好像可以先放一放。",
                                               "有些答案不在工位上，走一段水边才浮上来。"};
// Candidates for the third line on a repeat visit. This set and the three below have no sentence
// in common either, so a match shows which rule won.
const std::set<std::string> kRevisit = {"它又替你走了一趟；路还是那条路，今天不是昨天。",
                                        "它替你重访了这处老地方，把新的风声折进同一段记忆里。",
                                        "熟悉的路标还在，它替你又确认了一次：安静一直都在。"};
const std::set<std::string> kFar = {"它替你去了远一点的地方，回来时把远处的一小片安静放在桌上。",
                                    "跨过这么远的山河，它替你捎回一缕异地的清风压在票角。",
                                    "这一趟走得很远，它替你把远方的天色折好带回来了。"};
const std::set<std::string> kNear = {"它替你在这儿待了一会儿，没带任务回来。", "它替你把那儿的一小块晴朗打包好，轻轻放在桌边。",
                                     "这一圈不赶时间，它替你只带回轻松和一张新票根。"};
const std::set<std::string> kNight = {"它替你在夜色里逛了一圈，回来时提着一盏温温的小灯。",
                                      "夜深风凉，它替你把晚安折进了这张小票里。"};

// 2026-03-10 is a Tuesday, 2026-03-14 a Saturday.
int64_t at(uint32_t day, uint32_t hour, uint32_t minute = 0) { return local_ms_at(LocalDate{2026, 3, day}, hour, minute); }

// The return time is the input that matters, so the start is set 25 minutes before it. The default
// distance and visit count make a near first trip, which leaves the third line to the hour.
Trip trip_back_at(int64_t ends_at, std::string category = "water", uint32_t distance = 1234, uint32_t visit = 1) {
  return Trip{.id = "trip_1",
              .place = PlaceSnapshot{.provider = "osm", .provider_id = "node/1", .name = "河边", .category = category},
              .distance_m = distance,
              .started_at = ends_at - 1'500'000,
              .ends_at = ends_at,
              .visit_no = visit};
}

// One argument drives both privacy switches; a test that needs them to differ changes the result
// afterwards.
Settings settings_of(ProfilePreset profile, bool signals = true) {
  Settings s;
  s.profile = profile;
  s.privacy.detection_enabled = signals;
  s.privacy.context_signals_enabled = signals;
  return s;
}

std::vector<std::string> local(const Trip& trip, const Settings& settings = settings_of(ProfilePreset::Office),
                               const std::vector<ContextSlotAggregate>& slots = {}) {
  TripStory story = write_trip_story(trip, std::nullopt, settings, slots);
  EXPECT_EQ(story.template_version, "travel_v1");
  EXPECT_EQ(story.lines.size(), 3u);
  return story.lines;
}

// Many trips that differ only in distance, so the hash takes many values.
template <class Check>
void for_many_trips(int64_t ends_at, const std::string& category, Check check, uint32_t visit = 1) {
  // Forty distances from 1,000 to 1,039 m, all well below the 30,000 m that would change the
  // return note.
  for (uint32_t d = 1000; d < 1040; ++d) check(trip_back_at(ends_at, category, d, visit));
}

TEST(TripStory, TheSceneFollowsTheHourOfTheReturn) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    int64_t ends_at;
    std::string category;
    const std::set<std::string>* table;
  };
  // Evening runs from 17:00 to 19:59 and night from 21:00 to 04:59, with both sides of 05:00
  // tested. A return at 20:30 lies between the two and takes the day table. "city" and "other"
  // share one set.
  const std::vector<Case> cases = {
      {at(10, 17), "water", &kWaterEvening}, {at(10, 19, 59), "water", &kWaterEvening},
      {at(10, 20, 30), "water", &kWaterDay}, {at(10, 21), "water", &kWaterNight},
      {at(10, 4, 59), "water", &kWaterNight}, {at(10, 5), "water", &kWaterDay},
      {at(10, 10), "city", &kOtherDay},      {at(10, 10), "other", &kOtherDay},
  };
  for (const Case& c : cases) {
    for_many_trips(c.ends_at, c.category, [&](const Trip& trip) {
      EXPECT_TRUE(c.table->contains(local(trip)[0])) << c.category << " at " << c.ends_at;
    });
  }
}

TEST(TripStory, WorkLinesFollowTheProfileInsideTheWorkingWeek) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    const char* what;
    int64_t ends_at;
    ProfilePreset profile;
    bool work_line;
  };
  // Working time includes 09:00 and 17:59 and ends at 18:00. The Saturday row has a working hour
  // but the wrong day, and the student and night owl rows have the right time but a profile
  // without work lines.
  const std::vector<Case> cases = {
      {"office, weekday 10:30", at(10, 10, 30), ProfilePreset::Office, true},
      {"minimal, weekday 09:00", at(10, 9), ProfilePreset::Minimal, true},
      {"office, weekday 17:59", at(10, 17, 59), ProfilePreset::Office, true},
      {"office, weekday 18:00", at(10, 18), ProfilePreset::Office, false},
      {"office, weekday 19:00", at(10, 19), ProfilePreset::Office, false},
      {"office, Saturday 10:00", at(14, 10), ProfilePreset::Office, false},
      {"student, weekday 10:00", at(10, 10), ProfilePreset::Student, false},
      {"night owl, weekday 10:00", at(10, 10), ProfilePreset::NightOwl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for_many_trips(c.ends_at, "water", [&](const Trip& trip) {
      // Signals are off here, so the work line depends on profile and clock alone. The equality
      // tests both ways: all forty trips must land on a work line when one is due, and none may
      // when it is not.
      EXPECT_EQ(kWaterWorkLines.contains(local(trip, settings_of(c.profile, false))[1]), c.work_line);
    });
  }
  // The "other" row has no line with 工作 or 工位 and one that hurries
  // (赶路): office work time always lands on it.
  for_many_trips(at(10, 10), "city", [&](const Trip& trip) {
    // With a single candidate the hash has no influence, so the exact sentence can be compared.
    EXPECT_EQ(local(trip, settings_of(ProfilePreset::Office, false))[1], "每个人都在赶路；偶尔停一下，不算掉队。");
  });
}

TEST(TripStory, TheReturnNoteGoesByVisitThenDistanceThenHour) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    const char* what;
    int64_t ends_at;
    uint32_t distance;
    uint32_t visit;
    const std::set<std::string>* notes;
  };
  // Each row also meets a later rule that must lose: the third visit is far and at night, and the
  // 30 km trip returns at 23:00. Far starts at exactly 30,000 m. Below that, 22:00 gives a night
  // note, while 20:59 and 05:00 give a near one.
  const std::vector<Case> cases = {
      {"third visit, far and at night", at(10, 23), 40'000, 3, &kRevisit},
      {"first visit, 30 km", at(10, 23), 30'000, 1, &kFar},
      {"first visit, 29,999 m at 22:00", at(10, 22), 29'999, 1, &kNight},
      {"first visit, 29,999 m at 20:59", at(10, 20, 59), 29'999, 1, &kNear},
      {"first visit, near at 05:00", at(10, 5), 500, 1, &kNear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t d = c.distance; d < c.distance + 20; ++d) {
      // Rows that start at 29,999 would step over the limit on the next distance and turn into far
      // trips, so they keep their first distance. The other rows run all twenty.
      if (c.distance >= 30'000 || d < 30'000) {
        EXPECT_TRUE(c.notes->contains(local(trip_back_at(c.ends_at, "green", d, c.visit))[2]));
      }
    }
  }
}

TEST(TripStory, TheReturnDaysActivityMayReplaceTheNote) {
  ScopedTimeZone zone("Asia/Shanghai");
  const int64_t back = at(10, 15);
  auto slot = [](std::string date, std::string name) {
    ContextSlotAggregate s;
    s.date = std::move(date);
    s.slot = std::move(name);
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(ContextSlotAggregate&)> fill;
    std::string slot_name;
    std::optional<std::string> note;  // none: the return note stays
  };
  // Limits are in seconds: 2,700 of meetings, 1,500 active in the night slot, half of the active
  // time on battery, 3,300 without a break. The last row is one second short of the focus limit
  // and keeps the note. In the first row the night and battery figures would each be enough, yet
  // the meeting text wins.
  const std::vector<Case> cases = {
      {"a long meeting beats everything",
       [](ContextSlotAggregate& s) {
         s.long_meetings = 1;
         s.active_sec = 9000;
         s.battery_sec = 9000;
       },
       "night", "外面风很轻、听不见人声，我把那会儿的安静悄悄带回桌边了。"},
      {"45 minutes of meetings", [](ContextSlotAggregate& s) { s.meeting_sec = 2700; }, "morning",
       "外面风很轻、听不见人声，我把那会儿的安静悄悄带回桌边了。"},
      {"late night", [](ContextSlotAggregate& s) { s.active_sec = 1500; }, "night",
       "路过巷口时灯已经暗了一半，你也快把手头的事放下歇歇吧。"},
      {"on battery half the time",
       [](ContextSlotAggregate& s) {
         s.active_sec = 1800;
         s.battery_sec = 900;
       },
       "afternoon", "今天在外面也走了好一段路，回来见你还亮着灯，辛苦眼睛了。"},
      {"long focus", [](ContextSlotAggregate& s) { s.max_unbroken_sec = 3300; }, "afternoon",
       "河湾那里的水流走得慢慢的，石头晒得暖暖的，你也松松肩吧。"},
      {"a quiet day", [](ContextSlotAggregate& s) { s.max_unbroken_sec = 3299; }, "afternoon", std::nullopt},
  };
  const Trip trip = trip_back_at(back, "water", 1234, 1);
  // The note this trip gets with no activity at all, used below as the expected text wherever
  // nothing may replace it.
  const std::string stays = local(trip)[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextSlotAggregate s = slot("2026-03-10", c.slot_name);
    c.fill(s);
    // The slot of the day before comes first, so the right one has to be found by date and not by
    // position.
    const std::vector<ContextSlotAggregate> slots = {slot("2026-03-09", "night"), s};
    EXPECT_EQ(local(trip, settings_of(ProfilePreset::Office), slots)[2], c.note.value_or(stays));
    Settings off = settings_of(ProfilePreset::Office);
    // Detection stays on, which shows that this switch alone is enough to keep the note.
    off.privacy.context_signals_enabled = false;
    EXPECT_EQ(local(trip, off, slots)[2], stays) << "with the signals off the note stays";
  }
  // A slot of another day says nothing about the return day.
  ContextSlotAggregate other = slot("2026-03-09", "afternoon");
  // Three long meetings would win on the return day itself.
  other.long_meetings = 3;
  EXPECT_EQ(local(trip, settings_of(ProfilePreset::Office), {other})[2], stays);
}

TEST(TripStory, SameTripSameLinesAndTheAiStoryWinsWhenItHasLines) {
  ScopedTimeZone zone("Asia/Shanghai");
  const Trip trip = trip_back_at(at(10, 15));
  // Two trips built separately from the same values must give the same lines, so the choice cannot
  // depend on chance or on the object's address.
  EXPECT_EQ(local(trip), local(trip_back_at(at(10, 15))));

  ContextSlotAggregate meeting;
  meeting.date = "2026-03-10";
  // On template lines this meeting would replace the third line.
  meeting.long_meetings = 1;
  const TravelAiDraft two{.trip_id = "trip_1", .lines = {"甲", "乙"}, .collectible_text = "小物"};
  const TripStory ai = write_trip_story(trip, two, settings_of(ProfilePreset::Office), {meeting});
  // The draft's two lines are kept as they are and not filled up to three.
  EXPECT_EQ(ai, (TripStory{{"甲", "乙"}, "ai_v1"})) << "no context note on AI lines";

  const TravelAiDraft empty{.trip_id = "trip_1", .collectible_text = "小物"};
  // A draft without lines counts as no story, even though it carries a collectible text.
  EXPECT_EQ(write_trip_story(trip, empty, settings_of(ProfilePreset::Office), {}).lines, local(trip));
}

TEST(TripStory, DaySlotsAndTheirNightSumStopAtTheTop) {
  auto slot = [](std::string date, std::string name, uint32_t active) {
    ContextSlotAggregate s;
    s.date = std::move(date);
    s.slot = std::move(name);
    s.active_sec = active;
    return s;
  };
  // The first and last slots share both date and name, and both must be kept and added up.
  const std::vector<ContextSlotAggregate> slots = {
      slot("2026-03-10", "night", 4'000'000'000u), slot("2026-03-11", "night", 5),
      slot("2026-03-10", "morning", 7), slot("2026-03-10", "night", 4'000'000'000u)};
  const SlotRefs day = slots_of_day(slots, "2026-03-10");
  ASSERT_EQ(day.size(), 3u);
  // The result refers to the elements of slots and holds no copies, so slots has to outlive it.
  // Input order is kept: slots[1] belongs to another day, which makes slots[2] the second match.
  EXPECT_EQ(&day[1].get(), &slots[2]);
  // The two night slots add up to 8,000,000,000, more than a uint32 can hold. The sum stops at the
  // maximum of 4,294,967,295; plain addition would wrap to 3,705,032,704 and look like a real
  // value. The morning's 7 seconds are not part of it.
  EXPECT_EQ(night_total(day), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(night_total(slots_of_day(slots, "2026-03-11")), 5u);
  EXPECT_EQ(night_total({}), 0u);
}

}  // namespace
}  // namespace vemora
