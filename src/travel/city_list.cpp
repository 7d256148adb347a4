/*
 * Finds cities in a parsed list, by name or by distance from a point. The query, the city names
 * and the aliases all pass through normalise_region_name, so they are compared in one form. The
 * overloads without a list use load_city_list, which parses the embedded text once and then hands
 * out the same vector. Answers are copies and do not point into the list.
 */
#include "travel/city_list.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/utf8.h"
#include "base/white_space.h"
#include "travel/embedded_travel_data.h"
#include "travel/place_text.h"
#include "core/travel_stages.h"

namespace vemora {
namespace {

// None of these ends in another, so at most one fits a name and their order does not matter.
constexpr std::array<std::string_view, 5> kRegionSuffixes{"特别行政区", "自治州", "地区", "盟", "市"};

struct CaseMapClose {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case mapping: no language's special rules (Turkish
// dotted i and the like), the same result on every machine.
const UCaseMap* root_case_map() {
  // Opened once and owned here. A failed open is kept as null, and lower_case then changes ASCII
  // letters only.
  static const std::unique_ptr<UCaseMap, CaseMapClose> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapClose> made(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return map.get();
}

std::string lower_case(std::string_view text) {
  // Plain ASCII needs no ICU. The byte loop below also serves non-ASCII text when there is no map:
  // the bytes of a multi-byte UTF-8 character are all 0x80 or above, so it never alters them.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const UCaseMap* map = ascii ? nullptr : root_case_map();
  if (map == nullptr) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Lower-casing may lengthen a text (U+0130 takes two code points), so a
  // second call gets the size the first one reported.
  std::string out(text.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    // An exact fit leaves no room for a terminator; ICU reports that as a warning, which U_FAILURE
    // does not count.
    if (U_FAILURE(status)) break;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(text);
}

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    // next_char moves pos past one character, so start to pos spans its original bytes, which are
    // copied unchanged.
    if (!is_white_space_char(next_char(text, pos))) out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

std::expected<std::vector<City>, std::string> read_city(std::string_view text) {
  return json::read_text<std::vector<City>>(text);
}

std::vector<City> city_list_from(std::string_view text) { return read_city(text).value_or(std::vector<City>{}); }

const std::vector<City>& load_city_list() {
  static const std::vector<City> list = city_list_from(embedded_city_list());
  return list;
}

std::string normalise_region_name(std::string_view text) {
  // White space inside the name has to go before the suffix test: "北京 市" becomes "北京市", then "北京".
  std::string out = without_white_space(lower_case(trim_white_space(text)));
  for (std::string_view suffix : kRegionSuffixes) {
    if (out.ends_with(suffix)) {
      out.resize(out.size() - suffix.size());
      break;
    }
  }
  return out;
}

std::optional<CityPoint> find_city(std::string_view text, std::span<const City> cities) {
  const std::string q = normalise_region_name(text);
  // A blank text or a bare suffix such as "市" normalises to nothing and names no city.
  if (q.empty()) return std::nullopt;
  // A single character could sit inside many names, so it has to match a whole one.
  const bool partial_allowed = count_chars(q) >= 2;

  const City* best = nullptr;
  int best_rank = 0;
  for (const City& city : cities) {
    int rank = 0;
    // Rank 2 is an exact match, 1 a partial one. The true result ends the search of this city's
    // names; after a partial match the aliases are still tried, since one of them may be exact.
    auto consider = [&](std::string_view name) {
      const std::string n = normalise_region_name(name);
      if (n == q) {
        rank = 2;
      } else if (partial_allowed && n.find(q) != std::string::npos) {
        rank = 1;
      }
      return rank == 2;
    };
    if (!consider(city.name)) {
      for (const std::string& alias : city.aliases) {
        if (consider(alias)) break;
      }
    }
    if (rank == 0) continue;
    // Rank comes first, so an exact match of priority 0 beats a partial one of priority 4. The
    // comparisons are strict, which leaves a full tie with the earlier city.
    const bool better = best == nullptr || rank > best_rank ||
                        (rank == best_rank && (city.priority > best->priority ||
                                               (city.priority == best->priority && city.population > best->population)));
    if (better) {
      best = &city;
      best_rank = rank;
    }
  }
  if (best == nullptr) return std::nullopt;
  return CityPoint{best->name, best->lat, best->lon};
}

std::optional<CityPoint> find_city(std::string_view text) { return find_city(text, load_city_list()); }

std::optional<CityDistance> city_within(double lat, double lon, uint32_t radius_m, const City& city) {
  const uint32_t d = distance_m(lat, lon, city.lat, city.lon);
  if (d > radius_m) return std::nullopt;
  return CityDistance{d, CityPoint{city.name, city.lat, city.lon}};
}

std::vector<CityPoint> cities_within(double lat, double lon, uint32_t radius_m, std::span<const City> cities) {
  std::vector<CityDistance> near;
  for (const City& city : cities) {
    if (auto hit = city_within(lat, lon, radius_m, city)) near.push_back(std::move(*hit));
  }
  // The stable sort keeps list order between cities at the same whole-metre distance.
  std::stable_sort(near.begin(), near.end(),
                   [](const CityDistance& a, const CityDistance& b) { return a.distance_m < b.distance_m; });
  std::vector<CityPoint> out;
  out.reserve(near.size());
  for (CityDistance& hit : near) out.push_back(std::move(hit.city));
  return out;
}

std::vector<CityPoint> cities_within(double lat, double lon, uint32_t radius_m) {
  return cities_within(lat, lon, radius_m, load_city_list());
}

std::optional<CityPoint> nearest_city(double lat, double lon, std::span<const City> cities) {
  const City* best = nullptr;
  uint32_t best_d = 0;
  for (const City& city : cities) {
    const uint32_t d = distance_m(lat, lon, city.lat, city.lon);
    // A city at exactly 80,000 m still counts.
    if (d > kNearestCityMaxM) continue;
    if (best == nullptr || d < best_d) {
      best = &city;
      best_d = d;
    }
  }
  if (best == nullptr) return std::nullopt;
  return CityPoint{best->name, best->lat, best->lon};
}

std::optional<CityPoint> nearest_city(double lat, double lon) { return nearest_city(lat, lon, load_city_list()); }

}  // namespace vemora
