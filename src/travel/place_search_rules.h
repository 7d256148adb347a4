#pragma once
// The offline side of place search: the categories a short query hints at,
// and the index's records whose names hold the query, ranked by how well
// the name matches, by the place's score and by nearness.

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/places.h"
#include "travel/poi_index.h"

namespace vemora {

inline constexpr size_t kHintQueryMaxChars = 3;
inline constexpr size_t kOfflineMatchesKept = 48;
inline constexpr size_t kSearchAnswerMax = 12;
inline constexpr uint32_t kRankDistanceCapM = 200'000;

// The category words whose keywords a query of fewer than four characters
// contains, in category order; none for a longer query.
std::vector<std::string_view> category_hints(std::string_view query);

// The rank of a record whose name holds the query (as offline_search_places
// finds it): 1,200 for the whole name,
// 1,000 for its start, 700 further in (ASCII letters compared without case),
// plus 60 for a category word, the score, and 200 less a point per whole
// kilometre up to 200 km.
uint32_t offline_match_rank(std::string_view name, std::string_view query, uint8_t category, uint8_t score,
                            uint32_t distance);

// Every record whose name holds `query` (ignoring the case of ASCII letters)
// ranked, the best 48 (index order on equal ranks) made places, duplicates
// removed, the first 12. Records without a category word are skipped.
std::vector<PlaceSnapshot> offline_search_places(std::string_view query, double home_lat, double home_lon,
                                                 const PoiIndex& index = poi_index());

}  // namespace vemora
