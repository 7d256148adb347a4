// An id already held never swallows a command, end to end on the test
// build. Ids made from the time are not their maker's alone: a backup may
// hold the one a back-fill or the next start's gap segment is about to
// make, and a deletion in the same millisecond gives a back-fill's number
// again. Each maker takes the id's first free form ("_2" after the tag),
// so the command records; a command that names its own id and finds it
// held answers as that record where it is the record the same command made
// (a second delivery), and refuses where it is any other, recording
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/node.h"
#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace held_ids_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr std::string_view kIdTakenText = "这条记录编号已存在，未重复记录";

std::string history_name(int days) { return std::to_string(days) + " days of history"; }

// The ids of `member`'s items ("events", "segments") in the store file.
std::vector<std::string> stored_ids(const ServeProcess& app, std::string_view member) {
  const vemora::json::Node stored = stored_tree(app);
  std::vector<std::string> ids;
  const vemora::json::Member* list = vemora::json::find_member(stored, member);
  if (list == nullptr) return ids;
  for (const vemora::json::Node& item : list->value.items) {
    const vemora::json::Member* id = vemora::json::find_member(item, "id");
    if (id != nullptr && id->value.kind == vemora::json::Kind::String) ids.push_back(id->value.text);
  }
  return ids;
}

int count_of(const std::vector<std::string>& ids, std::string_view id) {
  return static_cast<int>(std::ranges::count(ids, id));
}

// Every id the list holds more than once.
std::vector<std::string> repeated(const std::vector<std::string>& ids) {
  std::map<std::string, int> seen;
  for (const std::string& id : ids) ++seen[id];
  std::vector<std::string> twice;
  for (const auto& [id, n] : seen) {
    if (n > 1) twice.push_back(id);
  }
  return twice;
}

// The tag this installation puts after its ids, once the start has saved.
std::string tag_of(const Computer& desk) {
  std::string tag;
  wait_until([&] {
    const vemora::json::Node stored = stored_tree(desk.app());
    const vemora::json::Member* member = vemora::json::find_member(stored, "makerTag");
    if (member == nullptr || member->value.kind != vemora::json::Kind::String) return false;
    tag = member->value.text;
    return true;
  });
  EXPECT_FALSE(tag.empty()) << "the start saved no tag";
  return tag;
}

int64_t now_of(const Computer& desk) { return desk.snapshot().at("now").get<int64_t>(); }

json backfill_of(const char* type, int64_t at) {
  return json{{"types", {type}}, {"startTime", at}, {"endTime", at}};
}

// Another computer's backup holding `event` and `segment` (where given).
void write_backup_holding(const std::filesystem::path& file, const std::optional<CareEvent>& event,
                          const std::optional<ActivitySegment>& segment, int64_t exported_at) {
  StoreData other = onboarded(kNine - kDeskDay);
  if (event) other.events.push_back(*event);
  if (segment) other.segments.push_back(*segment);
  write_backup_file(file, other, exported_at);
}

// At 09:00, a minute at the desk; a backup is merged holding a record
// under the id the back-fill about to be made generates (the clock does
// not move between the two, and the merge brings the one record). The
// back-fill is recorded under the id's next form, beside the planted record
// (before, it answered success and recorded nothing).
TEST(HeldIdsE2e, ABackfillUnderAnIdAMergedBackupHoldsIsRecorded) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const Computer desk(quiet_desk(clone_store_data(history_before_tuesday(days))), kNine);
    ASSERT_TRUE(desk.running());
    desk.at_desk(1);
    const std::string tag = tag_of(desk);
    ASSERT_FALSE(tag.empty());
    const int64_t now = now_of(desk);
    const size_t held_before = stored_ids(desk.app(), "events").size();
    const std::string planted = "evt_back_" + std::to_string(now) + "_" + std::to_string(held_before + 1) + "." + tag;

    CareEvent event;
    event.id = planted;
    event.types = {CareType::Water};
    event.source = EventSource::User;
    event.confirmed_by_user = true;
    event.confirmation = "manual";
    event.start_time = event.end_time = event.created_at = now - 5 * kHour;
    TempFolder kept;
    write_backup_holding(kept / "backup.json", event, std::nullopt, now);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    import_backup(desk, kept / "backup.json", "merge");
    ASSERT_EQ(count_of(stored_ids(desk.app(), "events"), planted), 1) << "the merge brought the planted record";
    ASSERT_EQ(now_of(desk), now);

    auto filled = desk.app().invoke("create_backfill", backfill_of("eyes", now - 30 * kMinute).dump());
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->status, 200) << filled->body;
    const std::vector<std::string> ids = stored_ids(desk.app(), "events");
    EXPECT_EQ(ids.size(), held_before + 2) << "the back-fill was recorded";
    EXPECT_EQ(count_of(ids, planted), 1);
    EXPECT_EQ(count_of(ids, planted + "_2"), 1) << "under the id's next form";
  }
}

// Two back-fills and a deletion of the first in one millisecond: the third
// back-fill's number is the second's again, and it is recorded all the
// same (before, it answered success and recorded nothing).
TEST(HeldIdsE2e, ABackfillAfterADeletionInTheSameMillisecondIsRecorded) {
  const Computer desk(quiet_desk(onboarded(kTuesday - kDeskDay)), kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(1);
  const int64_t now = now_of(desk);
  ASSERT_TRUE(desk.app().call("create_backfill", backfill_of("water", now - kHour).dump()).is_object());
  const std::vector<std::string> first = stored_ids(desk.app(), "events");
  ASSERT_EQ(first.size(), 1U);
  ASSERT_TRUE(desk.app().call("create_backfill", backfill_of("eyes", now - 50 * kMinute).dump()).is_object());
  ASSERT_TRUE(desk.app().call("delete_event", json{{"id", first.front()}}.dump()).is_object());
  ASSERT_EQ(stored_ids(desk.app(), "events").size(), 1U);

  auto third = desk.app().invoke("create_backfill", backfill_of("movement", now - 40 * kMinute).dump());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 200) << third->body;
  const std::vector<std::string> ids = stored_ids(desk.app(), "events");
  EXPECT_EQ(ids.size(), 2U) << "the third back-fill was recorded";
  EXPECT_TRUE(repeated(ids).empty());
  EXPECT_EQ(now_of(desk), now) << "all in one millisecond";
}

// An hour at the desk from 09:00; a backup merged at 10:00 holds a segment
// at 03:00 under the id the next start's gap takes ("seg_gap_" and where
// this run's last segment ends, the quit's moment). Quit at 10:00, start at
// 12:00: the gap is filed under the id's next form, and no two segments
// share an id (before, the gap took the planted id: two segments, one id).
TEST(HeldIdsE2e, TheStartsGapSegmentUnderAnIdAMergedBackupHoldsTakesTheNextForm) {
  Computer desk(quiet_desk(onboarded(kTuesday - kDeskDay)), kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(60);
  const std::string tag = tag_of(desk);
  ASSERT_FALSE(tag.empty());
  const int64_t quit_at = now_of(desk);
  const std::string planted = "seg_gap_" + std::to_string(quit_at) + "." + tag;

  TempFolder kept;
  write_backup_holding(kept / "backup.json", std::nullopt,
                       ActivitySegment{.id = planted,
                                       .start = kTuesday + 3 * kHour,
                                       .end = kTuesday + 3 * kHour + kMinute,
                                       .state = ActivityState::Away},
                       quit_at);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  import_backup(desk, kept / "backup.json", "merge");
  ASSERT_EQ(count_of(stored_ids(desk.app(), "segments"), planted), 1) << "the merge brought the planted segment";
  ASSERT_EQ(now_of(desk), quit_at);

  desk.restart(kNine + 3 * kHour);
  ASSERT_TRUE(desk.running());
  desk.at_desk(1);
  // As the program holds them: the store file is written a few seconds
  // after the start.
  const json shown = desk.snapshot().at("segments");
  std::vector<std::string> ids;
  for (const json& segment : shown) ids.push_back(segment.at("id").get<std::string>());
  EXPECT_TRUE(repeated(ids).empty()) << shown.dump();
  EXPECT_EQ(count_of(ids, planted), 1) << shown.dump();
  EXPECT_EQ(count_of(ids, planted + "_2"), 1) << "the gap under the id's next form: " << shown.dump();
}

// A command that names its record's id. Sent again as it was, with no
// operation id to know it by, it answers as the record it made; naming
// another record's id (one the test made first, a quick water at 08:00),
// it refuses and records nothing.
TEST(HeldIdsE2e, ACommandNamingAHeldIdAnswersAsItsOwnRecordOrRefuses) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    bool own;  // the id is the record the same command made
  };
  const int64_t at = kNine - 30 * kMinute;
  const json water = {{"types", {"water"}}, {"amountMl", 200}, {"eventId", "e2e-water"},
                      {"startTime", kNine - kHour}, {"endTime", kNine - kHour}};
  const Case cases[] = {
      {"a confirmation sent again", "confirm_care", {{"types", {"eyes"}}, {"eventId", "e2e-eyes"}}, true},
      {"a back-fill sent again", "create_backfill",
       {{"types", {"eyes"}}, {"startTime", at}, {"endTime", at}, {"eventId", "e2e-eyes"}}, true},
      {"a confirmation under another record's id", "confirm_care", {{"types", {"eyes"}}, {"eventId", "e2e-water"}},
       false},
      {"a back-fill under another record's id", "create_backfill",
       {{"types", {"eyes"}}, {"startTime", at}, {"endTime", at}, {"eventId", "e2e-water"}}, false},
      {"the same back-fill under an operation id its first delivery lacked", "create_backfill",
       {{"types", {"water"}}, {"amountMl", 200}, {"startTime", kNine - kHour}, {"endTime", kNine - kHour},
        {"eventId", "e2e-water"}, {"operationId", "e2e-second"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Computer desk(quiet_desk(onboarded(kTuesday - kDeskDay)), kNine);
    ASSERT_TRUE(desk.running());
    desk.at_desk(1);
    ASSERT_TRUE(desk.app().call("create_backfill", water.dump()).is_object());
    if (c.own) {
      auto first = desk.app().invoke(c.command, c.args.dump());
      ASSERT_TRUE(first && first->status == 200) << (first ? first->body : "no answer");
    }
    const std::vector<std::string> before = stored_ids(desk.app(), "events");
    const json energy_before = desk.snapshot().at("pet");

    auto again = desk.app().invoke(c.command, c.args.dump());
    ASSERT_TRUE(again);
    if (c.own) {
      EXPECT_EQ(again->status, 200) << again->body;
      EXPECT_TRUE(desk.app().reply_state(again).is_object()) << "answered with the state";
    } else {
      EXPECT_EQ(again->status, 422) << again->body;
      EXPECT_EQ(parse_json(again->body), kIdTakenText) << again->body;
    }
    EXPECT_EQ(stored_ids(desk.app(), "events"), before) << "nothing more recorded";
    EXPECT_EQ(desk.snapshot().at("pet"), energy_before) << "nothing more earned";
  }
}

}  // namespace held_ids_e2e_test
}  // namespace vemora::e2e
