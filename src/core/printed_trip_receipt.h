#pragma once
// A printed trip receipt as the web interface shows it. Travel lists every
// trip's receipt; the receipt window shows the one it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "store/places.h"
#include "store/trip_receipt.h"

namespace vemora {

// A printed trip receipt, flattened: the receipt's number, the trip's id,
// the print marks, then the figures of its snapshot in place of the nested
// object, with the souvenir carrying its place name.
struct TripReceiptView {
  uint32_t no = 0;
  std::string trip_id;
  std::optional<int64_t> printed_at;
  std::optional<int64_t> torn_at;
  std::vector<std::string> lines;
  PlaceSnapshot place;
  uint32_t distance_m = 0;
  uint16_t bearing_deg = 0;
  int64_t cost = 0;
  int64_t today_left = 0;
  int64_t growth = 0;
  int64_t started_at = 0;
  int64_t ends_at = 0;
  std::string origin_label;
  std::string origin_source;
  std::vector<std::string> experience;
  std::optional<CollectibleView> collectible;
  uint32_t visit_no = 0;
  uint8_t band = 0;
  int64_t duration_ms = 0;
  std::optional<std::string> weather;
  bool operator==(const TripReceiptView&) const = default;
};

TripReceiptView trip_receipt_view(const Receipt& receipt, std::string_view trip_id);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::TripReceiptView> {
  using T = vemora::TripReceiptView;
  static constexpr std::string_view name = "TripReceiptView";
  static constexpr auto fields = field_list(
      field("no", &T::no),
      field("tripId", &T::trip_id),
      field("printedAt", &T::printed_at),
      field("tornAt", &T::torn_at),
      field("lines", &T::lines),
      field("place", &T::place),
      field("distanceM", &T::distance_m),
      field("bearingDeg", &T::bearing_deg),
      field("cost", &T::cost),
      field("todayLeft", &T::today_left),
      field("growth", &T::growth),
      field("startedAt", &T::started_at),
      field("endsAt", &T::ends_at),
      field("originLabel", &T::origin_label),
      field("originSource", &T::origin_source),
      field("experience", &T::experience),
      field("collectible", &T::collectible),
      field("visitNo", &T::visit_no),
      field("band", &T::band),
      field("durationMs", &T::duration_ms),
      field("weather", &T::weather)
  );
};
