/*
 * Turns a typed name or the computer's public address into HomeFix records stamped with the
 * caller's `now`. search_home asks Photon, and Nominatim only when Photon returns an error; the
 * answer's entries pass through a helper that skips unusable ones, then through add_candidate,
 * which rounds and drops duplicates. locate_home first gets an IpFix, then looks for its city's
 * coordinates in the city list, through Photon, and in the fix itself, in that order. The
 * functions keep no state between calls.
 */
#include "travel/net/home_lookup.h"

#include <charconv>
#include <cmath>

#include "base/white_space.h"
#include "travel/city_list.h"
#include "travel/net/nominatim_client.h"
#include "travel/net/photon_client.h"

namespace vemora {
namespace {

// Applied once duplicates are gone, so 8 Photon features with 2 repeats still give 6 candidates.
constexpr size_t kMaxHomeCandidates = 6;

// Both bounds are inclusive; NaN and the infinities fail.
bool on_globe(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

// The whole text as a decimal number; none for anything else ("+1", " 1").
std::optional<double> whole_decimal(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  // Text after the number leaves `stop` short of `end`, so "31.2N" is refused, not read as 31.2.
  // from_chars does accept "nan" and "inf", which is why callers still need on_globe.
  if (ec != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// Appends a candidate unless one with the same label and rounded point is
// there.
void add_candidate(std::vector<HomeFix>& list, HomeFix candidate) {
  // Rounding comes before the comparison, so 31.2304 and 31.2296 both become 31.23 and count as
  // one point; exact == works because both sides were rounded the same way.
  candidate.lat = round_two_decimals(candidate.lat);
  candidate.lon = round_two_decimals(candidate.lon);
  for (const HomeFix& kept : list) {
    // The earlier entry wins, which keeps the service's own order.
    if (kept.label == candidate.label && kept.lat == candidate.lat && kept.lon == candidate.lon) return;
  }
  list.push_back(std::move(candidate));
}

void add_photon_candidates(std::vector<HomeFix>& list, const std::vector<PhotonFeature>& features, int64_t now) {
  for (const PhotonFeature& feature : features) {
    const auto point = photon_point(feature);
    if (!point) continue;
    const PhotonProps& p = feature.properties;
    // The first field present in this order becomes the label. If that one is blank the feature is
    // dropped; later fields are not tried.
    const std::optional<std::string>* label = nullptr;
    for (const auto* field : {&p.name, &p.locality, &p.district, &p.street, &p.city, &p.state}) {
      if (field->has_value()) {
        label = field;
        break;
      }
    }
    if (label == nullptr || is_blank(**label)) continue;
    std::string city;
    // A municipality is its own city: state "上海市" with city "浦东新区" gives "上海市". Otherwise the
    // nearest present field is used, and the city stays empty when there is none.
    if (is_municipality(p.state)) {
      city = *p.state;
    } else if (p.city) {
      city = *p.city;
    } else if (p.district) {
      city = *p.district;
    } else if (p.state) {
      city = *p.state;
    }
    add_candidate(list, HomeFix{.label = **label,
                                .city = std::move(city),
                                .region = p.state,
                                .country = p.country,
                                .lat = point->lat,
                                .lon = point->lon,
                                .source = "manual",
                                .updated_at = now});
  }
}

void add_nominatim_candidates(std::vector<HomeFix>& list, const std::vector<NominatimPlace>& places, int64_t now) {
  for (const NominatimPlace& place : places) {
    // Coordinates arrive as text here; an entry whose text is not wholly a number is skipped
    // without failing the search.
    const auto lat = whole_decimal(place.lat);
    const auto lon = whole_decimal(place.lon);
    if (!lat || !lon || !on_globe(*lat, *lon)) continue;
    std::string label;
    if (place.name) {
      if (is_blank(*place.name)) continue;
      label = *place.name;
    } else if (place.display_name) {
      const std::string_view whole = *place.display_name;
      // "外滩, 黄浦区, 上海市" gives "外滩"; without a comma, find returns npos and the whole text is taken.
      const std::string_view piece = whole.substr(0, whole.find(','));
      if (is_blank(piece)) continue;
      label = std::string(piece);
    } else {
      continue;
    }
    HomeFix candidate{.label = std::move(label), .lat = *lat, .lon = *lon, .source = "manual", .updated_at = now};
    if (place.address) {
      const NominatimAddress& a = *place.address;
      candidate.region = a.state;
      candidate.country = a.country;
      if (is_municipality(a.state)) {
        candidate.city = *a.state;
      } else {
        // The first field present wins, so a town is preferred to the county around it.
        for (const auto* field : {&a.city, &a.town, &a.village, &a.state_district, &a.county}) {
          if (field->has_value()) {
            candidate.city = **field;
            break;
          }
        }
      }
    }
    add_candidate(list, std::move(candidate));
  }
}

bool usable(const std::vector<std::string>& location, size_t at) {
  return at < location.size() && !is_blank(location[at]);
}

}  // namespace

// 0.125 goes through 12.5 and 13 to 0.13, and -0.125 to -0.13.
double round_two_decimals(double value) { return std::round(value * 100.0) / 100.0; }

bool is_municipality(const std::optional<std::string>& state) {
  return state && (*state == "北京市" || *state == "上海市" || *state == "天津市" || *state == "重庆市");
}

std::string home_candidate_json(const HomeFix& home) { return json::to_compact(home); }

std::expected<std::vector<HomeFix>, std::string> search_home(const GeoClient& client, std::string_view query,
                                                             int64_t now) {
  const std::string_view q = trim_white_space(query);
  if (q.empty()) return std::unexpected(std::string(kEmptyHomeQueryText));
  std::vector<HomeFix> list;
  // Only an error leads to Nominatim, and Photon's error text is then dropped in favour of
  // Nominatim's. A successful Photon answer with no usable feature ends in kNoHomeFoundText.
  if (auto features = photon_search(client, q, std::nullopt)) {
    add_photon_candidates(list, *features, now);
  } else {
    auto places = nominatim_search(client, q);
    if (!places) return std::unexpected(std::move(places.error()));
    add_nominatim_candidates(list, *places, now);
  }
  if (list.empty()) return std::unexpected(std::string(kNoHomeFoundText));
  if (list.size() > kMaxHomeCandidates) list.resize(kMaxHomeCandidates);
  return list;
}

std::optional<IpFix> fetch_domestic_ip_fix(const GeoClient& client) {
  const std::string& base = client.endpoints().ipip;
  // The service answers only callers that come from its own site.
  const HttpResult answer =
      client.get(join_service_url(base, "/json"), {HttpHeader{"Referer", site_root(base)}}, client.timeouts().ipip);
  if (geo_outcome(answer) != GeoOutcome::Ok) return std::nullopt;
  auto read = json::read_text<IpIpResponse>(answer->body);
  if (!read || read->ret != "ok") return std::nullopt;
  // A missing `data` becomes an empty list, so every usable() check below fails and the result is
  // none.
  const std::vector<std::string> location = read->data ? read->data->location : std::vector<std::string>{};
  IpFix fix;
  if (usable(location, 0)) fix.country = location[0];
  if (usable(location, 1)) fix.region = location[1];
  // With ["中国", "上海", ""] the city falls back to the region, "上海".
  if (usable(location, 2)) {
    fix.city = location[2];
  } else {
    fix.city = fix.region;
  }
  // A fix with only a country counts as a failure, which sends locate_home on to the worldwide
  // service. Latitude and longitude are not set by this function.
  if (!fix.city) return std::nullopt;
  return fix;
}

std::expected<IpFix, std::string> fetch_worldwide_ip_fix(const GeoClient& client) {
  const std::string url =
      join_service_url(client.endpoints().ipwho, "/") + "?fields=success,city,region,country,latitude,longitude";
  const HttpResult answer = client.get(url, {}, client.timeouts().ipwho);
  switch (geo_outcome(answer)) {
    case GeoOutcome::NotConnected: return std::unexpected(std::string(kIpNotConnectedText));
    case GeoOutcome::BadStatus: return std::unexpected(std::string(kIpUnavailableText));
    case GeoOutcome::Unreadable: return std::unexpected(std::string(kIpUnreadableText));
    case GeoOutcome::Ok: break;
  }
  auto read = json::read_text<IpWho>(answer->body);
  if (!read) return std::unexpected(std::string(kIpUnreadableText));
  // True only when the field is present and false; an answer without `success` is still read.
  if (read->success == false) return std::unexpected(std::string(kIpNoPlaceText));
  // Checked only as a pair. A lone latitude or longitude is passed on, and locate_home ignores it
  // because it needs both.
  if (read->latitude && read->longitude && !on_globe(*read->latitude, *read->longitude))
    return std::unexpected(std::string(kIpBadCoordinatesText));
  return IpFix{read->latitude, read->longitude, read->city, read->region, read->country};
}

std::expected<HomeFix, std::string> locate_home(const GeoClient& client, int64_t now) {
  std::optional<IpFix> fix = fetch_domestic_ip_fix(client);
  if (!fix) {
    auto worldwide = fetch_worldwide_ip_fix(client);
    // One immediate second attempt, whose error is the one reported. With the default limits the
    // address look-ups can take 5 + 8 + 8 = 21 seconds before any Photon request.
    if (!worldwide) worldwide = fetch_worldwide_ip_fix(client);
    if (!worldwide) return std::unexpected(std::move(worldwide.error()));
    fix = std::move(*worldwide);
  }

  std::string name;
  if (fix->city && !is_blank(*fix->city)) {
    name = *fix->city;
  } else if (fix->region) {
    name = *fix->region;
  } else {
    return std::unexpected(std::string(kIpNoCityText));
  }

  HomeFix home{.region = fix->region, .country = fix->country, .source = "ip", .updated_at = now};
  // A match in the city list needs no further request, and its name and point replace those of the
  // service.
  if (auto city = find_city(name)) {
    home.label = city->name;
    home.lat = city->lat;
    home.lon = city->lon;
    if (!home.country) home.country = "中国";
  } else {
    std::optional<GeoPoint> point;
    if (auto features = photon_search(client, name, std::nullopt)) {
      // The first valid feature whose osm_key is "place" wins, even after other valid ones;
      // without one, the first valid feature is kept. A Photon error is not reported, as the fix's
      // own point may still serve.
      for (const PhotonFeature& feature : *features) {
        const auto valid = photon_point(feature);
        if (!valid) continue;
        if (feature.properties.osm_key == "place") {
          point = valid;
          break;
        }
        if (!point) point = valid;
      }
    }
    if (!point && fix->lat && fix->lon && on_globe(*fix->lat, *fix->lon)) point = GeoPoint{*fix->lat, *fix->lon};
    if (!point) return std::unexpected(std::string(kIpNoCoordinatesText));
    home.label = name;
    home.lat = point->lat;
    home.lon = point->lon;
  }
  home.city = home.label;
  // This candidate does not go through add_candidate, so it is rounded here.
  home.lat = round_two_decimals(home.lat);
  home.lon = round_two_decimals(home.lon);
  return home;
}

}  // namespace vemora
