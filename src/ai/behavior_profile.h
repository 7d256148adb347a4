#pragma once
// The behaviour profile: a small summary of the user's last two weeks for
// the AI companion and the snapshot, computed afresh from the store each
// time and never kept.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/ai_state.h"
#include "store/care_type.h"
#include "base/json/record.h"
#include "store/store_data.h"

namespace vemora {

// How many logical days the profile looks back over, today included.
inline constexpr int64_t kProfileDays = 14;

struct BehaviorProfile {
  uint32_t sample_days = 0;      // days with active time or confirmed care
  uint32_t avg_active_min = 0;   // per sample day
  std::optional<uint8_t> avg_offwork_hour;  // of the day's last confirmed care
  std::optional<uint32_t> water_confirm_rate;  // percent of answered prompts
  std::optional<uint32_t> eyes_confirm_rate;
  std::optional<uint32_t> movement_confirm_rate;
  std::vector<uint8_t> snooze_peak_hours;  // at most two, busiest first
  std::optional<CareType> strongest_care;
  std::optional<CareType> weakest_care;
  std::optional<std::string> recent_mood_summary;
  bool operator==(const BehaviorProfile&) const = default;
};

// The profile of the fourteen logical days ending with today. Reads only;
// never fails: missing data gives zeros, nulls and an empty list.
BehaviorProfile build_behavior_profile(const StoreData& data, int64_t now);

// The percent of answered prompts of `kind` that were confirmed, halves
// rounded up; none when no prompt of that kind was answered.
std::optional<uint32_t> confirm_rate_percent(std::span<const PromptOutcome* const> outcomes, CareType kind);

// A care kind as a JSON string: "water", "eyes" or "movement".
nlohmann::json care_kind_json(CareType kind);

}  // namespace vemora

// Written only (the snapshot's ai.behaviorProfile, always an object).
template <>
struct vemora::json::Record<vemora::BehaviorProfile> {
  using T = vemora::BehaviorProfile;
  static constexpr std::string_view name = "BehaviorProfile";
  static constexpr auto fields = field_list(
      field("sampleDays", &T::sample_days),
      field("avgActiveMin", &T::avg_active_min),
      field("avgOffworkHour", &T::avg_offwork_hour),
      field("waterConfirmRate", &T::water_confirm_rate),
      field("eyesConfirmRate", &T::eyes_confirm_rate),
      field("movementConfirmRate", &T::movement_confirm_rate),
      field("snoozePeakHours", &T::snooze_peak_hours),
      field("strongestCare", &T::strongest_care),
      field("weakestCare", &T::weakest_care),
      field("recentMoodSummary", &T::recent_mood_summary)
  );
};
