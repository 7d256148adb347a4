#pragma once
// The small records of the travel section that trips and receipts also carry:
// the home trips start from, a real place, the vitality a trip cost and the
// souvenir a place gave. None of them has a required key, and reading never
// checks the words a producer writes (provider, category, source, family), so
// a file written by a later version keeps its words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"

namespace vemora {

// A start location. Only finite coordinates may be stored: a non-finite one is
// written as null, which no reader accepts.
struct HomeFix {
  std::string label;
  std::string city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  double lat = 0.0;
  double lon = 0.0;
  std::string source;
  int64_t updated_at = 0;
  bool operator==(const HomeFix&) const = default;
};

inline HomeFix default_home_fix() { return HomeFix{}; }

// A real place as it was when it was taken up. Its place key is
// "{provider}:{providerId}".
struct PlaceSnapshot {
  std::string provider;
  std::string provider_id;
  std::string name;
  std::string category;
  double lat = 0.0;
  double lon = 0.0;
  std::optional<std::string> admin;
  std::optional<std::string> country;
  bool operator==(const PlaceSnapshot&) const = default;
};

inline PlaceSnapshot default_place_snapshot() { return PlaceSnapshot{}; }

// The vitality one trip cost. A spend that stands (no refundedAt) counts
// against the day its `at` falls on.
struct VitalitySpend {
  std::string id;
  std::string trip_id;
  int64_t amount = 0;
  int64_t at = 0;
  std::optional<int64_t> refunded_at;
  bool operator==(const VitalitySpend&) const = default;
};

inline VitalitySpend default_vitality_spend() { return VitalitySpend{}; }

// A souvenir, one per place; `place_id` holds the place key.
struct Collectible {
  std::string id;
  std::string place_id;
  std::string name;
  std::string family;
  std::string text;
  int64_t first_at = 0;
  uint32_t visit_count = 0;
  bool operator==(const Collectible&) const = default;
};

inline Collectible default_collectible() { return Collectible{}; }

// How the web interface sees a souvenir: the stored keys with the name of its
// place after `placeId`. Built afresh for every snapshot, never stored, because
// the place name lives in the trips and may change with them.
struct CollectibleView {
  std::string id;
  std::string place_id;
  std::string place_name;
  std::string name;
  std::string family;
  std::string text;
  int64_t first_at = 0;
  uint32_t visit_count = 0;
  bool operator==(const CollectibleView&) const = default;
};

CollectibleView collectible_view(const Collectible& collectible, std::string_view place_name);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::HomeFix> {
  using T = vemora::HomeFix;
  static constexpr std::string_view name = "HomeFix";
  static constexpr auto fields = field_list(
      field("label", &T::label),
      field("city", &T::city),
      field("region", &T::region),
      field("country", &T::country),
      field("lat", &T::lat),
      field("lon", &T::lon),
      field("source", &T::source),
      field("updatedAt", &T::updated_at)
  );
  static T make_default() { return vemora::default_home_fix(); }
};

template <>
struct vemora::json::Record<vemora::PlaceSnapshot> {
  using T = vemora::PlaceSnapshot;
  static constexpr std::string_view name = "PlaceSnapshot";
  static constexpr auto fields = field_list(
      field("provider", &T::provider),
      field("providerId", &T::provider_id),
      field("name", &T::name),
      field("category", &T::category),
      field("lat", &T::lat),
      field("lon", &T::lon),
      field("admin", &T::admin),
      field("country", &T::country)
  );
  static T make_default() { return vemora::default_place_snapshot(); }
};

template <>
struct vemora::json::Record<vemora::VitalitySpend> {
  using T = vemora::VitalitySpend;
  static constexpr std::string_view name = "VitalitySpend";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("tripId", &T::trip_id),
      field("amount", &T::amount),
      field("at", &T::at),
      field("refundedAt", &T::refunded_at)
  );
  static T make_default() { return vemora::default_vitality_spend(); }
};

template <>
struct vemora::json::Record<vemora::Collectible> {
  using T = vemora::Collectible;
  static constexpr std::string_view name = "Collectible";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("placeId", &T::place_id),
      field("name", &T::name),
      field("family", &T::family),
      field("text", &T::text),
      field("firstAt", &T::first_at),
      field("visitCount", &T::visit_count)
  );
  static T make_default() { return vemora::default_collectible(); }
};

// Written only (inside the snapshot); declared so the writer knows its keys.
template <>
struct vemora::json::Record<vemora::CollectibleView> {
  using T = vemora::CollectibleView;
  static constexpr std::string_view name = "CollectibleView";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("placeId", &T::place_id),
      field("placeName", &T::place_name),
      field("name", &T::name),
      field("family", &T::family),
      field("text", &T::text),
      field("firstAt", &T::first_at),
      field("visitCount", &T::visit_count)
  );
};

namespace vemora {

VEMORA_RECORD_OPS(HomeFix, home_fix)
VEMORA_RECORD_OPS(PlaceSnapshot, place_snapshot)
VEMORA_RECORD_OPS(VitalitySpend, vitality_spend)
VEMORA_RECORD_OPS(Collectible, collectible)

}  // namespace vemora
