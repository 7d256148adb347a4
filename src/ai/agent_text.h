#pragma once
// What every local agent run shares: the prompt it is sent, the check for
// an agent that is not signed in, and the clean-up of its output.

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace vemora {

// Closes every prompt an agent gets: agents are run only to answer, never
// to act on the computer.
inline constexpr std::string_view kAgentReadOnlyLine = "（仅输出最终内容或 JSON；不要读写任何文件，也不要执行额外操作。）";

// The system prompt, a blank line, the user prompt, a blank line and the
// read-only line.
std::string agent_prompt_text(std::string_view system_prompt, std::string_view user_prompt);

// Whether an agent's output says it needs its user to sign in first.
bool looks_logged_out(std::string_view text);

// The text without its terminal control sequences: ESC "[" up to and
// including the next ASCII letter (the rest of the text when none follows).
// A lone ESC stays.
std::string strip_ansi(std::string_view text);

}  // namespace vemora
