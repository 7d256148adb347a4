/*
 * Narrows places down to those the pet can pay for and picks one of them. Distance decides the
 * cost, and one affordability test serves both a ready candidate list and the pass over the
 * offline index. The pick keeps no state and draws no random number of its own, so the same
 * arguments give the same place again.
 */
#include "travel/random_pick.h"

#include <algorithm>
#include <utility>

#include "travel/distance_from.h"
#include "core/travel_stages.h"

namespace vemora {
namespace {

constexpr int64_t kWholeGlobeVitality = 56;
constexpr uint32_t kWholeGlobeM = 20'000'000;
constexpr int64_t kFirstTripFloor = 4;
constexpr uint32_t kFirstTripReachM = 25'000;

// A distance that has no cost counts as out of reach, not as free.
bool affordable(uint32_t distance, bool first_trip, int64_t vitality) {
  const std::optional<int64_t> cost = trip_cost_for_distance(distance, first_trip);
  return cost && *cost <= vitality;
}

}  // namespace

uint32_t vitality_reach_m(int64_t vitality, bool first_trip) {
  if (vitality <= 0) return 0;
  if (vitality >= kWholeGlobeVitality) return kWholeGlobeM;
  uint32_t reach = 0;
  // Goes from the last band to the first and stops at the first it can pay for; that is the
  // longest only while TRIP_BANDS runs from near to far.
  for (auto band = TRIP_BANDS.rbegin(); band != TRIP_BANDS.rend(); ++band) {
    if (band->cost <= vitality) {
      reach = band->max_m;
      break;
    }
  }
  if (vitality >= kFirstTripFloor && first_trip && reach <= kFirstTripReachM) reach = kFirstTripReachM;
  return reach;
}

std::vector<PlaceSnapshot> retain_affordable_candidates(std::vector<PlaceSnapshot> places, double home_lat,
                                                        double home_lon, bool first_trip, int64_t vitality) {
  std::erase_if(places, [&](const PlaceSnapshot& p) {
    return !affordable(distance_m(home_lat, home_lon, p.lat, p.lon), first_trip, vitality);
  });
  return places;
}

bool has_district_ending(std::string_view name) {
  return name.ends_with("区") || name.ends_with("县") || name.ends_with("街道");
}

std::vector<PlaceSnapshot> offline_trip_places(double home_lat, double home_lon, uint32_t range_m, bool first_trip,
                                               int64_t vitality, const PoiIndex& index) {
  std::vector<PlaceSnapshot> places;
  const DistanceFrom home(home_lat, home_lon);
  PoiCursor cursor = poi_records(index);
  while (std::optional<PoiRecord> r = next_poi_record(cursor)) {
    // The cheap byte tests first: a distance per record is the pass's cost.
    if (r->category > kRandomMaxCategory || r->score < kRandomMinScore || has_district_ending(r->name) ||
        home.beyond_by_latitude(r->lat, range_m)) {
      continue;
    }
    const uint32_t d = home.to(r->lat, r->lon);
    // Range and vitality are separate limits: a record inside range_m still drops out when its
    // trip costs more than is left.
    if (d < 100 || d > range_m || !affordable(d, first_trip, vitality)) continue;
    places.push_back(poi_record_to_place(*r));
  }
  return places;
}

std::optional<PlaceSnapshot> pick_random_candidate(std::vector<PlaceSnapshot> candidates,
                                                   const std::vector<VisitedPlace>& visited, uint64_t seed) {
  // Past this check at least one of the two lists below gets an entry, so the modulo and front()
  // are both defined.
  if (candidates.empty()) return std::nullopt;
  std::vector<PlaceSnapshot> unvisited;
  std::vector<std::pair<int64_t, PlaceSnapshot>> seen;  // (last return, place)
  for (PlaceSnapshot& c : candidates) {
    std::optional<int64_t> last;
    for (const VisitedPlace& v : visited) {
      // The latest return counts: a place seen at 100 and again at 900 ranks as 900.
      if (same_place(c, v.place) && (!last || v.ended_at > *last)) last = v.ended_at;
    }
    if (last) {
      seen.emplace_back(*last, std::move(c));
    } else {
      unvisited.push_back(std::move(c));
    }
  }
  if (!unvisited.empty()) {
    // Sorting by id frees the choice from the order the candidates arrived in, as long as their
    // ids differ. Ids compare as text, so "overture/10" comes before "overture/9". Seed 7 over
    // three places takes position 7 % 3 = 1, the second.
    std::stable_sort(unvisited.begin(), unvisited.end(),
                     [](const PlaceSnapshot& a, const PlaceSnapshot& b) { return a.provider_id < b.provider_id; });
    return std::move(unvisited[seed % unvisited.size()]);
  }
  std::stable_sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return std::move(seen.front().second);
}

}  // namespace vemora
