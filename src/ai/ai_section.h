#pragma once
// The AI part of the snapshot: whether the AI is ready, the behaviour
// profile, the memories and open suggestions, today's ambient lines and the
// context model's current view. It carries no AI settings: the key, the
// token and the endpoints travel in settings.ai.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/behavior_profile.h"
#include "base/clock.h"
#include "base/json/record.h"
#include "core/context_model.h"
#include "core/context_signals.h"
#include "store/ai_caches.h"
#include "store/ai_settings.h"
#include "store/ai_state.h"
#include "store/store_data.h"

namespace vemora {

// The context model's current view.
struct ContextView {
  bool enabled = false;
  LoadVector vector;
  ContextBaseline baseline;
  std::string timing_cue;
  std::string rest_hint;
  bool mobile_mode = false;
  bool after_sunset = false;
  std::optional<std::string> policy_reason;
  uint32_t feedback_samples = 0;
  bool operator==(const ContextView&) const = default;
};

// The AI section.
struct AiView {
  bool ready = false;
  AiProvider provider = AiProvider::Disabled;
  BehaviorProfile behavior_profile;
  std::vector<UserMemoryItem> memories;
  std::vector<RhythmSuggestion> suggestions;  // neither dismissed nor applied
  std::optional<AmbientCopyCache> ambient_cache;
  std::optional<int64_t> last_memory_refresh_at;
  std::optional<std::string> last_error;
  std::optional<ContextView> context_view;
  bool operator==(const AiView&) const = default;
};

// The section at `now`; `signals` are the context signals the monitor last
// worked out.
AiView ai_view(const ContextSignals& signals, const StoreData& data, int64_t now, const Clock& clock);

// Writes the member "provider".
void write_ai_provider(json::Writer& w, AiProvider provider);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::ContextView> {
  using T = vemora::ContextView;
  static constexpr std::string_view name = "ContextView";
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled),
      field("vector", &T::vector),
      field("baseline", &T::baseline),
      field("timingCue", &T::timing_cue),
      field("restHint", &T::rest_hint),
      field("mobileMode", &T::mobile_mode),
      field("afterSunset", &T::after_sunset),
      field("policyReason", &T::policy_reason),
      field("feedbackSamples", &T::feedback_samples)
  );
};

template <>
struct vemora::json::Record<vemora::AiView> {
  using T = vemora::AiView;
  static constexpr std::string_view name = "AiView";
  static constexpr auto fields = field_list(
      field("ready", &T::ready),
      field("provider", &T::provider),
      field("behaviorProfile", &T::behavior_profile),
      field("memories", &T::memories),
      field("suggestions", &T::suggestions),
      field("ambientCache", &T::ambient_cache),
      field("lastMemoryRefreshAt", &T::last_memory_refresh_at),
      field("lastError", &T::last_error),
      field("contextView", &T::context_view)
  );
};
