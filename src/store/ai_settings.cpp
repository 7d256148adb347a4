#include "store/ai_settings.h"

#include "base/white_space.h"

namespace vemora {
namespace {

// Whether a field holds anything but white space: pasted keys and commands
// often bring no-break or ideographic spaces along, and a field holding
// nothing else is as good as empty.
bool filled(std::string_view text) { return !is_blank(text); }

}  // namespace

bool ai_settings_ready(const AiSettings& s) {
  switch (s.provider) {
    case AiProvider::Disabled:
      return false;
    case AiProvider::OpenaiCompatible:
      return filled(s.api_key) && filled(s.base_url) && filled(s.model);
    case AiProvider::Ollama:
      return filled(s.ollama_model);
    case AiProvider::LocalAgent:
      switch (s.agent_transport) {
        case AgentTransport::Auto:
          return filled(s.agent_preset) || filled(s.agent_command);
        case AgentTransport::Acp:
        case AgentTransport::Cli:
          return filled(s.agent_command);
        case AgentTransport::Http:
          return filled(s.agent_endpoint);
      }
  }
  return false;
}

}  // namespace vemora
