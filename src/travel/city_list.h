#pragma once
// The list of Chinese cities and towns built into the program: which city a
// name means (the user's city setting, a located home) and which cities lie
// near a point (the random trip's live search centres, a place's area).
//
// The list is read once, on first use, and kept; a document that cannot be
// read as a whole gives an empty list for the rest of the process, silently.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace vemora {

struct City {
  std::string name;
  std::vector<std::string> aliases;  // Latin name, other written forms, the name without its suffix
  double lat = 0.0;
  double lon = 0.0;
  uint8_t priority = 0;  // 4 the capital, 3 the other provincial capitals, then by size
  uint64_t population = 0;
  bool operator==(const City&) const = default;
};

// A city as a point: the answer of find_city, nearest_city and cities_within.
struct CityPoint {
  std::string name;  // as stored, whichever alias matched
  double lat = 0.0;
  double lon = 0.0;
  bool operator==(const CityPoint&) const = default;
};

struct CityDistance {
  uint32_t distance_m = 0;
  CityPoint city;
};

// Reads a whole city document; anything but white space after the array, a
// repeated key, a missing name, lat or lon, a wrong type, a priority outside
// 0..255 or a population that is negative or fractional fails it.
std::expected<std::vector<City>, std::string> read_city(std::string_view text);

// The cities of a document, or none at all when it cannot be read as a whole
// (no partial list is kept, nothing is reported).
std::vector<City> city_list_from(std::string_view text);

// The built-in list.
const std::vector<City>& load_city_list();

// Trimmed, fully lower-cased (Unicode's mappings, root locale), every white
// space removed, then one of "特别行政区", "自治州", "地区", "盟", "市" taken
// off its end (the first that ends it).
std::string normalise_region_name(std::string_view text);

// The city a name means: an exact match of the normalised name or an alias
// over a partial one (the query of two characters or more inside a name),
// then the higher priority, then the larger population, then list order.
std::optional<CityPoint> find_city(std::string_view text, std::span<const City> cities);
std::optional<CityPoint> find_city(std::string_view text);

// The city with its distance from the point when it lies within `radius_m`
// (a city exactly at the radius is inside).
std::optional<CityDistance> city_within(double lat, double lon, uint32_t radius_m, const City& city);

// The cities within `radius_m` of the point, nearest first (list order on a
// tie).
std::vector<CityPoint> cities_within(double lat, double lon, uint32_t radius_m, std::span<const City> cities);
std::vector<CityPoint> cities_within(double lat, double lon, uint32_t radius_m);

inline constexpr uint32_t kNearestCityMaxM = 80'000;

// The nearest city within 80 km of the point (list order on a tie).
std::optional<CityPoint> nearest_city(double lat, double lon, std::span<const City> cities);
std::optional<CityPoint> nearest_city(double lat, double lon);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::City> {
  using T = vemora::City;
  static constexpr std::string_view name = "City";
  static constexpr auto fields = field_list(
      required("name", &T::name),
      field("aliases", &T::aliases),
      required("lat", &T::lat),
      required("lon", &T::lon),
      field("priority", &T::priority),
      field("population", &T::population)
  );
};
