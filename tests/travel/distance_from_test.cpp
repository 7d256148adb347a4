// Distances from a fixed point must be the very metres distance_m gives:
// range edges (100 m, the reach, the radius) depend on the last metre.

#include "travel/distance_from.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/travel_stages.h"

namespace vemora {
namespace {

TEST(DistanceFrom, GivesExactlyTheMetresOfDistanceM) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lat(-90, 90);
  std::uniform_real_distribution<double> lon(-180, 180);
  std::uniform_real_distribution<double> near(-0.01, 0.01);
  for (int i = 0; i < 20'000; ++i) {
    const double home_lat = lat(rng);
    const double home_lon = lon(rng);
    const DistanceFrom home(home_lat, home_lon);
    const double far_lat = lat(rng);
    const double far_lon = lon(rng);
    const double near_lat = home_lat + near(rng);
    const double near_lon = home_lon + near(rng);
    ASSERT_EQ(home.to(far_lat, far_lon), distance_m(home_lat, home_lon, far_lat, far_lon));
    ASSERT_EQ(home.to(near_lat, near_lon), distance_m(home_lat, home_lon, near_lat, near_lon));
    // Stored index coordinates are 32-bit floats, widened.
    const double f_lat = static_cast<double>(static_cast<float>(near_lat));
    const double f_lon = static_cast<double>(static_cast<float>(near_lon));
    ASSERT_EQ(home.to(f_lat, f_lon), distance_m(home_lat, home_lon, f_lat, f_lon));
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(DistanceFrom(30, 120).to(nan, 0), 0u);
  EXPECT_EQ(DistanceFrom(30, 120).to(30, 120), 0u);
  EXPECT_EQ(DistanceFrom(0, 0).to(0, 180), distance_m(0, 0, 0, 180));
}

TEST(DistanceFrom, BeyondByLatitudeNeverDropsAPointWithinTheRadius) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lat(-90, 90);
  std::uniform_real_distribution<double> lon(-180, 180);
  std::uniform_real_distribution<double> step(-1, 1);
  for (int i = 0; i < 20'000; ++i) {
    const double home_lat = lat(rng);
    const double home_lon = lon(rng);
    const DistanceFrom home(home_lat, home_lon);
    const double to_lat = std::clamp(home_lat + step(rng), -90.0, 90.0);
    const double to_lon = home_lon + step(rng);
    const uint32_t d = home.to(to_lat, to_lon);
    for (uint32_t radius : {d, d - std::min(d, 1u), d / 2, 0u}) {
      // Beyond means to() gives more than the radius; never the other way.
      if (home.beyond_by_latitude(to_lat, radius)) {
        ASSERT_GT(d, radius) << home_lat << " " << to_lat;
      }
    }
  }
  // A metre north is not beyond a metre; a degree north is beyond 100 km.
  EXPECT_FALSE(DistanceFrom(30, 120).beyond_by_latitude(30 + 1.0 / 111'195, 1));
  EXPECT_TRUE(DistanceFrom(30, 120).beyond_by_latitude(31, 100'000));
  EXPECT_FALSE(DistanceFrom(30, 120).beyond_by_latitude(31, 112'000));
  EXPECT_FALSE(DistanceFrom(30, 120).beyond_by_latitude(std::nan(""), 0));
  EXPECT_FALSE(DistanceFrom(30, 120).beyond_by_latitude(120, 0));
}

}  // namespace
}  // namespace vemora
