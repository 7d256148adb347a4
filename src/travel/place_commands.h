#pragma once
// The commands that change the candidate places: travel_keep_place adds one
// place, travel_set_candidates replaces the list. Both take the store lock,
// change the list, save (putting everything back when the save fails), then
// publish and answer with the snapshot. The random trip keeps its pick and
// the refresh stores its result through the same two functions.

#include <expected>
#include <string>
#include <vector>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "store/places.h"

namespace vemora {

// Adds `place` to the candidates (unless one has its key, which still saves
// and publishes); the oldest goes when 40 or more are stored. Fails with
// "先设定出发地" without a home, checked before the place, and with
// "这处地方没有可用的坐标，换一处" for a place that fails the check.
std::expected<Snapshot, std::string> keep_place(Host& host, PlaceSnapshot place);

// Replaces the candidates with the usable places of `places` (the first of
// each key, in order, at most 40). Fails with "先设定出发地" without a home
// and with "没有可用的真实地点" when no place is usable; the old list stays.
std::expected<Snapshot, std::string> set_candidates(Host& host, std::vector<PlaceSnapshot> places);

// Rows get travel_keep_place {place} and travel_set_candidates {places}.
void add_place_commands(CommandTable& table, Host& host);

}  // namespace vemora
