#pragma once
// The rest page's worry note: one or two short echo lines that name the
// feeling and keep the user company. The AI writes them when it may; fixed
// local lines answer otherwise and whenever the AI fails or says nothing
// usable. Nothing is stored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "store/ai_settings.h"

namespace vemora {

// The opener as sent: trimmed, "脑子很乱" when absent or blank.
std::string offload_opener(const std::optional<std::string>& opener);

// The user prompt: the note exactly as written, the opener and the context.
std::string offload_prompt(std::string_view note, std::string_view opener, const nlohmann::json& context);

// At most two lines from a reply: its JSON "lines", else its sentences; empty
// when neither gives a usable line.
std::vector<std::string> read_offload_reply(std::string_view reply);

// The fixed lines for a note: two when it holds a heavy word, else one.
std::vector<std::string> local_offload_lines(std::string_view note);

// The whole answer. Blocks while the provider thinks; never fails.
std::vector<std::string> offload_reply(const AiSettings& ai, std::string_view note,
                                       const std::optional<std::string>& opener, const nlohmann::json& context,
                                       const AiHttp& http);

}  // namespace vemora
