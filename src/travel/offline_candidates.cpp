/*
 * Scans the whole index once, keeps the records that fit by category and distance from home, and
 * hands them to the curation as places.
 */
#include "travel/offline_candidates.h"

#include "travel/curation.h"
#include "travel/distance_from.h"

namespace vemora {

std::vector<PlaceSnapshot> offline_candidates(double home_lat, double home_lon, uint32_t radius_m,
                                              const PoiIndex& index) {
  std::vector<PlaceSnapshot> near;
  const DistanceFrom home(home_lat, home_lon);
  PoiCursor cursor = poi_records(index);
  while (std::optional<PoiRecord> r = next_poi_record(cursor)) {
    // These two tests come first so that the distance is worked out only for records that pass
    // them.
    if (r->category > kCandidateMaxCategory || home.beyond_by_latitude(r->lat, radius_m)) continue;
    const uint32_t d = home.to(r->lat, r->lon);
    if (d < kCurationMinM || d > radius_m) continue;
    near.push_back(poi_record_to_place(*r));
  }
  return curate_candidates(std::move(near), home_lat, home_lon);
}

}  // namespace vemora
