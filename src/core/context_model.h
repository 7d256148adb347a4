#pragma once
// The context model: what the engine learns, slowly and within narrow
// bounds, about when its care prompts are welcome, and the user's normal day
// as read from the activity counted per day and time slot.
//
// Every answer to a prompt is kept (the newest 120). Only while the user
// allows presence detection and context signals does an answer also move the
// learned weights and count into the slot rows; the weights never leave
// ±0.35, so a run of dismissals can quiet a moment but never silence it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care_prompt.h"
#include "store/context_state.h"
#include "base/json/record.h"
#include "store/store_data.h"

namespace vemora {

inline constexpr size_t kMaxPromptOutcomes = 120;
inline constexpr size_t kMaxContextSlotRows = 75;
inline constexpr float kMaxFeedbackWeight = 0.35f;

// The part of the day of a moment's local hour: "morning" (5–10), "noon"
// (11–13), "afternoon" (14–17), "evening" (18–22), otherwise "night";
// "morning" when the moment cannot be placed on the calendar.
std::string ambient_slot(int64_t ms);

// Keeps how the prompt that was on screen ended and learns from it. `prompt`
// is the current prompt as it was when the answer came (none: nothing
// happens); `action` is "confirmed", "dismissed", "snoozed" or "muted" (any
// other word is kept but teaches nothing); `mobile` and `after_sunset` are
// the context signals of that moment. The caller saves.
void record_prompt_outcome(StoreData& data, const std::optional<CarePrompt>& prompt, std::string_view action,
                           int64_t now, bool mobile, bool after_sunset);

// The row of this day key and slot word, appended with every counter 0 when
// there is none (the oldest rows then give way so at most 75 remain). The
// reference lives until the rows next change.
ContextSlotAggregate& slot_aggregate_entry(ContextState& context, std::string_view day, std::string_view slot);

// The user's normal day, blended toward fixed defaults until a week of days
// has been seen.
struct ContextBaseline {
  uint32_t sample_days = 0;
  std::optional<uint8_t> typical_offwork_hour;
  float median_unbroken_min = 35;
  float normal_switch_per10m = 6;
  float avg_slot_active_min = 60;
  bool operator==(const ContextBaseline&) const = default;
};

// `typical_offwork_hour` is passed through as given.
ContextBaseline context_baseline(const std::vector<ContextSlotAggregate>& rows,
                                 std::optional<uint8_t> typical_offwork_hour);

// The median of `values`, weighted `w` against `fallback`; the fallback alone
// when there are no values.
float median_or_default(float w, std::vector<float> values, float fallback);

}  // namespace vemora

// Written only (the snapshot's context view).
template <>
struct vemora::json::Record<vemora::ContextBaseline> {
  using T = vemora::ContextBaseline;
  static constexpr std::string_view name = "ContextBaseline";
  static constexpr auto fields = field_list(
      field("sampleDays", &T::sample_days),
      field("typicalOffworkHour", &T::typical_offwork_hour),
      field("medianUnbrokenMin", &T::median_unbroken_min),
      field("normalSwitchPer10m", &T::normal_switch_per10m),
      field("avgSlotActiveMin", &T::avg_slot_active_min)
  );
};
