#pragma once
// What the reflection commands do to the document: save the one-line note of
// a day (its "日结") with an optional mood, or delete the note of a day. Each
// works on the live document inside the command's change-and-save step and
// returns the refusal text when it changes nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/store_data.h"

namespace vemora {

inline constexpr size_t kMaxReflectionChars = 280;

// Saves `text` (trimmed) and `mood` as the reflection of `date`: the first
// reflection of that date keeps its id and creation time and takes the new
// text and mood (no mood clears the old one); otherwise one is appended.
// Refusals come in this order: the date, the length, the mood, an empty text.
std::expected<void, std::string> apply_reflection_save(StoreData& data, std::string_view date, std::string_view text,
                                                       const std::optional<std::string>& mood, int64_t now);

// Removes every reflection whose date is exactly `date`.
std::expected<void, std::string> apply_reflection_delete(StoreData& data, std::string_view date);

}  // namespace vemora
