/*
 * Stamps the tear time on a trip's receipt once, so a repeated call keeps the first time.
 */
#include "store/trip.h"

#include <algorithm>

namespace vemora {

void mark_trip_receipt_torn(std::vector<Trip>& trips, std::string_view trip_id, int64_t now_ms) {
  auto it = std::ranges::find(trips, trip_id, &Trip::id);
  if (it == trips.end() || !it->receipt || it->receipt->torn_at) return;
  it->receipt->torn_at = now_ms;
}

}  // namespace vemora
