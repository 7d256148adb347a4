#include "ai/ai_complete.h"

#include <algorithm>
#include <array>

#include "ai/agent_acp.h"
#include "ai/agent_presets.h"
#include "ai/agent_run.h"
#include "ai/ai_messages.h"
#include "base/white_space.h"

namespace vemora {
namespace {

constexpr uint32_t kMinTimeoutSec = 5;
constexpr uint32_t kMaxTimeoutSec = 60;
constexpr double kTemperature = 0.7;

AiReply fail(std::string_view text) { return std::unexpected(std::string(text)); }

nlohmann::json chat_messages(const AiRequest& request) {
  return nlohmann::json::array({
      {{"role", "system"}, {"content", request.system_prompt}},
      {{"role", "user"}, {"content", request.user_prompt}},
  });
}

// The member `key` of an object when it is a text that is not blank.
std::optional<std::string> non_blank_text(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(std::string(key));
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const std::string& text = found->get_ref<const std::string&>();
  if (is_blank(text)) return std::nullopt;
  return text;
}

AiReply complete_openai(const AiRequest& request, const AiHttp& http) {
  const AiSettings& s = request.settings;
  if (is_blank(s.base_url)) return fail(ai_text::kNoBaseUrl);
  if (is_blank(s.api_key)) return fail(ai_text::kNoApiKey);
  if (is_blank(s.model)) return fail(ai_text::kNoModel);
  const nlohmann::json body = {
      {"model", s.model},
      {"messages", chat_messages(request)},
      {"temperature", kTemperature},
      {"stream", false},
  };
  auto reply = post_ai_json(http, ai_timeout_sec(s.timeout_sec), join_api_url(s.base_url, "chat/completions"), body,
                            s.api_key);
  if (!reply) return std::unexpected(std::move(reply.error()));
  std::optional<std::string> text = openai_reply_text(*reply);
  if (!text || is_blank(*text)) return fail(ai_text::kEmptyServiceReply);
  return std::move(*text);
}

AiReply complete_ollama(const AiRequest& request, const AiHttp& http) {
  const AiSettings& s = request.settings;
  if (is_blank(s.ollama_model)) return fail(ai_text::kNoOllamaModel);
  const uint32_t timeout = ai_timeout_sec(s.timeout_sec);
  const nlohmann::json options = {{"temperature", kTemperature}};

  const nlohmann::json chat = {
      {"model", s.ollama_model},
      {"messages", chat_messages(request)},
      {"stream", false},
      {"options", options},
  };
  auto chatted = post_ai_json(http, timeout, join_api_url(s.ollama_url, "api/chat"), chat, std::nullopt);
  if (chatted && chatted->is_object()) {
    const auto message = chatted->find("message");
    if (message != chatted->end()) {
      if (auto text = non_blank_text(*message, "content")) return std::move(*text);
    }
  }

  // Servers without the chat endpoint, or models that answer it with
  // nothing, often still answer a plain generate request.
  std::string prompt(request.system_prompt);
  prompt += "\n\n";
  prompt += request.user_prompt;
  const nlohmann::json generate = {
      {"model", s.ollama_model},
      {"prompt", prompt},
      {"stream", false},
      {"options", options},
  };
  auto generated = post_ai_json(http, timeout, join_api_url(s.ollama_url, "api/generate"), generate, std::nullopt);
  if (!generated) return std::unexpected(std::move(generated.error()));
  if (auto text = non_blank_text(*generated, "response")) return std::move(*text);
  return fail(ai_text::kEmptyLocalModelReply);
}

AiReply complete_gateway(const AiRequest& request, const AiHttp& http) {
  const AiSettings& s = request.settings;
  const nlohmann::json body = {
      {"task", request.task},
      {"systemPrompt", request.system_prompt},
      {"userPrompt", request.user_prompt},
      {"context", request.context},
  };
  auto reply = post_ai_json(http, ai_timeout_sec(s.timeout_sec), s.agent_endpoint, body, s.agent_token);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->is_object()) {
    for (std::string_view key : {"text", "content", "output", "message"}) {
      if (auto text = non_blank_text(*reply, key)) return std::move(*text);
    }
    const auto message = reply->find("message");
    if (message != reply->end()) {
      if (auto text = non_blank_text(*message, "content")) return std::move(*text);
    }
  }
  if (auto text = openai_reply_text(*reply)) return std::move(*text);
  return fail(ai_text::kUnreadableGatewayReply);
}

AiReply complete_local_agent(const AiRequest& request, const AiHttp& http) {
  const AiSettings& s = request.settings;
  switch (s.agent_transport) {
    case AgentTransport::Auto:
      if (std::optional<std::string> preset = resolve_agent_preset_id(s)) {
        return await_agent_job([&] { return run_agent_preset(*preset, s, request.system_prompt, request.user_prompt); });
      }
      if (is_blank(s.agent_command)) return fail(ai_text::kNoAgent);
      return run_custom_agent_async(s, request.system_prompt, request.user_prompt);
    case AgentTransport::Acp: {
      if (is_blank(s.agent_command)) return fail(ai_text::kNoAcpAgent);
      const std::string command(trim_white_space(s.agent_command));
      const std::vector<std::string> arguments = split_command_line(s.agent_args);
      return await_agent_job([&] {
        return run_acp_session(command, arguments, request.system_prompt, request.user_prompt,
                               ai_timeout_sec(s.timeout_sec));
      });
    }
    case AgentTransport::Cli:
      return run_custom_agent_async(s, request.system_prompt, request.user_prompt);
    case AgentTransport::Http:
      if (is_blank(s.agent_endpoint)) return fail(ai_text::kNoGatewayUrl);
      return complete_gateway(request, http);
  }
  return fail(ai_text::kNoAgent);
}

}  // namespace

uint32_t ai_timeout_sec(uint32_t timeout_sec) { return std::clamp(timeout_sec, kMinTimeoutSec, kMaxTimeoutSec); }

std::optional<std::string> openai_reply_text(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const nlohmann::json& first = choices->front();
  if (!first.is_object()) return std::nullopt;
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

AiReply ai_complete(const AiRequest& request, const AiHttp& http) {
  switch (request.settings.provider) {
    case AiProvider::Disabled:
      return fail(ai_text::kNoProvider);
    case AiProvider::OpenaiCompatible:
      return complete_openai(request, http);
    case AiProvider::Ollama:
      return complete_ollama(request, http);
    case AiProvider::LocalAgent:
      return complete_local_agent(request, http);
  }
  return fail(ai_text::kNoProvider);
}

AiReply ai_complete(const AiRequest& request) { return ai_complete(request, shared_ai_http()); }

}  // namespace vemora
