// The local AI environment: a fake node, npm and agents on PATH in a
// temporary home, a stand-in model server on 127.0.0.1, and
// ai_detect_local_env through the dispatcher.

#include "ai/agent_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/agent_sandbox.h"
#include "ai/agent_setup_commands.h"
#include "ai/fake_ai_service.h"
#include "app/command_fixture.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;
using testing::AgentSandbox;
using testing::fake_agent;
using testing::FakeAiService;
using testing::json_answer;
using testing::ScopedEnv;

std::string replaced(std::string text, std::string_view mark, std::string_view with) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

// A finder that hides some programs (the machine's own node and npm sit in
// /usr/bin, which the search always includes).
CommandFinder finder_without(std::vector<std::string> hidden) {
  return [hidden = std::move(hidden)](std::string_view name) -> std::optional<fs::path> {
    for (const std::string& h : hidden) {
      if (h == name) return std::nullopt;
    }
    return find_command(name);
  };
}

class AgentEnvTest : public ::testing::Test {
 protected:
  AgentEnvTest() {
    service_.answer("/api/tags", json_answer(200, R"({"models":[{"name":"qwen2.5:7b"},{"name":"llama3"}]})"));
    service_.start();
    sandbox_.install("node", fake_agent("fake_node"));
    sandbox_.install("npm", fake_agent("fake_npm"));
    sandbox_.install("claude", fake_agent("output_agent"));
    sandbox_.install("codex", fake_agent("output_agent"));
    // The Qoder desktop app's own program, which is not its command line.
    fs::create_directories(entry_dir());
    fs::create_symlink(fake_agent("output_agent"), entry_dir() / "qoder");
    fs::create_directories(sandbox_.home() / ".dsh");
  }

  fs::path entry_dir() const { return sandbox_.home() / ".qoder" / "entry"; }

  testing::NoProxies no_proxies_;
  AgentSandbox sandbox_;
  ScopedEnv path_{"PATH", sandbox_.bin().string() + ":" + entry_dir().string() + ":/usr/local/bin:/usr/bin:/bin"};
  ScopedEnv node_mode_{"FAKE_NODE_MODE", std::nullopt};
  FakeAiService service_;
  AiHttp http_;
};

TEST_F(AgentEnvTest, TheWholeEnvironmentInItsKeyOrders) {
  const LocalAiEnv env = detect_local_ai_env(http_, service_.base());
  // The machine's own /usr/bin may hold none of these agents.
  std::string expected = R"({"ollamaOk":true,"ollamaUrl":"{URL}","models":["llama3","qwen2.5:7b"],"agents":[)"
      R"({"id":"claude","name":"Claude Code","protocol":"headless","summary":"复用本机已登录的 Claude Code，免填 API Key",)"
      R"("command":"{BIN}/claude","path":"{BIN}/claude","available":true,)"
      R"("defaultArgs":"-p --output-format text --no-session-persistence --tools \"\" --system-prompt <system>",)"
      R"("desktopAppFound":false,"desktopAppName":"","installPackage":"@anthropic-ai/claude-code",)"
      R"("installCommand":"npm install -g @anthropic-ai/claude-code","canAutoInstall":true},)"
      R"({"id":"kimi","name":"Kimi Code","protocol":"acp","summary":"复用本机已登录的 Kimi Code，走标准 ACP 只读对话",)"
      R"("command":"kimi","path":"","available":false,"defaultArgs":"","desktopAppFound":false,"desktopAppName":"",)"
      R"("installPackage":"","installCommand":"","canAutoInstall":false},)"
      R"({"id":"deepseek","name":"DeepSeek Harness","protocol":"acp","summary":"连接本机 DeepSeek Harness（dsh），走标准 ACP 协议",)"
      R"("command":"dsh","path":"","available":false,"defaultArgs":"","desktopAppFound":true,)"
      R"("desktopAppName":"DeepSeek Harness 桌面端","installPackage":"@deepseek-ai/dsh",)"
      R"("installCommand":"npm install -g @deepseek-ai/dsh","canAutoInstall":true},)"
      R"({"id":"qoder","name":"Qoder CLI","protocol":"acp","summary":"与 Qoder 桌面端共用登录态，走标准 ACP 协议",)"
      R"("command":"qodercli","path":"","available":false,"defaultArgs":"","desktopAppFound":true,)"
      R"("desktopAppName":"Qoder 桌面端","installPackage":"@qoder-ai/qodercli",)"
      R"("installCommand":"npm install -g @qoder-ai/qodercli","canAutoInstall":true},)"
      R"({"id":"codebuddy","name":"WorkBuddy / CodeBuddy","protocol":"headless",)"
      R"("summary":"腾讯 WorkBuddy / CodeBuddy 官方伴生 CLI，免填 API Key","command":"codebuddy","path":"",)"
      R"("available":false,"defaultArgs":"","desktopAppFound":false,"desktopAppName":"",)"
      R"("installPackage":"@tencent-ai/codebuddy-code","installCommand":"npm install -g @tencent-ai/codebuddy-code",)"
      R"("canAutoInstall":true},)"
      R"({"id":"codex","name":"Codex CLI","protocol":"headless","summary":"复用本机已登录的 Codex CLI，在只读沙箱里回答",)"
      R"("command":"{BIN}/codex","path":"{BIN}/codex","available":true,)"
      R"("defaultArgs":"exec --skip-git-repo-check --sandbox read-only -","desktopAppFound":false,"desktopAppName":"",)"
      R"("installPackage":"@openai/codex","installCommand":"npm install -g @openai/codex","canAutoInstall":true},)"
      R"({"id":"gemini","name":"Gemini CLI","protocol":"acp","summary":"复用本机已登录的 Gemini CLI，走标准 ACP 只读对话",)"
      R"("command":"gemini","path":"","available":false,"defaultArgs":"","desktopAppFound":false,"desktopAppName":"",)"
      R"("installPackage":"@google/gemini-cli","installCommand":"npm install -g @google/gemini-cli","canAutoInstall":true},)"
      R"({"id":"opencode","name":"OpenCode","protocol":"acp","summary":"复用本机已登录的 OpenCode，走标准 ACP 只读对话",)"
      R"("command":"opencode","path":"","available":false,"defaultArgs":"","desktopAppFound":false,"desktopAppName":"",)"
      R"("installPackage":"opencode-ai","installCommand":"npm install -g opencode-ai","canAutoInstall":true},)"
      R"({"id":"goose","name":"Goose","protocol":"headless","summary":"复用本机已登录的 Goose，以无会话只读模式回答",)"
      R"("command":"goose","path":"","available":false,"defaultArgs":"","desktopAppFound":false,"desktopAppName":"",)"
      R"("installPackage":"","installCommand":"","canAutoInstall":false}],)"
      R"("installEnv":{"nodeOk":true,"nodeVersion":"v20.11.1","npmOk":true,"npmPath":"{BIN}/npm"}})";
  expected = replaced(replaced(expected, "{BIN}", sandbox_.bin().string()), "{URL}", service_.base());
  EXPECT_EQ(local_ai_env_json(env), expected);
}

TEST_F(AgentEnvTest, QodersOwnCommandLineIsFoundBesideTheDesktopAppsProgram) {
  sandbox_.install("qodercli", fake_agent("output_agent"));
  const LocalAiEnv env = detect_local_ai_env(http_, service_.base());
  const DetectedAgent& qoder = env.agents.at(3);
  EXPECT_TRUE(qoder.available);
  EXPECT_EQ(qoder.path, (sandbox_.bin() / "qodercli").string());
  EXPECT_EQ(qoder.default_args, "--acp");
}

TEST_F(AgentEnvTest, NodeThatIsMissingSilentOrHangingCountsAsAbsent) {
  struct Case {
    const char* what;
    std::optional<std::string> mode;
    CommandFinder find;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"answers", std::nullopt, find_command, "v20.11.1"},
      {"missing", std::nullopt, finder_without({"node"}), std::nullopt},
      {"silent", "silent", find_command, std::nullopt},
      {"hanging", "hang", find_command, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv mode("FAKE_NODE_MODE", c.mode);
    const auto started = std::chrono::steady_clock::now();
    const InstallEnv env = detect_node_env(c.find);
    EXPECT_EQ(env.node_version, c.version);
    EXPECT_EQ(env.node_ok, c.version.has_value());
    EXPECT_TRUE(env.npm_ok) << "npm is looked for whatever node does";
    // A node that never answers is given up after its 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}

TEST_F(AgentEnvTest, WithoutNpmNothingCanBeInstalled) {
  const LocalAiEnv env = detect_local_ai_env(http_, service_.base(), finder_without({"npm"}));
  EXPECT_EQ(env.install_env, (InstallEnv{true, "v20.11.1", false, std::nullopt}));
  ASSERT_EQ(env.agents.size(), 9u);
  for (const DetectedAgent& agent : env.agents) {
    EXPECT_FALSE(agent.can_auto_install) << agent.id;
  }
  EXPECT_EQ(env.agents[0].install_command, "npm install -g @anthropic-ai/claude-code") << "still shown to copy";
}

TEST_F(AgentEnvTest, AModelServerWithoutModelsOrWithoutAnswer) {
  service_.answer("/api/tags", json_answer(200, R"({"models":[]})"));
  LocalAiEnv env = detect_local_ai_env(http_, service_.base());
  EXPECT_FALSE(env.ollama_ok);
  EXPECT_TRUE(env.models.empty());

  service_.answer("/api/tags", json_answer(500, "down"));
  env = detect_local_ai_env(http_, service_.base() + "/");
  EXPECT_FALSE(env.ollama_ok);
  EXPECT_EQ(env.ollama_url, service_.base() + "/") << "the address as asked, not corrected";
}

// The command through the dispatcher: an absent or null address takes the
// stored one; an empty one is used as it is.
class DetectCommandTest : public testing::CommandFixture<> {
 protected:
  void SetUp() override {
    service_.answer("/api/tags", json_answer(200, R"({"models":[{"name":"qwen2.5:7b"}]})"));
    service_.start();
    sandbox_.install("node", fake_agent("fake_node"));
    sandbox_.install("npm", fake_agent("fake_npm"));
    start({.now = 1'741'600'000'000, .created = 1'741'500'000'000},
          [&](StoreData& d) { d.settings.ai.ollama_url = service_.base(); },
          [&](CommandTable& table, Host& host) { add_agent_setup_commands(table, host, {.http = &http_}); });
  }
  void TearDown() override { runtime_.join(); }

  testing::NoProxies no_proxies_;
  AgentSandbox sandbox_;
  FakeAiService service_;
  AiHttp http_;
};

TEST_F(DetectCommandTest, TheAddressComesFromTheArgumentOrTheSettings) {
  struct Case {
    std::string args;
    std::string url;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"{}", service_.base(), true},
      {R"({"ollamaUrl":null})", service_.base(), true},
      {R"({"ollamaUrl":""})", "", false},
      {R"({"ollamaUrl":"http://127.0.0.1:9"})", "http://127.0.0.1:9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const nlohmann::json env = snapshot("ai_detect_local_env", c.args);
    EXPECT_EQ(env["ollamaUrl"], c.url);
    EXPECT_EQ(env["ollamaOk"], c.ok);
    EXPECT_EQ(env["installEnv"]["npmPath"], (sandbox_.bin() / "npm").string());
    EXPECT_EQ(env["agents"].size(), 9u);
  }
  EXPECT_EQ(snapshot_events(), 0u) << "detection publishes nothing";
}

}  // namespace
}  // namespace vemora
