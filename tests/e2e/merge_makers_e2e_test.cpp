// Records and segments merged between computers again and again, end to end
// on the test build: the copies a computer sends of what it made are its
// word on them, whoever brings them and in whatever order the files come.
// Its time service moving them an hour back, and a merge storing them as
// imported, ask the user nothing; the moved copies take the place of the
// earlier ones, through a third computer too, and an older file merged after
// a newer one takes nothing back. This computer's own segment, of the id
// form kept before tags, is never replaced by a backup's copy of its id.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace merge_makers_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

int64_t now_of(const Computer& c) { return c.snapshot().at("now").get<int64_t>(); }

int64_t active_today(const Computer& c) {
  return c.snapshot().at("rhythm").at("days").back().at("activeMs").get<int64_t>();
}

json read_json_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

// The care records of a backup's or a store's data: id -> start.
std::map<std::string, int64_t> record_starts(const json& data) {
  std::map<std::string, int64_t> starts;
  for (const json& e : data.at("events")) starts[e.at("id").get<std::string>()] = e.at("startTime").get<int64_t>();
  return starts;
}

// The records of `all` whose ids `some` holds.
std::map<std::string, int64_t> among(const std::map<std::string, int64_t>& all,
                                     const std::map<std::string, int64_t>& some) {
  std::map<std::string, int64_t> found;
  for (const auto& [id, start] : some) {
    if (auto it = all.find(id); it != all.end()) found.insert(*it);
  }
  return found;
}

void water(const Computer& c, const std::string& operation) {
  const json args = {{"types", {"water"}}, {"amountMl", 250}, {"operationId", operation}};
  ASSERT_TRUE(c.app().call("confirm_care", args.dump()).is_object());
}

// Previews `file` in `into` and merges it; where the preview asks about
// records, the answer keeps this computer's, so the merge goes on. The
// number of questions the preview asked.
int64_t merge_counting_questions(const Computer& into, const std::filesystem::path& file) {
  into.answer_dialog(file);
  const json preview = large_reply_state(into.app(), into.app().invoke("import_preview"));
  EXPECT_TRUE(preview.is_object()) << preview.dump();
  if (!preview.is_object()) return -1;
  const json committed = large_reply_state(
      into.app(), into.app().invoke("import_commit", json{{"mode", "merge"}, {"conflictMode", "keepLocal"}}.dump()));
  EXPECT_TRUE(committed.is_object()) << "the merge failed";
  return preview.at("conflictEventCount").get<int64_t>();
}

// The laptop's clock runs an hour ahead. From 09:00 (10:00 on its clock) it
// is used for an hour and records water four times, and is backed up
// ("early"). Its time service then sets the clock right while it runs,
// which moves its records and segments an hour back under their ids; used
// another half hour, it is backed up again ("late"). The desk, locked all
// morning, merges the two files in either order, or the early one and then
// the late one as a third computer that merged it passes it on: each time
// no question is asked, every laptop record stands where the laptop has it,
// and the desk reads the laptop's use as the laptop itself does.
TEST(MergeMakersE2e, TheMakersMovedCopiesWinUnaskedInAnyOrderAndThroughAThirdComputer) {
  constexpr int64_t kAhead = kHour;
  TempFolder kept;
  const std::filesystem::path early = kept / "early.json";
  const std::filesystem::path late = kept / "late.json";
  const std::filesystem::path relayed = kept / "third.json";

  Computer laptop(onboarded(kNine - kDeskDay), kNine + kAhead);
  ASSERT_TRUE(laptop.running());
  for (int i = 0; i < 4; ++i) {
    laptop.at_desk(15);
    water(laptop, "laptop-water-" + std::to_string(i));
  }
  export_backup(laptop, early);
  const auto moved = laptop.app().post_test(
      "/test/clock", json{{"setMs", now_of(laptop) - kAhead}, {"synchronised", true}}.dump());
  ASSERT_TRUE(moved && moved->status == 200);
  laptop.at_desk(30);
  export_backup(laptop, late);
  const int64_t laptop_active = active_today(laptop);
  ASSERT_NEAR(laptop_active, 90 * kMinute, kSlack) << "the laptop's own: " << minutes(laptop_active);
  const std::map<std::string, int64_t> laptop_records = record_starts(read_json_file(late).at("data"));
  ASSERT_EQ(laptop_records.size(), 4u);
  ASSERT_LT(laptop_records.begin()->second, kNine + kHour) << "the time service moved no record";

  {
    Computer third(onboarded(kNine - kDeskDay), now_of(laptop) + kMinute, Computer::FirstTick::Locked);
    ASSERT_TRUE(third.running());
    EXPECT_EQ(merge_counting_questions(third, early), 0);
    EXPECT_EQ(merge_counting_questions(third, late), 0);
    export_backup(third, relayed);
  }

  struct Route {
    const char* name;
    std::vector<std::filesystem::path> files;
  };
  for (const Route& route : {Route{"early, then late", {early, late}}, Route{"late, then early", {late, early}},
                             Route{"early, then late through a third computer", {early, relayed}}}) {
    SCOPED_TRACE(route.name);
    Computer desk(onboarded(kNine - kDeskDay), now_of(laptop) + 2 * kMinute, Computer::FirstTick::Locked);
    ASSERT_TRUE(desk.running());
    for (const std::filesystem::path& file : route.files) {
      EXPECT_EQ(merge_counting_questions(desk, file), 0) << file.filename();
      desk.locked(1);
    }
    EXPECT_EQ(among(record_starts(read_store_file(desk.app())), laptop_records), laptop_records);
    const int64_t active = active_today(desk);
    EXPECT_NEAR(active, laptop_active, kSlack)
        << "the desk reads " << minutes(active) << " of the laptop's " << minutes(laptop_active);
  }
}

// Two computers in use side by side, each recording water, back each other
// up and merge both ways, three times (twice at five years): every merge but the first brings
// records the other stored as imported, unchanged since, and none asks a
// question; both end with all the records. At five years of history too.
TEST(MergeMakersE2e, RepeatedMergesBetweenTwoComputersAskNothingForUnchangedRecords) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    TempFolder kept;
    const std::filesystem::path from_laptop = kept / "laptop.json";
    const std::filesystem::path from_desk = kept / "desk.json";
    const StoreData history = clone_store_data(history_before_tuesday(days));
    Computer laptop(history, kNine + 30 * kSecond);
    Computer desk(history, kNine);
    ASSERT_TRUE(laptop.running());
    ASSERT_TRUE(desk.running());
    const size_t before = history.events.size();

    // The second round is where each computer's records come back from the
    // other, stored there as imported.
    const int rounds = days == 0 ? 3 : 2;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      water(laptop, "laptop-water-" + std::to_string(round));
      water(desk, "desk-water-" + std::to_string(round));
      laptop.at_desk(20);
      desk.at_desk(20);
      export_backup(laptop, from_laptop);
      EXPECT_EQ(merge_counting_questions(desk, from_laptop), 0);
      export_backup(desk, from_desk);
      EXPECT_EQ(merge_counting_questions(laptop, from_desk), 0);
    }
    EXPECT_EQ(read_store_file(desk.app()).at("events").size(), before + 2 * rounds);
    EXPECT_EQ(read_store_file(laptop.app()).at("events").size(), before + 2 * rounds);
  }
}

// A store kept before tags: its open segment, from 09:00, was last seen at
// 09:30. The upgrade's start comes at 03:00 that day on a clock behind: it
// closes the segment at 09:30 and holds it, as it lies ahead. The laptop's
// backup holds a segment of its own under the same id, 02:00 to 02:01 away;
// merged, it is kept beside the desk's, which stays 09:00 to 09:30, active.
TEST(MergeMakersE2e, ThisComputersOwnSegmentOfTheOlderIdFormIsNotReplaced) {
  const std::string id = "seg_" + std::to_string(kNine) + "_1";
  StoreData older = onboarded(kNine - kDeskDay);
  older.segments = {ActivitySegment{.id = id, .start = kNine, .end = std::nullopt, .state = ActivityState::Active}};
  older.runtime.last_seen_at = kNine + 30 * kMinute;

  TempFolder kept;
  const std::filesystem::path file = kept / "laptop.json";
  StoreData other = onboarded(kNine - kDeskDay);
  other.maker_tag = "lap70p01";
  other.segments = {ActivitySegment{.id = id, .start = at(2, 0), .end = at(2, 1), .state = ActivityState::Away}};
  write_backup_file(file, other, at(2, 30));

  Computer desk(older, at(3, 0), Computer::FirstTick::Locked);
  ASSERT_TRUE(desk.running());
  desk.locked(2);
  EXPECT_EQ(merge_counting_questions(desk, file), 0);

  const json stored = read_store_file(desk.app());
  std::map<std::string, json> by_id;
  for (const json& s : stored.at("segments")) by_id[s.at("id").get<std::string>()] = s;
  ASSERT_TRUE(by_id.contains(id));
  EXPECT_EQ(by_id[id].at("start"), kNine);
  EXPECT_EQ(by_id[id].at("end"), kNine + 30 * kMinute);
  EXPECT_EQ(by_id[id].at("state"), "active");
  ASSERT_TRUE(by_id.contains(id + ".lap70p01")) << stored.at("segments").dump();
  EXPECT_EQ(by_id[id + ".lap70p01"].at("start"), at(2, 0));
}

}  // namespace merge_makers_e2e_test
}  // namespace vemora::e2e
