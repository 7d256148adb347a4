// Signing in to an agent: a fake terminal first on PATH writes the argument
// vector it was started with, and the fixed script is run for real.

#include "ai/agent_login.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ai/agent_run.h"
#include "ai/agent_sandbox.h"
#include "platform/child_process.h"
#include "platform/launch_detached.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;
using testing::AgentSandbox;
using testing::fake_agent;
using testing::ScopedEnv;

// Checks that signing in opens a terminal with exactly the right arguments. The constructor puts a
// fake terminal on PATH and a variable tells it where to write what it received, so a test opens
// the login first and then reads that file back. Two tests pass their own launcher function
// instead, to count launches or make one terminal fail. The argument list ends with a shell
// script, the agent's program and its subcommand, if it has one.
class AgentLoginTest : public ::testing::Test {
 protected:
  AgentLoginTest() { sandbox_.install("x-terminal-emulator", fake_agent("fake_terminal")); }

  fs::path args_file() const { return sandbox_.file("terminal-args"); }

  // The arguments the fake terminal was started with, once it wrote them.
  std::vector<std::string> terminal_args() const {
    // The terminal is launched detached, so nothing can be joined and the file is polled for. The
    // check is not fatal because a GoogleTest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(testing::wait_for([&] { return fs::exists(args_file()); })) << "the terminal never started";
    std::ifstream in(args_file(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument ends with a NUL byte, which no argument can contain, so spaces, quotes and
    // newlines survive. For "a\0b\0" the cuts fall at 1 and 3, giving "a" and "b"; an empty
    // argument is kept as "".
    for (size_t start = 0, nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1) {
      args.push_back(bytes.substr(start, nul - start));
    }
    return args;
  }

  AgentSandbox sandbox_;
  ScopedEnv args_{"FAKE_TERMINAL_ARGS", sandbox_.file("terminal-args").string()};
};

TEST_F(AgentLoginTest, KimiSignsInThroughItsSubcommand) {
  auto opened = open_agent_login(" Kimi ", launch_detached);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "kimi login");
  const std::vector<std::string> args = terminal_args();
  // The sixth argument is the subcommand. The one not compared, at index 3, is the script itself.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "-e");
  EXPECT_EQ(args[1], "sh");
  EXPECT_EQ(args[2], "-c");
  EXPECT_EQ(args[4], "kimi") << "not installed: the bare name, found along PATH in the terminal";
  EXPECT_EQ(args[5], "login");
}

TEST_F(AgentLoginTest, AnAwkwardCommandPathArrivesAsOneArgumentAndRunsAsItIs) {
  // The folder name holds spaces, quotes, a dollar sign and a semicolon. If the path were pasted
  // into the script text, the shell would split or expand it.
  const fs::path odd = sandbox_.file("my \"tools\" $HOME; rm -rf x");
  fs::create_directories(odd);
  fs::create_symlink(fake_agent("output_agent"), odd / "claude");
  // The odd folder comes first so its claude is found; the sandbox supplies the terminal and the
  // system folders supply sh.
  ScopedEnv path("PATH", odd.string() + ":" + sandbox_.bin().string() + ":/usr/bin:/bin");

  auto opened = open_agent_login("claude", launch_detached);
  ASSERT_TRUE(opened) << opened.error();
  // The text handed back for display is the short command, not the full path that the terminal
  // gets.
  EXPECT_EQ(*opened, "claude");
  const std::vector<std::string> args = terminal_args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[4], (odd / "claude").string());

  // What the terminal runs: the script with that path as its $0, then the
  // user's shell (here one that ends at once).
  ScopedEnv shell("SHELL", "/bin/true");
  ScopedEnv out("FAKE_OUT", "signed in");
  auto ran = run_agent_once("sh", {"-c", args[3], args[4]}, std::nullopt, 10);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran, "signed in");
}

TEST_F(AgentLoginTest, WithoutATerminalOrWithAnUnknownAgentNothingStarts) {
  {
    ScopedEnv path("PATH", sandbox_.file("nowhere").string());
    auto opened = open_agent_login("claude", launch_detached);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("无法打开命令行窗口：")) << opened.error();
    EXPECT_NE(opened.error().find("xterm"), std::string::npos) << "both terminals were tried";
  }
  int launches = 0;
  // Would report success if called, so only the agent's id can cause the refusal, and the count
  // shows it came before any launch.
  auto counting = [&](const std::vector<std::string>&) -> std::expected<void, std::string> {
    ++launches;
    return {};
  };
  auto unknown = open_agent_login("cursor", counting);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "这个 Agent 不在内置登录白名单里，请手动在终端启动。");
  EXPECT_EQ(launches, 0);
}

TEST_F(AgentLoginTest, XtermServesWhenTheDebianTerminalCannotStart) {
  std::vector<std::vector<std::string>> tried;
  auto launcher = [&](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
    tried.push_back(argv);
    // Only the first terminal fails, so the second attempt must succeed and end the search.
    if (argv[0] == "x-terminal-emulator") return std::unexpected(std::string("x-terminal-emulator: not here"));
    return {};
  };
  auto opened = open_agent_login("gemini", launcher);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "gemini");
  ASSERT_EQ(tried.size(), 2u);
  // The expected vector uses the bare name, as no gemini program is installed in the sandbox.
  EXPECT_EQ(tried[1], login_terminal_argv("xterm", "gemini", false));
}

}  // namespace
}  // namespace vemora
