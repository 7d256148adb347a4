/*
 * Checks places and keeps the candidate list free of repeated keys and within its cap. Both list
 * functions identify a place by place_key, but only usable_candidates runs validate_place itself;
 * keep_candidate relies on its caller having done so. Neither saves anything: they work on the
 * vectors they are given.
 */
#include "travel/candidates.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/json/record.h"
#include "base/white_space.h"

namespace vemora {

std::string place_key(const PlaceSnapshot& place) {
  std::string key;
  key.reserve(place.provider.size() + 1 + place.provider_id.size());
  key += place.provider;
  key += ':';
  key += place.provider_id;
  return key;
}

std::optional<PlaceSnapshot> validate_place(PlaceSnapshot place) {
  // NaN fails every comparison, so it never passes the range test.
  const bool on_globe = std::abs(place.lon) <= 180.0 && std::abs(place.lat) <= 90.0;
  if (!on_globe || !std::isfinite(place.lat) || !std::isfinite(place.lon)) return std::nullopt;
  if (is_blank(place.name) || is_blank(place.category) || is_blank(place.provider) || is_blank(place.provider_id)) {
    return std::nullopt;
  }
  return place;
}

std::expected<PlaceSnapshot, std::string> read_place_arg(const json::Node& value) {
  return json::read_value<PlaceSnapshot>(value);
}

void keep_candidate(std::vector<PlaceSnapshot>& candidates, PlaceSnapshot place) {
  const std::string key = place_key(place);
  const bool known =
      std::any_of(candidates.begin(), candidates.end(), [&](const PlaceSnapshot& c) { return place_key(c) == key; });
  // The candidate already listed stays as it is and where it is; the new place's details are
  // dropped.
  if (known) return;
  // Places are added at the end, so the front is the oldest.
  if (candidates.size() >= kMaxCandidates) candidates.erase(candidates.begin());
  candidates.push_back(std::move(place));
}

std::vector<PlaceSnapshot> usable_candidates(std::vector<PlaceSnapshot> places) {
  std::vector<PlaceSnapshot> kept;
  std::unordered_set<std::string> keys;
  for (PlaceSnapshot& place : places) {
    if (kept.size() >= kMaxCandidates) break;
    auto valid = validate_place(std::move(place));
    if (!valid) continue;
    // Only a valid place claims its key, so an unusable one does not shut out a later usable place
    // with the same key.
    if (!keys.insert(place_key(*valid)).second) continue;
    kept.push_back(std::move(*valid));
  }
  return kept;
}

}  // namespace vemora
