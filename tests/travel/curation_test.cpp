// Curation of candidate places around a home: the distance window, the
// duplicate filter (which runs before it), the per-category cap and the
// interleaving; and the offline list of the refresh built on it.

#include "travel/curation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "travel/offline_candidates.h"
#include "core/travel_stages.h"
#include "poi_fixture.h"

namespace vemora {
namespace curation_test {

// On the equator a step in longitude is a step along a great circle, so east() gives distances
// that match the intended metres.
constexpr double kHomeLat = 0.0;
constexpr double kHomeLon = 100.0;

// Degrees of longitude for `metres` east along the equator.
double east(double metres) { return metres / 6'371'000.0 * 180.0 / M_PI; }

// Without an id the place takes the next number of a counter, so two such places never share a key
// by accident. The counter runs on across tests, so don't assert a generated id.
PlaceSnapshot at_distance(double metres, std::string category, std::string name, std::string id = "") {
  static int n = 0;
  return PlaceSnapshot{.provider = "osm",
                       .provider_id = id.empty() ? "node/" + std::to_string(++n) : id,
                       .name = std::move(name),
                       .category = std::move(category),
                       .lat = kHomeLat,
                       .lon = kHomeLon + east(metres)};
}

std::vector<std::string> names(const std::vector<PlaceSnapshot>& places) {
  std::vector<std::string> out;
  for (const PlaceSnapshot& p : places) out.push_back(p.name);
  return out;
}

TEST(PlacesInRange, OneHundredMetresToTwoThousandKilometresInclusive) {
  const std::pair<double, bool> cases[] = {
      {99, false}, {100, true}, {2'000'000, true}, {2'000'001, false}, {0, false}};
  for (const auto& [metres, kept] : cases) {
    const auto in = places_in_range({at_distance(metres, "water", "湖")}, kHomeLat, kHomeLon);
    ASSERT_EQ(in.size(), kept ? 1u : 0u) << metres;
    if (kept) {
      // Each result pairs the distance in whole metres with the place.
      EXPECT_EQ(in[0].first, static_cast<uint32_t>(metres));
    }
  }
}

TEST(DedupePlaces, SameIdAnywhereSameNameBelowTwoHundredMetres) {
  const auto first = at_distance(1'000, "water", "西湖", "way/1");
  const std::vector<PlaceSnapshot> input{
      first,
      at_distance(6'000, "green", "别处", "way/1"),     // same id, 5 km away
      at_distance(1'150, "water", "西湖"),              // same name, 150 m
      at_distance(1'199, "water", "西湖"),              // same name, 199 m
      at_distance(1'200, "water", "西湖", "way/9"),     // same name, 200 m: kept
      at_distance(1'050, "water", "西湖 "),             // another name
  };
  // Distances are measured to places already kept. The entry at 1,200 m is only 1 m from the one
  // at 1,199 m, but that one was dropped, so what counts is the 200 m to the first. Names are
  // compared exactly: the trailing space makes another name.
  EXPECT_EQ(names(dedupe_places(input)), (std::vector<std::string>{"西湖", "西湖", "西湖 "}));
  EXPECT_EQ(dedupe_places(input)[1].provider_id, "way/9");
}

TEST(DedupePlaces, ProviderAndIdAreComparedAsAPair) {
  // "x" with "ab" and "xa" with "b" both join to "xab", so a key made by plain joining would
  // wrongly merge the first two places. The third repeats the first pair and goes, though it is 4
  // km away.
  PlaceSnapshot a = at_distance(1'000, "water", "甲", "ab");
  a.provider = "x";
  PlaceSnapshot b = at_distance(9'000, "water", "乙", "b");
  b.provider = "xa";
  PlaceSnapshot c = at_distance(5'000, "water", "丙", "ab");
  c.provider = "x";
  EXPECT_EQ(names(dedupe_places({a, b, c})), (std::vector<std::string>{"甲", "乙"}));
}

TEST(CurateCandidates, DuplicatesGoBeforeTheDistanceWindow) {
  // The near one (50 m) removes its namesake 120 m away from it, then falls
  // out of range itself: neither reaches the list.
  const auto curated = curate_candidates({at_distance(50, "water", "小河"), at_distance(170, "water", "小河"),
                                          at_distance(500, "green", "草地")},
                                         kHomeLat, kHomeLon);
  // With the distance window first, the place at 170 m would have lost its near namesake and
  // stayed in the list.
  EXPECT_EQ(names(curated), std::vector<std::string>{"草地"});
}

TEST(CurateCandidates, NearestSixPerCategoryInterleavedInBucketOrder) {
  std::vector<PlaceSnapshot> seven_water;
  // Added farthest first, so the ascending result shows that curation sorts by distance. The
  // seventh is over the cap of six.
  for (int i = 7; i >= 1; --i) seven_water.push_back(at_distance(i * 1'000, "water", "水" + std::to_string(i)));
  EXPECT_EQ(names(curate_candidates(seven_water, kHomeLat, kHomeLon)),
            (std::vector<std::string>{"水1", "水2", "水3", "水4", "水5", "水6"}));

  const std::vector<PlaceSnapshot> mixed{
      at_distance(3'000, "city", "城3"), at_distance(2'000, "water", "水2"), at_distance(1'000, "city", "城1"),
      at_distance(5'000, "green", "绿1"), at_distance(2'000, "city", "城2"), at_distance(1'000, "water", "水1"),
      at_distance(1'000, "other", "别的"), at_distance(1'500, "shop", "店")};
  // Each round takes the nearest one left in each bucket: 水1, 绿1, 城1, then 水2, 城2, then 城3. The
  // categories "other" and "shop" have no bucket and drop out.
  EXPECT_EQ(names(curate_candidates(mixed, kHomeLat, kHomeLon)),
            (std::vector<std::string>{"水1", "绿1", "城1", "水2", "城2", "城3"}));

  std::vector<PlaceSnapshot> full;
  for (const char* category : {"city", "museum", "old", "high", "green", "water"}) {
    for (int i = 0; i < 8; ++i) full.push_back(at_distance(1'000 + i * 100, category, category + std::to_string(i)));
  }
  const auto curated = curate_candidates(full, kHomeLat, kHomeLon);
  // Six categories with six places each make 36. Water opens a round and city closes it, so index
  // 5 ends the first round and index 35 is the sixth nearest city, city5.
  ASSERT_EQ(curated.size(), 36u);
  EXPECT_EQ(curated[0].category, "water");
  EXPECT_EQ(curated[5].category, "city");
  EXPECT_EQ(curated[35].name, "city5");

  EXPECT_TRUE(curate_candidates({}, kHomeLat, kHomeLon).empty());
  EXPECT_TRUE(curate_candidates({at_distance(3'000'000, "water", "远")}, kHomeLat, kHomeLon).empty());
}

TEST(OfflineCandidates, RecordsOfCandidateCategoriesWithinTheRadius) {
  testing::PoiBlock block;
  block.add("近", 0, static_cast<float>(kHomeLon + east(50)), 0)
      .add("湖", 0, static_cast<float>(kHomeLon + east(1'000)), 0)
      .add("镇", 0, static_cast<float>(kHomeLon + east(2'000)), 5)
      .add("别", 0, static_cast<float>(kHomeLon + east(2'000)), 6)
      .add("远", 0, static_cast<float>(kHomeLon + east(30'000)), 1);
  const PoiIndex index = block.index();
  // Two of the five stay: 近 is nearer than 100 m, 远 lies beyond the 25 km radius, and code 6 of 别
  // is not a candidate category.
  const auto places = offline_candidates(kHomeLat, kHomeLon, 25'000, index);
  EXPECT_EQ(names(places), (std::vector<std::string>{"湖", "镇"}));
  // The id carries the record's position in the index, counted before filtering: 镇 was added
  // third, hence 2, although it is second in the result.
  EXPECT_EQ(places[1].provider_id, "overture/2");
  EXPECT_EQ(places[1].category, "city");
}

}  // namespace
}  // namespace vemora
