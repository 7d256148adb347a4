#pragma once
// Finding a home: by name (Photon, then Nominatim when Photon fails) as up to
// six candidates, or roughly from the computer's public address (a domestic
// IP-location service, then a worldwide one) as one candidate. Nothing is
// stored: the user confirms a candidate with travel_set_home.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "store/places.h"
#include "travel/net/geo_client.h"

namespace vemora {

inline constexpr std::string_view kEmptyHomeQueryText = "先输入城市或街区名";
inline constexpr std::string_view kNoHomeFoundText = "没搜到这个地名，换个写法试试";

inline constexpr std::string_view kIpNotConnectedText = "没能连上网络定位服务，可以改用搜索或手动坐标";
inline constexpr std::string_view kIpUnavailableText = "网络定位服务暂时不可用，可以改用搜索或手动坐标";
inline constexpr std::string_view kIpUnreadableText = "网络定位返回的内容看不懂，可以改用搜索或手动坐标";
inline constexpr std::string_view kIpNoPlaceText = "网络定位没给出可用位置，可以改用搜索或手动坐标";
inline constexpr std::string_view kIpBadCoordinatesText = "网络定位返回的坐标不可用";
inline constexpr std::string_view kIpNoCityText = "网络定位只到省市，但没认出城市；可以搜索或手动填坐标";
inline constexpr std::string_view kIpNoCoordinatesText = "没拿到城市坐标；可以搜索城市或手动填坐标";

struct IpIpData {
  std::vector<std::string> location;  // country, province, city, ...
  bool operator==(const IpIpData&) const = default;
};

struct IpIpResponse {
  std::string ret;
  std::optional<IpIpData> data;
  bool operator==(const IpIpResponse&) const = default;
};

struct IpWho {
  std::optional<bool> success;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  std::optional<double> latitude;
  std::optional<double> longitude;
  bool operator==(const IpWho&) const = default;
};

// What one IP-location service told.
struct IpFix {
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  bool operator==(const IpFix&) const = default;
};

// Halves away from zero, on the 64-bit product.
double round_two_decimals(double value);

// One of 北京市, 上海市, 天津市, 重庆市, byte for byte.
bool is_municipality(const std::optional<std::string>& state);

// A candidate as compact JSON, keys in the record's order.
std::string home_candidate_json(const HomeFix& home);

// Up to six "manual" candidates for the trimmed query.
std::expected<std::vector<HomeFix>, std::string> search_home(const GeoClient& client, std::string_view query,
                                                             int64_t now);

// The domestic service's fix; none on any failure.
std::optional<IpFix> fetch_domestic_ip_fix(const GeoClient& client);
// One attempt at the worldwide service.
std::expected<IpFix, std::string> fetch_worldwide_ip_fix(const GeoClient& client);

// The "ip" candidate of the computer's public address.
std::expected<HomeFix, std::string> locate_home(const GeoClient& client, int64_t now);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::IpIpData> {
  using T = vemora::IpIpData;
  static constexpr std::string_view name = "IpIpData";
  static constexpr auto fields = field_list(field("location", &T::location));
};

template <>
struct vemora::json::Record<vemora::IpIpResponse> {
  using T = vemora::IpIpResponse;
  static constexpr std::string_view name = "IpIpResponse";
  static constexpr auto fields = field_list(field("ret", &T::ret), field("data", &T::data));
};

template <>
struct vemora::json::Record<vemora::IpWho> {
  using T = vemora::IpWho;
  static constexpr std::string_view name = "IpWho";
  static constexpr auto fields = field_list(
      field("success", &T::success), field("city", &T::city),         field("region", &T::region),
      field("country", &T::country), field("latitude", &T::latitude), field("longitude", &T::longitude)
  );
};
