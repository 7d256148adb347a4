#pragma once
// Memory cards and rhythm suggestions as the user handles them: the four
// card categories, the safe patch of each suggestion kind, and the changes
// behind ai_memory_upsert, ai_memory_delete, ai_suggestion_apply and
// ai_suggestion_dismiss. Each change works on the live document and returns
// the refusal text on failure; the caller keeps a copy to put back.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/store_data.h"

namespace vemora {

inline constexpr size_t kMaxMemoryCards = 12;

// Whether `category` is "rhythm", "preference", "context" or "care" (exact).
bool is_memory_category(std::string_view category);

// The part of a suggestion's patch that may be applied, members in byte
// order of their keys; none when the kind is unknown or a value lies outside
// its safe range.
std::optional<nlohmann::json> validate_suggestion_patch(std::string_view kind, const nlohmann::json& patch);

// A card's text as the user wrote it: white space runs made one space, the
// ends trimmed, cut to 40 characters with "…".
std::string clean_memory_text(std::string_view text);

// Adds a card (no id) or edits one, making it the user's; newest first after.
std::expected<void, std::string> upsert_memory(StoreData& data, const std::optional<std::string>& id,
                                               std::string_view category, std::string_view text, int64_t now);
std::expected<void, std::string> delete_memory(StoreData& data, std::string_view id);
// Writes the safe patch into the settings, realigns the care timers and
// marks the suggestion applied.
std::expected<void, std::string> apply_suggestion(StoreData& data, std::string_view id, int64_t now);
std::expected<void, std::string> dismiss_suggestion(StoreData& data, std::string_view id);

// Newest `updated_at` first; equal times keep their order.
void sort_memories(std::vector<UserMemoryItem>& memories);

}  // namespace vemora
