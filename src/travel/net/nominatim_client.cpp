/*
 * Builds the two Nominatim requests and reads their JSON answers. Both go through get_nominatim,
 * so a look-up and a search delay each other, and the wait counts against their limits.
 * reverse_geocode reduces every failure to none, while nominatim_search tells the kinds of failure
 * apart by text. The trimmed fields are views into the parsed answer, which must outlive them.
 */
#include "travel/net/nominatim_client.h"

#include <array>
#include <cmath>

#include "base/white_space.h"
#include "travel/admin_label.h"
#include "travel/net/photon_client.h"

namespace vemora {
namespace {

// A field trimmed; none when absent or blank.
std::optional<std::string_view> cleaned(const std::optional<std::string>& field) {
  // The result points into `field`, so copy it before the field goes away.
  if (!field) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*field);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The comma fold runs left to right and keeps the first hit, so argument order is priority: a
// blank state with province "浙江省" gives "浙江省".
template <class... Fields>
std::optional<std::string_view> first_cleaned(const Fields&... fields) {
  std::optional<std::string_view> found;
  ((found = found ? found : cleaned(fields)), ...);
  return found;
}

}  // namespace

std::optional<ReverseGeo> reverse_geocode(const GeoClient& client, double lat, double lon) {
  // Checked before the request, so a bad point takes no Nominatim turn.
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0)
    return std::nullopt;
  // Five decimals are about a metre of latitude; 31.2304 is sent as "31.23040".
  const std::string url = join_service_url(client.endpoints().nominatim, "/reverse") + "?" +
                          form_query({{"format", "jsonv2"},
                                      {"lat", fixed_text(lat, 5)},
                                      {"lon", fixed_text(lon, 5)},
                                      {"zoom", "14"},
                                      {"accept-language", "zh-CN,zh"},
                                      {"addressdetails", "1"}});
  const HttpResult answer = client.get_nominatim(url, client.timeouts().reverse);
  if (geo_outcome(answer) != GeoOutcome::Ok) return std::nullopt;
  auto read = json::read_text<NominatimReverseResponse>(answer->body);
  if (!read || !read->address) return std::nullopt;
  const NominatimReverseAddress& a = *read->address;
  ReverseGeo found;
  if (auto country = cleaned(a.country)) found.country = std::string(*country);
  // One slot per level, widest first: province, city, district. Within a slot the later fields
  // only stand in for absent or blank ones.
  found.admin = join_admin_label({first_cleaned(a.state, a.province), first_cleaned(a.city, a.town),
                                  first_cleaned(a.city_district, a.district, a.county, a.suburb)});
  if (!found.admin && !found.country) return std::nullopt;
  return found;
}

std::expected<std::vector<NominatimPlace>, std::string> nominatim_search(const GeoClient& client,
                                                                         std::string_view query) {
  // form_query encodes the typed text, so an "&" in it becomes %26 and cannot start another
  // parameter.
  const std::string url = join_service_url(client.endpoints().nominatim, "/search") + "?" +
                          form_query({{"format", "jsonv2"},
                                      {"q", std::string(query)},
                                      {"limit", "6"},
                                      {"accept-language", "zh-CN,zh"},
                                      {"addressdetails", "1"}});
  const HttpResult answer = client.get_nominatim(url, client.timeouts().nominatim_search);
  switch (geo_outcome(answer)) {
    case GeoOutcome::NotConnected: return std::unexpected(std::string(kSearchNotConnectedText));
    case GeoOutcome::BadStatus: return std::unexpected(std::string(kSearchUnavailableText));
    case GeoOutcome::Unreadable: return std::unexpected(std::string(kSearchUnreadableText));
    case GeoOutcome::Ok: break;
  }
  // A readable but empty list is a success; telling the user that nothing was found is left to the
  // caller.
  auto read = json::read_text<std::vector<NominatimPlace>>(answer->body);
  if (!read) return std::unexpected(std::string(kSearchUnreadableText));
  return std::move(*read);
}

}  // namespace vemora
