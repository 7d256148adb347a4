/*
 * Settles the active trip once `now` reaches ends_at, and reports its id only when settle_trip
 * succeeded and answered yes.
 */
#include "travel/travel_tick.h"

#include "travel/settle_trip.h"

namespace vemora {

std::optional<std::string> settle_due_trip(StoreData& data, int64_t now, const Clock& clock) {
  if (!data.travel.active || now < data.travel.active->ends_at) return std::nullopt;
  // Copied before settling, because settle_trip gets the whole document to change.
  std::string id = data.travel.active->id;
  auto settled = settle_trip(data, id, now, clock);
  if (!settled || !*settled) return std::nullopt;
  return id;
}

}  // namespace vemora
