/*
 * Builds the AI section of the snapshot from the store, the time and the monitor's signals,
 * changing none of them. ai_view works out the behaviour profile first, since the context view
 * needs its average off-work hour, and leaves out closed suggestions and a line pack from another
 * date.
 */
#include "ai/ai_section.h"

#include "base/calendar/local_time.h"

namespace vemora {
namespace {

ContextView context_view(const ContextSignals& signals, const StoreData& data, const BehaviorProfile& profile,
                         int64_t now) {
  const PrivacySettings& privacy = data.settings.privacy;
  // Both privacy switches must be on for `enabled`. With either off the other members are still
  // filled, so a reader has to look at `enabled` first.
  ContextView view{
      .enabled = privacy.detection_enabled && privacy.context_signals_enabled,
      .vector = signals.vector,
      .baseline = context_baseline(data.context.slots, profile.avg_offwork_hour),
      .timing_cue = signals.timing_cue,
      .rest_hint = signals.rest_hint,
      .mobile_mode = signals.mobile_mode,
      .after_sunset = signals.after_sunset,
      .feedback_samples = data.context.weights.samples,
  };
  const std::optional<ContextPolicyBias>& bias = data.context.policy_bias;
  // The bias holds up to but not including its expiry: with expires_at 1000 its reason shows at
  // 999 and is gone at 1000.
  if (bias && now < bias->expires_at && !bias->reason.empty()) view.policy_reason = bias->reason;
  return view;
}

}  // namespace

AiView ai_view(const ContextSignals& signals, const StoreData& data, int64_t now, const Clock& clock) {
  const AiSettings& settings = data.settings.ai;
  const AiState& ai = data.ai;
  AiView view{
      .ready = settings.enabled && ai_settings_ready(settings),
      .provider = settings.provider,
      .behavior_profile = build_behavior_profile(data, now),
      .memories = ai.memories,
      .last_memory_refresh_at = ai.last_memory_refresh_at,
      .last_error = ai.last_error,
  };
  for (const RhythmSuggestion& suggestion : ai.suggestions) {
    if (!suggestion.dismissed && !suggestion.applied) view.suggestions.push_back(suggestion);
  }
  // The line pack follows the calendar date, not the logical day.
  if (ai.ambient_cache && ai.ambient_cache->date == day_key_with_cutoff(now, 0, clock)) {
    view.ambient_cache = ai.ambient_cache;
  }
  view.context_view = context_view(signals, data, view.behavior_profile, now);
  return view;
}

void write_ai_provider(json::Writer& w, AiProvider provider) { json::write_entry(w, "provider", provider); }

}  // namespace vemora
