#include "store/ai_settings.h"

#include <array>

namespace vemora {
namespace {

// Unicode's White_Space set in UTF-8. The settings page takes pasted keys and
// commands, which often bring no-break or ideographic spaces along; a field
// holding nothing else is as good as empty.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                            // U+0085
    "\xC2\xA0",                                            // U+00A0
    "\xE1\x9A\x80",                                        // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",        // U+2000..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",                        // U+2028, U+2029
    "\xE2\x80\xAF",                                        // U+202F
    "\xE2\x81\x9F",                                        // U+205F
    "\xE3\x80\x80",                                        // U+3000
};

// Whether the text holds anything but white space. Trimming one end is
// enough: a text that is all white space trims to nothing from either side.
bool filled(std::string_view text) {
  for (;;) {
    bool trimmed = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
        break;
      }
    }
    if (!trimmed) return !text.empty();
  }
}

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
