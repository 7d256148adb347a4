/*
 * Turns OpenStreetMap elements into places by rules on their tags. Both single-element conversions
 * run the same steps, rejection, name, category, then coordinates, and differ only in the
 * classifier they pass; the first step that fails drops the element. Rejection, naming and sorting
 * read tags through osm_tag, where a blank value counts as missing, while the address parts use
 * the raw value. Tag lookups return views into the element's own map, so they hold only while that
 * map lives unchanged.
 */
#include "travel/osm_places.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "base/utf8.h"
#include "base/white_space.h"
#include "travel/admin_label.h"
#include "travel/place_text.h"

namespace vemora {
namespace {

// Values match whole and by exact case, after osm_tag's trimming; a missing or blank tag matches
// none.
bool tag_is(const OsmTags& tags, std::string_view key, std::initializer_list<std::string_view> values) {
  const std::optional<std::string_view> value = osm_tag(tags, key);
  return value && std::find(values.begin(), values.end(), *value) != values.end();
}

bool tag_set(const OsmTags& tags, std::string_view key) { return osm_tag(tags, key).has_value(); }

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// What ends a Latin word inside a Chinese name and goes with it.
bool is_latin_word_end(char32_t c) {
  switch (c) {
    case U'(': case U')': case U',': case U'-': case U'/':
    case U'\u2014': case U'\u3001': case U'\uFF08': case U'\uFF09':
      return true;
    default:
      return is_white_space_char(c);
  }
}

// What is trimmed off the ends of a cleaned name.
bool is_name_edge(char32_t c) {
  switch (c) {
    case U'(': case U')': case U',': case U'-': case U'/': case U'|':
    case U'\u00B7': case U'\u2014': case U'\uFF08': case U'\uFF09':
      return true;
    default:
      return is_white_space_char(c);
  }
}

void append_char(std::string& out, std::string_view text, size_t from, size_t to) {
  out.append(text.substr(from, to - from));
}

// The Chinese part of a mixed name, or none when it is too short to stand
// for the place.
std::optional<std::string> cleaned_chinese_name(std::string_view v) {
  // Latin letters go, with the digits right after them and one separator.
  std::string cleaned;
  // True from a Latin letter until the first character that is neither letter nor digit. Digits
  // elsewhere stay, so 798艺术区 is kept whole while T3航站楼 becomes 航站楼.
  bool after_latin = false;
  for (size_t pos = 0; pos < v.size();) {
    const size_t start = pos;
    const char32_t c = next_char(v, pos);
    if (is_ascii_letter(c)) {
      after_latin = true;
    } else if (after_latin) {
      if (is_ascii_digit(c)) continue;
      after_latin = false;
      // The one character that ends the word goes too when it is a separator; a Chinese character
      // is kept. A second separator stays here: "Park - 西湖" leaves "- 西湖" for the edge trimming
      // below.
      if (!is_latin_word_end(c)) append_char(cleaned, v, start, pos);
    } else {
      append_char(cleaned, v, start, pos);
    }
  }
  // Runs of white space become one space.
  std::string spaced;
  bool gap = false;
  for (size_t pos = 0; pos < cleaned.size();) {
    const size_t start = pos;
    if (is_white_space_char(next_char(cleaned, pos))) {
      gap = true;
      continue;
    }
    // A gap is written only once a further character follows and something precedes it, so neither
    // end gets a space.
    if (gap && !spaced.empty()) spaced += ' ';
    gap = false;
    append_char(spaced, cleaned, start, pos);
  }
  // Then the edges.
  size_t begin = 0;
  while (begin < spaced.size()) {
    size_t pos = begin;
    if (!is_name_edge(next_char(spaced, pos))) break;
    begin = pos;
  }
  size_t end = spaced.size();
  while (end > begin) {
    // Steps back over UTF-8 continuation bytes to the first byte of the last character, so that a
    // whole character is tested and cut.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(spaced[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    if (!is_name_edge(next_char(spaced, pos))) break;
    end = start;
  }
  const std::string_view name = std::string_view(spaced).substr(begin, end - begin);
  // Also catches a name that was trimmed down to nothing.
  if (!has_han(name) || count_chars(name) < 2) return std::nullopt;
  return std::string(name);
}

bool on_globe(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0;
}

// Copies the key because the map looks up std::string only; the result points into the map.
std::optional<std::string_view> raw_tag(const OsmTags& tags, std::string_view key) {
  auto it = tags.find(std::string(key));
  if (it == tags.end()) return std::nullopt;
  return std::string_view(it->second);
}

// The first key present wins, even when its value is blank.
std::optional<std::string_view> first_raw_tag(const OsmTags& tags, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto value = raw_tag(tags, key)) return value;
  }
  return std::nullopt;
}

using Classifier = std::optional<std::string_view> (*)(const OsmTags&);

// Rejection comes before the classifier, so a museum with access=private is dropped although it
// has a category.
std::optional<PlaceSnapshot> to_place(const OverpassElement& element, Classifier classify) {
  if (reject_osm_element(element.tags)) return std::nullopt;
  std::optional<std::string> name = pick_osm_name(element.tags);
  if (!name) return std::nullopt;
  const std::optional<std::string_view> category = classify(element.tags);
  if (!category) return std::nullopt;
  double lat = 0;
  double lon = 0;
  // A centre is used without looking at the element's own point, even when the centre then fails
  // the globe check. Without one, both lat and lon are needed.
  if (element.center) {
    lat = element.center->lat;
    lon = element.center->lon;
  } else if (element.lat && element.lon) {
    lat = *element.lat;
    lon = *element.lon;
  } else {
    return std::nullopt;
  }
  if (!on_globe(lat, lon)) return std::nullopt;
  // Address parts are taken as the map has them; the label trims them.
  const OsmTags& t = element.tags;
  std::optional<std::string> admin = join_admin_label({
      first_raw_tag(t, {"addr:province", "addr:state"}),
      raw_tag(t, "addr:city"),
      first_raw_tag(t, {"addr:district", "addr:county", "addr:suburb"}),
  });
  std::optional<std::string> country;
  if (auto c = raw_tag(t, "addr:country")) country = std::string(*c);
  // The id carries the type because OpenStreetMap numbers nodes, ways and relations separately:
  // node/5 and way/5 are different objects.
  return PlaceSnapshot{
      .provider = "osm",
      .provider_id = element.type + "/" + std::to_string(element.id),
      .name = std::move(*name),
      .category = std::string(*category),
      .lat = lat,
      .lon = lon,
      .admin = std::move(admin),
      .country = std::move(country),
  };
}

}  // namespace

std::optional<std::string_view> osm_tag(const OsmTags& tags, std::string_view key) {
  const std::optional<std::string_view> value = raw_tag(tags, key);
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool reject_osm_element(const OsmTags& tags) {
  return tag_is(tags, "access", {"no", "private"}) || tag_set(tags, "military") ||
         tag_is(tags, "landuse", {"quarry", "cemetery", "military"}) ||
         tag_is(tags, "amenity",
                {"bar", "school", "clinic", "casino", "prison", "police", "college", "hospital", "university",
                 "grave_yard", "kindergarten", "funeral_hall", "fire_station"});
}

std::optional<std::string> pick_osm_name(const OsmTags& tags) {
  for (std::string_view key : {"name:zh", "name", "name:en", "official_name", "short_name"}) {
    const std::optional<std::string_view> v = osm_tag(tags, key);
    if (!v) continue;
    if (!has_han(*v)) return std::string(*v);
    // Too little left means the uncleaned value is used, not the next key: for name:zh "A馆" the
    // cleaning leaves one character, so the answer is "A馆" even if name is set.
    if (auto cleaned = cleaned_chinese_name(*v)) return cleaned;
    return std::string(*v);
  }
  return std::nullopt;
}

// The first rule that holds decides, so an element with several tags gets the earliest category: a
// park with a historic tag is green, and a viewpoint with one is high. The historic tag counts
// with any value that is not blank.
std::optional<std::string_view> osm_category(const OsmTags& tags) {
  if (tag_is(tags, "natural", {"bay", "water", "beach", "spring", "wetland"})) return "water";
  if (tag_is(tags, "waterway", {"river", "canal"})) return "water";
  if (tag_is(tags, "leisure", {"nature_reserve", "garden", "park"})) return "green";
  if (tag_is(tags, "tourism", {"viewpoint"})) return "high";
  if (tag_is(tags, "natural", {"peak"})) return "high";
  if (tag_is(tags, "man_made", {"observation_tower"})) return "high";
  if (tag_is(tags, "tourism", {"museum", "gallery"})) return "museum";
  if (tag_is(tags, "amenity", {"arts_centre"})) return "museum";
  if (tag_set(tags, "historic")) return "old";
  if (tag_is(tags, "tourism", {"attraction"})) return "city";
  if (tag_is(tags, "leisure", {"square"})) return "city";
  if (tag_is(tags, "place", {"city", "town", "suburb", "quarter", "village", "neighbourhood"})) return "city";
  return std::nullopt;
}

std::optional<std::string_view> classify_osm_tags(const OsmTags& tags) {
  if (auto category = osm_category(tags)) return category;
  // Lodging and offices are no sights, but the rules below may still take
  // the element.
  if (tag_set(tags, "tourism") &&
      !tag_is(tags, "tourism", {"hotel", "motel", "hostel", "office", "apartment", "guest_house", "information"})) {
    return "city";
  }
  // Here any value that is not blank will do: natural=cliff has no candidate category but is a
  // city place in the search.
  for (std::string_view key : {"leisure", "historic", "natural", "waterway", "place"}) {
    if (tag_set(tags, key)) return "city";
  }
  if (tag_is(tags, "amenity",
             {"cinema", "theatre", "library", "fountain", "marketplace", "arts_centre", "place_of_worship",
              "community_centre"})) {
    return "city";
  }
  if (tag_is(tags, "shop", {"department_store", "mall"})) return "city";
  return std::nullopt;
}

std::optional<PlaceSnapshot> element_to_place(const OverpassElement& element) {
  return to_place(element, osm_category);
}

std::optional<PlaceSnapshot> search_element_to_place(const OverpassElement& element) {
  return to_place(element, classify_osm_tags);
}

std::vector<PlaceSnapshot> overpass_elements_to_places(const std::vector<OverpassElement>& elements) {
  std::vector<PlaceSnapshot> places;
  for (const OverpassElement& element : elements) {
    if (auto place = element_to_place(element)) places.push_back(std::move(*place));
  }
  return places;
}

}  // namespace vemora
