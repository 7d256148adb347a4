// The pure rules of the one-button trip: the reach of today's vitality, the
// affordable places, the index records it may pick, and the pick.

#include "travel/random_pick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/travel_stages.h"
#include "poi_fixture.h"

namespace vemora {
namespace random_pick_test {

double east(double metres) { return metres / 6'371'000.0 * 180.0 / M_PI; }

PlaceSnapshot overture(std::string id, double lat = 30.0, double lon = 120.0, std::string name = "") {
  return PlaceSnapshot{.provider = "overture",
                       .provider_id = id,
                       .name = name.empty() ? id : name,
                       .category = "water",
                       .lat = lat,
                       .lon = lon};
}

TEST(VitalityReach, TheLongestBandItPaysFor) {
  struct Case {
    int64_t vitality;
    bool first;
    uint32_t reach;
  };
  const Case cases[] = {
      {0, true, 0},        {-3, false, 0},          {3, true, 0},           {4, true, 25'000},
      {5, true, 25'000},   {11, false, 0},          {12, false, 3'000},     {12, true, 25'000},
      {20, false, 30'000}, {20, true, 30'000},      {30, false, 200'000},   {55, false, 1'500'000},
      {56, false, 20'000'000}, {1'000, true, 20'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(vitality_reach_m(c.vitality, c.first), c.reach) << c.vitality << c.first;
}

TEST(RetainAffordable, KeepsWhatTodaysVitalityPaysForInOrder) {
  const double lat = 0;
  const double lon = 100;
  const std::vector<PlaceSnapshot> places{overture("a", lat, lon + east(50)), overture("b", lat, lon + east(2'000)),
                                          overture("c", lat, lon + east(20'000)),
                                          overture("d", lat, lon + east(5'000))};
  auto ids = [](const std::vector<PlaceSnapshot>& ps) {
    std::string out;
    for (const auto& p : ps) out += p.provider_id;
    return out;
  };
  EXPECT_EQ(ids(retain_affordable_candidates(places, lat, lon, false, 12)), "b");
  EXPECT_EQ(ids(retain_affordable_candidates(places, lat, lon, false, 16)), "bd");
  EXPECT_EQ(ids(retain_affordable_candidates(places, lat, lon, true, 4)), "bcd");
  EXPECT_EQ(ids(retain_affordable_candidates(places, lat, lon, false, 11)), "");
}

TEST(OfflineTripPlaces, CategoryScoreNameRangeAndPrice) {
  const double lat = 0;
  const double lon = 100;
  auto f = [&](double metres) { return static_cast<float>(lon + east(metres)); };
  testing::PoiBlock block;
  block.add("湖", 0, f(1'000), 0, 70)        // 0 kept
      .add("分数低", 0, f(1'000), 1, 69)     // 1 score below 70
      .add("镇", 0, f(1'000), 5, 90)         // 2 a town
      .add("西湖区", 0, f(1'000), 1, 90)     // 3 district
      .add("某县", 0, f(1'000), 1, 90)       // 4 county
      .add("某街道", 0, f(1'000), 1, 90)     // 5 sub-district
      .add("区间", 0, f(1'000), 4, 90)       // 6 "区" not at the end: kept
      .add("太近", 0, f(60), 2, 90)          // 7 under 100 m
      .add("远处", 0, f(20'000), 3, 90)      // 8 beyond a 12-point reach
      .add("山", 0, f(2'900), 2, 100);       // 9 kept
  const PoiIndex index = block.index();
  auto ids = [](const std::vector<PlaceSnapshot>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.provider_id);
    return out;
  };
  EXPECT_EQ(ids(offline_trip_places(lat, 100, 25'000, false, 12, index)),
            (std::vector<std::string>{"overture/0", "overture/6", "overture/9"}));
  // A first trip on 4 points reaches 25 km; the range still bounds it.
  EXPECT_EQ(ids(offline_trip_places(lat, 100, 25'000, true, 4, index)).size(), 4u);
  EXPECT_EQ(ids(offline_trip_places(lat, 100, 2'000, true, 4, index)).size(), 2u);
}

TEST(PickRandomCandidate, UnvisitedBySeedElseTheLongestAgo) {
  const std::vector<PlaceSnapshot> three{overture("overture/31"), overture("overture/2"), overture("overture/10")};
  // Sorted by id bytes: overture/10, overture/2, overture/31; 7 mod 3 = 1.
  EXPECT_EQ(pick_random_candidate(three, {}, 7)->provider_id, "overture/2");
  EXPECT_EQ(pick_random_candidate(three, {}, 9)->provider_id, "overture/10");
  EXPECT_FALSE(pick_random_candidate({}, {}, 7));

  // Visited: same key, or the same name 150 m away under another id.
  const std::vector<VisitedPlace> visited{
      {overture("overture/31"), 5'000},
      {overture("overture/x", 30.0 + 150.0 / 111'195.0, 120.0, "overture/2"), 1'000},
      {overture("overture/31"), 3'000},
  };
  EXPECT_EQ(pick_random_candidate(three, visited, 0)->provider_id, "overture/10");
  EXPECT_EQ(pick_random_candidate(three, visited, 1)->provider_id, "overture/10");

  // All visited: the latest return of each counts, and the oldest wins
  // whatever the seed.
  const std::vector<PlaceSnapshot> two{overture("overture/31"), overture("overture/2")};
  for (uint64_t seed : {0ull, 1ull, 12345ull}) {
    EXPECT_EQ(pick_random_candidate(two, visited, seed)->provider_id, "overture/2") << seed;
  }
}

}  // namespace
}  // namespace vemora
