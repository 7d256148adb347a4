/*
 * Small stateless helpers that turn values into prompt text or statistics words, and read typed
 * values out of JSON by checking the type first.
 */
#include "ai/job_support.h"

#include "base/json/writer.h"

namespace vemora {

std::string compact_json(const nlohmann::json& value) {
  std::string out;
  json::Writer writer(out, json::Style::Compact);
  writer.any(value);
  return out;
}

std::string_view usage_provider(AiProvider provider) {
  switch (provider) {
    case AiProvider::Disabled:
      return "disabled";
    case AiProvider::OpenaiCompatible:
      return "openai_compatible";
    case AiProvider::Ollama:
      return "ollama";
    case AiProvider::LocalAgent:
      return "local_agent";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler can warn when a new provider is left out.
  return "disabled";
}

std::optional<uint64_t> unsigned_integer(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<uint64_t>();
}

const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(key));
  if (found == object.end() || !found->is_string()) return nullptr;
  // Points into `object`, so it is good only while that object lives unchanged.
  return &found->get_ref<const std::string&>();
}

}  // namespace vemora
