#pragma once
// The ambient line pack: three lines each for water, eyes and movement, a
// small wish and one short rest with its closing line, written by the AI for
// one day and part of the day, so the bubble and the rest page can show
// fresh lines without waiting.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "store/ai_caches.h"
#include "store/ai_settings.h"

namespace vemora {

inline constexpr std::string_view kAmbientFormatError = "台词包没有通过格式校验";

// The request's user prompt for the slot, the weather text as given (blank:
// "未获取") and the prompt context.
std::string ambient_user_prompt(std::string_view slot, std::string_view weather, const nlohmann::json& context);

// The pack a reply holds, dated `date` and `slot` and made at `now`; the
// format error when it has no JSON object or one of the three line lists
// comes out empty.
std::expected<AmbientCopyCache, std::string> read_ambient_reply(std::string_view reply, std::string_view date,
                                                                std::string_view slot, int64_t now);

// Asks the provider for a pack. Takes no lock and changes nothing; the error
// is the provider's raw text or the format error. Blocks while the provider
// thinks.
std::expected<AmbientCopyCache, std::string> generate_ambient_copy(const AiSettings& settings,
                                                                   const nlohmann::json& context,
                                                                   std::string_view date, std::string_view slot,
                                                                   std::string_view weather, int64_t now,
                                                                   const AiHttp& http);

}  // namespace vemora
