/*
 * Checks how a store document is created, read, written and copied. Most reading tests send one
 * text through read_both, which gives it to the text reader and, once parsed, to the value reader,
 * and then compare both results. The expected side is mostly fresh_store_data at the moment zero,
 * which also supplies what a text leaves out, or the filled sample document. Fresh documents carry
 * a date of the local zone, so tests that depend on it pin the zone first.
 */
#include "store/store_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/scoped_time_zone.h"
#include "base/json/parser.h"
#include "store/store_samples.h"

namespace vemora {
namespace store_data_test {

using testing::sample_store_data;
using testing::ScopedTimeZone;

// Opens in binary mode so that line ends arrive unchanged for an exact comparison. A missing file
// is reported by a failed expectation, but the function still goes on and returns an empty string.
std::string read_data_file(const std::string& name) {
  std::ifstream in(std::string(VEMORA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing test data " << name;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Both readers over one text: the text reader directly, the value reader
// after parsing.
struct BothReads {
  std::expected<StoreData, std::string> text;
  std::expected<StoreData, std::string> value;
};

BothReads read_both(const std::string& text) {
  // The value result starts as an error and keeps it if the text does not parse. A failed value
  // therefore means either that there was no tree or that the reader refused it.
  BothReads r{read_store_data(text), std::unexpected(std::string("not parsed"))};
  if (auto tree = json::parse(text)) r.value = read_store_data_value(*tree);
  return r;
}

TEST(FreshStoreData, MatchesTheGoldenFileOfTheMomentZero) {
  // Must come before the document is built: in a zone west of UTC the moment zero still falls on
  // 31 December 1969.
  ScopedTimeZone zone("UTC");
  const std::string golden = read_data_file("fresh_store_0.json");
  // Compares the written text exactly, so a change in key order, spacing or a default value shows
  // up here.
  EXPECT_EQ(json::to_pretty(fresh_store_data(0)), golden);
  auto back = read_store_data(golden);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, fresh_store_data(0));
}

TEST(FreshStoreData, DatesThePetInTheLocalZoneAndStartsEveryTimerAtT) {
  ScopedTimeZone zone("Asia/Shanghai");
  // 2025-03-09 16:30 UTC is 00:30 on 10 March in Shanghai.
  const int64_t t = 1'741'537'800'000;
  const StoreData d = fresh_store_data(t);
  EXPECT_EQ(d.created_at, t);
  // The day in UTC would still be 2025-03-09, so this tells the local date from the UTC one.
  EXPECT_EQ(d.pet.wish_date, "2025-03-10");
  EXPECT_EQ(d.pet.last_life_tick, t);
  ASSERT_EQ(d.pet.daily.size(), 1u);
  // The id is "life_" followed by the moment in milliseconds, which makes it repeatable for a
  // given t.
  EXPECT_EQ(d.pet.daily[0].id, "life_1741537800000");
  EXPECT_EQ(d.pet.daily[0].at, t);
  EXPECT_EQ(d.pet.life.activity, "nap");
  EXPECT_EQ(d.pet.life.version, 1u);
  ASSERT_EQ(d.care.items.size(), 3u);
  for (const auto& [type, item] : d.care.items) {
    EXPECT_EQ(item.started_at, t) << care_type_word(type);
    EXPECT_TRUE(item.enabled);
  }
  EXPECT_EQ(d.care.items.at(CareType::Eyes).interval_min, 30u);
  EXPECT_EQ(fresh_store_data(t), d) << "the same moment gives the same document";
  // A moment before zero keeps its sign in the id.
  EXPECT_EQ(fresh_store_data(-5).pet.daily[0].id, "life_-5");
}

TEST(ReadStoreData, EmptyFormsReadAsTheFreshDocumentOfTheMomentZero) {
  ScopedTimeZone zone("Asia/Shanghai");
  // An object without keys, an array without values and an array with just the first value, which
  // is the one a fresh document has there. White space around the root is allowed.
  for (const char* text : {"{}", "[]", "[3]", " \t\r\n{}\n\n", "[]\r\n"}) {
    const BothReads r = read_both(text);
    ASSERT_TRUE(r.text) << text << ": " << r.text.error();
    ASSERT_TRUE(r.value) << text << ": " << r.value.error();
    EXPECT_EQ(*r.text, fresh_store_data(0)) << text;
    EXPECT_EQ(*r.value, fresh_store_data(0)) << text;
  }
}

TEST(ReadStoreData, AMissingCareIgnoresTheDocumentsOwnSettings) {
  // The 45 reaches the settings, but the absent care part is taken from the fresh document and so
  // keeps its 60.
  const BothReads r = read_both(R"({"settings": {"care": {"water": {"intervalMin": 45}}}})");
  ASSERT_TRUE(r.text) << r.text.error();
  EXPECT_EQ(r.text->settings.care.at(CareType::Water).interval_min, 45u);
  EXPECT_EQ(r.text->care, fresh_store_data(0).care);
  EXPECT_EQ(r.text->care.items.at(CareType::Water).interval_min, 60u);
  EXPECT_EQ(*r.value, *r.text);
}

TEST(ReadStoreData, ARepeatedKeyFailsFromTextAndKeepsTheLastFromAValue) {
  const std::string text = "{\"ops\": [\"a\"],\n  \"ops\": [\"b\"]}";
  auto from_text = read_store_data(text);
  ASSERT_FALSE(from_text);
  // Column 7 of the second line is the closing quote of the repeated key: two spaces, the opening
  // quote, then the three letters.
  EXPECT_EQ(from_text.error(), "duplicate field `ops` at line 2 column 7");
  auto tree = json::parse(text);
  ASSERT_TRUE(tree);
  auto from_value = read_store_data_value(*tree);
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(from_value->ops, std::vector<std::string>{"b"});
}

TEST(ReadStoreData, AcceptsAndRefusesLikeTheTable) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Null passes for guide, away, telemetryClientId and lastBackupAt but not for onboardingDone,
  // events or settings. The schema must be a whole number that fits 32 bits without a sign:
  // 4294967296 is 2 to the 32nd, one too many. A second root, text after the root or a leading
  // byte order mark is refused.
  const Case cases[] = {
      {R"({"exportedAt": {"a": [1, 2, null]}, "onboardingDone": true})", true},
      {R"({"exportedAt": {"a": [1, 2,]}})", false},
      {R"({"onboardingDone": null})", false},
      {R"({"events": null})", false},
      {R"({"settings": null})", false},
      {R"({"guide": null, "away": null, "telemetryClientId": null, "lastBackupAt": null})", true},
      {R"({"schema": 7})", true},
      {R"({"schema": 4294967296})", false},
      {R"({"schema": -1})", false},
      {R"({"schema": 3.5})", false},
      {R"({"schema": "3"})", false},
      {R"({"Schema": "ignored: keys match exactly"})", true},
      {"{} {}", false},
      {"{}x", false},
      {"", false},
      {"   ", false},
      {"\xEF\xBB\xBF{}", false},
      {R"({"guide": {"id": "g", "type": "eyes", "step": "running", "startedAt": 1, "endsAt": 2}})", false},
      {R"({"away": {"id": "a", "start": 1}})", false},
      {R"({"runtime": {"activity": "dancing"}})", false},
  };
  for (const Case& c : cases) {
    const BothReads r = read_both(c.text);
    EXPECT_EQ(r.text.has_value(), c.ok) << c.text << (r.text ? "" : ": " + r.text.error());
    // The value reader only sees texts that parse.
    if (json::parse(c.text)) {
      EXPECT_EQ(r.value.has_value(), c.ok) << c.text;
      // Where both readers accept a text, they must also build the same document from it.
      if (r.text && r.value) {
        EXPECT_EQ(*r.text, *r.value) << c.text;
      }
    }
  }
  EXPECT_EQ(read_store_data(R"({"schema": 7})")->schema, 7u) << "the version is checked by the load, not here";
}

TEST(ReadStoreData, ArrayFormTakesTheValuesInKeyOrderAndNoMoreThanItHasFields) {
  // Values are matched by position: the second one is the settings, and everything after it falls
  // back to the fresh document.
  auto short_array = read_store_data(R"([3, {"nickname": "阿獭"}])");
  ASSERT_TRUE(short_array) << short_array.error();
  EXPECT_EQ(short_array->settings.nickname, "阿獭");
  EXPECT_EQ(short_array->pet, fresh_store_data(0).pet);

  const StoreData sample = sample_store_data();
  std::string as_array = "[";
  const std::string pretty = json::to_pretty(sample);
  auto tree = json::parse(pretty);
  ASSERT_TRUE(tree);
  // Turns the written object into an array by dropping the keys. The members come in the order
  // they were written, which is the order the array form expects.
  for (size_t i = 0; i < tree->members.size(); ++i) {
    std::string value;
    json::Writer w(value, json::Style::Compact);
    w.node(tree->members[i].value);
    as_array += (i ? "," : "") + value;
  }
  auto every_value = read_store_data(as_array + "]");
  ASSERT_TRUE(every_value) << every_value.error();
  EXPECT_EQ(*every_value, sample);
  // Even a null counts as a value too many, and the error gives the length that was found, one
  // more than the number of fields.
  auto one_more = read_store_data(as_array + ",null]");
  ASSERT_FALSE(one_more);
  EXPECT_NE(one_more.error().find("invalid length " + std::to_string(tree->members.size() + 1)), std::string::npos)
      << one_more.error();
}

TEST(ReadStoreData, ARootOfAnotherKindNamesTheRecord) {
  for (const char* text : {"true", "\"store\"", "3", "null"}) {
    auto r = read_store_data(text);
    ASSERT_FALSE(r) << text;
    // Only parts of the message are compared, since the kind that was found and the column differ
    // from text to text.
    EXPECT_NE(r.error().find("expected struct StoreData"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
  }
}

TEST(StoreDataJson, AFullDocumentRoundTripsThroughBothReaders) {
  const StoreData sample = sample_store_data();
  const std::string text = json::to_pretty(sample);
  const BothReads r = read_both(text);
  ASSERT_TRUE(r.text) << r.text.error();
  ASSERT_TRUE(r.value) << r.value.error();
  EXPECT_EQ(*r.text, sample);
  EXPECT_EQ(*r.value, sample);
  // Writing what was read gives the same text again, so saving a loaded document does not alter
  // it.
  EXPECT_EQ(json::to_pretty(*r.text), text);
}

TEST(CloneStoreData, CopyAndOriginalNeverShareAnything) {
  StoreData original = sample_store_data();
  // The reference for the original, taken before either side is changed.
  const StoreData before = original;
  StoreData copy = clone_store_data(original);
  ASSERT_EQ(copy, original);

  // The changes go deep on purpose, into nested lists, maps and the values behind receipt and
  // guide. Anything the copy still shared with the original would make the comparison below fail.
  copy.events[0].revisions[0].types.push_back(CareType::Water);
  copy.ai.receipt_insights["weekly:2025-03-10"].push_back("x");
  copy.settings.care[CareType::Eyes].interval_min = 5;
  copy.travel.trips[0].receipt->snapshot.lines.clear();
  copy.guide->step = GuideStep::Cancelled;
  copy.ai.suggestions[0].patch["intervalMin"] = 1;
  EXPECT_EQ(original, before);

  // Now the other way round: the original changes, and the copy must keep its two ops, its one
  // daily entry and its 1200 seconds.
  original.ops.push_back("op_c");
  original.pet.daily.clear();
  original.context.slots[0].active_sec = 1;
  EXPECT_EQ(copy.ops.size(), 2u);
  EXPECT_EQ(copy.pet.daily.size(), 1u);
  EXPECT_EQ(copy.context.slots[0].active_sec, 1200u);
}

}  // namespace
}  // namespace vemora
