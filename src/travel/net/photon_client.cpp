/*
 * Searches places by name through Photon and checks the coordinates of what it returns.
 * photon_search passes features on unchecked, so callers run each through photon_point before
 * using its position.
 */
#include "travel/net/photon_client.h"

#include <cmath>

namespace vemora {

std::optional<GeoPoint> photon_point(const PhotonFeature& feature) {
  const std::vector<double>& c = feature.geometry.coordinates;
  // GeoJSON puts longitude first, so the order is swapped for GeoPoint; values after the second
  // are ignored.
  if (c.size() < 2) return std::nullopt;
  const double lon = c[0];
  const double lat = c[1];
  if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lon) > 180.0 || std::fabs(lat) > 90.0)
    return std::nullopt;
  return GeoPoint{lat, lon};
}

std::expected<std::vector<PhotonFeature>, std::string> photon_search(const GeoClient& client, std::string_view query,
                                                                     std::optional<GeoPoint> bias) {
  std::vector<GeoQueryPair> pairs{{"q", std::string(query)}, {"limit", "8"}};
  // Without a bias these three parameters are left out altogether; home search calls it that way.
  if (bias) {
    pairs.push_back({"lat", coordinate_text(bias->lat)});
    pairs.push_back({"lon", coordinate_text(bias->lon)});
    pairs.push_back({"location_bias_scale", "0.5"});
  }
  const std::string url = join_service_url(client.endpoints().photon, "/api/") + "?" + form_query(pairs);
  const HttpResult answer = client.get(url, {}, client.timeouts().photon);
  switch (geo_outcome(answer)) {
    case GeoOutcome::NotConnected: return std::unexpected(std::string(kSearchNotConnectedText));
    case GeoOutcome::BadStatus: return std::unexpected(std::string(kSearchUnavailableText));
    case GeoOutcome::Unreadable: return std::unexpected(std::string(kSearchUnreadableText));
    case GeoOutcome::Ok: break;
  }
  // An answer that arrived whole but does not parse gets the same text as a cut one.
  auto read = json::read_text<PhotonResponse>(answer->body);
  if (!read) return std::unexpected(std::string(kSearchUnreadableText));
  return std::move(read->features);
}

}  // namespace vemora
