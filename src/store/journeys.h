#pragma once
// The user's progress through one journey of the built-in catalogue. The
// store's "journeys" list holds at most one of these per journey id.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"

namespace vemora {

struct JourneyState {
  std::string id;    // catalogue id: "stage_0".."stage_4", "trip_river", ...
  std::string kind;  // "stage", "trip", "home" or "special"
  std::optional<int64_t> unlocked_at;
  std::optional<int64_t> started_at;
  uint64_t step = 0;
  // The option taken at each step that offered a choice, in the order the
  // steps were taken; an index into that step's options.
  std::vector<uint64_t> choices;
  std::optional<int64_t> completed_at;
  bool operator==(const JourneyState&) const = default;
};

inline JourneyState default_journey_state() { return JourneyState{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::JourneyState> {
  using T = vemora::JourneyState;
  static constexpr std::string_view name = "JourneyState";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("kind", &T::kind),
      field("unlockedAt", &T::unlocked_at),
      field("startedAt", &T::started_at),
      field("step", &T::step),
      field("choices", &T::choices),
      field("completedAt", &T::completed_at)
  );
  static T make_default() { return vemora::default_journey_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(JourneyState, journey_state)

// The "choices" of one journey on their own.
inline std::expected<std::vector<uint64_t>, std::string> read_journey_choices(std::string_view text) {
  return json::read_text<std::vector<uint64_t>>(text);
}

// The store's "journeys" list, in list order.
inline std::expected<std::vector<JourneyState>, std::string> read_journeys(std::string_view text) {
  return json::read_text<std::vector<JourneyState>>(text);
}
inline std::expected<std::vector<JourneyState>, std::string> read_journeys_value(const json::Node& node) {
  return json::read_value<std::vector<JourneyState>>(node);
}
inline void write_journeys_entry(json::Writer& w, const std::vector<JourneyState>& v) {
  json::write_entry(w, "journeys", v);
}

}  // namespace vemora
