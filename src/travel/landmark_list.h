#pragma once
// The world landmarks built into the program: the far destinations of the
// last growth stage, each a candidate place of provider "world". Read once,
// on first use, and kept; a document that cannot be read as a whole gives no
// landmarks at all, silently.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "store/places.h"

namespace vemora {

struct Landmark {
  std::string id;  // lower snake case, stable
  std::string name;
  std::string category;
  double lat = 0.0;
  double lon = 0.0;
  std::string city;
  std::string country;
  bool operator==(const Landmark&) const = default;
};

// Reads a whole landmark document; every key is required, and a repeated key,
// a wrong type or anything but white space after the array fails it.
std::expected<std::vector<Landmark>, std::string> read_landmark(std::string_view text);

// The landmarks of a document, or none at all when it cannot be read as a
// whole.
std::vector<Landmark> landmark_list_from(std::string_view text);

// The built-in list.
const std::vector<Landmark>& load_landmark_list();

// One place per landmark, in list order: provider "world", providerId
// "world/{id}", the landmark's city as admin and its country.
std::vector<PlaceSnapshot> landmark_candidates(std::span<const Landmark> landmarks);
std::vector<PlaceSnapshot> landmark_candidates();

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::Landmark> {
  using T = vemora::Landmark;
  static constexpr std::string_view name = "Landmark";
  static constexpr auto fields = field_list(
      required("id", &T::id),
      required("name", &T::name),
      required("category", &T::category),
      required("lat", &T::lat),
      required("lon", &T::lon),
      required("city", &T::city),
      required("country", &T::country)
  );
};
