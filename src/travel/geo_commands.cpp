/*
 * Serves the travel and weather commands that need the geo services. Where a command depends on
 * the user's state, it copies home, growth stage, trips or city out of the store in one with_store
 * call, and the service functions then work on those copies, so no store callback makes a request.
 * What the services bring back is returned as a view, or handed to set_candidates, keep_place and
 * start_trip. Failures travel as error text up to the command's reply, except for the weather,
 * where having nothing to show is a normal null answer.
 */
#include "travel/geo_commands.h"

#include <utility>

#include "base/white_space.h"
#include "core/growth.h"
#include "host/publication.h"
#include "store/text_limits.h"
#include "travel/city_list.h"
#include "travel/live_places.h"
#include "travel/net/home_lookup.h"
#include "travel/place_commands.h"
#include "travel/travel_commands.h"
#include "travel/trip_start.h"

namespace vemora {
namespace {

// Filled inside a single store callback, so the three parts belong to the same moment of the
// document.
struct HomeAndStage {
  HomeFix home;
  uint64_t stage = 0;
  std::vector<PlaceSnapshot> candidates;
};

std::expected<HomeAndStage, std::string> copy_home(Host& host) {
  return with_store(host, [](const StoreData& data) -> std::expected<HomeAndStage, std::string> {
    // Without this test the next line would read an empty optional; callers can rely on a home
    // once the copy succeeded.
    if (!data.travel.home) return std::unexpected(std::string(kNoHomeText));
    return HomeAndStage{*data.travel.home, current_stage(data), data.travel.candidates};
  });
}

Reply views_reply(const std::vector<CandidatePlace>& views) {
  std::string out;
  json::Writer writer(out, json::Style::Compact);
  write_candidate_place(writer, views);
  return Reply{std::move(out)};
}

// A place for the weather: a name and its point.
struct WeatherPlace {
  std::string name;
  double lat = 0.0;
  double lon = 0.0;
};

}  // namespace

// An error from copying the home or from the look-up returns before set_candidates is called, so a
// failed refresh hands nothing to the store.
std::expected<Snapshot, std::string> refresh_candidates(Host& host, const GeoClient& client, bool network) {
  auto copied = copy_home(host);
  if (!copied) return std::unexpected(std::move(copied.error()));
  auto places = refresh_places(client, copied->home, copied->stage, network);
  if (!places) return std::unexpected(std::move(places.error()));
  // A map service's oddity is not the user's input: such a place is left
  // out like any other unusable one.
  std::erase_if(*places, [](const PlaceSnapshot& place) { return place_text_too_long(place).has_value(); });
  // refresh_places refuses an empty result, but the filter above runs after that check, so the
  // list stored here may be empty.
  return set_candidates(host, std::move(*places));
}

// Works in a fixed order: copy the facts, check the vitality, choose a place, keep it, start the
// trip. The clock is read once, so the vitality and the default seed refer to the same instant.
std::expected<Snapshot, std::string> start_random_trip(Host& host, const GeoClient& client,
                                                       std::optional<uint64_t> nonce) {
  const int64_t now = host.now_ms();
  auto input = with_store(host, [&](const StoreData& data) -> std::expected<RandomTripInput, std::string> {
    const TravelState& travel = data.travel;
    // Tested before the home, so a user with a trip under way gets that message whether or not a
    // home is set.
    if (travel.active) return std::unexpected(std::string(kTripUnderWayText));
    if (!travel.home) return std::unexpected(std::string(kNoHomeText));
    RandomTripInput in;
    in.home = *travel.home;
    in.stage = current_stage(data);
    in.vitality = today_vitality(data, now, host.clock());
    in.first_trip = no_settled_trip(travel.trips);
    for (const Trip& trip : travel.trips) {
      // Trips in another status do not count as visits; the end time goes along for the later
      // pick.
      if (trip.status == "settled") in.visited.push_back(VisitedPlace{trip.place, trip.ends_at});
    }
    return in;
  });
  if (!input) return std::unexpected(std::move(input.error()));
  // Comes before the choice of a place, so a trip that cannot start costs no request to a service.
  if (auto short_by = vitality_shortfall(input->vitality, input->first_trip)) return std::unexpected(*short_by);
  // A given nonce fixes the seed of the choice. The optional is tested, not its value, so a nonce
  // of 0 is used as it is and not replaced by the time.
  input->seed = nonce ? *nonce : static_cast<uint64_t>(now);

  auto place = choose_random_place(client, *input);
  if (!place) return std::unexpected(std::move(place.error()));
  // The id is copied out first because the next line moves the place away.
  const std::string place_id = place->provider_id;
  // start_trip receives just the id, so the place has to be handed to the store before it.
  if (auto kept = keep_place(host, std::move(*place)); !kept) return std::unexpected(std::move(kept.error()));
  return start_trip(host, place_id, std::nullopt);
}

std::expected<std::vector<CandidatePlace>, std::string> search_places_command(Host& host, const GeoClient& client,
                                                                              const std::string& query) {
  // Checked ahead of the home, so a blank query is reported as such even when no home is set.
  if (is_blank(query)) return std::unexpected(std::string(kEmptyPlaceQueryText));
  auto copied = copy_home(host);
  if (!copied) return std::unexpected(std::move(copied.error()));
  return search_places(client, query, copied->home, copied->stage, copied->candidates);
}

std::optional<LocalWeather> local_weather(Host& host, const GeoClient& client, WeatherCache& cache) {
  const std::optional<WeatherPlace> place = with_store(host, [](const StoreData& data) -> std::optional<WeatherPlace> {
    const std::optional<std::string>& user_city = data.settings.user_city;
    // A city of nothing but white space counts as not set and falls through to the home.
    if (user_city && !is_blank(*user_city)) {
      // A city the list does not know gives no weather; the home is not
      // tried instead.
      auto city = find_city(trim_white_space(*user_city));
      if (!city) return std::nullopt;
      return WeatherPlace{city->name, city->lat, city->lon};
    }
    if (data.travel.home) return WeatherPlace{data.travel.home->city, data.travel.home->lat, data.travel.home->lon};
    return std::nullopt;
  });
  if (!place) return std::nullopt;
  return fetch_weather(client, cache, place->name, place->lat, place->lon, host.now_ms());
}

// The rows capture the host, the client and the cache by reference, so all three must outlive the
// table.
void add_geo_commands(CommandTable& table, Host& host, const GeoClient& client, WeatherCache& cache) {
  table.add(command_row("travel_refresh_candidates", Runs::OnPlaces, args(arg<bool>("network")),
                        [&host, &client](bool network) {
                          return snapshot_reply(refresh_candidates(host, client, network));
                        }));
  table.add(command_row("travel_start_random", Runs::OnPlaces, args(arg<std::optional<uint64_t>>("nonce")),
                        [&host, &client](std::optional<uint64_t> nonce) {
                          return snapshot_reply(start_random_trip(host, client, nonce));
                        }));
  table.add(command_row("travel_search_places", Runs::OnPlaces, args(arg<std::string>("query")),
                        [&host, &client](std::string query) -> CommandResult {
                          auto views = search_places_command(host, client, query);
                          if (!views) return std::unexpected(std::move(views.error()));
                          return views_reply(*views);
                        }));
  table.add(command_row("get_local_weather", Runs::OnWeather, args(), [&host, &client, &cache]() -> CommandResult {
    const std::optional<LocalWeather> weather = local_weather(host, client, cache);
    if (!weather) return null_reply();
    return reply_with(*weather);
  }));
  // The home search and the IP look-up return what they found and write nothing to the store.
  table.add(command_row("travel_search_home", Runs::OnPlaces, args(arg<std::string>("query")),
                        [&host, &client](std::string query) -> CommandResult {
                          auto found = search_home(client, query, host.now_ms());
                          if (!found) return std::unexpected(std::move(found.error()));
                          return reply_with(*found);
                        }));
  table.add(command_row("travel_locate_home", Runs::OnLocation, args(), [&host, &client]() -> CommandResult {
    auto found = locate_home(client, host.now_ms());
    if (!found) return std::unexpected(std::move(found.error()));
    return reply_with(*found);
  }));
}

}  // namespace vemora
