#pragma once
// One question to an agent over the Agent Client Protocol (JSON-RPC 2.0,
// one JSON value per line on the agent's standard streams): start it, open
// a session, send one prompt, collect the text it streams back, refuse
// every permission and every other request it makes of us, end it.
// Nothing is kept between sessions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/agent_run.h"
#include "platform/process_runner.h"

namespace vemora {

// Blocks for up to `timeout_seconds` (at least 1); the answer or an error
// text.
AgentReply run_acp_session(std::string_view command, const std::vector<std::string>& arguments,
                           std::string_view system_prompt, std::string_view user_prompt, uint32_t timeout_seconds);

// The exchange itself, on a started agent whose standard output arrives on
// `lines`: the collected text (unclean) or an error text.
AgentReply acp_converse(ProcessRunner& agent, LineChannel& lines, ProcessClock::time_point deadline,
                        std::string_view prompt, std::string_view cwd);

// Writes one message as one compact line, giving up at `deadline`.
std::expected<void, std::string> send_acp_line(ProcessRunner& agent, const nlohmann::json& message,
                                               ProcessClock::time_point deadline);

// Appends the text found in `value` (a string, the "text" of a block, the
// blocks of an array, or a "content" followed down) to `collected`, which
// holds at most 1 MiB.
void collect_acp_text(const nlohmann::json& value, std::string& collected);

}  // namespace vemora
