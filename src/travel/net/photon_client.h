#pragma once
// The Photon geocoder: free text in, up to eight matching places out, as a
// GeoJSON feature collection read into the records below and handed back
// exactly as the service gave them. Choosing among them is the callers'.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "travel/net/geo_client.h"

namespace vemora {

inline constexpr std::string_view kSearchNotConnectedText = "地点搜索暂时没连上";
inline constexpr std::string_view kSearchUnavailableText = "地点搜索暂时不可用";
inline constexpr std::string_view kSearchUnreadableText = "地点搜索返回的内容看不懂";

struct PhotonProps {
  std::optional<std::string> name;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> district;
  std::optional<std::string> locality;
  std::optional<std::string> state;
  std::optional<std::string> country;
  std::optional<std::string> osm_type;
  std::optional<int64_t> osm_id;
  std::optional<std::string> osm_key;
  std::optional<std::string> osm_value;
  bool operator==(const PhotonProps&) const = default;
};

struct PhotonGeometry {
  std::vector<double> coordinates;  // longitude, then latitude
  bool operator==(const PhotonGeometry&) const = default;
};

struct PhotonFeature {
  PhotonProps properties;
  PhotonGeometry geometry;
  bool operator==(const PhotonFeature&) const = default;
};

struct PhotonResponse {
  std::vector<PhotonFeature> features;
  bool operator==(const PhotonResponse&) const = default;
};

struct GeoPoint {
  double lat = 0.0;
  double lon = 0.0;
};

// The feature's point when it has two finite coordinates on the globe.
std::optional<GeoPoint> photon_point(const PhotonFeature& feature);

// The features for `query` (sent as it is, even empty), near `bias` when
// given; or "地点搜索暂时没连上", "地点搜索暂时不可用" or
// "地点搜索返回的内容看不懂".
std::expected<std::vector<PhotonFeature>, std::string> photon_search(const GeoClient& client, std::string_view query,
                                                                     std::optional<GeoPoint> bias);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::PhotonProps> {
  using T = vemora::PhotonProps;
  static constexpr std::string_view name = "PhotonProps";
  static constexpr auto fields = field_list(
      field("name", &T::name),         field("street", &T::street),     field("city", &T::city),
      field("district", &T::district), field("locality", &T::locality), field("state", &T::state),
      field("country", &T::country),   field("osm_type", &T::osm_type), field("osm_id", &T::osm_id),
      field("osm_key", &T::osm_key),   field("osm_value", &T::osm_value)
  );
};

template <>
struct vemora::json::Record<vemora::PhotonGeometry> {
  using T = vemora::PhotonGeometry;
  static constexpr std::string_view name = "PhotonGeometry";
  static constexpr auto fields = field_list(field("coordinates", &T::coordinates));
};

template <>
struct vemora::json::Record<vemora::PhotonFeature> {
  using T = vemora::PhotonFeature;
  static constexpr std::string_view name = "PhotonFeature";
  static constexpr auto fields = field_list(field("properties", &T::properties), field("geometry", &T::geometry));
};

template <>
struct vemora::json::Record<vemora::PhotonResponse> {
  using T = vemora::PhotonResponse;
  static constexpr std::string_view name = "PhotonResponse";
  static constexpr auto fields = field_list(field("features", &T::features));
};
