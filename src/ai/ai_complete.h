#pragma once
// One completion from the configured AI provider: every AI job fills an
// AiRequest and calls ai_complete, which checks that the provider has what it
// needs, asks it, and returns the reply text or a raw error text. It never
// falls back to local texts and never touches stored data; the job decides
// what an error means for it (see friendly_ai_error).
//
// Blocks until the provider (or a local agent program) answered or its
// time-out passed: call it from the async runtime's blocking pool, holding
// no lock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "store/ai_settings.h"

namespace vemora {

// Borrowed from the caller for the length of the call.
struct AiRequest {
  const AiSettings& settings;  // the stored ones, or the ones under test
  std::string_view task;       // "ambient_copy", "travel_story", ..., "connection"
  std::string_view system_prompt;
  std::string_view user_prompt;
  // The prompt context document, or an empty object; only the agent gateway
  // receives it as a value of its own.
  const nlohmann::json& context;
};

// The reply exactly as the provider gave it (not trimmed), or an error text.
using AiReply = std::expected<std::string, std::string>;

AiReply ai_complete(const AiRequest& request, const AiHttp& http);
// The same on the process's shared AI client.
AiReply ai_complete(const AiRequest& request);

// Every provider call's time-out: `timeout_sec` held within 5..60 seconds.
uint32_t ai_timeout_sec(uint32_t timeout_sec);

// The content of the first choice's message of an OpenAI-style reply, even
// when it is blank; none when the reply does not have that shape.
std::optional<std::string> openai_reply_text(const nlohmann::json& reply);

}  // namespace vemora
