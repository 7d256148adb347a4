// The place index: the record walk over made-up blocks, including broken
// ones, the turning of a record into a place, the identity test of two
// places, and the block built into the program.

#include "travel/poi_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "travel/embedded_travel_data.h"
#include "travel/place_text.h"
#include "poi_fixture.h"

namespace vemora {
namespace {

using testing::PoiBlock;
using testing::all_records;

// The first record of the design's block, byte for byte.
const uint8_t kBeachRecord[] = {0x17, 0x00, 0x32, 0x31, 0xE4, 0xB8, 0x96, 0xE7, 0xBA, 0xAA, 0xE3, 0x81,
                                0xAE, 0xE6, 0xA3, 0xAE, 0xE3, 0x83, 0x93, 0xE3, 0x83, 0xBC, 0xE3, 0x83,
                                0x81, 0xC0, 0xBB, 0xD4, 0x41, 0x19, 0xEF, 0xFF, 0x42, 0x00, 0x3E};

// A record is a two-byte name length, the name, two four-byte floats and one byte each for
// category and score. This name takes 2 + 7 x 3 = 23 bytes in UTF-8, so the whole comes to 2 + 23
// + 8 + 2 = 35, the size asserted first.
TEST(PoiIndex, TheDesignsFirstRecordGivesItsPlaceExactly) {
  ASSERT_EQ(sizeof kBeachRecord, 35u);
  PoiBlock block;
  block.raw(std::string_view(reinterpret_cast<const char*>(kBeachRecord), sizeof kBeachRecord));
  // The argument is the record count for the header; the raw record bytes do not carry one.
  const auto& bytes = block.bytes(1);
  const PoiIndex index = make_poi_index(bytes);
  EXPECT_EQ(index.count, 1u);

  PoiCursor cursor = poi_records(index);
  auto record = next_poi_record(cursor);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "21世纪の森ビーチ");
  EXPECT_EQ(record->score, 62);
  const PlaceSnapshot place = poi_record_to_place(*record);
  // The coordinates are compared exactly, because a float widens to double without rounding. The
  // number in the id is the record's position in the block, and admin and country stay unset since
  // a record has no field for them.
  EXPECT_EQ(place, (PlaceSnapshot{.provider = "overture",
                                  .provider_id = "overture/0",
                                  .name = "21世纪の森ビーチ",
                                  .category = "water",
                                  .lat = 26.5916748046875,
                                  .lon = 127.96698760986328,
                                  .admin = std::nullopt,
                                  .country = std::nullopt}));
  EXPECT_FALSE(next_poi_record(cursor));
  // Count and record sizes must run out together, with neither a byte nor a promised record left
  // over.
  EXPECT_EQ(cursor.position, cursor.size);
  EXPECT_EQ(cursor.remaining, 0u);
}

TEST(PoiIndex, RecordsComeInOrderWithTheirIndexAndCategoryWord) {
  PoiBlock block;
  // After the name come latitude, longitude, category code and score. Codes 0, 5 and 6 must come
  // back as the three words below.
  block.add("湖", 30.25f, 120.125f, 0, 60).add("公园", 31, 121, 5, 100).add("别处", 32, 122, 6, 70);
  const PoiIndex index = block.index();
  const auto records = all_records(index);
  ASSERT_EQ(records.size(), 3u);
  const char* words[] = {"water", "city", "other"};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].index, i);
    const PlaceSnapshot place = poi_record_to_place(records[i]);
    // Ids are built from the position in the block, so moving a record gives its place another id.
    EXPECT_EQ(place.provider_id, "overture/" + std::to_string(i));
    EXPECT_EQ(place.category, words[i]);
  }
  // 30.25 has an exact binary form, so plain equality holds for the float.
  EXPECT_EQ(records[0].lat, 30.25f);
  EXPECT_EQ(records[1].score, 100);
  // Code 6 is the last one used here that has a word; for 7 the lookup returns nothing, and a
  // caller has to check before using the result.
  EXPECT_FALSE(poi_category_word(7));
  EXPECT_EQ(poi_category_word(4), "museum");
}

// A fault never throws away the records read before it. Some faults also set remaining to 0, while
// a cut-off length field or a bad name leaves it as it was, so remaining alone does not tell
// whether the pass has ended.
TEST(PoiIndex, BrokenRecordsEndThePassAfterTheGoodOnes) {
  const std::string bad_utf8 = "\xE4\xB8";  // a character cut short
  struct Case {
    const char* what;
    std::function<void(PoiBlock&)> tail;  // after one good record
    uint32_t count;
    size_t yielded;
    bool over_for_good;  // remaining went to 0
  };
  // Each tail breaks one thing only. After a name a record needs 4 + 4 + 1 + 1 = 10 bytes, so the
  // zero-length and bad UTF-8 rows supply all 10, and the row with coordinates cut short supplies
  // 9.
  const Case cases[] = {
      {"only the first byte of a length field", [](PoiBlock& b) { b.raw("\x05"); }, 2, 1, false},
      {"a name length of 0", [](PoiBlock& b) { b.put_u16(0).raw(std::string(10, '\0')); }, 2, 1, true},
      {"coordinates running past the end", [](PoiBlock& b) { b.put_u16(3).raw("abc").raw(std::string(9, '\0')); },
       2, 1, true},
      {"a name longer than the block", [](PoiBlock& b) { b.put_u16(500).raw("abc"); }, 2, 1, true},
      {"a name that is not UTF-8", [&](PoiBlock& b) { b.put_u16(2).raw(bad_utf8).raw(std::string(10, '\0')); }, 2, 1,
       false},
      {"the count reached before the bytes end", [](PoiBlock& b) { b.add("多余", 1, 1); }, 1, 1, true},
      {"the bytes ending before the count", [](PoiBlock&) {}, 5, 1, false},
  };
  for (const Case& c : cases) {
    PoiBlock block;
    block.add("西湖", 30.2f, 120.1f);
    c.tail(block);
    const PoiIndex index = block.index(c.count);
    PoiCursor cursor = poi_records(index);
    size_t n = 0;
    while (next_poi_record(cursor)) ++n;
    EXPECT_EQ(n, c.yielded) << c.what;
    // With a count of 5 and one record present, remaining stops at 4; with a count of 1 it reaches
    // 0 although bytes follow.
    EXPECT_EQ(cursor.remaining == 0, c.over_for_good) << c.what;
    // Asking again changes nothing.
    EXPECT_FALSE(next_poi_record(cursor)) << c.what;
  }
}

TEST(PoiIndex, AnInvalidNameLeavesTheCursorJustAfterItsLength) {
  PoiBlock block;
  block.put_u16(2).raw("\xFF\xFE").raw(std::string(10, '\0'));
  const PoiIndex index = block.index(1);
  PoiCursor cursor = poi_records(index);
  EXPECT_FALSE(next_poi_record(cursor));
  // Position counts from the first record, not from the start of the block, so 2 is just the
  // length field. The record is not used up: remaining and next_index keep their values.
  EXPECT_EQ(cursor.position, 2u);
  EXPECT_EQ(cursor.remaining, 1u);
  EXPECT_EQ(cursor.next_index, 0u);
}

// Without an id the place gets a fresh one, so that only name, category and distance can make two
// places the same.
PlaceSnapshot at(std::string name, double lat, double lon, std::string category = "green",
                 std::string id = "") {
  // Shared by all calls, so two places built without an id never get equal keys by accident.
  static int n = 0;
  return PlaceSnapshot{.provider = "osm",
                       .provider_id = id.empty() ? "node/" + std::to_string(++n) : id,
                       .name = std::move(name),
                       .category = std::move(category),
                       .lat = lat,
                       .lon = lon};
}

// Metres north of a point, in degrees of latitude.
double north(double metres) { return metres / 6'371'000.0 * 180.0 / M_PI; }

// An equal id settles the matter at any distance and under any name. Otherwise the places must be
// near each other, with equal names or, within one category, a long enough name contained in the
// other.
TEST(SamePlace, IdsDecideAnywhereNamesOnlyNearby) {
  struct Case {
    const char* what;
    PlaceSnapshot a;
    PlaceSnapshot b;
    bool same;
  };
  // Each refused row differs in one respect. The two-character pair shares its category and is 50
  // m apart, so only the short name can refuse it; the Central Park pair shares one point, so only
  // letter case can.
  const Case cases[] = {
      {"same id 5 km apart", at("甲", 30, 120, "green", "way/1"), at("乙", 30 + north(5000), 120, "green", "way/1"), true},
      {"same name 150 m apart", at("西湖", 30, 120), at("西湖", 30 + north(150), 120), true},
      {"same name 200 m apart", at("西湖", 30, 120), at("西湖", 30 + north(200), 120), false},
      {"two-character name inside another", at("西湖", 30, 120, "water"), at("瘦西湖", 30 + north(50), 120, "water"),
       false},
      {"four characters inside six", at("中山公园", 30, 120), at("厦门中山公园", 30 + north(50), 120), true},
      {"the longer one first", at("厦门中山公园", 30, 120), at("中山公园", 30 + north(50), 120), true},
      {"different categories", at("中山公园", 30, 120, "green"), at("厦门中山公园", 30 + north(50), 120, "city"), false},
      {"case matters", at("Central Park", 30, 120), at("central park west", 30, 120), false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_place(c.a, c.b), c.same) << c.what;
}

// The block built into the program must walk cleanly to its very end: a bad
// block fails here rather than on a user's machine.
TEST(ShippedPoiIndex, HeaderCountAndRecordsAgree) {
  const std::span<const uint8_t> block = embedded_place_index();
  // The reads of the header below would run past the span if the block were shorter.
  ASSERT_GE(block.size(), kPoiHeaderSize);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(block.data()), 6), "MVPOI1");
  EXPECT_EQ(block[6], 0);
  EXPECT_EQ(block[7], 0);
  uint32_t version = 0;
  // Copying the four bytes avoids a read through a misaligned pointer.
  std::memcpy(&version, block.data() + 8, 4);
  EXPECT_EQ(version, 1u);

  const PoiIndex& index = poi_index();
  // Both calls must give the same object, so the index is not built anew for each caller.
  EXPECT_EQ(&index, &poi_index());
  EXPECT_EQ(index.bytes.size(), block.size());
  PoiCursor cursor = poi_records();
  uint64_t n = 0;
  std::set<uint8_t> categories;
  while (auto r = next_poi_record(cursor)) {
    EXPECT_EQ(r->index, n);
    // Assertions that stop the test are used for faults in a record, so a damaged block reports
    // its first bad record and not thousands of them.
    ASSERT_FALSE(r->name.empty());
    ASSERT_TRUE(poi_category_word(r->category)) << r->name;
    ASSERT_TRUE(std::isfinite(r->lat) && std::abs(r->lat) <= 90 && std::isfinite(r->lon) && std::abs(r->lon) <= 180)
        << r->name;
    EXPECT_GE(r->score, 60);
    EXPECT_LE(r->score, 100);
    categories.insert(r->category);
    ++n;
  }
  // Without a lower bound, an empty block with a count of 0 would pass all the checks around this
  // one.
  EXPECT_GT(n, 1000u);
  // A count set too high ends the walk early and fails here; one set too low leaves bytes behind
  // and fails on the position below.
  EXPECT_EQ(n, index.count);
  EXPECT_EQ(cursor.remaining, 0u);
  EXPECT_EQ(cursor.position, cursor.size) << "bytes after the last record";
}

}  // namespace
}  // namespace vemora
