#pragma once
// What a trip that has just set off hands to its background story job: where
// it went and when, for the weather and area look-ups, and, only when the AI
// may write the story, what the story is to be about. The job owns all of it
// and runs long after the start has answered.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/context_signals.h"
#include "store/ai_settings.h"
#include "store/store_file.h"

namespace vemora {

struct TravelStoryContext {
  std::string name;
  std::string category;  // as stored
  std::string area;      // the place's admin, or empty
  std::string season;    // "春", "夏", "秋" or "冬" at the start
  std::string time_of_day;
  std::string weather;  // empty; the job fills it once the weather is known
  std::string distance_text;
  // The load vector the monitor held at the start, and the prompt context the
  // AI request carries; the story writer builds the latter from the former at
  // the start time when it is still null.
  std::optional<LoadVector> load;
  nlohmann::json prompt_context;
  uint32_t visit_no = 0;
};

struct TravelStoryJob {
  std::string trip_id;
  // The place's admin when it has one that is not blank (as stored), else its
  // name: what the weather service is asked about.
  std::string label;
  double lat = 0.0;
  double lon = 0.0;
  int64_t started_at = 0;
  AiSettings ai_settings;
  std::shared_ptr<Store> store;
  std::optional<TravelStoryContext> context;  // present only when the AI may write the story
};

// What the weather and area look-ups brought back for the story: the weather
// text ("晴 22°C") when the weather came, and the place's admin as it stood
// after the area was written onto the trip, when the area had one.
struct TravelStoryLookups {
  std::optional<std::string> weather_text;
  std::optional<std::string> admin;
  bool operator==(const TravelStoryLookups&) const = default;
};

}  // namespace vemora
