#pragma once
// What the AI layer keeps between runs: memory cards about the user, rhythm
// suggestions, how care prompts ended, the caches of AI-written texts
// (ai_caches.h), the last memory refresh and the last AI error. The section
// "ai" of the store document.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/ai_caches.h"
#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

// One memory card. Ids begin "mem_ai_" for cards the AI distilled and "mem_"
// for cards the user added.
struct UserMemoryItem {
  std::string id;
  std::string category;  // "rhythm", "preference", "context", "care"
  std::string text;
  std::string source;  // "ai", "user"
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool operator==(const UserMemoryItem&) const = default;
};

// A proposed change of the care rhythm settings.
struct RhythmSuggestion {
  std::string id;
  std::string title;
  std::string reason;
  std::string action_kind;  // "interval", "offwork", "evening", "cutoff", "rest"
  // The settings values applying it would set, kept as whatever JSON was
  // stored: the AI companion checks it again before it applies it, so reading
  // takes any value.
  nlohmann::json patch;
  int64_t created_at = 0;
  bool dismissed = false;
  bool applied = false;
  bool operator==(const RhythmSuggestion&) const = default;
};

// How one care prompt ended.
struct PromptOutcome {
  int64_t at = 0;
  std::optional<CareType> care_type;
  uint8_t hour = 0;  // local hour of `at`
  std::string action;  // "confirmed", "dismissed", "snoozed", "muted"; others are kept as read
  std::optional<std::string> timing_cue;  // a timing cue word, or none
  bool mobile = false;
  bool after_sunset = false;
  bool operator==(const PromptOutcome&) const = default;
};

struct AiState {
  std::vector<UserMemoryItem> memories;
  std::vector<RhythmSuggestion> suggestions;  // open ones beside applied and dismissed ones
  std::vector<PromptOutcome> prompt_outcomes;  // oldest first
  std::optional<AmbientCopyCache> ambient_cache;
  TravelDrafts travel_drafts;
  ReceiptInsights receipt_insights;
  std::optional<int64_t> last_memory_refresh_at;
  std::optional<std::string> last_error;  // user-facing text of the latest AI failure
  bool operator==(const AiState&) const = default;
};

inline UserMemoryItem default_user_memory_item() { return UserMemoryItem{}; }
inline RhythmSuggestion default_rhythm_suggestion() { return RhythmSuggestion{}; }
inline PromptOutcome default_prompt_outcome() { return PromptOutcome{}; }
inline AiState default_ai_state() { return AiState{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::UserMemoryItem> {
  using T = vemora::UserMemoryItem;
  static constexpr std::string_view name = "UserMemoryItem";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("category", &T::category),
      field("text", &T::text),
      field("source", &T::source),
      field("createdAt", &T::created_at),
      field("updatedAt", &T::updated_at)
  );
  static T make_default() { return vemora::default_user_memory_item(); }
};

template <>
struct vemora::json::Record<vemora::RhythmSuggestion> {
  using T = vemora::RhythmSuggestion;
  static constexpr std::string_view name = "RhythmSuggestion";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("title", &T::title),
      field("reason", &T::reason),
      field("actionKind", &T::action_kind),
      field("patch", &T::patch),
      field("createdAt", &T::created_at),
      field("dismissed", &T::dismissed),
      field("applied", &T::applied)
  );
  static T make_default() { return vemora::default_rhythm_suggestion(); }
};

template <>
struct vemora::json::Record<vemora::PromptOutcome> {
  using T = vemora::PromptOutcome;
  static constexpr std::string_view name = "PromptOutcome";
  static constexpr auto fields = field_list(
      field("at", &T::at),
      field("careType", &T::care_type),
      field("hour", &T::hour),
      field("action", &T::action),
      field("timingCue", &T::timing_cue),
      field("mobile", &T::mobile),
      field("afterSunset", &T::after_sunset)
  );
  static T make_default() { return vemora::default_prompt_outcome(); }
};

template <>
struct vemora::json::Record<vemora::AiState> {
  using T = vemora::AiState;
  static constexpr std::string_view name = "AiState";
  static constexpr auto fields = field_list(
      field("memories", &T::memories),
      field("suggestions", &T::suggestions),
      field("promptOutcomes", &T::prompt_outcomes),
      field("ambientCache", &T::ambient_cache),
      field("travelDrafts", &T::travel_drafts),
      field("receiptInsights", &T::receipt_insights),
      field("lastMemoryRefreshAt", &T::last_memory_refresh_at),
      field("lastError", &T::last_error)
  );
  static T make_default() { return vemora::default_ai_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(UserMemoryItem, user_memory_item)
VEMORA_RECORD_OPS(RhythmSuggestion, rhythm_suggestion)
VEMORA_RECORD_OPS(PromptOutcome, prompt_outcome)
VEMORA_RECORD_OPS(AiState, ai_state)

inline std::expected<std::vector<UserMemoryItem>, std::string> read_memory_items(std::string_view text) {
  return json::read_text<std::vector<UserMemoryItem>>(text);
}
inline std::expected<std::vector<RhythmSuggestion>, std::string> read_rhythm_suggestions(std::string_view text) {
  return json::read_text<std::vector<RhythmSuggestion>>(text);
}
inline std::expected<std::vector<PromptOutcome>, std::string> read_prompt_outcomes(std::string_view text) {
  return json::read_text<std::vector<PromptOutcome>>(text);
}

// The section member "ai" of the store document.
inline void write_ai_state_entry(json::Writer& w, const AiState& v) { json::write_entry(w, "ai", v); }

}  // namespace vemora
