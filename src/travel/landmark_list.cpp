/*
 * Parses landmark JSON into records and turns records into candidate places. The built-in text is
 * parsed once and shared by reference, while the places are built anew on each call, so callers
 * may change or move them.
 */
#include "travel/landmark_list.h"

#include "travel/embedded_travel_data.h"

namespace vemora {

std::expected<std::vector<Landmark>, std::string> read_landmark(std::string_view text) {
  return json::read_text<std::vector<Landmark>>(text);
}

std::vector<Landmark> landmark_list_from(std::string_view text) {
  return read_landmark(text).value_or(std::vector<Landmark>{});
}

const std::vector<Landmark>& load_landmark_list() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // for the first.
  static const std::vector<Landmark> list = landmark_list_from(embedded_landmark_list());
  return list;
}

std::vector<PlaceSnapshot> landmark_candidates(std::span<const Landmark> landmarks) {
  std::vector<PlaceSnapshot> places;
  places.reserve(landmarks.size());
  for (const Landmark& l : landmarks) {
    places.push_back(PlaceSnapshot{
        .provider = "world",
        .provider_id = "world/" + l.id,
        .name = l.name,
        .category = l.category,
        .lat = l.lat,
        .lon = l.lon,
        .admin = l.city,
        .country = l.country,
    });
  }
  return places;
}

std::vector<PlaceSnapshot> landmark_candidates() { return landmark_candidates(load_landmark_list()); }

}  // namespace vemora
