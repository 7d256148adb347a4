// One-shot agent runs with real children: fake agents (scripts in
// tests/fixtures/agents) under the names the presets look for, on a
// temporary PATH and home folder.

#include "ai/agent_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ai/agent_acp.h"
#include "ai/agent_discovery.h"
#include "ai/agent_text.h"
#include "ai/agent_sandbox.h"
#include "platform/child_process.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace agent_run_test {

using testing::AgentSandbox;
using testing::args_text;
using testing::fake_agent;
using testing::process_gone;
using testing::ScopedEnv;
using testing::wait_for;

const std::string kLogin = "该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。";
const std::string kPrompt = agent_prompt_text("SYS", "USER");

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(RunAgentOnce, TheChildGetsItsArgumentsByteForByteTheAgentPathAndItsPrivateFolder) {
  AgentSandbox sandbox;
  // Whatever this program ignores, the agent starts with SIGPIPE's default.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args = {"a;b", "$(touch pwned)", "\"q\" 'r'", "with space", "", "`id`", "好"};
  const AgentReply answer = run_agent_once(fake_agent("report_agent"), args, std::string("hello\n好"), 20);
  std::signal(SIGPIPE, previous);

  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, sandbox.report(args, "hello\n好"));
  EXPECT_FALSE(std::filesystem::exists(sandbox.work_dir() / "pwned"));
}

TEST(RunAgentOnce, ExitCodeAndOutputDecideTheAnswer) {
  AgentSandbox sandbox;
  const struct {
    const char* name;
    std::string out, err, exit_code;
    AgentReply expected;
  } cases[] = {
      {"echo", "  hi there\n", "", "0", "hi there"},
      {"answer with exit 1", "answer", "warning", "1", "answer"},
      {"stderr only, exit 2", "", repeat("错", 500), "2", std::unexpected("本机 Agent 出错：" + repeat("错", 120))},
      {"nothing, exit 3", "", "", "3", std::unexpected(std::string("本机 Agent 没有正常结束"))},
      {"nothing, exit 0", "", "noise", "0", std::unexpected(std::string("本机 Agent 没有输出内容"))},
      {"login phrase", "Please LOGIN first.\\nmore", "", "0", std::unexpected(kLogin)},
      {"login phrase on stderr", "answer", "错误：请先登录", "1", std::unexpected(kLogin)},
      {"colour only", "\\0033[31m\\0033[0m \\n", "", "0", std::unexpected(std::string("本机 Agent 没有输出内容"))},
      {"colour around text", "\\0033[32mgreen\\0033[0m\\n", "", "0", "green"},
      {"invalid UTF-8", "\\0377\\0376 bad", "", "0", std::unexpected(std::string("本机 Agent 没有输出内容"))},
      {"invalid UTF-8, exit 1", "\\0377 bad", "\\0033[1mboom\\0033[0m", "1",
       std::unexpected(std::string("本机 Agent 出错：boom"))},
  };
  for (const auto& c : cases) {
    ScopedEnv out("FAKE_OUT", c.out);
    ScopedEnv err("FAKE_ERR", c.err);
    ScopedEnv code("FAKE_EXIT", c.exit_code);
    EXPECT_EQ(run_agent_once(fake_agent("output_agent"), {}, std::nullopt, 20), c.expected) << c.name;
  }
}

TEST(RunAgentOnce, StartFailuresNameTheCommand) {
  AgentSandbox sandbox;
  EXPECT_EQ(run_agent_once("vemora-no-such-agent", {}, std::nullopt, 5),
            std::unexpected(std::string("无法启动本机 Agent「vemora-no-such-agent」：No such file or directory")));

  // A working folder that is not a private folder of ours is never used.
  std::filesystem::remove_all(sandbox.work_dir());
  std::ofstream(sandbox.work_dir()) << "planted";
  const AgentReply refused = run_agent_once(fake_agent("report_agent"), {}, std::nullopt, 5);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("无法启动本机 Agent「" + fake_agent("report_agent") + "」：")) << refused.error();
}

TEST(RunCustomAgent, ThePromptGoesIntoTheArgumentsOrToTheInput) {
  AgentSandbox sandbox;
  AiSettings s;
  s.agent_command = "  " + fake_agent("report_agent") + "\u3000";
  s.timeout_sec = 20;

  s.agent_args = "--message {{prompt}} --quiet 'x{{prompt}}y'";
  EXPECT_EQ(run_custom_agent(s, "SYS", "USER"),
            AgentReply(sandbox.report({"--message", kPrompt, "--quiet", "x" + kPrompt + "y"}, "")));

  s.agent_args = "--quiet";
  EXPECT_EQ(run_custom_agent(s, "SYS", "USER"), AgentReply(sandbox.report({"--quiet"}, kPrompt)));

  s.agent_command = " ";
  EXPECT_EQ(run_custom_agent_async(s, "SYS", "USER"),
            std::unexpected(std::string("还没有选择本机 Agent 命令")));
}

// A NUL would end the text at the system's door: the agent would get the
// prompt without the rules after it, or another program would run. Such a
// run never starts, whichever way the text would have travelled.
TEST(RunCustomAgent, TextWithANulNeverReachesTheAgent) {
  AgentSandbox sandbox;
  const std::string agent = fake_agent("report_agent");
  const std::string nul_user = std::string("前半句\0后半句", 19);
  const std::string refused = "无法启动本机 Agent「" + agent + "」：提示或参数中含有空字符（NUL），已停止运行";
  AiSettings s;
  s.agent_command = agent;
  s.timeout_sec = 20;
  for (const char* args : {"--message {{prompt}}", "--quiet"}) {
    SCOPED_TRACE(args);
    s.agent_args = args;
    EXPECT_EQ(run_custom_agent(s, "SYS", nul_user), std::unexpected(refused));
    EXPECT_EQ(run_custom_agent(s, "SYS", "USER").has_value(), true);
  }
  s.agent_args = std::string("--a\0--not-this", 14);
  EXPECT_EQ(run_custom_agent(s, "SYS", "USER"), std::unexpected(refused));

  const std::string with_nul = agent + std::string("\0 --not-this", 12);
  EXPECT_EQ(run_agent_once(with_nul, {}, std::nullopt, 5),
            std::unexpected("无法启动本机 Agent「" + with_nul + "」：提示或参数中含有空字符（NUL），已停止运行"));
  // Over ACP the prompt would travel escaped, and still arrive cut short for
  // an agent that reads it as a C string.
  EXPECT_EQ(run_acp_session(agent, {}, "SYS", nul_user, 5), std::unexpected(refused));
}

TEST(RunAgentPreset, ClaudeGetsItsFixedArgumentsAndTheUserPromptOnItsInput) {
  AgentSandbox sandbox;
  sandbox.install("claude", fake_agent("report_agent"));
  AiSettings s;
  s.agent_args = "--ignored";  // presets use their own arguments only
  EXPECT_EQ(run_agent_preset(" Claude ", s, "SYS", "USER"),
            AgentReply(sandbox.report({"-p", "--output-format", "text", "--no-session-persistence", "--tools", "",
                                       "--system-prompt", "SYS"},
                                      "USER\n\n" + std::string(kAgentReadOnlyLine))));

  EXPECT_EQ(run_agent_preset(" nope ", s, "SYS", "USER"), std::unexpected(std::string("不认识的 Agent 预设「 nope 」")));
}

TEST(RunAgentPreset, HeadlessPresetsGetTheirArgumentsAndInput) {
  AgentSandbox sandbox;
  const struct {
    const char* id;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"codebuddy", {"-p", "--output-format", "text", "--no-session-persistence", "--tools", "", kPrompt}, ""},
      {"codex", {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "-"}, kPrompt},
      {"goose", {"run", "--no-session", "-t", kPrompt}, ""},
  };
  for (const auto& c : cases) {
    sandbox.install(c.id, fake_agent("report_agent"));
    EXPECT_EQ(run_agent_preset(c.id, AiSettings{}, "SYS", "USER"), AgentReply(sandbox.report(c.args, c.input)))
        << c.id;
  }
}

TEST(RunAgentPreset, AnAcpPresetThatCannotSpeakAcpIsAskedOnceOnTheCommandLine) {
  AgentSandbox sandbox;
  const struct {
    const char* id;
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {"kimi", "kimi", {"-p", kPrompt, "--output-format", "text"}},
      {"qoder", "qodercli", {"-p", kPrompt}},
      {"opencode", "opencode", {"run", kPrompt}},
  };
  for (const auto& c : cases) {
    sandbox.install(c.program, fake_agent("no_acp_agent"));
    std::string expected = args_text(c.args);
    expected.pop_back();  // the answer is trimmed
    EXPECT_EQ(run_agent_preset(c.id, AiSettings{}, "SYS", "USER"), AgentReply(expected)) << c.id;
  }
}

TEST(RunAgentFaults, PastTheDeadlineTheAgentAndItsHelperDie) {
  AgentSandbox sandbox;
  ScopedEnv pid_file("FAKE_PID_FILE", sandbox.file("pids").string());
  EXPECT_EQ(run_agent_once(fake_agent("lingering_agent"), {}, std::nullopt, 1),
            std::unexpected(std::string("本机 Agent 超时未返回")));
  const std::vector<pid_t> pids = sandbox.pids_in(sandbox.file("pids"));
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) EXPECT_TRUE(wait_for([&] { return process_gone(pid); })) << pid;
}

TEST(RunAgentFaults, AHelperInASessionOfItsOwnKeepingTheOutputOpenDoesNotHoldTheRun) {
  AgentSandbox sandbox;
  ScopedEnv pid_file("FAKE_PID_FILE", sandbox.file("pids").string());
  EXPECT_EQ(run_agent_once(fake_agent("daemon_agent"), {}, std::nullopt, 1), AgentReply("answer"));
  const std::vector<pid_t> pids = sandbox.pids_in(sandbox.file("pids"));
  ASSERT_EQ(pids.size(), 1u);
  // It left our group on purpose; the test ends it.
  ::kill(pids[0], SIGKILL);
  EXPECT_TRUE(wait_for([&] { return process_gone(pids[0]); }));
}

TEST(RunAgentFaults, AnAgentThatNeverReadsItsInputCannotHoldTheRun) {
  AgentSandbox sandbox;
  EXPECT_EQ(run_agent_once(fake_agent("deaf_agent"), {}, std::string(size_t{1} << 20, 'x'), 1),
            std::unexpected(std::string("本机 Agent 超时未返回")));
}

TEST(RunAgentFaults, TwentyMebibytesOfOutputAreCutToTheFirstFour) {
  AgentSandbox sandbox;
  const AgentReply answer = run_agent_once(fake_agent("flood_agent"), {}, std::nullopt, 30);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->size(), size_t{4} << 20);
  EXPECT_EQ(answer->find_first_not_of('a'), std::string::npos);
}

TEST(RunAgentFaults, InputForAnAgentThatHasEndedDoesNotEndTheProgram) {
  AgentSandbox sandbox;
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  const AgentReply answer = run_agent_once("/bin/true", {}, std::string(size_t{1} << 20, 'x'), 5);
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(answer, std::unexpected(std::string("本机 Agent 没有输出内容")));
}

TEST(AwaitAgentJob, AJobThatThrowsEndsWithoutAResult) {
  EXPECT_EQ(await_agent_job([]() -> AgentReply { throw std::runtime_error("boom"); }),
            std::unexpected(std::string("本机 Agent 任务未完成：boom")));
  EXPECT_EQ(await_agent_job([] { return AgentReply("fine"); }), AgentReply("fine"));
}

}  // namespace
}  // namespace vemora
