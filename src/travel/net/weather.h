#pragma once
// The current weather at a point from Open-Meteo: the code, temperature and
// wind turned into one of seven condition words with its Chinese label, and
// the last answer kept for 30 minutes. Best effort throughout: every failure
// is no weather, never a message.

#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"
#include "travel/net/geo_client.h"

namespace vemora {

inline constexpr int64_t kWeatherCacheMs = 1'800'000;

struct LocalWeather {
  std::string city;
  double temp_c = 0.0;
  uint32_t weather_code = 0;
  std::string condition;
  std::string label;
  int64_t fetched_at = 0;
  bool operator==(const LocalWeather&) const = default;
};

struct OpenMeteoCurrent {
  std::optional<double> temperature_2m;
  std::optional<uint32_t> weather_code;
  std::optional<double> wind_speed_10m;
  bool operator==(const OpenMeteoCurrent&) const = default;
};

struct OpenMeteoResponse {
  std::optional<OpenMeteoCurrent> current;
  bool operator==(const OpenMeteoResponse&) const = default;
};

struct WeatherCondition {
  std::string_view condition;
  std::string_view label;
};

// Precipitation first, then cold, heat and wind, then clouds.
WeatherCondition classify_weather(uint32_t code, double temp_c, std::optional<double> wind_kmh);

// "{name}:{lat:.2},{lon:.2}".
std::string weather_cache_key(std::string_view trimmed_name, double lat, double lon);

// One slot: the last weather fetched and the key it was fetched under.
class WeatherCache {
 public:
  std::optional<LocalWeather> find(const std::string& key, int64_t now) const;
  void put(std::string key, LocalWeather weather);

 private:
  mutable std::mutex mutex_;
  std::string key_;
  std::optional<LocalWeather> weather_;
};

// The process's weather cache.
WeatherCache& shared_weather_cache();

// The weather at the point under `name`, from the cache when it holds the
// same key fetched less than 30 minutes from `now`; none for a point off the
// globe or a blank name (nothing is asked) and for every failure.
std::optional<LocalWeather> fetch_weather(const GeoClient& client, WeatherCache& cache, std::string_view name,
                                          double lat, double lon, int64_t now);

// fetch_weather as a task of its own, which owns its copy of the name.
std::future<std::optional<LocalWeather>> spawn_fetch_weather(const GeoClient& client, WeatherCache& cache,
                                                             std::string name, double lat, double lon, int64_t now);

// "{label} {tempC, whole degrees, a half to the even neighbour}°C": 晴 22°C.
std::string weather_text(const LocalWeather& weather);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::LocalWeather> {
  using T = vemora::LocalWeather;
  static constexpr std::string_view name = "LocalWeather";
  static constexpr auto fields = field_list(
      field("city", &T::city),           field("tempC", &T::temp_c), field("weatherCode", &T::weather_code),
      field("condition", &T::condition), field("label", &T::label),  field("fetchedAt", &T::fetched_at)
  );
};

template <>
struct vemora::json::Record<vemora::OpenMeteoCurrent> {
  using T = vemora::OpenMeteoCurrent;
  static constexpr std::string_view name = "OpenMeteoCurrent";
  static constexpr auto fields = field_list(
      field("temperature_2m", &T::temperature_2m),
      field("weather_code", &T::weather_code),
      field("wind_speed_10m", &T::wind_speed_10m)
  );
};

template <>
struct vemora::json::Record<vemora::OpenMeteoResponse> {
  using T = vemora::OpenMeteoResponse;
  static constexpr std::string_view name = "OpenMeteoResponse";
  static constexpr auto fields = field_list(field("current", &T::current));
};
