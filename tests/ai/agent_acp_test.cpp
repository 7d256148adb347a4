// ACP sessions with real peers: an agent written on the published ACP SDK
// (tests/fixtures/acp_peer/sdk_agent.mjs) and a hand-written peer for the
// messages the SDK will not send (raw_agent.mjs), both run by node.

#include "ai/agent_acp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/agent_discovery.h"
#include "ai/agent_run.h"
#include "ai/agent_sandbox.h"
#include "ai/agent_text.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace agent_acp_test {

using testing::acp_peer;
using testing::AgentSandbox;
using testing::fake_agent;
using testing::ScopedEnv;

AgentReply error(std::string text) { return std::unexpected(std::move(text)); }

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AcpSession, AnAgentOnThePublishedSdk) {
  AgentSandbox sandbox;
  const struct {
    const char* scenario;
    AgentReply expected;
  } cases[] = {
      {"chunks", "Hello world"},
      // Every permission is answered "cancelled" and the turn goes on.
      {"permission", "permission:cancelled"},
      // We serve no files: the method is refused with -32601.
      {"read_file", "read:-32601"},
      // A refused initialize still gets session/new (which this SDK refuses
      // in turn, so no session opens).
      {"init_error", error("ACP：没有开启会话")},
      {"quota", error("ACP：quota")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_acp_session("node", {acp_peer("sdk_agent.mjs"), c.scenario}, "SYS", "USER", 30), c.expected)
        << c.scenario;
  }
}

TEST(AcpSession, MessagesGoOutCompactWithSortedKeysAndLogLinesAreSteppedOver) {
  AgentSandbox sandbox;
  ScopedEnv log("RAW_AGENT_LOG", sandbox.file("sent").string());
  EXPECT_EQ(run_acp_session(" node ", {acp_peer("raw_agent.mjs"), "noisy"}, "系统", "用户", 30),
            AgentReply("answer for s-1"));

  nlohmann::json prompt = agent_prompt_text("系统", "用户");
  const std::vector<std::string> expected = {
      R"({"id":0,"jsonrpc":"2.0","method":"initialize","params":{"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},"clientInfo":{"name":"mora-vi","title":"Vemora","version":"1.0.0"},"protocolVersion":1}})",
      R"({"id":1,"jsonrpc":"2.0","method":"session/new","params":{"cwd":")" + sandbox.work_dir().string() +
          R"(","mcpServers":[]}})",
      R"({"id":2,"jsonrpc":"2.0","method":"session/prompt","params":{"prompt":[{"text":)" +
          prompt.dump(-1, ' ', false) + R"(,"type":"text"}],"sessionId":"s-1"}})",
  };
  EXPECT_EQ(lines_of(sandbox.file("sent")), expected);
}

TEST(AcpSession, WhatTheHandWrittenPeerSends) {
  AgentSandbox sandbox;
  const struct {
    const char* scenario;
    AgentReply expected;
  } cases[] = {
      // Answers with the ids "1", 1.0 and -1 are not the answer to request 1.
      {"odd_ids", "answer for s-1"},
      // The answer to initialize opens the session whatever it says.
      {"init_error", "answer for s-1"},
      {"no_session", error("ACP：没有开启会话")},
      {"blank_session", error("ACP：没有开启会话")},
      {"exit_early", "answer for s-1"},
      {"read_and_exit", error("本机 Agent 没有输出内容")},
      // Thoughts and tool calls add nothing; updates without a kind add
      // their text, followed down through "content" and "delta".
      {"updates", "ABC"},
      {"string_error", error("ACP：本机 Agent 返回错误")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_acp_session("node", {acp_peer("raw_agent.mjs"), c.scenario}, "SYS", "USER", 30), c.expected)
        << c.scenario;
  }
}

TEST(AcpSession, RequestsSentAsNotificationsGetNoAnswer) {
  AgentSandbox sandbox;
  ScopedEnv log("RAW_AGENT_LOG", sandbox.file("sent").string());
  ASSERT_EQ(run_acp_session("node", {acp_peer("raw_agent.mjs"), "updates"}, "SYS", "USER", 30), AgentReply("ABC"));
  EXPECT_EQ(lines_of(sandbox.file("sent")).size(), 3u);
}

TEST(AcpSession, AnAgentWhoseInputIsClosedCannotBeSentTo) {
  AgentSandbox sandbox;
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  ProcessOptions options;
  options.argv = {"/bin/true"};
  options.env = environment_with("PATH", "/usr/bin:/bin");
  options.pipe_stdin = true;
  options.stdout_mode = OutputMode::Lines;
  auto agent = ProcessRunner::start(options);
  ASSERT_TRUE(agent.has_value());
  ASSERT_EQ((*agent)->wait_exit(ProcessClock::now() + std::chrono::seconds(20)).value(), std::optional<int>(0));
  const AgentReply answer = acp_converse(**agent, (*agent)->stdout_lines(),
                                         ProcessClock::now() + std::chrono::seconds(5), "prompt", "/tmp");
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(answer, error("无法发送 ACP 请求：Broken pipe"));
}

TEST(AcpSession, ABlankCommandOrOneThatCannotStart) {
  AgentSandbox sandbox;
  EXPECT_EQ(run_acp_session(" \t", {}, "S", "U", 5), error("还没有选择本机 ACP Agent"));
  EXPECT_EQ(run_acp_session("vemora-no-such-agent", {}, "S", "U", 5),
            error("无法启动本机 Agent「vemora-no-such-agent」：No such file or directory"));
}

TEST(CollectAcpText, StringsBlocksListsAndWrappedContent) {
  const struct {
    nlohmann::json value;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {{{"type", "text"}, {"text", "block"}}, "block"},
      {nlohmann::json::array({"a", {{"text", "b"}}, 3, {{"content", {{"text", "c"}}}}}), "abc"},
      {{{"text", 5}, {"content", "wrapped"}}, "wrapped"},
      {{{"type", "image"}, {"data", "xx"}}, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    std::string collected = ">";
    collect_acp_text(c.value, collected);
    EXPECT_EQ(collected, ">" + c.text) << c.value.dump();
  }

  // At most 1 MiB is collected, cut where a character begins.
  std::string collected(size_t{1} << 20, 'a');
  collected.resize(collected.size() - 1);
  collect_acp_text("好好", collected);
  EXPECT_EQ(collected.size(), (size_t{1} << 20) - 1);
  collected.resize(collected.size() - 3);
  collect_acp_text("好好", collected);
  EXPECT_EQ(collected.size(), (size_t{1} << 20) - 1);
  EXPECT_TRUE(collected.ends_with("a好"));
  collect_acp_text("xy", collected);
  EXPECT_EQ(collected.size(), size_t{1} << 20);
  EXPECT_TRUE(collected.ends_with("好x"));
}

}  // namespace
}  // namespace vemora
