#include "travel/place_commands.h"

#include <utility>

#include "host/publication.h"
#include "store/text_limits.h"
#include "travel/candidates.h"

namespace vemora {

std::expected<Snapshot, std::string> keep_place(Host& host, PlaceSnapshot place) {
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    if (!data.travel.home) return std::unexpected(std::string(kNoTravelHomeText));
    if (auto too_long = place_text_too_long(place)) return std::unexpected(std::move(*too_long));
    auto valid = validate_place(std::move(place));
    if (!valid) return std::unexpected(std::string(kPlaceUnusableText));
    keep_candidate(data.travel.candidates, std::move(*valid));
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> set_candidates(Host& host, std::vector<PlaceSnapshot> places) {
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    if (!data.travel.home) return std::unexpected(std::string(kNoTravelHomeText));
    // Every place given is checked, kept or not: a refusal names what was
    // too long rather than leaving the user to wonder where a place went.
    for (const PlaceSnapshot& place : places) {
      if (auto too_long = place_text_too_long(place)) return std::unexpected(std::move(*too_long));
    }
    std::vector<PlaceSnapshot> usable = usable_candidates(std::move(places));
    if (usable.empty()) return std::unexpected(std::string(kNoUsablePlacesText));
    data.travel.candidates = std::move(usable);
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return publish_snapshot(host);
}

void add_place_commands(CommandTable& table, Host& host) {
  // The argument reader of a place is read_place_arg's: an object matched by
  // key or an array in field order.
  table.add(command_row("travel_keep_place", Runs::Sync, args(arg<PlaceSnapshot>("place")),
                        [&host](PlaceSnapshot place) { return snapshot_reply(keep_place(host, std::move(place))); }));
  table.add(command_row("travel_set_candidates", Runs::Sync, args(arg<std::vector<PlaceSnapshot>>("places")),
                        [&host](std::vector<PlaceSnapshot> places) {
                          return snapshot_reply(set_candidates(host, std::move(places)));
                        }));
}

}  // namespace vemora
