#pragma once
// The candidate places: the check every place passes before it becomes a
// candidate, the key that names a candidate, the reader of a place given by
// the web interface, and the two changes of the list (keep one place, replace
// them all) as pure steps on the list. The commands that save and publish
// them are in place_commands.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/node.h"
#include "store/places.h"

namespace vemora {

inline constexpr size_t kMaxCandidates = 40;

inline constexpr std::string_view kNoTravelHomeText = "先设定出发地";
inline constexpr std::string_view kPlaceUnusableText = "这处地方没有可用的坐标，换一处";
inline constexpr std::string_view kNoUsablePlacesText = "没有可用的真实地点";

// "{provider}:{providerId}", joined as they are.
std::string place_key(const PlaceSnapshot& place);

// The place as given when its coordinates are finite and on the globe and its
// name, category, provider and providerId are not blank; none otherwise.
// Nothing is trimmed or rounded.
std::optional<PlaceSnapshot> validate_place(PlaceSnapshot place);

// A place from the web interface: an object whose keys are matched exactly
// (others ignored, each key optional with the record's default), or an array
// of up to eight values in field order. A value of the wrong type fails; null
// is taken for admin and country only. No range or blank check here.
std::expected<PlaceSnapshot, std::string> read_place_arg(const json::Node& value);

// Adds a valid place at the end unless a candidate has its key; a list of 40
// or more loses its oldest entry first, exactly one, so its size stays.
void keep_candidate(std::vector<PlaceSnapshot>& candidates, PlaceSnapshot place);

// The places of `places` that pass the check, the first of each key, in
// order, at most 40.
std::vector<PlaceSnapshot> usable_candidates(std::vector<PlaceSnapshot> places);

}  // namespace vemora
