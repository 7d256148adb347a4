#pragma once
// One outing of the pet to a real place, and the story it came back with.
//
// A trip is written in full from the moment it starts: the fields settlement
// fills (story, souvenir, receipt, the vitality and growth at return) stay
// null until then, and so do `route` and `weather`, which nothing here fills.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "store/places.h"
#include "store/trip_receipt.h"

namespace vemora {

struct Experience {
  std::vector<std::string> lines;
  std::string template_version;  // "travel_v1" from the local templates, "ai_v1" from the AI layer
  std::string inputs;            // "{category}|{band}|{distanceM}|{visitNo}", whichever wrote the lines
  bool operator==(const Experience&) const = default;
};

inline Experience default_experience() { return Experience{}; }

struct Trip {
  std::string id;
  PlaceSnapshot place;
  std::optional<HomeFix> origin;
  uint32_t distance_m = 0;
  uint16_t bearing_deg = 0;
  uint8_t band = 0;
  int64_t started_at = 0;
  int64_t ends_at = 0;
  int64_t cost = 0;
  std::string status;  // "away", "settled" or "canceled"; any text reads
  std::optional<int64_t> canceled_at;
  std::optional<Experience> experience;
  std::optional<Collectible> collectible;
  std::optional<Receipt> receipt;
  std::optional<int64_t> today_left_at_return;
  std::optional<int64_t> growth_at_return;
  uint32_t visit_no = 0;
  std::optional<RouteInfo> route;
  std::optional<std::string> weather;
  bool operator==(const Trip&) const = default;
};

inline Trip default_trip() { return Trip{}; }

// Tears the printed receipt of the first trip with this id: only a receipt
// that exists and is not torn yet gets `now_ms`; anything else is left alone.
// Travel's tear command and the receipt window's dismissal both use it.
void mark_trip_receipt_torn(std::vector<Trip>& trips, std::string_view trip_id, int64_t now_ms);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::Experience> {
  using T = vemora::Experience;
  static constexpr std::string_view name = "Experience";
  static constexpr auto fields = field_list(
      field("lines", &T::lines),
      field("templateVersion", &T::template_version),
      field("inputs", &T::inputs)
  );
  static T make_default() { return vemora::default_experience(); }
};

template <>
struct vemora::json::Record<vemora::Trip> {
  using T = vemora::Trip;
  static constexpr std::string_view name = "Trip";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("place", &T::place),
      field("origin", &T::origin),
      field("distanceM", &T::distance_m),
      field("bearingDeg", &T::bearing_deg),
      field("band", &T::band),
      field("startedAt", &T::started_at),
      field("endsAt", &T::ends_at),
      field("cost", &T::cost),
      field("status", &T::status),
      field("canceledAt", &T::canceled_at),
      field("experience", &T::experience),
      field("collectible", &T::collectible),
      field("receipt", &T::receipt),
      field("todayLeftAtReturn", &T::today_left_at_return),
      field("growthAtReturn", &T::growth_at_return),
      field("visitNo", &T::visit_no),
      field("route", &T::route),
      field("weather", &T::weather)
  );
  static T make_default() { return vemora::default_trip(); }
};

namespace vemora {

VEMORA_RECORD_OPS(Experience, experience)
VEMORA_RECORD_OPS(Trip, trip)

}  // namespace vemora
