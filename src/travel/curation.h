#pragma once
// Turning a heap of places (from the index, from OpenStreetMap or both) into
// a short, balanced list around the home: no duplicates, nothing closer than
// 100 m or farther than 2,000 km, nearest first, at most six of each
// category and 36 in all, the categories taking turns.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "store/places.h"

namespace vemora {

inline constexpr uint32_t kCurationMinM = 100;
inline constexpr uint32_t kCurationMaxM = 2'000'000;
inline constexpr uint32_t kSameNameMergeBelowM = 200;
inline constexpr size_t kCuratedPerCategory = 6;
inline constexpr size_t kCuratedMax = 36;

// (distance from home, place) for the places 100..2,000,000 m from home, in
// input order.
std::vector<std::pair<uint32_t, PlaceSnapshot>> places_in_range(std::vector<PlaceSnapshot> places, double home_lat,
                                                                double home_lon);

// The places without repeats, the first kept: a repeat has the provider and
// id of a kept place, or its exact name less than 200 m from it.
std::vector<PlaceSnapshot> dedupe_places(std::vector<PlaceSnapshot> places);

// Deduplicated, in range, nearest first, at most six per category (water,
// green, high, old, museum, city; any other is dropped), interleaved in that
// order, at most 36.
std::vector<PlaceSnapshot> curate_candidates(std::vector<PlaceSnapshot> places, double home_lat, double home_lon);

}  // namespace vemora
