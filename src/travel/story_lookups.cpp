/*
 * Runs the weather and the area request side by side and waits for both before taking the store
 * lock, so slow answers do not hold up other users of the store. Only then is the trip looked up
 * and filled in. The result is returned even when the trip could not be written to.
 */
#include "travel/story_lookups.h"

#include <future>
#include <optional>

#include "base/utf8.h"
#include "base/white_space.h"
#include "store/store_file.h"
#include "travel/net/nominatim_client.h"
#include "travel/place_text.h"

namespace vemora {
namespace {

// A task's result, or nothing when it ended abnormally.
template <class T>
std::optional<T> outcome_of(std::future<std::optional<T>>& task) {
  try {
    // get() rethrows what the task threw; caught here, one failed request does not cost the
    // other's answer.
    return task.get();
  } catch (...) {
    return std::nullopt;
  }
}

bool absent_or_blank(const std::optional<std::string>& text) { return !text || is_blank(*text); }

}  // namespace

TravelStoryLookups look_up_story_place(const TravelStoryJob& job, const GeoClient& client, WeatherCache& cache) {
  auto weather_task = spawn_fetch_weather(client, cache, job.label, job.lat, job.lon, job.started_at);
  // The client is captured by reference, which holds because the task is waited for before this
  // function returns.
  auto area_task = std::async(std::launch::async, [&client, lat = job.lat, lon = job.lon] {
    return reverse_geocode(client, lat, lon);
  });
  const std::optional<LocalWeather> weather = outcome_of(weather_task);
  const std::optional<ReverseGeo> area = outcome_of(area_task);

  TravelStoryLookups found;
  if (weather) found.weather_text = weather_text(*weather);
  if ((!weather && !area) || !job.store) return found;

  StoreLock locked = job.store->lock();
  StoreData& data = *locked;
  // The trip may have ended, or another begun, during the requests.
  if (!data.travel.active || data.travel.active->id != job.trip_id) return found;
  Trip& trip = *data.travel.active;
  if (found.weather_text) trip.weather = found.weather_text;
  if (area && area->admin) {
    std::optional<std::string>& admin = trip.place.admin;
    // A stored area gives way only to one with more characters; found.admin then reports whichever
    // stands.
    if (absent_or_blank(admin) || count_chars(*area->admin) > count_chars(*admin)) admin = area->admin;
    found.admin = admin;
  }
  if (area && area->country && absent_or_blank(trip.place.country)) trip.place.country = area->country;
  // The change stays in memory when the save fails; a later save writes it.
  (void)save_store(*job.store, data);
  return found;
}

TravelStoryLookups look_up_story_place(const TravelStoryJob& job) {
  return look_up_story_place(job, geo_http_client(), shared_weather_cache());
}

}  // namespace vemora
