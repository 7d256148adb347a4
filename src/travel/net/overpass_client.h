#pragma once
// The Overpass API: the nearby-places and name-search queries, one request
// to an interpreter, and the answer read into its elements.
//
// fetch_overpass asks the interpreters in order and returns the first
// readable answer; when every one failed, the last failure's text followed
// by "，可以稍后再试或直接搜索". The random trip makes a single attempt of its
// own at the first interpreter, which is silent when it fails.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "travel/net/geo_client.h"
#include "travel/overpass_element.h"

namespace vemora {

inline constexpr std::string_view kOverpassNotConnectedText = "地点服务暂时没连上";
inline constexpr std::string_view kOverpassUnavailableText = "地点服务暂时不可用";
inline constexpr std::string_view kOverpassUnreadableText = "地点服务返回的内容看不懂";
inline constexpr std::string_view kOverpassRetryTail = "，可以稍后再试或直接搜索";

struct OverpassResponse {
  std::vector<OverpassElement> elements;
  bool operator==(const OverpassResponse&) const = default;
};

// The ten-line query for named parks, water, sights, old places and
// quarters within `radius_m` of the point.
std::string nearby_places_query(uint32_t radius_m, double lat, double lon);

// The three-line name search: names matching `pattern` without regard to
// case within 50 km of the point, at most 80 elements.
std::string name_search_query(std::string_view pattern, double lat, double lon);

// The body of a finished request read as an answer; none when the request
// failed, its status is outside 200..299, or the body is not one readable
// answer.
std::optional<OverpassResponse> read_overpass_response(const HttpResult& result);

std::expected<OverpassResponse, std::string> fetch_overpass(const GeoClient& client, std::string_view query);

// One attempt at the first interpreter within the random trip's limit.
std::optional<OverpassResponse> fetch_overpass_once(const GeoClient& client, std::string_view query);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::OverpassResponse> {
  using T = vemora::OverpassResponse;
  static constexpr std::string_view name = "OverpassResponse";
  static constexpr auto fields = field_list(
      field("elements", &T::elements)
  );
};
