#pragma once
// The offline half of refreshing the candidates: the index's records of a
// candidate category within the radius of home, curated into at most 36
// places.

#include <cstdint>
#include <vector>

#include "store/places.h"
#include "travel/poi_index.h"

namespace vemora {

inline constexpr uint8_t kCandidateMaxCategory = 5;  // water .. city

// Records of categories water to city, 100 m to `radius_m` from home, as
// places, curated around the home.
std::vector<PlaceSnapshot> offline_candidates(double home_lat, double home_lon, uint32_t radius_m,
                                              const PoiIndex& index = poi_index());

}  // namespace vemora
