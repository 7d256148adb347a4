#pragma once
// One-shot runs of local agent programs: a preset, the user's own command,
// or any program started once with a prompt. Each run blocks until its
// child ended or its time limit passed: call them from the async runtime's
// blocking pool, holding no lock.
//
// The result is the agent's answer (its standard output without terminal
// control sequences, trimmed) or an error text of ai_messages.h.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ai_settings.h"

namespace vemora {

using AgentReply = std::expected<std::string, std::string>;

// Runs `command` with `arguments` in the agents' working folder with the
// agents' PATH, writes `input` (when given) and closes it, and waits at most
// `timeout_seconds` (at least 1) for it to end.
AgentReply run_agent_once(std::string_view command, const std::vector<std::string>& arguments,
                          const std::optional<std::string>& input, uint32_t timeout_seconds);

// Runs one of the presets with its own fixed arguments; an ACP preset whose
// session fails is run once on the command line instead.
AgentReply run_agent_preset(std::string_view preset_id, const AiSettings& settings, std::string_view system_prompt,
                            std::string_view user_prompt);

// Runs agentCommand with agentArgs: the prompt replaces "{{prompt}}" in the
// arguments, or goes to the standard input when no argument holds it.
AgentReply run_custom_agent(const AiSettings& settings, std::string_view system_prompt, std::string_view user_prompt);

// run_custom_agent as a guarded job (see await_agent_job).
AgentReply run_custom_agent_async(const AiSettings& settings, std::string_view system_prompt,
                                  std::string_view user_prompt);

// Runs a blocking agent job; a job that throws ends with
// "本机 Agent 任务未完成：" and what it threw.
AgentReply await_agent_job(const std::function<AgentReply()>& job);

// The time limits: presets hold timeoutSec within 5..60 seconds; a custom
// command takes it as it is, 0 meaning 1.
uint32_t agent_preset_limit(uint32_t timeout_sec);
uint32_t custom_agent_limit(uint32_t timeout_sec);

// Splits an argument line at white space. Single and double quotes group
// (and are dropped); touching pieces form one argument; '' is an empty
// argument; a backslash is an ordinary character; an open quote runs to the
// end.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace vemora
