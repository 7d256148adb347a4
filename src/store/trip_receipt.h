#pragma once
// The receipt printed when a trip is settled, and the stored form of a route.
//
// A receipt's snapshot copies the trip's figures at settlement so the paper
// keeps showing what was printed even if the trip is changed later. A route is
// never made here: it is kept only because an older file may carry one, and it
// is written back exactly as read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "store/places.h"

namespace vemora {

struct RoutePoint {
  double lat = 0.0;
  double lon = 0.0;
  bool operator==(const RoutePoint&) const = default;
};

inline RoutePoint default_route_point() { return RoutePoint{}; }

struct RouteLandmark {
  std::string name;
  std::string category;  // in the words of a place's category
  double lat = 0.0;
  double lon = 0.0;
  bool operator==(const RouteLandmark&) const = default;
};

inline RouteLandmark default_route_landmark() { return RouteLandmark{}; }

struct RouteInfo {
  std::string provider;
  uint32_t distance_m = 0;
  uint32_t duration_s = 0;
  std::vector<RoutePoint> points;  // origin to place
  std::vector<RouteLandmark> landmarks;
  bool operator==(const RouteInfo&) const = default;
};

inline RouteInfo default_route_info() { return RouteInfo{}; }

struct ReceiptSnapshot {
  std::vector<std::string> lines;  // top to bottom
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
  std::vector<std::string> experience;  // the story's lines only, not the whole story record
  std::optional<Collectible> collectible;
  uint32_t visit_no = 0;
  uint8_t band = 0;
  int64_t duration_ms = 0;
  std::optional<std::string> weather;
  bool operator==(const ReceiptSnapshot&) const = default;
};

inline ReceiptSnapshot default_receipt_snapshot() { return ReceiptSnapshot{}; }

struct Receipt {
  uint32_t no = 0;
  std::optional<int64_t> printed_at;
  std::optional<int64_t> torn_at;
  ReceiptSnapshot snapshot;
  bool operator==(const Receipt&) const = default;
};

inline Receipt default_receipt() { return Receipt{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::RoutePoint> {
  using T = vemora::RoutePoint;
  static constexpr std::string_view name = "RoutePoint";
  static constexpr auto fields = field_list(field("lat", &T::lat), field("lon", &T::lon));
  static T make_default() { return vemora::default_route_point(); }
};

template <>
struct vemora::json::Record<vemora::RouteLandmark> {
  using T = vemora::RouteLandmark;
  static constexpr std::string_view name = "RouteLandmark";
  static constexpr auto fields = field_list(
      field("name", &T::name),
      field("category", &T::category),
      field("lat", &T::lat),
      field("lon", &T::lon)
  );
  static T make_default() { return vemora::default_route_landmark(); }
};

template <>
struct vemora::json::Record<vemora::RouteInfo> {
  using T = vemora::RouteInfo;
  static constexpr std::string_view name = "RouteInfo";
  static constexpr auto fields = field_list(
      field("provider", &T::provider), field("distanceM", &T::distance_m), field("durationS", &T::duration_s),
      field("points", &T::points),     field("landmarks", &T::landmarks)
  );
  static T make_default() { return vemora::default_route_info(); }
};

template <>
struct vemora::json::Record<vemora::ReceiptSnapshot> {
  using T = vemora::ReceiptSnapshot;
  static constexpr std::string_view name = "ReceiptSnapshot";
  static constexpr auto fields = field_list(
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
  static T make_default() { return vemora::default_receipt_snapshot(); }
};

template <>
struct vemora::json::Record<vemora::Receipt> {
  using T = vemora::Receipt;
  static constexpr std::string_view name = "Receipt";
  static constexpr auto fields = field_list(
      field("no", &T::no),
      field("printedAt", &T::printed_at),
      field("tornAt", &T::torn_at),
      field("snapshot", &T::snapshot)
  );
  static T make_default() { return vemora::default_receipt(); }
};

namespace vemora {

VEMORA_RECORD_OPS(RoutePoint, route_point)
VEMORA_RECORD_OPS(RouteLandmark, route_landmark)
VEMORA_RECORD_OPS(RouteInfo, route_info)
VEMORA_RECORD_OPS(ReceiptSnapshot, receipt_snapshot)
VEMORA_RECORD_OPS(Receipt, receipt)

}  // namespace vemora
