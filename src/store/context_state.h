#pragma once
// The context model: what the care rhythm engine learns about the user's
// working day (activity counters per day and time slot, weights learned from
// how prompts ended) and the bias the AI companion may propose for a while.
// The section "context" of the store document.
//
// The learned floats are 32-bit. A non-finite one would be written as null and
// then refused when the store reads its own file back, so whoever fills them
// keeps them finite; reading takes any number, and one beyond the 32-bit range
// becomes an infinity of its sign.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace vemora {

// One pair of day key and time slot ("morning", "noon", "afternoon",
// "evening", "night"). The counters saturate at the top of their range rather
// than wrap, so a long-lived row never reads as a quiet one.
struct ContextSlotAggregate {
  std::string date;
  std::string slot;
  uint32_t active_sec = 0;
  uint32_t max_unbroken_sec = 0;  // the longest stretch, not a sum
  uint32_t micro_pause_count = 0;
  uint32_t bucket_create_sec = 0;
  uint32_t bucket_read_sec = 0;
  uint32_t bucket_comm_sec = 0;
  uint32_t bucket_media_sec = 0;
  uint32_t bucket_other_sec = 0;
  uint32_t app_switches = 0;
  uint32_t mic_sec = 0;
  uint32_t cam_sec = 0;
  uint32_t audio_out_sec = 0;
  uint32_t meeting_sec = 0;
  uint32_t long_meetings = 0;
  uint32_t battery_sec = 0;
  uint32_t builtin_only_sec = 0;
  uint32_t dark_mode_sec = 0;
  uint32_t light_mode_sec = 0;
  uint32_t after_sunset_sec = 0;
  uint32_t cpu_idle_gaps = 0;
  uint32_t care_confirmed = 0;
  uint32_t care_snoozed = 0;
  uint32_t care_dismissed = 0;  // dismissed and muted alike
  bool operator==(const ContextSlotAggregate&) const = default;
};

// Offsets learned from prompt outcomes, one per timing cue and two for the
// mobile and after-sunset moments; the engine keeps them within ±0.35.
struct FeedbackWeights {
  float on_app_switch = 0;
  float on_micro_pause = 0;
  float on_post_meeting = 0;
  float on_cpu_gap = 0;
  float mobile_movement_bias = 0;
  float evening_eyes_bias = 0;
  uint32_t samples = 0;
  bool operator==(const FeedbackWeights&) const = default;
};

// A bias the AI companion proposes; it applies only before `expires_at`, at
// most three days after it was stored.
struct ContextPolicyBias {
  float visual_bias = 0;
  float cognitive_bias = 0;
  float body_bias = 0;
  float openness_shift = 0;
  bool prefer_seated_micro = false;
  bool prefer_gentle_rest = false;
  std::string reason;  // shown to the user
  int64_t updated_at = 0;
  int64_t expires_at = 0;
  bool operator==(const ContextPolicyBias&) const = default;
};

struct ContextState {
  std::vector<ContextSlotAggregate> slots;  // in the order the pairs were first used
  FeedbackWeights weights;
  std::optional<ContextPolicyBias> policy_bias;
  bool operator==(const ContextState&) const = default;
};

inline ContextSlotAggregate default_context_slot_aggregate() { return ContextSlotAggregate{}; }
inline FeedbackWeights default_feedback_weights() { return FeedbackWeights{}; }
inline ContextPolicyBias default_context_policy_bias() { return ContextPolicyBias{}; }
inline ContextState default_context_state() { return ContextState{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::ContextSlotAggregate> {
  using T = vemora::ContextSlotAggregate;
  static constexpr std::string_view name = "ContextSlotAggregate";
  static constexpr auto fields = field_list(
      field("date", &T::date),
      field("slot", &T::slot),
      field("activeSec", &T::active_sec),
      field("maxUnbrokenSec", &T::max_unbroken_sec),
      field("microPauseCount", &T::micro_pause_count),
      field("bucketCreateSec", &T::bucket_create_sec),
      field("bucketReadSec", &T::bucket_read_sec),
      field("bucketCommSec", &T::bucket_comm_sec),
      field("bucketMediaSec", &T::bucket_media_sec),
      field("bucketOtherSec", &T::bucket_other_sec),
      field("appSwitches", &T::app_switches),
      field("micSec", &T::mic_sec),
      field("camSec", &T::cam_sec),
      field("audioOutSec", &T::audio_out_sec),
      field("meetingSec", &T::meeting_sec),
      field("longMeetings", &T::long_meetings),
      field("batterySec", &T::battery_sec),
      field("builtinOnlySec", &T::builtin_only_sec),
      field("darkModeSec", &T::dark_mode_sec),
      field("lightModeSec", &T::light_mode_sec),
      field("afterSunsetSec", &T::after_sunset_sec),
      field("cpuIdleGaps", &T::cpu_idle_gaps),
      field("careConfirmed", &T::care_confirmed),
      field("careSnoozed", &T::care_snoozed),
      field("careDismissed", &T::care_dismissed)
  );
  static T make_default() { return vemora::default_context_slot_aggregate(); }
};

template <>
struct vemora::json::Record<vemora::FeedbackWeights> {
  using T = vemora::FeedbackWeights;
  static constexpr std::string_view name = "FeedbackWeights";
  static constexpr auto fields = field_list(
      field("onAppSwitch", &T::on_app_switch),
      field("onMicroPause", &T::on_micro_pause),
      field("onPostMeeting", &T::on_post_meeting),
      field("onCpuGap", &T::on_cpu_gap),
      field("mobileMovementBias", &T::mobile_movement_bias),
      field("eveningEyesBias", &T::evening_eyes_bias),
      field("samples", &T::samples)
  );
  static T make_default() { return vemora::default_feedback_weights(); }
};

template <>
struct vemora::json::Record<vemora::ContextPolicyBias> {
  using T = vemora::ContextPolicyBias;
  static constexpr std::string_view name = "ContextPolicyBias";
  static constexpr auto fields = field_list(
      field("visualBias", &T::visual_bias),
      field("cognitiveBias", &T::cognitive_bias),
      field("bodyBias", &T::body_bias),
      field("opennessShift", &T::openness_shift),
      field("preferSeatedMicro", &T::prefer_seated_micro),
      field("preferGentleRest", &T::prefer_gentle_rest),
      field("reason", &T::reason),
      field("updatedAt", &T::updated_at),
      field("expiresAt", &T::expires_at)
  );
  static T make_default() { return vemora::default_context_policy_bias(); }
};

template <>
struct vemora::json::Record<vemora::ContextState> {
  using T = vemora::ContextState;
  static constexpr std::string_view name = "ContextState";
  static constexpr auto fields = field_list(
      field("slots", &T::slots),
      field("weights", &T::weights),
      field("policyBias", &T::policy_bias)
  );
  static T make_default() { return vemora::default_context_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(ContextSlotAggregate, context_slot_aggregate)
VEMORA_RECORD_OPS(FeedbackWeights, feedback_weights)
VEMORA_RECORD_OPS(ContextPolicyBias, context_policy_bias)
VEMORA_RECORD_OPS(ContextState, context_state)

// The slot rows alone, and a bias that may be null (none).
inline std::expected<std::vector<ContextSlotAggregate>, std::string> read_context_slots(std::string_view text) {
  return json::read_text<std::vector<ContextSlotAggregate>>(text);
}
inline std::expected<std::optional<ContextPolicyBias>, std::string> read_policy_bias(std::string_view text) {
  return json::read_text<std::optional<ContextPolicyBias>>(text);
}

// The section member "context" of the store document.
inline void write_context_entry(json::Writer& w, const ContextState& v) { json::write_entry(w, "context", v); }

}  // namespace vemora
