// The backup document's form: its keys and their order, that each section
// has exactly its store-file form, and what a read gives keys that are absent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/backup_payload.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "store/store_data.h"
#include "store/store_samples.h"

namespace vemora {
namespace {

// Checks the JSON form of a backup against the form of the store itself, so that the two writers
// cannot drift apart unnoticed. The first test copies a sample store's sections into a payload,
// writes both to text, parses both and compares them section by section, then reads the payload
// back. The other tests start from handwritten JSON and check what the reader fills in, refuses
// and accepts as arrays. The helpers keep document order, because the order of keys is part of
// what is compared.
BackupData sections_of(const StoreData& d) {
  return BackupData{.settings = d.settings,
                    .care = d.care,
                    .events = d.events,
                    .ledger = d.ledger,
                    .segments = d.segments,
                    .pet = d.pet,
                    .onboarding_done = d.onboarding_done,
                    .created_at = d.created_at,
                    .goals = d.goals,
                    .reflections = d.reflections,
                    .journeys = d.journeys,
                    .discoveries = d.discoveries,
                    .rhythm = d.rhythm,
                    .display_collection_id = d.display_collection_id,
                    .active_journey_id = d.active_journey_id,
                    .journey_identity_resolved = d.journey_identity_resolved,
                    .travel = d.travel,
                    .ai = d.ai,
                    .context = d.context,
                    .maker_tag = d.maker_tag};
}

std::vector<std::string> keys_of(const json::Node& object) {
  std::vector<std::string> keys;
  for (const json::Member& m : object.members) keys.push_back(m.key);
  return keys;
}

// Both sides of a comparison go through this one style, so the indentation of the pretty text they
// were parsed from plays no part. The order of keys inside a section still does.
std::string compact(const json::Node& node) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.node(node);
  return out;
}

// The result refers into the object passed in, which must outlive it. An absent key is recorded as
// a failure and yields the static empty node, so the caller still holds a valid reference and the
// test can go on.
const json::Node& member(const json::Node& object, std::string_view key) {
  static const json::Node missing;
  const json::Member* m = json::find_member(object, key);
  EXPECT_NE(m, nullptr) << key;
  return m ? m->value : missing;
}

TEST(BackupPayload, WritesItsKeysInOrderAndEachSectionAsTheStoreFileDoes) {
  StoreData store = testing::sample_store_data();
  store.onboarding_done = true;
  store.display_collection_id = "disc_1";
  // This and the next two values belong to the store alone: sections_of does not copy them, and
  // the exact key list below would show them if they reached the document.
  store.ops = {"op_1"};
  store.last_backup_at = 5;
  store.telemetry_client_id = "client";
  // Schema and app are left to the payload's own defaults, which the checks for 3 and "mora-vi"
  // then pin.
  const BackupPayload payload{.exported_at = 1'741'600'000'000, .data = sections_of(store)};

  auto doc = json::parse(json::to_pretty(payload));
  ASSERT_TRUE(doc) << doc.error().describe();
  auto stored = json::parse(json::to_pretty(store));
  ASSERT_TRUE(stored) << stored.error().describe();

  EXPECT_EQ(keys_of(*doc), (std::vector<std::string>{"schema", "app", "exportedAt", "data"}));
  EXPECT_EQ(compact(member(*doc, "schema")), "3");
  EXPECT_EQ(compact(member(*doc, "app")), R"("mora-vi")");
  EXPECT_EQ(compact(member(*doc, "exportedAt")), "1741600000000");

  // Exactly these sections, so the live marks, guide and away records,
  // receipt marks, action ids and backup bookkeeping never travel.
  const std::vector<std::string> sections{
      "settings", "care", "events", "ledger", "segments", "pet", "onboardingDone",
      "createdAt", "goals", "reflections", "journeys", "discoveries", "rhythm",
      "displayCollectionId", "activeJourneyId", "journeyIdentityResolved", "travel", "ai", "context", "makerTag"};
  const json::Node& data = member(*doc, "data");
  // Comparing vectors catches an extra, a lost or a moved key alike.
  ASSERT_EQ(keys_of(data), sections);
  for (const std::string& key : sections) {
    EXPECT_EQ(compact(member(data, key)), compact(member(*stored, key))) << key;
  }

  auto back = read_backup_payload(json::to_pretty(payload));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, payload);
}

TEST(BackupPayload, AbsentSectionsTakeTheRecordDefaultsNotAFirstStart) {
  auto read = read_backup_payload(R"({"schema": 1, "app": "mora-vi", "exportedAt": 7, "data": {}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->schema, 1u) << "the schema is kept as found";
  const BackupData& data = read->data;
  // The checks that follow pin single defaults as well, so a change made to the reader and
  // default_backup_data together would not pass unseen.
  EXPECT_EQ(data, default_backup_data());
  EXPECT_EQ(data.settings, default_settings());
  EXPECT_TRUE(data.care.items.empty());
  EXPECT_FALSE(data.care.repaired_elapsed);
  EXPECT_EQ(data.pet, default_pet_state());
  EXPECT_NE(data.pet, fresh_store_data(0).pet);
  EXPECT_EQ(data.created_at, 0);
  EXPECT_EQ(data.travel.settings, default_travel_settings());
  EXPECT_EQ(data.rhythm, default_rhythm_state());
  EXPECT_EQ(data.ai, default_ai_state());
  EXPECT_EQ(data.context, default_context_state());
}

TEST(BackupPayload, RefusesWhatTheRootReaderRefuses) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Without several fields the first in key order is named: {"data": {}} lacks three and reports
  // schema. An array at the root needs exactly four elements, so both three and five are refused.
  const Case cases[] = {
      {R"({"schema": 3, "app": "mora-vi", "data": {}})", "missing field `exportedAt`"},
      {R"({"data": {}})", "missing field `schema`"},
      {R"([3, "mora-vi", 1])", "invalid length 3, expected struct BackupPayload with 4 elements"},
      {R"([3, "mora-vi", 1, {}, 0])", "invalid length 5, expected fewer elements in array"},
      {R"("backup")", "invalid type: string \"backup\", expected struct BackupPayload"},
      {R"({"schema": 3, "app": "mora-vi", "exportedAt": 1, "data": null})",
       "invalid type: null, expected struct BackupData"},
      {R"({"schema": 3, "app": "mora-vi", "exportedAt": 1, "data": {"createdAt": 1.5}})",
       "invalid type: floating point `1.5`, expected i64"},
  };
  for (const Case& c : cases) {
    auto tree = json::parse(c.text);
    // The text must be sound JSON, so that the refusal below comes from the payload reader and not
    // from the parser.
    ASSERT_TRUE(tree) << c.text;
    auto read = read_backup_payload_value(*tree);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(BackupPayload, TheDataSectionAlsoReadsAsAnArrayInKeyOrder) {
  // Unlike the root, this array may stop early: its three elements fill settings, care and events,
  // and the other sections take their defaults.
  auto short_form = read_backup_payload(R"({"schema": 3, "app": "mora-vi", "exportedAt": 1, "data": [{}, {}, []]})");
  ASSERT_TRUE(short_form) << short_form.error();
  EXPECT_EQ(short_form->data, default_backup_data());

  std::string long_form = R"({"schema": 3, "app": "mora-vi", "exportedAt": 1, "data": [)";
  // Twenty elements match the twenty sections in type and order, so the final 1 is the only
  // surplus and the length is the only thing to refuse.
  long_form += R"({}, {}, [], [], [], {}, false, 0, [], [], [], [], {}, null, null, false, {}, {}, {}, null, 1]})";
  auto too_long = read_backup_payload(long_form);
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().starts_with("invalid length 21, expected fewer elements in array")) << too_long.error();
}

}  // namespace
}  // namespace vemora
