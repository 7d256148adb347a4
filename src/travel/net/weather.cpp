/*
 * Turns a name and a point into current weather: it checks the arguments, tries the one-entry
 * cache, and only on a miss asks the service, reads the JSON, classifies and rounds the reading
 * and stores it. The cache locks itself inside find and put, and the lock is not held during the
 * request, so two tasks that miss together may both ask, and the later put stays. A failed fetch
 * leaves the old entry alone.
 */
#include "travel/net/weather.h"

#include <cmath>

#include "base/saturating.h"
#include "base/white_space.h"

namespace vemora {
namespace {

bool in(uint32_t code, uint32_t low, uint32_t high) { return code >= low && code <= high; }

}  // namespace

// The first test that holds decides, so the order matters: code 61 at 35 degrees is rain, not hot,
// and code 3 at 20 degrees with a wind of 30 is windy, but cloudy when the wind is missing.
WeatherCondition classify_weather(uint32_t code, double temp_c, std::optional<double> wind_kmh) {
  if (in(code, 51, 57) || in(code, 61, 67) || in(code, 80, 82)) return {"rain", "下雨"};
  if (in(code, 95, 99)) return {"rain", "雷阵雨"};
  if (in(code, 71, 77) || code == 85 || code == 86) return {"snow", "下雪"};
  if (temp_c <= 8.0) return {"cold", "偏冷"};
  if (temp_c >= 32.0) return {"hot", "偏热"};
  if (wind_kmh && *wind_kmh >= 30.0) return {"windy", "大风"};
  if (code >= 2) return {"cloudy", "多云"};
  return {"clear", "晴"};
}

std::string weather_cache_key(std::string_view trimmed_name, double lat, double lon) {
  return std::string(trimmed_name) + ":" + fixed_text(lat, 2) + "," + fixed_text(lon, 2);
}

std::optional<LocalWeather> WeatherCache::find(const std::string& key, int64_t now) const {
  std::lock_guard lock(mutex_);
  if (!weather_ || key_ != key) return std::nullopt;
  // Both ways: a caller may hand in a trip's start time that lies before the
  // entry's.
  const int64_t apart = now >= weather_->fetched_at ? saturating_sub(now, weather_->fetched_at)
                                                    : saturating_sub(weather_->fetched_at, now);
  // An entry exactly 1'800'000 ms away already counts as stale.
  if (apart >= kWeatherCacheMs) return std::nullopt;
  return weather_;
}

void WeatherCache::put(std::string key, LocalWeather weather) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
  weather_ = std::move(weather);
}

WeatherCache& shared_weather_cache() {
  // Never deleted, so a task still running while the process exits can go on using it.
  static WeatherCache* cache = new WeatherCache();
  return *cache;
}

std::optional<LocalWeather> fetch_weather(const GeoClient& client, WeatherCache& cache, std::string_view name,
                                          double lat, double lon, int64_t now) {
  const std::string_view trimmed = trim_white_space(name);
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0 ||
      trimmed.empty())
    return std::nullopt;
  std::string key = weather_cache_key(trimmed, lat, lon);
  if (auto cached = cache.find(key, now)) return cached;

  const std::string url = join_service_url(client.endpoints().open_meteo, "/v1/forecast") +
                          "?latitude=" + fixed_text(lat, 3) + "&longitude=" + fixed_text(lon, 3) +
                          "&current=temperature_2m,weather_code,wind_speed_10m&timezone=auto";
  const HttpResult answer = client.get(url, {}, client.timeouts().weather);
  if (geo_outcome(answer) != GeoOutcome::Ok) return std::nullopt;
  auto read = json::read_text<OpenMeteoResponse>(answer->body);
  if (!read || !read->current) return std::nullopt;
  const OpenMeteoCurrent& current = *read->current;
  if (!current.temperature_2m || !current.weather_code) return std::nullopt;
  const double temp = *current.temperature_2m;
  // No real temperature comes near this; it would not survive the rounding.
  if (!std::isfinite(temp * 10.0)) return std::nullopt;
  const WeatherCondition said = classify_weather(*current.weather_code, temp, current.wind_speed_10m);
  LocalWeather weather{
      .city = std::string(trimmed),
      .temp_c = std::round(temp * 10.0) / 10.0,
      .weather_code = *current.weather_code,
      .condition = std::string(said.condition),
      .label = std::string(said.label),
      .fetched_at = now,
  };
  cache.put(std::move(key), weather);
  return weather;
}

std::future<std::optional<LocalWeather>> spawn_fetch_weather(const GeoClient& client, WeatherCache& cache,
                                                             std::string name, double lat, double lon, int64_t now) {
  // The task holds client and cache by reference, so both must outlive it. Dropping the returned
  // future waits for the task to finish.
  return std::async(std::launch::async, [&client, &cache, name = std::move(name), lat, lon, now] {
    return fetch_weather(client, cache, name, lat, lon, now);
  });
}

std::string weather_text(const LocalWeather& weather) {
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double whole = std::nearbyint(weather.temp_c);
  // A reading of -0.4 rounds to negative zero, which equals 0.0 and is swapped for it so that no
  // minus sign is printed.
  return weather.label + " " + fixed_text(whole == 0.0 ? 0.0 : whole, 0) + "°C";
}

}  // namespace vemora
