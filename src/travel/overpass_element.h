#pragma once
// One OpenStreetMap object as the Overpass API answers it: its type ("node",
// "way" or "relation"), id, own coordinates, the centre the service adds to
// ways and relations, and its tags. Keys not listed are skipped; a listed key
// given twice or a value of the wrong type fails the whole answer; a tag key
// repeated in one "tags" object keeps its last value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json/record.h"

namespace vemora {

// The tags of an element; keys and values compare byte for byte.
using OsmTags = std::map<std::string, std::string>;

struct OverpassCenter {
  double lat = 0.0;
  double lon = 0.0;
  bool operator==(const OverpassCenter&) const = default;
};

struct OverpassElement {
  std::string type;
  int64_t id = 0;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<OverpassCenter> center;
  OsmTags tags;
  bool operator==(const OverpassElement&) const = default;
};

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::OverpassCenter> {
  using T = vemora::OverpassCenter;
  static constexpr std::string_view name = "OverpassCenter";
  static constexpr auto fields = field_list(
      field("lat", &T::lat),
      field("lon", &T::lon)
  );
};

template <>
struct vemora::json::Record<vemora::OverpassElement> {
  using T = vemora::OverpassElement;
  static constexpr std::string_view name = "OverpassElement";
  static constexpr auto fields = field_list(
      field("type", &T::type),
      field("id", &T::id),
      field("lat", &T::lat),
      field("lon", &T::lon),
      field("center", &T::center),
      field("tags", &T::tags)
  );
};
