#pragma once
// Texts the AI layer has already written, kept so they can be shown again
// without asking the provider: the ambient line pack with its short rest
// proposal, the story of each trip and the insight lines of each printed
// receipt. They live inside the "ai" section (ai_state.h).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

// A short rest offered with a line pack.
struct AiRestAction {
  std::string title;
  uint32_t minutes = 0;
  std::string why;
  std::string lead;      // the opening instruction
  std::string end_line;  // what the pet says when the rest is over
  std::vector<CareType> reset_types;  // order and repeats kept as written
  bool operator==(const AiRestAction&) const = default;
};

// One pack of ambient lines for a calendar date (not a day key: the pack
// follows the clock, not the day-cutoff hour) and a time slot.
struct AmbientCopyCache {
  std::string date;
  std::string slot;
  std::vector<std::string> water_lines;
  std::vector<std::string> eyes_lines;
  std::vector<std::string> movement_lines;
  std::optional<std::string> wish;
  std::optional<AiRestAction> rest_micro_action;
  int64_t generated_at = 0;
  bool operator==(const AmbientCopyCache&) const = default;
};

// The story written for one trip. Its map key and `trip_id` are kept as they
// were read; nothing ties one to the other.
struct TravelAiDraft {
  std::string trip_id;
  std::vector<std::string> lines;
  std::optional<std::string> collectible_text;
  int64_t generated_at = 0;
  bool operator==(const TravelAiDraft&) const = default;
};

// Keyed by trip id.
using TravelDrafts = std::map<std::string, TravelAiDraft>;
// Keyed by receipt: "yesterday:" or "offwork:" and a day key, "weekly:" and a
// week key.
using ReceiptInsights = std::map<std::string, std::vector<std::string>>;

inline AiRestAction default_ai_rest_action() { return AiRestAction{}; }
inline AmbientCopyCache default_ambient_copy_cache() { return AmbientCopyCache{}; }
inline TravelAiDraft default_travel_ai_draft() { return TravelAiDraft{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::AiRestAction> {
  using T = vemora::AiRestAction;
  static constexpr std::string_view name = "AiRestAction";
  static constexpr auto fields = field_list(
      field("title", &T::title),
      field("minutes", &T::minutes),
      field("why", &T::why),
      field("lead", &T::lead),
      field("endLine", &T::end_line),
      field("resetTypes", &T::reset_types)
  );
  static T make_default() { return vemora::default_ai_rest_action(); }
};

template <>
struct vemora::json::Record<vemora::AmbientCopyCache> {
  using T = vemora::AmbientCopyCache;
  static constexpr std::string_view name = "AmbientCopyCache";
  static constexpr auto fields = field_list(
      field("date", &T::date),
      field("slot", &T::slot),
      field("waterLines", &T::water_lines),
      field("eyesLines", &T::eyes_lines),
      field("movementLines", &T::movement_lines),
      field("wish", &T::wish),
      field("restMicroAction", &T::rest_micro_action),
      field("generatedAt", &T::generated_at)
  );
  static T make_default() { return vemora::default_ambient_copy_cache(); }
};

template <>
struct vemora::json::Record<vemora::TravelAiDraft> {
  using T = vemora::TravelAiDraft;
  static constexpr std::string_view name = "TravelAiDraft";
  static constexpr auto fields = field_list(
      field("tripId", &T::trip_id),
      field("lines", &T::lines),
      field("collectibleText", &T::collectible_text),
      field("generatedAt", &T::generated_at)
  );
  static T make_default() { return vemora::default_travel_ai_draft(); }
};

namespace vemora {

VEMORA_RECORD_OPS(AiRestAction, ai_rest_action)
VEMORA_RECORD_OPS(AmbientCopyCache, ambient_copy_cache)
VEMORA_RECORD_OPS(TravelAiDraft, travel_ai_draft)

// A pack or a rest that may be null (none).
inline std::expected<std::optional<AmbientCopyCache>, std::string> read_ambient_cache(std::string_view text) {
  return json::read_text<std::optional<AmbientCopyCache>>(text);
}
inline std::expected<std::optional<AiRestAction>, std::string> read_rest_action(std::string_view text) {
  return json::read_text<std::optional<AiRestAction>>(text);
}

inline std::expected<TravelDrafts, std::string> read_travel_drafts(std::string_view text) {
  return json::read_text<TravelDrafts>(text);
}
inline std::expected<ReceiptInsights, std::string> read_receipt_insights(std::string_view text) {
  return json::read_text<ReceiptInsights>(text);
}

// The members "travelDrafts" and "receiptInsights" of the "ai" section.
inline void write_travel_drafts_entry(json::Writer& w, const TravelDrafts& v) {
  json::write_entry(w, "travelDrafts", v);
}
inline void write_receipt_insights_entry(json::Writer& w, const ReceiptInsights& v) {
  json::write_entry(w, "receiptInsights", v);
}

}  // namespace vemora
