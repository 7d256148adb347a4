#pragma once
// The AI layer's settings: the master switch, the provider and how to reach
// it, the tone, the request time-out and the feature switches.
//
// Texts are kept exactly as given (an empty text is a valid value); the keys
// and tokens are stored in plain text because the settings page shows and
// edits them. Reading enforces no range: timeoutSec is checked on saving.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json/record.h"

namespace vemora {

enum class AiProvider : uint8_t { Disabled, OpenaiCompatible, Ollama, LocalAgent };

// Chosen in the web interface and stored; no AI job reads it.
enum class AiTone : uint8_t { Gentle, Concise, Poetic };

// How a local agent is reached.
enum class AgentTransport : uint8_t { Auto, Acp, Http, Cli };

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::AiProvider> {
  static constexpr std::array<std::string_view, 4> words{"disabled", "openaiCompatible", "ollama", "localAgent"};
};

template <>
struct vemora::json::Enum<vemora::AiTone> {
  static constexpr std::array<std::string_view, 3> words{"gentle", "concise", "poetic"};
};

template <>
struct vemora::json::Enum<vemora::AgentTransport> {
  static constexpr std::array<std::string_view, 4> words{"auto", "acp", "http", "cli"};
};

namespace vemora {

VEMORA_ENUM_OPS(AiProvider, ai_provider)
VEMORA_ENUM_OPS(AiTone, ai_tone)
VEMORA_ENUM_OPS(AgentTransport, agent_transport)

// Which AI features may run; every switch is on unless turned off.
struct AiFeatureToggles {
  bool travel_stories = true;
  bool receipt_insights = true;
  bool rest_offload_reply = true;
  bool memory_profile = true;
  bool ambient_copy = true;
  bool quick_capture = true;
  bool operator==(const AiFeatureToggles&) const = default;
};

inline AiFeatureToggles default_ai_feature_toggles() { return AiFeatureToggles{}; }

struct AiSettings {
  bool enabled = false;
  AiProvider provider = AiProvider::LocalAgent;
  AiTone tone = AiTone::Gentle;
  // The public service whose model id is "deepseek-chat", the model default.
  std::string base_url = "https://api.deepseek.com/v1";
  std::string api_key;  // sent as a bearer token
  std::string model = "deepseek-chat";
  std::string ollama_url = "http://127.0.0.1:11434";
  std::string ollama_model;
  AgentTransport agent_transport = AgentTransport::Auto;
  std::string agent_preset;  // id of an agent preset; empty when none is chosen
  std::string agent_command;
  std::string agent_args;  // extra arguments, as one text
  std::string agent_endpoint = "http://127.0.0.1:8787/mora-vi";
  std::string agent_token;
  uint32_t timeout_sec = 20;
  AiFeatureToggles features;
  bool operator==(const AiSettings&) const = default;
};

inline AiSettings default_ai_settings() { return AiSettings{}; }

// Whether the configuration is complete for the chosen provider and transport.
// Looks at neither `enabled` nor `features`: callers that need a working AI
// layer test `enabled` as well, and a feature's own switch where they serve
// one feature.
bool ai_settings_ready(const AiSettings& settings);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::AiFeatureToggles> {
  using T = vemora::AiFeatureToggles;
  static constexpr std::string_view name = "AiFeatureToggles";
  static constexpr auto fields = field_list(
      field("travelStories", &T::travel_stories),
      field("receiptInsights", &T::receipt_insights),
      field("restOffloadReply", &T::rest_offload_reply),
      field("memoryProfile", &T::memory_profile),
      field("ambientCopy", &T::ambient_copy),
      field("quickCapture", &T::quick_capture)
  );
  static T make_default() { return vemora::default_ai_feature_toggles(); }
};

template <>
struct vemora::json::Record<vemora::AiSettings> {
  using T = vemora::AiSettings;
  static constexpr std::string_view name = "AiSettings";
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled),
      field("provider", &T::provider),
      field("tone", &T::tone),
      field("baseUrl", &T::base_url),
      field("apiKey", &T::api_key),
      field("model", &T::model),
      field("ollamaUrl", &T::ollama_url),
      field("ollamaModel", &T::ollama_model),
      field("agentTransport", &T::agent_transport),
      field("agentPreset", &T::agent_preset),
      field("agentCommand", &T::agent_command),
      field("agentArgs", &T::agent_args),
      field("agentEndpoint", &T::agent_endpoint),
      field("agentToken", &T::agent_token),
      field("timeoutSec", &T::timeout_sec),
      field("features", &T::features)
  );
  static T make_default() { return vemora::default_ai_settings(); }
};

namespace vemora {

VEMORA_RECORD_OPS(AiFeatureToggles, ai_feature_toggles)
VEMORA_RECORD_OPS(AiSettings, ai_settings)

// The command-argument readers (save_settings, the AI connection test).
inline std::expected<AiSettings, std::string> read_ai_settings_arg(const json::Node& args, std::string_view key,
                                                                   std::string_view command) {
  return json::read_arg<AiSettings>(args, key, command);
}
inline std::expected<AiFeatureToggles, std::string> read_ai_features_arg(const json::Node& args,
                                                                         std::string_view key,
                                                                         std::string_view command) {
  return json::read_arg<AiFeatureToggles>(args, key, command);
}
inline std::expected<AiProvider, std::string> read_ai_provider_arg(const json::Node& args, std::string_view key,
                                                                   std::string_view command) {
  return json::read_arg<AiProvider>(args, key, command);
}
inline std::expected<AiTone, std::string> read_ai_tone_arg(const json::Node& args, std::string_view key,
                                                           std::string_view command) {
  return json::read_arg<AiTone>(args, key, command);
}
inline std::expected<AgentTransport, std::string> read_agent_transport_arg(const json::Node& args,
                                                                           std::string_view key,
                                                                           std::string_view command) {
  return json::read_arg<AgentTransport>(args, key, command);
}

}  // namespace vemora
