#pragma once
// The pure rules of the one-button trip: how far today's vitality reaches,
// which places it can pay for, which records of the offline index may be
// picked, and the pick itself, which prefers places the pet has never
// returned from and otherwise goes back to the one it saw longest ago.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "store/places.h"
#include "travel/poi_index.h"

namespace vemora {

inline constexpr uint8_t kRandomMinScore = 70;
inline constexpr uint8_t kRandomMaxCategory = 4;  // water .. museum

// A settled trip's place and when the pet came back from it.
struct VisitedPlace {
  PlaceSnapshot place;
  int64_t ended_at = 0;
};

// The farthest distance today's vitality could pay for: 0 for none, the
// whole globe above 55, else the longest band it affords; a first trip with
// at least 4 reaches 25 km.
uint32_t vitality_reach_m(int64_t vitality, bool first_trip);

// The places whose trip from the home costs no more than `vitality`, in order.
std::vector<PlaceSnapshot> retain_affordable_candidates(std::vector<PlaceSnapshot> places, double home_lat,
                                                        double home_lon, bool first_trip, int64_t vitality);

// Whether a name ends like an administrative area ("区", "县", "街道"), which
// is no destination.
bool has_district_ending(std::string_view name);

// The index's records the random trip may pick, in index order: categories
// water to museum, score 70 or more, no district name, 100 m to `range_m`
// from home and affordable.
std::vector<PlaceSnapshot> offline_trip_places(double home_lat, double home_lon, uint32_t range_m, bool first_trip,
                                               int64_t vitality, const PoiIndex& index = poi_index());

// The unvisited candidates sorted by providerId (bytes, stable) and the one
// at seed modulo their count; when every one has been visited, the one whose
// latest return lies furthest back. None for no candidates.
std::optional<PlaceSnapshot> pick_random_candidate(std::vector<PlaceSnapshot> candidates,
                                                   const std::vector<VisitedPlace>& visited, uint64_t seed);

}  // namespace vemora
