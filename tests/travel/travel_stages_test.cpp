// The travel tables at their edges: stage by lifetime energy, distance bands,
// trip prices, distance and bearing, and the view of one candidate place.

#include "core/travel_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace vemora {
namespace {

// Checks stage, band, price, distance, bearing and text functions against literal expected values,
// mostly in tables whose rows sit on both sides of a limit. Most table loops stream the row's
// input into the failure message, so a broken row can be told from its neighbours. The later tests
// build a home and a place due north of it, then check that describe_candidate combines those same
// functions into one view. The last test starts from a hand-filled view and checks its JSON text
// alone.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

TEST(TravelStageForVitality, StageIsTheLastThresholdReached) {
  struct Case {
    int64_t v;
    uint64_t stage;
    const char* name;
    // Empty at the top stage, which has no further threshold to reach.
    std::optional<int64_t> next;
  };
  // A threshold belongs to the stage it opens: 239 is still stage 0 with 240 ahead, while 240 is
  // stage 1 with 720 ahead. Negative energy down to the smallest int64 stays in stage 0, and the
  // largest stays in stage 4.
  const Case cases[] = {
      {kI64Min, 0, "幼年", 240}, {-1, 0, "幼年", 240},       {0, 0, "幼年", 240},
      {239, 0, "幼年", 240},     {240, 1, "成长期", 720},    {719, 1, "成长期", 720},
      {720, 2, "少年期", 1600},  {1599, 2, "少年期", 1600},  {1600, 3, "青年期", 3000},
      {2999, 3, "青年期", 3000}, {3000, 4, "成熟期", std::nullopt}, {kI64Max, 4, "成熟期", std::nullopt},
  };
  for (const Case& c : cases) {
    const StageInfo info = travel_stage_for_vitality(c.v);
    EXPECT_EQ(info.stage, c.stage) << c.v;
    EXPECT_EQ(info.name, c.name) << c.v;
    // The flag and the optional threshold carry the same fact, so both are checked against one
    // expected value and cannot drift apart.
    EXPECT_EQ(info.has_next, c.next.has_value()) << c.v;
    EXPECT_EQ(info.next_threshold, c.next) << c.v;
  }
}

TEST(TripBands, CoverOneHundredMetresToTwoThousandKilometresWithoutGaps) {
  EXPECT_EQ(TRIP_BANDS.front().min_m, 100u);
  EXPECT_EQ(TRIP_BANDS.back().max_m, 2'000'000u);
  for (size_t i = 0; i < TRIP_BANDS.size(); ++i) {
    // Band numbers start at 1, so a band sits at index band - 1 of the table.
    EXPECT_EQ(TRIP_BANDS[i].band, i + 1);
    EXPECT_LE(TRIP_BANDS[i].min_m, TRIP_BANDS[i].max_m);
    if (i > 0) {
      // Both ends of a band are inclusive, so the next one has to start exactly one metre later:
      // band 1 ends at 3,000 and band 2 starts at 3,001. An equal start would put one distance in
      // two bands, a larger one would leave a distance in none.
      EXPECT_EQ(TRIP_BANDS[i].min_m, TRIP_BANDS[i - 1].max_m + 1) << "band " << i + 1;
    }
  }
}

TEST(TripBandForDistance, EdgesOfEachBand) {
  struct Case {
    uint32_t m;
    std::optional<uint8_t> band;
  };
  const Case cases[] = {
      {0, std::nullopt},    {99, std::nullopt},  {100, 1},         {3'000, 1},        {3'001, 2},
      {10'000, 2},          {10'001, 3},         {30'000, 3},      {30'001, 4},       {80'000, 4},
      {80'001, 5},          {200'000, 5},        {200'001, 6},     {500'000, 6},      {500'001, 7},
      {800'000, 7},         {800'001, 8},        {1'500'000, 8},   {1'500'001, 9},    {2'000'000, 9},
      {2'000'001, std::nullopt}, {kU32Max, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TripBand> band = trip_band_for_distance(c.m);
    // A mismatch ends the test here. Past this line both optionals are filled or both are empty,
    // which makes reading *c.band below valid whenever band has a value.
    ASSERT_EQ(band.has_value(), c.band.has_value()) << c.m;
    if (band) {
      EXPECT_EQ(band->band, *c.band) << c.m;
    }
  }
}

TEST(TripCostForDistance, FirstTripPriceThenBandPriceThenTheLastBandBeyond) {
  struct Case {
    uint32_t m;
    bool first;
    std::optional<int64_t> cost;
  };
  // The first trip costs 4 up to and including 25,000 m; at 25,001 m it pays the band price of 20
  // like any other trip. Below 100 m there is no price, first trip or not. Above 2,000,000 m the
  // price stays at the last band's 56, although trip_band_for_distance returns no band there.
  const Case cases[] = {
      {0, true, std::nullopt},     {99, true, std::nullopt},   {99, false, std::nullopt},
      {100, true, 4},              {100, false, 12},           {3'000, false, 12},
      {3'001, false, 16},          {25'000, true, 4},          {25'000, false, 20},
      {25'001, true, 20},          {1'500'001, false, 56},     {2'000'000, false, 56},
      {2'000'001, false, 56},      {2'000'001, true, 56},      {kU32Max, false, 56},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trip_cost_for_distance(c.m, c.first), c.cost) << c.m << (c.first ? " first" : "");
  }
}

TEST(DistanceM, HaversineInWholeMetres) {
  EXPECT_EQ(distance_m(31.23, 121.47, 31.23, 121.47), 0u);
  // One degree along the equator: 6,371,000 * pi / 180 = 111,194.93 m.
  EXPECT_EQ(distance_m(0, 0, 0, 1), 111'195u);
  // Swapping the two ends must not change the distance.
  EXPECT_EQ(distance_m(0, 1, 0, 0), 111'195u);
  // Half the globe: 6,371,000 * pi = 20,015,086.8 m.
  EXPECT_EQ(distance_m(0, 0, 0, 180), 20'015'087u);
  EXPECT_EQ(distance_m(90, 0, -90, 0), 20'015'087u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN or infinite coordinate gives 0 metres. Zero lies below the first band, so such a
  // distance also ends up without a band or a price.
  EXPECT_EQ(distance_m(nan, 0, 0, 0), 0u);
  EXPECT_EQ(distance_m(0, 0, 0, inf), 0u);
}

TEST(BearingDeg, CompassPointsAndTheTurnBackToNorth) {
  struct Case {
    double lat2, lon2;
    uint16_t deg;
  };
  // Two equal points have no direction and give 0. The last two rows lie on either side of the
  // wrap: longitude -0.02 gives about 358.85, which rounds to 359, while -0.007 rounds to 360 and
  // has to come back as 0.
  const Case cases[] = {
      {0, 0, 0},     {1, 0, 0},     {0, 1, 90},      {-1, 0, 180},   {0, -1, 270},
      {1, 1, 45},    // 44.996 rounds to 45
      {1, -0.007, 0},  // 359.6 rounds to a full turn
      {1, -0.02, 359},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bearing_deg(0, 0, c.lat2, c.lon2), c.deg) << c.lat2 << "," << c.lon2;
  }
  EXPECT_EQ(bearing_deg(std::numeric_limits<double>::quiet_NaN(), 0, 1, 1), 0);
}

TEST(FormatDistanceText, MetresBelowOneKilometreThenKilometresWithOneDecimal) {
  struct Case {
    uint32_t m;
    const char* text;
  };
  // The unit is chosen from the whole metres before rounding, so 999 stays in metres. Kilometres
  // keep their decimal at any size: 99,960 m is 99.96 km and prints as 100.0.
  const Case cases[] = {
      {0, "约 0 米"},         {999, "约 999 米"},          {1'000, "约 1.0 公里"},
      {1'049, "约 1.0 公里"}, {12'345, "约 12.3 公里"},    {99'960, "约 100.0 公里"},
      {2'000'000, "约 2000.0 公里"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_distance_text(c.m), c.text) << c.m;
}

// A point due north of the home at about the given distance.
PlaceSnapshot place_north(const HomeFix& home, double metres, std::string provider = "osm") {
  PlaceSnapshot place;
  place.provider = std::move(provider);
  place.provider_id = "n1";
  place.name = "河边";
  place.category = "water";
  // Divides by the metres in one degree of latitude, the same figure the equator case above works
  // out. 20,000 m becomes about 0.18 degrees. The longest distance used here, 2,100,000 m, adds
  // about 18.9 degrees and ends near latitude 50, well short of the pole.
  place.lat = home.lat + metres / 111'194.93;
  // An unchanged longitude makes the bearing exactly 0 and leaves the latitude step as the whole
  // distance.
  place.lon = home.lon;
  place.admin = "徐汇区";
  return place;
}

HomeFix test_home() {
  HomeFix home;
  home.lat = 31.2;
  home.lon = 121.4;
  return home;
}

TEST(DescribeCandidate, CopiesThePlaceAndAddsDistanceBandCostAndDuration) {
  const HomeFix home = test_home();
  const PlaceSnapshot place = place_north(home, 20'000);
  const std::optional<CandidateView> view = describe_candidate(home, 0, false, place);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->provider, "osm");
  EXPECT_EQ(view->provider_id, "n1");
  EXPECT_EQ(view->name, "河边");
  EXPECT_EQ(view->category, "water");
  EXPECT_EQ(view->lat, place.lat);
  EXPECT_EQ(view->lon, place.lon);
  EXPECT_EQ(view->admin, "徐汇区");
  EXPECT_EQ(view->country, std::nullopt);
  EXPECT_EQ(view->distance_m, distance_m(home.lat, home.lon, place.lat, place.lon));
  // The divisor in place_north is rounded and the distance is in whole metres, hence a tolerance
  // of 2 m.
  EXPECT_NEAR(view->distance_m, 20'000, 2);
  EXPECT_EQ(view->bearing_deg, 0);
  // 20,000 m falls in band 3, which runs from 10,001 to 30,000 m and costs 20.
  EXPECT_EQ(view->band, 3);
  EXPECT_EQ(view->cost, 20);
  // 45 minutes in milliseconds.
  EXPECT_EQ(view->duration_ms, 2'700'000u);
  // A 20 km trip is open at stage 0: the bands are not gated by stage.
  EXPECT_TRUE(view->unlocked);
  EXPECT_EQ(describe_candidate(home, 0, true, place)->cost, 4);
}

TEST(DescribeCandidate, UnlockedByStageRangeAndWorldLandmarksOnlyAtTheLastStage) {
  const HomeFix home = test_home();
  struct Case {
    double metres;
    const char* provider;
    uint64_t stage;
    bool unlocked;
  };
  // Rows bracket the reach of each stage: between 24 and 26 km at stage 0, 99 and 101 km at stage
  // 1, 590 and 610 km at stage 2. The stage 0 limit cuts through band 3, so the band number alone
  // cannot decide. A "world" place ignores its short distance and waits for stage 4. Stage 9
  // behaves like the last stage, and "World" with a capital is not matched, so it goes by
  // distance.
  const Case cases[] = {
      {24'000, "osm", 0, true},        {26'000, "osm", 0, false},      {26'000, "osm", 1, true},
      {99'000, "overture", 1, true},   {101'000, "overture", 1, false}, {590'000, "osm", 2, true},
      {610'000, "osm", 2, false},      {1'900'000, "osm", 3, true},    {5'000, "world", 3, false},
      {5'000, "world", 4, true},       {5'000, "world", 9, true},      {1'900'000, "osm", 9, true},
      {5'000, "World", 0, true},
  };
  for (const Case& c : cases) {
    const std::optional<CandidateView> view =
        describe_candidate(home, c.stage, false, place_north(home, c.metres, c.provider));
    // A locked place still gets a view, with unlocked set to false; an empty result is kept for
    // distances outside the bands.
    ASSERT_TRUE(view.has_value()) << c.metres;
    EXPECT_EQ(view->unlocked, c.unlocked) << c.metres << " m " << c.provider << " stage " << c.stage;
  }
}

TEST(DescribeCandidate, NoViewOutsideEveryBand) {
  const HomeFix home = test_home();
  EXPECT_FALSE(describe_candidate(home, 4, true, place_north(home, 50)).has_value());
  EXPECT_FALSE(describe_candidate(home, 4, true, place_north(home, 0)).has_value());
  // A price exists at this distance, but without a band there is no view.
  EXPECT_FALSE(describe_candidate(home, 4, false, place_north(home, 2'100'000)).has_value());
  EXPECT_TRUE(describe_candidate(home, 4, false, place_north(home, 1'990'000)).has_value());
}

TEST(CandidateView, WritesItsKeysInOrderWithNullForAbsentTexts) {
  // Designated initialisers must follow the order in which the fields are declared, so reordering
  // the struct breaks this block at compile time.
  CandidateView view{.provider = "world",
                     .provider_id = "eiffel",
                     .name = "埃菲尔铁塔",
                     .category = "high",
                     .lat = 48.8584,
                     .lon = 2.2945,
                     .admin = std::nullopt,
                     .country = "法国",
                     .distance_m = 1'234'567,
                     .bearing_deg = 359,
                     .band = 8,
                     .cost = 48,
                     .duration_ms = 7'800'000,
                     .unlocked = false};
  // The comparison is on the exact text, so key order, camelCase names and spacing all count. An
  // absent admin is written as null and its key is kept.
  EXPECT_EQ(json::to_compact(view),
            R"({"provider":"world","providerId":"eiffel","name":"埃菲尔铁塔","category":"high",)"
            R"("lat":48.8584,"lon":2.2945,"admin":null,"country":"法国","distanceM":1234567,)"
            R"("bearingDeg":359,"band":8,"cost":48,"durationMs":7800000,"unlocked":false})");
}

}  // namespace
}  // namespace vemora
