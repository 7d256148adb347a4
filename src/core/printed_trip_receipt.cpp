/*
 * Builds a flat copy of a receipt and its snapshot, leaving the receipt itself unchanged.
 */
#include "core/printed_trip_receipt.h"

namespace vemora {

// `trip_id` is not checked against the receipt, so the caller must pair them correctly.
TripReceiptView trip_receipt_view(const Receipt& receipt, std::string_view trip_id) {
  const ReceiptSnapshot& printed = receipt.snapshot;
  TripReceiptView view{
      .no = receipt.no,
      .trip_id = std::string(trip_id),
      .printed_at = receipt.printed_at,
      .torn_at = receipt.torn_at,
      .lines = printed.lines,
      .place = printed.place,
      .distance_m = printed.distance_m,
      .bearing_deg = printed.bearing_deg,
      .cost = printed.cost,
      .today_left = printed.today_left,
      .growth = printed.growth,
      .started_at = printed.started_at,
      .ends_at = printed.ends_at,
      .origin_label = printed.origin_label,
      .origin_source = printed.origin_source,
      .experience = printed.experience,
      .visit_no = printed.visit_no,
      .band = printed.band,
      .duration_ms = printed.duration_ms,
      .weather = printed.weather,
  };
  // Dereferenced only when present: without a souvenir the view's field stays nullopt. The place
  // name comes from this same snapshot.
  if (printed.collectible) view.collectible = collectible_view(*printed.collectible, printed.place.name);
  return view;
}

}  // namespace vemora
