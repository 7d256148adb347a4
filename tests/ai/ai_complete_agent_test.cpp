// Every local-agent transport answering through ai_complete with real
// children: fake agents from tests/fixtures/agents and the ACP SDK peer.

#include "ai/ai_complete.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/agent_sandbox.h"
#include "ai/agent_text.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace ai_complete_agent_test {

using testing::acp_peer;
using testing::AgentSandbox;
using testing::fake_agent;
using testing::ScopedEnv;

AiReply error(std::string text) { return std::unexpected(std::move(text)); }

class AiCompleteAgents : public ::testing::Test {
 protected:
  AiReply complete(const AiSettings& settings) {
    const nlohmann::json context = nlohmann::json::object();
    return ai_complete(AiRequest{settings, "connection", "SYS", "USER", context});
  }

  AiSettings agent_settings(AgentTransport transport) {
    AiSettings s;
    s.provider = AiProvider::LocalAgent;
    s.agent_transport = transport;
    s.agent_preset = "";
    s.timeout_sec = 30;
    return s;
  }

  AgentSandbox sandbox_;
};

TEST_F(AiCompleteAgents, AutoRunsANamedPresetWithItsExactArgumentsAndInput) {
  sandbox_.install("claude", fake_agent("report_agent"));
  AiSettings s = agent_settings(AgentTransport::Auto);
  s.agent_preset = "claude";
  EXPECT_EQ(complete(s), AiReply(sandbox_.report({"-p", "--output-format", "text", "--no-session-persistence",
                                                   "--tools", "", "--system-prompt", "SYS"},
                                                  "USER\n\n" + std::string(kAgentReadOnlyLine))));
}

TEST_F(AiCompleteAgents, AutoSpeaksAcpToAnAcpPreset) {
  // A "gemini" that is the SDK agent, whatever arguments it is given.
  const auto gemini = sandbox_.bin() / "gemini";
  std::ofstream(gemini) << "#!/bin/sh\nexec node '" << acp_peer("sdk_agent.mjs") << "' chunks\n";
  std::filesystem::permissions(gemini, std::filesystem::perms::owner_all);
  AiSettings s = agent_settings(AgentTransport::Auto);
  s.agent_preset = "Gemini";
  EXPECT_EQ(complete(s), AiReply("Hello world"));
}

TEST_F(AiCompleteAgents, AutoWithAnUnknownPresetRunsTheCommandAsACustomCommand) {
  // "claude" in the command's name would choose that preset if the preset
  // field did not name one.
  sandbox_.install("claude-report", fake_agent("report_agent"));
  AiSettings s = agent_settings(AgentTransport::Auto);
  s.agent_preset = "nope";
  s.agent_command = "claude-report";
  s.agent_args = "--quiet";
  EXPECT_EQ(complete(s), AiReply(sandbox_.report({"--quiet"}, agent_prompt_text("SYS", "USER"))));
}

TEST_F(AiCompleteAgents, AcpRunsTheTrimmedCommandWithItsSplitArguments) {
  AiSettings s = agent_settings(AgentTransport::Acp);
  s.agent_command = "  node\u3000";
  s.agent_args = "'" + acp_peer("sdk_agent.mjs") + "' chunks";
  EXPECT_EQ(complete(s), AiReply("Hello world"));
}

TEST_F(AiCompleteAgents, AnAcpAgentThatStaysSilentEndsAtTheShortestTimeOut) {
  // timeoutSec 0 gives the agent 5 s.
  AiSettings s = agent_settings(AgentTransport::Acp);
  s.agent_command = "node";
  s.agent_args = "'" + acp_peer("raw_agent.mjs") + "' silent";
  s.timeout_sec = 0;
  EXPECT_EQ(complete(s), error("本机 Agent 超时未返回"));
}

TEST_F(AiCompleteAgents, CliRunsTheCustomCommand) {
  AiSettings s = agent_settings(AgentTransport::Cli);
  s.agent_command = fake_agent("output_agent");
  ScopedEnv out("FAKE_OUT", "cli answer");
  EXPECT_EQ(complete(s), AiReply("cli answer"));
  s.agent_command = "";
  EXPECT_EQ(complete(s), error("还没有选择本机 Agent 命令"));
}

}  // namespace
}  // namespace vemora
