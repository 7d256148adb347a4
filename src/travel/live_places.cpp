/*
 * Finds places for the travel commands by trying sources in turn, from local data to the network,
 * and stopping as soon as one gives something usable. The random trip goes from landmarks to the
 * offline index to one live query; the search goes from stored candidates to the index, then
 * Photon, then Overpass. Results from the services are reduced to PlaceSnapshot, and the search
 * turns them into views for the given home and stage. The functions keep no state between calls,
 * and the same seed steers each random step of one trip.
 */
#include "travel/live_places.h"

#include <algorithm>

#include <utf8proc.h>

#include "base/white_space.h"
#include "core/travel_stages.h"
#include "travel/admin_label.h"
#include "travel/city_list.h"
#include "travel/curation.h"
#include "travel/landmark_list.h"
#include "travel/net/overpass_client.h"
#include "travel/offline_candidates.h"
#include "travel/osm_places.h"
#include "travel/place_search_rules.h"
#include "travel/place_text.h"

namespace vemora {
namespace {

constexpr uint32_t kMinRefreshRadiusM = 3'000;
constexpr uint32_t kMaxRefreshRadiusM = 25'000;
constexpr int64_t kFirstTripFloor = 4;
constexpr int64_t kRegularTripFloor = 12;
constexpr int64_t kLandmarkVitality = 56;
// As wide as the live query's radius. A city at least this far inside the limit has its whole
// query circle within the limit: with a limit of 100'000 m, cities up to 75'000 m away qualify,
// and places 25'000 m beyond them still fit.
constexpr uint32_t kCityMarginM = 25'000;

// A stage past the end of the table uses its last entry instead of reading outside it.
uint32_t stage_range_m(uint64_t stage) {
  return STAGE_MAX_DISTANCE_M[std::min<uint64_t>(stage, STAGE_MAX_DISTANCE_M.size() - 1)];
}

std::string_view stage_scope(uint64_t stage) { return STAGE_SCOPES[std::min<uint64_t>(stage, STAGE_SCOPES.size() - 1)]; }

// A distance for which no cost can be given counts as not affordable.
bool affordable(uint32_t distance, bool first_trip, int64_t vitality) {
  const auto cost = trip_cost_for_distance(distance, first_trip);
  return cost && *cost <= vitality;
}

// Asks Overpass once, around the home or a city within reach, then filters the answer and picks by
// seed. A failed request leaves the list empty for the pick and is not reported.
std::optional<PlaceSnapshot> live_pick(const GeoClient& client, const RandomTripInput& in, uint32_t range) {
  const uint32_t reach = vitality_reach_m(in.vitality, in.first_trip);
  const uint32_t limit = std::min(range, reach);
  // The test against the margin keeps the unsigned subtraction from wrapping: a limit of 40'000
  // gives 15'000, and one of 20'000 gives 0. Zero, also used for the local scope, means the query
  // stays around the home.
  const uint32_t city_radius = stage_scope(in.stage) == "local" || limit < kCityMarginM ? 0 : limit - kCityMarginM;
  GeoPoint centre{in.home.lat, in.home.lon};
  if (city_radius > 0) {
    const std::vector<CityPoint> cities = cities_within(in.home.lat, in.home.lon, city_radius);
    if (!cities.empty()) {
      // The same seed over the same list gives the same city: seed 17 with 5 cities takes index 2.
      const CityPoint& city = cities[in.seed % cities.size()];
      centre = GeoPoint{city.lat, city.lon};
    }
  }
  std::vector<PlaceSnapshot> live;
  if (auto answer = fetch_overpass_once(client, nearby_places_query(kLiveQueryRadiusM, centre.lat, centre.lon))) {
    live = curate_candidates(overpass_elements_to_places(answer->elements), centre.lat, centre.lon);
  }
  // Keeps just the scenic categories, and drops names that end like a district even when their
  // category fits.
  std::erase_if(live, [](const PlaceSnapshot& place) {
    const std::string& c = place.category;
    return !(c == "old" || c == "high" || c == "water" || c == "green" || c == "museum") ||
           has_district_ending(place.name);
  });
  // Names without Han characters go only if at least one place has them; otherwise the whole list
  // would be lost in an area that has no such names.
  if (std::any_of(live.begin(), live.end(), [](const PlaceSnapshot& p) { return has_han(p.name); })) {
    std::erase_if(live, [](const PlaceSnapshot& p) { return !has_han(p.name); });
  }
  // Measured from the home, though the query may have been centred on a city. Needed for a query
  // around the home too, since its fixed radius can be wider than the range or the vitality
  // allows.
  std::erase_if(live, [&](const PlaceSnapshot& place) {
    const uint32_t distance = distance_m(in.home.lat, in.home.lon, place.lat, place.lon);
    return distance > range || !affordable(distance, in.first_trip, in.vitality);
  });
  return pick_random_candidate(std::move(live), in.visited, in.seed);
}

// Letters and digits in Unicode's sense.
bool is_letter_or_digit(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// Passes false for the first trip in every case, as the callers here are not told the trip
// history.
std::vector<CandidatePlace> views_of(const HomeFix& home, uint64_t stage, const std::vector<PlaceSnapshot>& places) {
  return candidate_places(home, stage, /*first_trip=*/false, places);
}

}  // namespace

std::expected<std::vector<PlaceSnapshot>, std::string> refresh_places(const GeoClient& client, const HomeFix& home,
                                                                      uint64_t stage, bool network,
                                                                      const PoiIndex& index) {
  // A stage range of 1'000 m becomes 3'000 and one of 400'000 m becomes 25'000, so neither a tiny
  // nor a huge area is searched.
  uint32_t radius = std::clamp(stage_range_m(stage), kMinRefreshRadiusM, kMaxRefreshRadiusM);
  std::vector<PlaceSnapshot> result = offline_candidates(home.lat, home.lon, radius, index);
  if (network || result.empty()) {
    // With nothing nearby in the index, the online query uses the widest radius, even if the
    // stage's own is smaller.
    if (result.empty()) radius = kMaxRefreshRadiusM;
    if (auto answer = fetch_overpass(client, nearby_places_query(radius, home.lat, home.lon))) {
      std::vector<PlaceSnapshot> online =
          curate_candidates(overpass_elements_to_places(answer->elements), home.lat, home.lon);
      result.insert(result.end(), std::make_move_iterator(online.begin()), std::make_move_iterator(online.end()));
      // Both sources can hold the same place, so the joined list is deduplicated. If Overpass
      // fails, the offline result stands as it was.
      result = dedupe_places(std::move(result));
    }
  }
  if (result.empty()) return std::unexpected(std::string(kNothingAroundText));
  return result;
}

// A vitality equal to the floor is enough. A first trip at 1 reports 3 points missing; a regular
// trip at 12 gives no text.
std::optional<std::string> vitality_shortfall(int64_t vitality, bool first_trip) {
  if (first_trip && vitality < kFirstTripFloor) {
    return "今天活力还差 " + std::to_string(kFirstTripFloor - vitality) + " 点（首次旅行只需 " +
           std::to_string(kFirstTripFloor) + " 点活力）；记一次喝水或远眺就能出发";
  }
  if (!first_trip && vitality < kRegularTripFloor) {
    return "今天活力还差 " + std::to_string(kRegularTripFloor - vitality) + " 点（日常旅行需 " +
           std::to_string(kRegularTripFloor) + " 点活力）；多照顾自己几次再来吧";
  }
  return std::nullopt;
}

std::expected<PlaceSnapshot, std::string> choose_random_place(const GeoClient& client, const RandomTripInput& in,
                                                              const PoiIndex& index) {
  const uint32_t range = stage_range_m(in.stage);
  std::optional<PlaceSnapshot> chosen;
  // Stages count from 0, so 3 is the fourth. Seed 7 leaves remainder 1 and tries the landmarks,
  // while seed 9 leaves 0 and skips them. If no landmark can be picked, the sources below still
  // get their turn.
  if (in.stage >= 3 && stage_scope(in.stage) == "global" && in.vitality >= kLandmarkVitality && in.seed % 3 != 0) {
    chosen = pick_random_candidate(
        retain_affordable_candidates(landmark_candidates(), in.home.lat, in.home.lon, in.first_trip, in.vitality),
        in.visited, in.seed);
  }
  if (!chosen) {
    chosen = pick_random_candidate(
        offline_trip_places(in.home.lat, in.home.lon, range, in.first_trip, in.vitality, index), in.visited, in.seed);
  }
  // Last because it is the one source here that needs a request.
  if (!chosen) chosen = live_pick(client, in, range);
  if (!chosen) return std::unexpected(std::string(kNoSceneryText));

  // A place that already has an admin is left alone, even without a country. The country is filled
  // in whether or not a nearest city was found.
  if (chosen->provider == "overture" && !chosen->admin) {
    if (auto city = nearest_city(chosen->lat, chosen->lon)) chosen->admin = city->name;
    if (!chosen->country) chosen->country = "中国";
  }
  return std::move(*chosen);
}

std::string overpass_name_pattern(std::string_view query) {
  std::string kept;
  size_t at = 0;
  while (at < query.size()) {
    const size_t start = at;
    // Moves `at` past one whole character, so the bytes from `start` to `at` can be copied
    // unchanged. As an example, "a.b(c)" comes out as "abc".
    const char32_t c = next_char(query, at);
    if (is_letter_or_digit(c) || is_white_space_char(c) || c == U'-' || c == U'_') {
      kept.append(query.substr(start, at - start));
    }
  }
  return std::string(trim_white_space(kept));
}

// Photon gives a single key and value, which are put into a tag map so that the OSM tag rules can
// judge the feature. A feature without a point, category, name, known type or id gives none.
std::optional<PlaceSnapshot> read_search_element(const PhotonFeature& feature) {
  const auto point = photon_point(feature);
  if (!point) return std::nullopt;
  const PhotonProps& p = feature.properties;
  OsmTags tags;
  if (p.osm_key && p.osm_value && !is_blank(*p.osm_key) && !is_blank(*p.osm_value)) tags[*p.osm_key] = *p.osm_value;
  if (reject_osm_element(tags)) return std::nullopt;
  const auto category = classify_osm_tags(tags);
  if (!category) return std::nullopt;
  if (!p.name || is_blank(*p.name)) return std::nullopt;
  std::string_view type;
  // The short and long spellings lead to the same id: type "N" or "node" with id 42 gives
  // "node/42". A missing type equals none of them and ends in the last branch.
  if (p.osm_type == "N" || p.osm_type == "node") {
    type = "node";
  } else if (p.osm_type == "W" || p.osm_type == "way") {
    type = "way";
  } else if (p.osm_type == "R" || p.osm_type == "relation") {
    type = "relation";
  } else {
    return std::nullopt;
  }
  if (!p.osm_id) return std::nullopt;
  // The views point into the feature's own strings, which stay alive throughout the join.
  auto view = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
    if (!text) return std::nullopt;
    return std::string_view(*text);
  };
  return PlaceSnapshot{
      .provider = "osm",
      .provider_id = std::string(type) + "/" + std::to_string(*p.osm_id),
      .name = *p.name,
      .category = std::string(*category),
      .lat = point->lat,
      .lon = point->lon,
      .admin = join_admin_label({view(p.state), view(p.city), view(p.district)}),
      .country = p.country,
  };
}

std::expected<std::vector<CandidatePlace>, std::string> search_places(const GeoClient& client, std::string_view query,
                                                                      const HomeFix& home, uint64_t stage,
                                                                      const std::vector<PlaceSnapshot>& stored,
                                                                      const PoiIndex& index) {
  const std::string_view q = trim_white_space(query);
  if (q.empty()) return std::unexpected(std::string(kEmptyPlaceQueryText));
  // A stored place also matches through its category, so a query that hints at a kind of place
  // finds entries whose names do not contain it.
  const std::vector<std::string_view> hints = category_hints(q);

  std::vector<PlaceSnapshot> matched;
  for (const PlaceSnapshot& place : stored) {
    const bool hinted = std::find(hints.begin(), hints.end(), place.category) != hints.end();
    if (place.name.find(q) != std::string::npos || hinted) matched.push_back(place);
  }
  if (!matched.empty()) {
    // Matches may yield no view for this home and stage; the search then goes on to the next
    // source instead of ending here.
    if (auto views = views_of(home, stage, matched); !views.empty()) return views;
  }

  std::vector<PlaceSnapshot> offline = offline_search_places(q, home.lat, home.lon, index);
  if (!offline.empty()) {
    if (auto views = views_of(home, stage, offline); !views.empty()) return views;
  }

  std::vector<PlaceSnapshot> online;
  if (auto features = photon_search(client, q, GeoPoint{home.lat, home.lon})) {
    for (const PhotonFeature& feature : *features) {
      if (auto place = read_search_element(feature)) online.push_back(std::move(*place));
    }
  }
  // Tests the usable places, not the features: an answer whose features were all turned down still
  // leads to Overpass.
  if (online.empty()) {
    const std::string pattern = overpass_name_pattern(q);
    if (!pattern.empty()) {
      if (auto answer = fetch_overpass(client, name_search_query(pattern, home.lat, home.lon))) {
        for (const OverpassElement& element : answer->elements) {
          if (auto place = search_element_to_place(element)) online.push_back(std::move(*place));
        }
        online = dedupe_places(std::move(online));
      }
    }
  }
  online = dedupe_places(std::move(online));
  if (online.empty()) return std::unexpected(std::string(kPlaceNotFoundText));
  // Cut before the views are made, so places that yield no view still use up the allowance.
  if (online.size() > kSearchAnswerMax) online.resize(kSearchAnswerMax);
  std::vector<CandidatePlace> views = views_of(home, stage, online);
  // Places were found but none can be shown for this home and stage, which gets a different
  // message from finding nothing.
  if (views.empty()) return std::unexpected(std::string(kPlacesOutOfReachText));
  return views;
}

}  // namespace vemora
