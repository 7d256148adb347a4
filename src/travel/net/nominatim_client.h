#pragma once
// The Nominatim geocoder: the reverse look-up of a point's area (province,
// city, district and country) and the search by name that home search falls
// back on. Both requests take their turn program-wide (one a second).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "travel/net/geo_client.h"

namespace vemora {

// What the reverse look-up found: at least one of the two.
struct ReverseGeo {
  std::optional<std::string> admin;    // "北京市 · 朝阳区"
  std::optional<std::string> country;  // trimmed
  bool operator==(const ReverseGeo&) const = default;
};

struct NominatimReverseAddress {
  std::optional<std::string> country;
  std::optional<std::string> state;
  std::optional<std::string> province;
  std::optional<std::string> city;
  std::optional<std::string> town;
  std::optional<std::string> city_district;
  std::optional<std::string> district;
  std::optional<std::string> county;
  std::optional<std::string> suburb;
  bool operator==(const NominatimReverseAddress&) const = default;
};

struct NominatimReverseResponse {
  std::optional<NominatimReverseAddress> address;
  bool operator==(const NominatimReverseResponse&) const = default;
};

struct NominatimAddress {
  std::optional<std::string> city;
  std::optional<std::string> town;
  std::optional<std::string> village;
  std::optional<std::string> county;
  std::optional<std::string> state_district;
  std::optional<std::string> state;
  std::optional<std::string> country;
  bool operator==(const NominatimAddress&) const = default;
};

struct NominatimPlace {
  std::string lat;  // decimal text, as the service writes it
  std::string lon;
  std::optional<std::string> name;
  std::optional<std::string> display_name;
  std::optional<NominatimAddress> address;
  bool operator==(const NominatimPlace&) const = default;
};

// The area of a point; none for a point off the globe (nothing is asked) and
// for every failure.
std::optional<ReverseGeo> reverse_geocode(const GeoClient& client, double lat, double lon);

// The places Nominatim finds for `query`, or "地点搜索暂时没连上",
// "地点搜索暂时不可用" or "地点搜索返回的内容看不懂".
std::expected<std::vector<NominatimPlace>, std::string> nominatim_search(const GeoClient& client,
                                                                         std::string_view query);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::NominatimReverseAddress> {
  using T = vemora::NominatimReverseAddress;
  static constexpr std::string_view name = "NominatimReverseAddress";
  static constexpr auto fields = field_list(
      field("country", &T::country), field("state", &T::state),
      field("province", &T::province), field("city", &T::city),
      field("town", &T::town),       field("city_district", &T::city_district),
      field("district", &T::district), field("county", &T::county),
      field("suburb", &T::suburb)
  );
};

template <>
struct vemora::json::Record<vemora::NominatimReverseResponse> {
  using T = vemora::NominatimReverseResponse;
  static constexpr std::string_view name = "NominatimReverseResponse";
  static constexpr auto fields = field_list(field("address", &T::address));
};

template <>
struct vemora::json::Record<vemora::NominatimAddress> {
  using T = vemora::NominatimAddress;
  static constexpr std::string_view name = "NominatimAddress";
  static constexpr auto fields = field_list(
      field("city", &T::city),       field("town", &T::town),
      field("village", &T::village), field("county", &T::county),
      field("state_district", &T::state_district), field("state", &T::state),
      field("country", &T::country)
  );
};

template <>
struct vemora::json::Record<vemora::NominatimPlace> {
  using T = vemora::NominatimPlace;
  static constexpr std::string_view name = "NominatimPlace";
  static constexpr auto fields = field_list(
      field("lat", &T::lat),           field("lon", &T::lon),         field("name", &T::name),
      field("display_name", &T::display_name), field("address", &T::address)
  );
};
