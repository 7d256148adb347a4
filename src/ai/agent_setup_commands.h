#pragma once
// The commands that set up a local agent from the AI settings and the
// onboarding: ai_detect_local_env (what this computer offers),
// ai_open_agent_login (a terminal to sign in) and ai_install_agent /
// ai_install_agent_cancel (npm, one install at a time, with progress events).
//
// None of them saves or publishes anything. The store lock is taken only to
// copy the model server's address, and the install slot's lock only to look
// at, fill or empty the slot; neither is held while anything is awaited.

#include <optional>
#include <string>

#include "ai/agent_env.h"
#include "ai/agent_install.h"
#include "ai/agent_login.h"
#include "host/dispatcher.h"
#include "host/host.h"

namespace vemora {

// What the commands reach outside the program, replaceable in tests.
struct AgentSetupOptions {
  const AiHttp* http = nullptr;  // the shared AI client when null
  InstallJobOptions install;
  DetachedLauncher launch;  // launch_detached when empty
};

// The environment for `ollama_url`, or for the stored address when it is
// absent (an empty one is used as it is). Never fails.
LocalAiEnv ai_detect_local_env(Host& host, const std::optional<std::string>& ollama_url,
                               const AgentSetupOptions& options = {});

// Runs one install to its end and detects the environment afresh; fails
// only with "已经有一个 Agent 正在安装，等它结束或先取消再试。" while another runs.
std::expected<InstallResult, std::string> ai_install_agent(Host& host, const std::string& agent_id,
                                                           bool use_cn_mirror, const AgentSetupOptions& options = {});

// Asks the running install to stop: true when one was running.
bool ai_install_agent_cancel(Host& host);

// The rows ai_detect_local_env {ollamaUrl?}, ai_open_agent_login {agentId},
// ai_install_agent {agentId, useCnMirror?} and ai_install_agent_cancel {}.
void add_agent_setup_commands(CommandTable& table, Host& host, AgentSetupOptions options = {});

}  // namespace vemora
