#pragma once
// Which OpenStreetMap elements are worth a trip and what they become: the
// rules that reject an element, pick its display name and sort it into a
// travel category, and the turning of an Overpass element into a place. The
// candidate rules take six categories; the place search's wider rules also
// let squares, cinemas, libraries, malls and any tourism sight through as
// "city". Pure functions of their arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/places.h"
#include "travel/overpass_element.h"

namespace vemora {

// The tag's value with white space trimmed from both ends; none when the key
// is missing or the value blank.
std::optional<std::string_view> osm_tag(const OsmTags& tags, std::string_view key);

// True for an element that must never become a place: no or private access,
// anything military, quarries and cemeteries, bars, schools, hospitals,
// prisons and the like.
bool reject_osm_element(const OsmTags& tags);

// The display name: the first of name:zh, name, name:en, official_name and
// short_name that is set. A name holding Chinese characters loses the Latin
// words around them ("West Lake 西湖" -> "西湖", "KFC(南京路店)" ->
// "南京路店") unless less than two characters would be left.
std::optional<std::string> pick_osm_name(const OsmTags& tags);

// The candidate category: "water", "green", "high", "old", "museum" or
// "city"; none for anything else.
std::optional<std::string_view> osm_category(const OsmTags& tags);

// The place search's category: osm_category, else "city" for any sight,
// natural feature, place, public venue or large shop; none otherwise.
std::optional<std::string_view> classify_osm_tags(const OsmTags& tags);

// An element as a candidate place (provider "osm", providerId "node/123"),
// or none when it is rejected, unnamed, of no category or has no usable
// coordinates (its centre wins over its own point).
std::optional<PlaceSnapshot> element_to_place(const OverpassElement& element);

// The same with the place search's categories.
std::optional<PlaceSnapshot> search_element_to_place(const OverpassElement& element);

// element_to_place over the elements, the accepted ones in order.
std::vector<PlaceSnapshot> overpass_elements_to_places(const std::vector<OverpassElement>& elements);

}  // namespace vemora
