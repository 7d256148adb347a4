#pragma once
// What the AI jobs share besides the prompts: the compact JSON they put into
// prompts, the provider word of their usage events, the test that AI may run
// at all, and how a reply's whole numbers are read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/ai_settings.h"

namespace vemora {

// `value` on one line, no white space between tokens, characters outside
// ASCII as they are, object members in the order the value holds them.
std::string compact_json(const nlohmann::json& value);

// The provider as usage statistics name it: "disabled", "openai_compatible",
// "ollama" or "local_agent".
std::string_view usage_provider(AiProvider provider);

// AI is switched on and set up for its provider (feature switches aside).
inline bool ai_ready(const AiSettings& settings) { return settings.enabled && ai_settings_ready(settings); }

// A JSON number written as a whole number without sign, fraction or
// exponent; none for anything else (a negative number, 2.0, 2e0, "2").
std::optional<uint64_t> unsigned_integer(const nlohmann::json& value);

// The member `key` of an object when it is a string; none otherwise.
const std::string* string_member(const nlohmann::json& object, std::string_view key);

}  // namespace vemora
