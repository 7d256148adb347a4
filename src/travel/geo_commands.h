#pragma once
// The travel commands that wait on the geo services: refreshing the
// candidates, the one-button trip, place search, the local weather, home
// search and locating the home by IP. Each copies what it needs under the
// store lock, lets go of it, then asks the services; the ones that change
// the document store through keep_place, set_candidates and start_trip.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "travel/net/geo_client.h"
#include "travel/net/weather.h"
#include "travel/travel_section.h"

namespace vemora {

std::expected<Snapshot, std::string> refresh_candidates(Host& host, const GeoClient& client, bool network);

std::expected<Snapshot, std::string> start_random_trip(Host& host, const GeoClient& client,
                                                       std::optional<uint64_t> nonce);

std::expected<std::vector<CandidatePlace>, std::string> search_places_command(Host& host, const GeoClient& client,
                                                                              const std::string& query);

// The weather at the user's city (when the city list knows it) or else at
// the home's city; none without a place or on any failure.
std::optional<LocalWeather> local_weather(Host& host, const GeoClient& client, WeatherCache& cache);

// Rows: travel_refresh_candidates {network}, travel_start_random {nonce},
// travel_search_places {query}, get_local_weather {}, travel_search_home
// {query} and travel_locate_home {}, all on the async runtime.
void add_geo_commands(CommandTable& table, Host& host, const GeoClient& client, WeatherCache& cache);

}  // namespace vemora
