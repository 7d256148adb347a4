// Reflections and the weekly review as the page calls them: through the
// dispatcher, with a fake clock, reading memory and the store file after
// each change.

#include "receipts/reflection_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "core/activity_union.h"
#include "core/scoped_time_zone.h"
#include "host/host_state.h"

namespace vemora {
namespace reflection_commands_test {

using Json = nlohmann::json;
using testing::FsOp;
using testing::ScopedTimeZone;
using testing::utc_ms;

// Times are whole milliseconds: 60 * 60 * 1000 = 3'600'000. sh() takes eight of these hours off a
// UTC reading, so sh(12, 2) is 18:00 UTC on the 11th.
constexpr int64_t kHour = 3'600'000;
constexpr int64_t kMin = 60'000;

// A Shanghai wall-clock reading in March 2025 (the 12th is a Wednesday).
int64_t sh(int day, int hour, int minute = 0) { return utc_ms(2025, 3, day, hour, minute) - 8 * kHour; }

// Counts copies of the piece, not bytes: "字" is three bytes in UTF-8, so 281 copies make 843 bytes
// but 281 characters. Zero or fewer copies give an empty string.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Each test calls begin() first, which sets the zone, the clock and the commands. It then plants
// records with change_store() or goes through save(), and checks the answer, the memory and the
// file on disk.
class ReflectionCommandsTest : public testing::CommandFixture<> {
 protected:
  // The store is created one hour before now, and only the reflection commands are added by the
  // callback.
  void begin(int64_t now, const std::string& zone = "Asia/Shanghai") {
    // The zone is set before start(), so whatever runs from there on already sees the test's local
    // time.
    zone_.emplace(zone);
    start({.now = now, .created = now - kHour},
          [](StoreData& d) {
            // Events and segments are emptied so that the counts in a review come only from what
            // the test itself plants.
            d.events.clear();
            d.segments.clear();
          },
          [](CommandTable& table, Host& host) { add_reflection_commands(table, host); });
  }

  Json save(const std::string& date, const std::string& text, std::optional<std::string> mood = std::nullopt) {
    Json args = {{"date", date}, {"text", text}};
    // Without a mood the key is left out altogether, which is how a test saves a reflection with
    // no mood.
    if (mood) args["mood"] = *mood;
    return snapshot("reflection_save", args.dump());
  }
  Json review(const std::string& start) { return snapshot("weekly_review", Json{{"weekStart", start}}.dump()); }

  // One instant serves as start, end and creation time, so a test places an event in a day with a
  // single number. Without an amount, amount_ml stays unset.
  static CareEvent event(std::string id, std::vector<CareType> types, int64_t at, std::optional<uint32_t> ml = {},
                         bool confirmed = true) {
    CareEvent e;
    e.id = std::move(id);
    e.types = std::move(types);
    e.confirmed_by_user = confirmed;
    e.start_time = at;
    e.end_time = at;
    e.created_at = at;
    e.amount_ml = ml;
    return e;
  }
  // The id is built from the start time, so segments in one test need different starts to have
  // different ids. An absent end means the segment is still running.
  static ActivitySegment active(int64_t from, std::optional<int64_t> to) {
    return ActivitySegment{.id = "seg_" + std::to_string(from), .start = from, .end = to, .state = ActivityState::Active};
  }

  // Optional because the zone is known only when begin() runs; held by the fixture so that it
  // outlives begin() and covers the whole test body.
  std::optional<ScopedTimeZone> zone_;
};

// Cases that break several rules at once show which check comes first: the date, then the length,
// then the mood, then blank text.
TEST_F(ReflectionCommandsTest, SaveChecksInOrderAndRefusalsChangeNothing) {
  begin(sh(12, 21));
  // A reflection is stored for the same date first, so a refusal that overwrote or cleared it
  // would be noticed.
  save("2025-03-12", "今天还行", "ok");
  // One character over the limit of 280.
  const std::string too_long = repeat("字", 281);
  struct Case {
    Json args;
    std::string expected;
  };
  // The first case breaks the date, length and mood rules and must name only the date; the fourth
  // breaks length and mood and must name the length. Dates are not trimmed or padded, and moods
  // are case-sensitive. The bytes E3 80 80 are the full-width space U+3000, which counts as blank
  // just like an ordinary one.
  const Case cases[] = {
      {{{"date", "2025-02-30"}, {"text", too_long}, {"mood", "meh"}}, "日期格式应为 YYYY-MM-DD"},
      {{{"date", " 2025-03-12"}, {"text", "x"}}, "日期格式应为 YYYY-MM-DD"},
      {{{"date", "2025-3-12"}, {"text", "x"}}, "日期格式应为 YYYY-MM-DD"},
      {{{"date", "2025-03-12"}, {"text", too_long}, {"mood", "meh"}}, "日结最多 280 个字符"},
      {{{"date", "2025-03-12"}, {"text", " "}, {"mood", "Good"}}, "未知的心情选项"},
      {{{"date", "2025-03-12"}, {"text", "\xE3\x80\x80 "}, {"mood", "good"}}, "写一句话再保存，或直接跳过"},
      {{{"date", "2025-03-12"}}, "invalid args `text` for command `reflection_save`: "},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  // Read once before the loop and compared once after it, so a publish by any of the refused saves
  // breaks the equality.
  const uint64_t published = host_->lock_state()->publish_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const std::string text = error("reflection_save", c.args.dump());
    // An expected text ending in ": " is only a prefix, because what follows is the argument
    // reader's own wording. The other messages must match in full.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
  EXPECT_EQ(host_->lock_state()->publish_count, published);
}

// Saving a date again replaces text, mood and update time but keeps the id and creation time, so
// anything holding the id still finds the reflection.
TEST_F(ReflectionCommandsTest, ADateKeepsOneReflectionWithItsFirstIdAndCreation) {
  begin(sh(12, 21));
  const std::string full = repeat("字", 280);
  // With the spaces around it the text has 282 characters, over the limit. It is accepted because
  // trimming comes before counting, and the stored text is the trimmed one.
  Json answer = save("2025-03-12", "\xE3\x80\x80" + full + " ", "good");
  ASSERT_EQ(answer["reflections"].size(), 1u);
  const std::string id = answer["reflections"][0]["id"];
  // The id is the save time in milliseconds followed by the number of reflections already stored,
  // here 0.
  EXPECT_EQ(id, "refl_" + std::to_string(sh(12, 21)) + "_0");
  EXPECT_EQ(answer["reflections"][0]["text"], full);

  clock_.advance_ms(5 * kMin);
  answer = save("2025-03-12", "改一下", "great");
  clock_.advance_ms(5 * kMin);
  // Saving without a mood clears the earlier "great" instead of keeping it; the stored record
  // below has no mood.
  answer = save("2025-03-12", "再改");
  const std::vector<Reflection> stored = on_disk().reflections;
  ASSERT_EQ(stored.size(), 1u);
  // The whole record is compared: creation stays at 21:00 while the update time has moved by both
  // five-minute steps, to 21:10.
  EXPECT_EQ(stored[0], (Reflection{.id = id,
                                   .date = "2025-03-12",
                                   .text = "再改",
                                   .mood = std::nullopt,
                                   .created_at = sh(12, 21),
                                   .updated_at = sh(12, 21) + 10 * kMin}));

  // Another day gets its own, its id counting the reflections before it.
  save("2025-03-11", "昨天的", "low");
  // The clock has not moved since the last save, so the count is what would tell apart two ids
  // made in the same millisecond. The new reflection is last in the list although its date is
  // earlier: the list follows saving order, not dates.
  EXPECT_EQ(on_disk().reflections.back().id, "refl_" + std::to_string(sh(12, 21) + 10 * kMin) + "_1");
}

TEST_F(ReflectionCommandsTest, DeleteRemovesEveryReflectionOfTheDateOnce) {
  begin(sh(12, 21));
  // Two reflections for one date are planted directly, since saving a date again replaces its
  // entry and would not produce them.
  change_store([](StoreData& d) {
    d.reflections = {Reflection{.id = "r1", .date = "2025-03-12", .text = "a"},
                     Reflection{.id = "r2", .date = "2025-03-11", .text = "b"},
                     Reflection{.id = "r3", .date = "2025-03-12", .text = "c"}};
  });
  const Json answer = snapshot("reflection_delete", R"({"date":"2025-03-12"})");
  ASSERT_EQ(answer["reflections"].size(), 1u);
  EXPECT_EQ(answer["reflections"][0]["id"], "r2");
  EXPECT_EQ(on_disk().reflections.size(), 1u);
  const uint64_t published = host_->lock_state()->publish_count;
  // A second delete finds nothing for the date. That is an error rather than a quiet success, and
  // it publishes nothing.
  EXPECT_EQ(error("reflection_delete", R"({"date":"2025-03-12"})"), "这一天还没有日结");
  EXPECT_EQ(host_->lock_state()->publish_count, published);
}

TEST_F(ReflectionCommandsTest, AFailedSaveLeavesMemoryAndDiskAsBefore) {
  // The system's own text for the error is looked up, since its wording differs between platforms.
  const std::string io = std::make_error_code(std::errc::io_error).message();
  begin(sh(12, 21));
  save("2025-03-12", "今天还行");
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  // The three changes are replacing an entry, adding one and removing one. Each needs a different
  // undo in memory, so each is tried.
  for (const auto& [name, args] : {std::pair<std::string, std::string>{"reflection_save", R"({"date":"2025-03-12","text":"新"})"},
                                   {"reflection_save", R"({"date":"2025-03-13","text":"新"})"},
                                   {"reflection_delete", R"({"date":"2025-03-12"})"}}) {
    SCOPED_TRACE(name + " " + args);
    // The rename that puts the new file in place is made to fail, so the old file must remain and
    // the change in memory must be taken back.
    fs_.fail(FsOp::Rename);
    EXPECT_EQ(error(name, args), "保存失败，未写入：替换数据文件失败：" + io);
    fs_.heal_all();
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
}

TEST_F(ReflectionCommandsTest, ReviewCoversSevenDaysFromAnyStart) {
  // The clock stands at the 20th, after the last day of the range, so all seven days have begun.
  begin(sh(20, 12));
  const uint64_t published = host_->lock_state()->publish_count;
  const std::string file_before = testing::slurp(path());
  const Json r = review("2025-03-12");  // a Wednesday
  EXPECT_EQ(r["start"], "2025-03-12");
  EXPECT_EQ(r["end"], "2025-03-18");
  ASSERT_EQ(r["days"].size(), 7u);
  // The last digit runs from 2 to 8, giving the 12th to the 18th.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r["days"][i]["date"], "2025-03-1" + std::to_string(2 + i));
  // The page reads the members in this order.
  const auto ordered = nlohmann::ordered_json::parse(call("weekly_review", R"({"weekStart":"2025-03-12"})")->text());
  // The default Json type sorts object keys by name, so the written order can be seen only by
  // parsing the text as ordered_json.
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"start", "end", "goalsDone", "goalsOpen", "careEvents", "reflections", "days"}));
  std::vector<std::string> day_keys;
  for (const auto& [key, value] : ordered["days"][0].items()) day_keys.push_back(key);
  EXPECT_EQ(day_keys, (std::vector<std::string>{"date", "careCount", "goalCount", "reflection", "missing", "waterMl",
                                                "waterGoalMl", "activeMs", "longestActiveMs"}));

  EXPECT_EQ(error("weekly_review", R"({"weekStart":"2025-02-30"})"), "周起始日期格式应为 YYYY-MM-DD");
  EXPECT_EQ(error("weekly_review", R"({"weekStart":""})"), "周起始日期格式应为 YYYY-MM-DD");
  EXPECT_EQ(host_->lock_state()->publish_count, published) << "the review publishes nothing";
  EXPECT_EQ(testing::slurp(path()), file_before);
}

// With a rollover at 03:00 the week from the 12th runs from 03:00 on the 12th up to, but not
// including, 03:00 on the 19th.
TEST_F(ReflectionCommandsTest, ReviewCountsEachDayFromTheRolloverHour) {
  begin(sh(25, 12));
  change_store([](StoreData& d) {
    d.settings.work.day_cutoff_hour = 3;
    // "first" and "after" sit exactly on the two edges: the start counts, the end does not.
    // "unconfirmed" and "away" lie inside the range but are left out, one for lacking confirmation
    // and the other for having no care type.
    d.events = {
        event("before", {CareType::Water}, sh(12, 2), 100),  // still the 11th's logical day
        event("first", {CareType::Water, CareType::Eyes}, sh(12, 3), 250),
        event("eyes", {CareType::Eyes}, sh(12, 9), 400),
        event("unconfirmed", {CareType::Water}, sh(12, 10), 100, false),
        event("away", {}, sh(12, 11)),
        event("last", {CareType::Water}, sh(19, 2), 200),  // the seventh day's night
        event("after", {CareType::Water}, sh(19, 3), 300),
    };
    // A finished goal is placed by its done time, and archiving it later does not remove it. An
    // open goal counts when it was made or falls due inside the range, unless it is archived.
    d.goals = {
        Goal{.id = "done_in", .text = "a", .created_at = sh(1, 9), .scope = "day", .done_at = sh(14, 10)},
        Goal{.id = "done_archived",
             .text = "b",
             .created_at = sh(1, 9),
             .scope = "day",
             .done_at = sh(14, 11),
             .archived_at = sh(15, 9)},
        Goal{.id = "done_before", .text = "c", .created_at = sh(1, 9), .scope = "day", .done_at = sh(12, 2)},
        Goal{.id = "open_made", .text = "d", .created_at = sh(13, 9), .due_date = "2025-03-13", .scope = "day"},
        // Due dates are compared with the shifted range: the first day's
        // midnight lies before it, the eighth day's inside it.
        Goal{.id = "open_due_first", .text = "e", .created_at = sh(1, 9), .due_date = "2025-03-12", .scope = "day"},
        Goal{.id = "open_due_eighth", .text = "f", .created_at = sh(1, 9), .due_date = "2025-03-19", .scope = "day"},
        Goal{.id = "archived_open", .text = "g", .created_at = sh(13, 9), .scope = "day", .archived_at = sh(13, 10)},
    };
  });
  const Json r = review("2025-03-12");
  // Keeps the order of the answer, so the comparisons below check order as well as membership.
  auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(item["id"]);
    return out;
  };
  EXPECT_EQ(ids(r["careEvents"]), (std::vector<std::string>{"first", "eyes", "last"}));
  EXPECT_EQ(ids(r["goalsDone"]), (std::vector<std::string>{"done_in", "done_archived"}));
  EXPECT_EQ(ids(r["goalsOpen"]), (std::vector<std::string>{"open_made", "open_due_eighth"}));
  const Json& days = r["days"];
  // "first" has two care types but counts as one event; with "eyes" that makes 2.
  EXPECT_EQ(days[0]["careCount"], 2);
  EXPECT_EQ(days[0]["waterMl"], 250) << "only the water events' amounts";
  // Index 2 is the 14th, when both goals were finished.
  EXPECT_EQ(days[2]["goalCount"], 2);
  // "last", at 02:00 on the 19th, belongs to the 18th, the seventh day.
  EXPECT_EQ(days[6]["careCount"], 1);
  EXPECT_EQ(days[6]["waterMl"], 200);
  EXPECT_EQ(r["careEvents"][0]["types"], (Json{"water", "eyes"})) << "written whole, as in the snapshot";
}

TEST_F(ReflectionCommandsTest, ActiveStretchesJoinAcrossUnrecordedTimeShorterThanASleepGap) {
  begin(sh(12, 20));
  change_store([](StoreData& d) {
    // The entries are not in order of start: the one from 23:00 on the 11th comes fifth. Idle time
    // from 11:30 to 18:00 adds nothing.
    d.segments = {
        active(sh(12, 9), sh(12, 10)),
        active(sh(12, 10) + kSleepGapMs - 1, sh(12, 11)),  // joins: a quit and a start soon after
        active(sh(12, 11) + kSleepGapMs, sh(12, 11, 30)),  // apart: the computer slept
        ActivitySegment{.id = "idle", .start = sh(12, 11, 30), .end = sh(12, 18), .state = ActivityState::Idle},
        active(sh(11, 23), sh(12, 1)),  // crosses into the first day's window
        active(sh(12, 19), std::nullopt),  // still running: ends now
    };
  });
  const Json day = review("2025-03-12")["days"][0];
  const int64_t hour = kHour;
  // The terms in order: 9:00 to 11:00 without the unrecorded gap of kSleepGapMs - 1, the separate
  // stretch ending at 11:30, the hour after midnight, and 19:00 to now at 20:00.
  EXPECT_EQ(day["activeMs"], (2 * hour - kSleepGapMs + 1) + (30 * kMin - kSleepGapMs) + hour + hour);
  // The longest stretch runs from its first start to its last end, so the joined gap counts here:
  // 9:00 to 11:00 is exactly two hours, although activeMs leaves the gap out.
  EXPECT_EQ(day["longestActiveMs"], 2 * hour);
}

TEST_F(ReflectionCommandsTest, OnlyBegunEmptyDaysAreMissing) {
  begin(sh(15, 12));  // Saturday of the week from Wednesday the 12th
  change_store([](StoreData& d) {
    d.events = {event("e", {CareType::Eyes}, sh(12, 10))};
    d.reflections = {Reflection{.id = "r", .date = "2025-03-13", .text = "只写了日结"}};
    d.goals = {Goal{.id = "g", .text = "a", .created_at = sh(1, 9), .scope = "day", .done_at = sh(14, 10)}};
  });
  const Json days = review("2025-03-12")["days"];
  std::vector<bool> missing;
  // A day is missing only when it has begun and has no care event, reflection or finished goal.
  for (const Json& day : days) missing.push_back(day["missing"]);
  // 12: care; 13: a reflection; 14: a goal; 15: today, begun and empty;
  // 16 to 18: not yet begun.
  EXPECT_EQ(missing, (std::vector<bool>{false, false, false, true, false, false, false}));
  // The member is a flag saying whether the day has a reflection, not its text.
  EXPECT_TRUE(days[1]["reflection"]);
  EXPECT_FALSE(days[0]["reflection"]);
}

TEST_F(ReflectionCommandsTest, WaterGoalHasAFloorAndADefault) {
  begin(sh(12, 12));
  struct Case {
    std::optional<uint32_t> daily_ml;  // none: no water entry
    uint32_t shown;
  };
  // A goal of 300 is raised to the floor of 500, 500 stays as it is, 2100 passes through, and
  // without a water entry 1700 is used.
  for (const Case& c : {Case{300, 500}, Case{500, 500}, Case{2100, 2100}, Case{std::nullopt, 1700}}) {
    SCOPED_TRACE(c.daily_ml.value_or(0));
    change_store([&](StoreData& d) {
      if (c.daily_ml) {
        d.settings.care[CareType::Water].daily_ml = *c.daily_ml;
      } else {
        // The entry is removed rather than set to zero, because a zero would test the floor and
        // not the default.
        d.settings.care.erase(CareType::Water);
      }
    });
    const Json r = review("2025-03-10");
    // at() throws when the key is absent, whereas [] on a const object has no defined result for a
    // missing key.
    for (const Json& day : r.at("days")) EXPECT_EQ(day.at("waterGoalMl"), c.shown);
  }
}

TEST_F(ReflectionCommandsTest, AWeekWithAClockChangeNamesEachDayOnce) {
  // Berlin sets its clocks back at 03:00 on Sunday 26 October 2025, so that
  // day has 25 hours.
  begin(utc_ms(2025, 11, 5, 12), "Europe/Berlin");
  // Steps of 24 hours would fail here: midnight on the 26th plus 24 hours is 23:00 on the 26th
  // again, so that date would appear twice and the week would end on 31 October. The days have to
  // be counted on the calendar.
  const Json r = review("2025-10-26");
  EXPECT_EQ(r["end"], "2025-11-01");
  std::vector<std::string> dates;
  for (const Json& day : r["days"]) dates.push_back(day["date"]);
  EXPECT_EQ(dates, (std::vector<std::string>{"2025-10-26", "2025-10-27", "2025-10-28", "2025-10-29", "2025-10-30",
                                             "2025-10-31", "2025-11-01"}));
}

}  // namespace
}  // namespace vemora
