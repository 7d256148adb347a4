#pragma once
// The travel flows that may ask the geo services, as functions of copies
// taken under the store lock: refreshing the candidates, choosing the random
// trip's destination and searching places by name. None of them holds a
// lock or changes the document; the commands store what they return.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/places.h"
#include "travel/net/geo_client.h"
#include "travel/net/photon_client.h"
#include "travel/poi_index.h"
#include "travel/random_pick.h"
#include "travel/travel_section.h"

namespace vemora {

inline constexpr std::string_view kNothingAroundText = "这一带还没找到合适的地方，可以搜一个具体地名，或换个出发地";
inline constexpr std::string_view kNoSceneryText = "附近暂时没有找到合适的风景地点；可以检查网络或先更换出发城市再试";
inline constexpr std::string_view kEmptyPlaceQueryText = "先输入一个地方名";
inline constexpr std::string_view kPlaceNotFoundText = "没搜到这个地点；OpenStreetMap/Overture 可能没有收录，换个名字试试";
inline constexpr std::string_view kPlacesOutOfReachText = "这些地方不在它能去的范围内，换一处或等它长大一点";

inline constexpr uint32_t kLiveQueryRadiusM = 25'000;

// The candidates around `home`: the offline index, and the Overpass API when
// `network` allows it or the index has nothing near; Overpass failing is
// silent. Fails with kNothingAroundText when both give nothing.
std::expected<std::vector<PlaceSnapshot>, std::string> refresh_places(const GeoClient& client, const HomeFix& home,
                                                                      uint64_t stage, bool network,
                                                                      const PoiIndex& index = poi_index());

// What the random trip knows once it has let go of the store.
struct RandomTripInput {
  HomeFix home;
  uint64_t stage = 0;
  int64_t vitality = 0;
  bool first_trip = false;
  std::vector<VisitedPlace> visited;
  uint64_t seed = 0;
};

// "今天活力还差 …" when today's vitality is below the floor of this trip.
std::optional<std::string> vitality_shortfall(int64_t vitality, bool first_trip);

// The random trip's destination: a landmark (stage 4, vitality 56 and two
// seeds in three), else an offline place, else one live Overpass attempt
// around the home or a city near it; completed with its city and country
// when it came from the index. Fails with kNoSceneryText.
std::expected<PlaceSnapshot, std::string> choose_random_place(const GeoClient& client, const RandomTripInput& input,
                                                              const PoiIndex& index = poi_index());

// Q with every character but letters, digits, white space, "-" and "_"
// removed, then trimmed: safe inside the Overpass name pattern.
std::string overpass_name_pattern(std::string_view query);

// Up to 12 views of places named like `query`: stored candidates, then the
// offline index, then Photon, then (only when Photon gives nothing usable) an
// Overpass name search. Photon and Overpass failures are silent.
std::expected<std::vector<CandidatePlace>, std::string> search_places(const GeoClient& client, std::string_view query,
                                                                      const HomeFix& home, uint64_t stage,
                                                                      const std::vector<PlaceSnapshot>& stored,
                                                                      const PoiIndex& index = poi_index());

// A Photon feature as a place for the place search, or none.
std::optional<PlaceSnapshot> read_search_element(const PhotonFeature& feature);

}  // namespace vemora
