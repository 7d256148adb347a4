// The agent installer: reading npm's lines, the tail of its output, its
// arguments, and whole installs with a fake npm (tests/fixtures/agents/
// fake_npm) first on PATH, as a job and through the commands.

#include "ai/agent_install.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/agent_sandbox.h"
#include "ai/agent_setup_commands.h"
#include "app/command_fixture.h"
#include "platform/child_process.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AgentSandbox;
using testing::fake_agent;
using testing::ScopedEnv;

// Checks the npm installer at three levels that share one set of expected texts. Pure tests feed
// raw lines into an install state and compare the stage, percent and kept log, then the output
// tail and npm's arguments. The job tests run whole installs against a fake npm steered by
// environment variables, collecting progress through a callback that may run on another thread.
// The command tests go through the dispatcher and read the emitted events. In both kinds of
// install test the fake npm must be in place before an install starts.
const std::string kDownloading1 = "正在下载依赖包（已获取 1 项）…";
const std::string kInstalling = "正在写入全局命令与依赖…";
const std::string kCancelledOutput = "已取消安装，未产生改动。";
const std::string kGeneralError = "安装没有完成，可以复制命令到终端里再试一次。";

// stage, percent, statusText and logLine of a payload.
struct Seen {
  std::string stage;
  uint32_t percent;
  std::string status;
  std::optional<std::string> line;
  // Compares all four fields. A missing line differs from an empty one, so a payload without a log
  // line cannot pass for one that carries "".
  bool operator==(const Seen&) const = default;
};
// GoogleTest finds this operator when an expectation fails and prints the fields instead of raw
// bytes. A missing line shows as null, as it does in the JSON payload.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.stage << " " << s.percent << " " << s.status << " [" << s.line.value_or("null") << "]";
}
// Leaves out the agent's id, its name and the elapsed seconds. The seconds depend on how fast the
// machine runs, so exact comparisons of whole sequences work only without them.
Seen seen(const InstallProgress& p) { return {p.stage, p.percent, p.status_text, p.log_line}; }

// One state runs through all the steps, so their order matters. Each fetch adds 6 percent (24, 30,
// 36) and raises the count in the status. The "added" line jumps to 76, yet the next fetch returns
// to downloading at 30: the percent follows the stage and may go down. Lines that match neither
// kind keep the stage and percent they find.
TEST(NpmLines, StagesPercentsAndTheKeptLog) {
  InstallState state = make_install_state("claude", "Claude Code", InstallClock::now());
  struct Step {
    std::string raw;
    std::optional<Seen> expected;  // none: nothing kept, nothing sent
  };
  // The first raw line carries colour codes and a carriage return, both gone from the expected log
  // line. The second holds only control sequences and blanks, so nothing remains to report. An
  // escape character that starts no sequence is kept as it is.
  const std::vector<Step> steps = {
      {"\x1b[32mnpm\x1b[0m http fetch GET 200 https://registry.npmjs.org/a 12ms\r",
       Seen{"downloading", 24, kDownloading1, "npm http fetch GET 200 https://registry.npmjs.org/a 12ms"}},
      {"  \x1b[2K\x1b[0m \t", std::nullopt},
      {"npm info using node@20", Seen{"downloading", 24, kDownloading1, "npm info using node@20"}},
      {"added 3 packages in 2s", Seen{"installing", 76, kInstalling, "added 3 packages in 2s"}},
      {"GET https://registry.npmjs.org/b", Seen{"downloading", 30, "正在下载依赖包（已获取 2 项）…",
                                                "GET https://registry.npmjs.org/b"}},
      {"a lone escape stays\x1b", Seen{"downloading", 30, "正在下载依赖包（已获取 2 项）…", "a lone escape stays\x1b"}},
      {"npm timing idealTree Completed", Seen{"downloading", 36, "正在下载依赖包（已获取 3 项）…",
                                              "npm timing idealTree Completed"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.raw);
    auto payload = classify_npm_line(state, step.raw, InstallClock::now());
    // Must be fatal: the comparison below dereferences the expected value whenever a payload came
    // back.
    ASSERT_EQ(payload.has_value(), step.expected.has_value());
    if (payload) {
      EXPECT_EQ(seen(*payload), *step.expected);
    }
  }
  EXPECT_EQ(state.log_lines.size(), 6u) << "the blank line is not kept";

  // The percents stop at their ceilings.
  for (int i = 0; i < 10; ++i) classify_npm_line(state, "http fetch", InstallClock::now());
  // After three counted fetches the percent is 36, so five more reach 66 and the other five change
  // only the count, which ends at 3 + 10 = 13.
  EXPECT_EQ(state.percent, 66);
  EXPECT_EQ(state.status_text, "正在下载依赖包（已获取 13 项）…");
  for (int i = 0; i < 10; ++i) classify_npm_line(state, "changed 1 package", InstallClock::now());
  // Install lines start at 76 and add 4 each: 80, 84, 88, then no more. The counter itself is not
  // capped, so the one earlier line and these ten make 11.
  EXPECT_EQ(state.percent, 88);
  EXPECT_EQ(state.install_lines, 11u);
}

TEST(NpmLines, TheLogKeepsTheNewest400) {
  InstallState state = make_install_state("claude", "Claude Code", InstallClock::now());
  for (int i = 1; i <= 401; ++i) classify_npm_line(state, "line " + std::to_string(i), InstallClock::now());
  ASSERT_EQ(state.log_lines.size(), 400u);
  EXPECT_EQ(state.log_lines.front(), "line 2");
  EXPECT_EQ(state.log_lines.back(), "line 401");
}

TEST(NpmLines, ElapsedSecondsAndHeartbeatPayloads) {
  const auto start = InstallClock::now();
  InstallState state = make_install_state("qoder", "Qoder CLI", start);
  // The clock is passed in, so no waiting is needed. 2900 ms counts as 2 whole seconds, rounded
  // down. With no log line the JSON carries an explicit null and does not omit the key.
  const InstallProgress payload = install_progress_json(state, std::nullopt, start + 2900ms);
  EXPECT_EQ(json::to_compact(payload),
            R"({"agentId":"qoder","agentName":"Qoder CLI","stage":"prepare","percent":8,)"
            R"("statusText":"正在准备 npm 安装环境…","elapsedSec":2,"logLine":null})");
  set_install_stage(state, "verifying", 94, "正在校验新安装的命令…", start + 5s);
  // A stage change records the time it was given as the last event, here five seconds after the
  // start.
  EXPECT_EQ(state.last_event_at, start + 5s);
}

TEST(NpmOutputTail, LastSixLinesCutAt600Characters) {
  using Lines = std::deque<std::string>;
  // Each of these characters takes three bytes in UTF-8, so the text is 600 characters but 1800
  // bytes. A limit counted in bytes would cut it and fail the "exactly 600" case.
  std::string han600;
  for (int i = 0; i < 600; ++i) han600 += "字";
  struct Case {
    const char* what;
    Lines lines;
    std::string tail;
  };
  // Blank lines are dropped and the others trimmed before joining. Of eight lines the last six
  // remain, 3 to 8. At 601 characters the first 600 stay and the ellipsis is added after them, so
  // a cut tail is 601 characters long.
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"blank and coloured", {"  a  ", "", "\x1b[31mb\x1b[0m", "   "}, "a\nb"},
      {"more than six", {"1", "2", "3", "4", "5", "6", "7", "8"}, "3\n4\n5\n6\n7\n8"},
      {"exactly 600", {han600}, han600},
      {"601 characters", {han600 + "多"}, han600 + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(npm_output_tail(c.lines), c.tail);
  }
}

TEST(NpmArguments, PrefixForUsersAndTheMirrorLast) {
  const std::vector<std::string> base = {"install", "-g", "@openai/codex", "--loglevel=info", "--no-audit",
                                         "--no-fund"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const fs::path home = "/home/ann";
  // The two flags are the mirror and then whether the user is root. Root gets no prefix; another
  // user gets one under the home folder, placed before the registry.
  EXPECT_EQ(npm_install_args("@openai/codex", false, true, home), base);
  EXPECT_EQ(npm_install_args("@openai/codex", true, true, home), with({"--registry=https://registry.npmmirror.com"}));
  EXPECT_EQ(npm_install_args("@openai/codex", false, false, home), with({"--prefix=/home/ann/.npm-global"}));
  EXPECT_EQ(npm_install_args("@openai/codex", true, false, home),
            with({"--prefix=/home/ann/.npm-global", "--registry=https://registry.npmmirror.com"}));
  // Without a home folder there is nowhere to put the prefix, so even a user who is not root gets
  // the plain arguments.
  EXPECT_EQ(npm_install_args("@openai/codex", false, false, std::nullopt), base);
}

// Whole jobs with the fake npm.
class InstallJobTest : public ::testing::Test {
 protected:
  // Runs after all members are initialised, so the sandbox and the variables that point into it
  // already exist.
  InstallJobTest() { sandbox_.install("npm", fake_agent("fake_npm")); }

  InstallResult run(std::string_view id, bool mirror = false, InstallJobOptions options = {}) {
    return install_agent_job([this](const InstallProgress& p) { record(p); }, id, mirror, cancel_, options);
  }
  // The job on a thread of its own.
  std::future<InstallResult> start(std::string id, InstallJobOptions options = {}) {
    // The lambda owns copies of the id and the options, because run takes only a view of the id.
    // The future returned by std::async waits in its destructor, so a test that ends early still
    // outlasts the job that uses this fixture.
    return std::async(std::launch::async, [this, id, options] { return run(id, false, options); });
  }

  void record(const InstallProgress& p) {
    // The callback runs on the job's thread while the test reads the list, so both sides take the
    // lock.
    std::lock_guard lock(mutex_);
    events_.push_back(p);
  }
  std::vector<InstallProgress> events() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a caller can examine or count events without holding the lock while the
    // job adds more.
    return events_;
  }
  bool wait_events(const std::function<bool(const std::vector<InstallProgress>&)>& enough) {
    return testing::wait_for([&] { return enough(events()); }, 30s);
  }
  std::vector<std::string> npm_args() {
    std::ifstream in(sandbox_.file("npm-args"));
    std::vector<std::string> args;
    // Reads one argument per line, in the order they were passed.
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  // npm and the child it left running: both gone.
  void expect_group_gone() {
    const std::vector<pid_t> pids = sandbox_.pids_in(sandbox_.file("npm-pids"));
    // With no recorded process the loop below would check nothing and pass. A fatal failure here
    // leaves only this helper, not the test that called it.
    ASSERT_FALSE(pids.empty());
    for (pid_t pid : pids) {
      EXPECT_TRUE(testing::wait_for([&] { return testing::process_gone(pid); }, 10s)) << pid << " still runs";
    }
  }

  // Declared before the variables because their initialisers ask it for paths. Destruction goes
  // the other way, so the environment is restored before the sandbox goes.
  AgentSandbox sandbox_;
  ScopedEnv args_{"FAKE_NPM_ARGS", sandbox_.file("npm-args").string()};
  ScopedEnv pids_{"FAKE_NPM_PIDS", sandbox_.file("npm-pids").string()};
  // Starts each test with no mode, whatever the surrounding environment holds. Tests that need one
  // set it in a local variable that ends before this one.
  ScopedEnv mode_{"FAKE_NPM_MODE", std::nullopt};
  ScopedEnv exit_{"FAKE_NPM_EXIT", std::nullopt};
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  std::vector<InstallProgress> events_;
};

TEST_F(InstallJobTest, ASuccessfulInstallReportsEachStep) {
  // The padded, capitalised id also checks normalisation: the result and every event carry
  // "claude".
  const InstallResult result = run(" Claude ", true);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.agent_id, "claude");
  EXPECT_EQ(result.package_name, "@anthropic-ai/claude-code");
  EXPECT_EQ(result.command, "npm install -g @anthropic-ai/claude-code") << "never the mirror";

  // The expected list comes from the function the job is meant to use, with the real user, so the
  // test holds for root and for others. The check on the last argument then proves independently
  // that the mirror was passed.
  std::vector<std::string> expected_args = npm_install_args("@anthropic-ai/claude-code", true, ::geteuid() == 0,
                                                            sandbox_.home());
  EXPECT_EQ(npm_args(), expected_args);
  EXPECT_EQ(expected_args.back(), "--registry=https://registry.npmmirror.com");

  // The error stream's line comes whenever it comes; everything else in
  // the order npm printed it.
  std::vector<Seen> steps;
  int stderr_lines = 0;
  for (const InstallProgress& p : events()) {
    EXPECT_EQ(p.agent_id, "claude");
    EXPECT_EQ(p.agent_name, "Claude Code");
    // Standard output and the error stream are separate pipes with no order between them, so this
    // line is counted and kept out of the sequence.
    if (p.log_line == "npm info using npm@10.2.4") {
      ++stderr_lines;
    } else {
      steps.push_back(seen(p));
    }
  }
  EXPECT_EQ(stderr_lines, 1);
  const std::vector<Seen> expected = {
      {"prepare", 8, "正在准备 npm 安装环境…", std::nullopt},
      {"downloading", 24, kDownloading1, "npm http fetch GET 200 https://registry.npmjs.org/pkg 12ms"},
      {"downloading", 30, "正在下载依赖包（已获取 2 项）…", "npm http fetch GET 200 https://registry.npmjs.org/dep-a 8ms"},
      {"downloading", 36, "正在下载依赖包（已获取 3 项）…", "npm http fetch GET 200 https://registry.npmjs.org/dep-b 9ms"},
      {"installing", 76, kInstalling, "npm info run reify"},
      {"installing", 80, kInstalling, "added 3 packages in 2s"},
      {"verifying", 94, "正在校验新安装的命令…", std::nullopt},
  };
  EXPECT_EQ(steps, expected);
  EXPECT_NE(result.output.find("added 3 packages in 2s"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find('\r'), std::string::npos);
}

TEST_F(InstallJobTest, AFailedNpmGivesItsTail) {
  ScopedEnv mode("FAKE_NPM_MODE", "lines");
  ScopedEnv lines("FAKE_NPM_LINES", "401");
  ScopedEnv exit("FAKE_NPM_EXIT", "1");
  // None of the 401 lines looks like a fetch or an install step, so the percent stays at the 8 set
  // by prepare. The output is the last six lines, 396 to 401, not the whole log.
  const InstallResult result = run("codex");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, kGeneralError);
  EXPECT_EQ(result.output, "line 396\nline 397\nline 398\nline 399\nline 400\nline 401");
  const InstallProgress last = events().back();
  EXPECT_EQ(seen(last), (Seen{"error", 8, "安装没有完成，可复制命令到终端重试", std::nullopt}))
      << "plain lines leave the stage and percent where they were";
  EXPECT_EQ(events().size(), 1u + 401u + 1u) << "prepare, a payload per line, the closing event";
}

TEST_F(InstallJobTest, RefusalsSendNothing) {
  struct Case {
    std::string id;
    CommandFinder find;
    std::string error;
    std::string package;
  };
  // In the first three cases npm can be found, so the refusal comes from the agent itself. In the
  // last the agent is installable but the finder returns nothing, and the result still names the
  // package.
  const std::vector<Case> cases = {
      {"kimi", find_command, "Kimi Code 没有可用的官方 npm 包，请按官方文档手动安装。", ""},
      {"GOOSE", find_command, "Goose 没有可用的官方 npm 包，请按官方文档手动安装。", ""},
      {"cursor", find_command, "这个 Agent 不在内置安装白名单里，请手动安装或改用官方命令。", ""},
      {"gemini", [](std::string_view) { return std::optional<fs::path>(); },
       "本机尚未检测到 Node.js / npm。安装 Node.js 20+ 后再回来，就能一键补装。", "@google/gemini-cli"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const InstallResult result = run(c.id, false, {.find = c.find});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.package_name, c.package);
    EXPECT_EQ(result.output, "");
  }
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(fs::exists(sandbox_.file("npm-args"))) << "npm never ran";
}

TEST_F(InstallJobTest, ASilentNpmGetsHeartbeatsUntilCancelled) {
  ScopedEnv mode("FAKE_NPM_MODE", "sleep");
  auto job = start("opencode");
  // Two heartbeats: the stage of the one line, no line of their own.
  ASSERT_TRUE(wait_events([](const auto& events) {
    return std::count_if(events.begin(), events.end(), [](const InstallProgress& p) {
             return p.stage == "downloading" && !p.log_line;
           }) >= 2;
  }));
  cancel_->store(true);
  ASSERT_EQ(job.wait_for(30s), std::future_status::ready);
  const InstallResult result = job.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.output, kCancelledOutput);
  EXPECT_EQ(result.error, kCancelledOutput);
  // The closing event keeps the 24 percent reached by the single fetch line and does not fall back
  // to 0.
  EXPECT_EQ(seen(events().back()), (Seen{"cancelled", 24, "已取消安装", std::nullopt}));
  expect_group_gone();
}

TEST_F(InstallJobTest, AChattyNpmCannotHoldOffACancel) {
  ScopedEnv mode("FAKE_NPM_MODE", "chatty");
  auto job = start("codex");
  // Waits until output is flowing, so the cancel arrives in the middle of a stream and not before
  // npm starts.
  ASSERT_TRUE(wait_events([](const auto& events) { return events.size() >= 5; }));
  cancel_->store(true);
  ASSERT_EQ(job.wait_for(30s), std::future_status::ready) << "the cancel waited for a pause in npm's output";
  EXPECT_EQ(job.get().error, kCancelledOutput);
  EXPECT_EQ(events().back().stage, "cancelled");
  expect_group_gone();
}

TEST_F(InstallJobTest, TheTimeLimitStopsSilentAndChattyNpm) {
  for (const char* mode : {"sleep", "chatty"}) {
    SCOPED_TRACE(mode);
    ScopedEnv npm_mode("FAKE_NPM_MODE", mode);
    // Removes the first run's process list, so the second pass cannot succeed by checking
    // processes that are already gone.
    fs::remove(sandbox_.file("npm-pids"));
    {
      std::lock_guard lock(mutex_);
      // Clears the events too, since the checks on the last event must concern this run alone.
      events_.clear();
    }
    auto job = start("gemini", {.limit = 2s});
    ASSERT_EQ(job.wait_for(30s), std::future_status::ready);
    const InstallResult result = job.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.output, "安装超过 3 分钟仍未结束，已安全停止。");
    // The output tells of the timeout while the error stays the general text, unlike a cancel,
    // where both are the same.
    EXPECT_EQ(result.error, kGeneralError);
    const InstallProgress last = events().back();
    EXPECT_EQ(last.stage, "error");
    EXPECT_EQ(last.status_text, "安装超时，已安全停止");
    // Elapsed seconds are rounded down, so a run stopped at its two-second limit reports at least
    // 2.
    EXPECT_GE(last.elapsed_sec, 2u);
    expect_group_gone();
  }
}

// The commands, through the dispatcher, with the events the pages get.
class InstallCommandTest : public testing::CommandFixture<> {
 protected:
  void SetUp() override {
    // The program goes in before the application starts, so the first command already finds it.
    sandbox_.install("npm", fake_agent("fake_npm"));
    start({.now = 1'741'600'000'000, .created = 1'741'500'000'000},
          [](StoreData& d) { d.settings.ai.ollama_url = "http://127.0.0.1:9"; },
          [&](CommandTable& table, Host& host) { add_agent_setup_commands(table, host, {.http = &http_}); });
  }
  // The runtime belongs to the base class, which is destroyed after this class's members. Joining
  // here stops its work while the HTTP client and the sandbox still exist.
  void TearDown() override { runtime_.join(); }

  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> payloads;
    for (const EmittedEvent& e : shell_.events()) {
      if (e.name == "tova://ai-install-progress") {
        // An event with a target would reach one window only.
        EXPECT_FALSE(e.target) << "to every window";
        payloads.push_back(nlohmann::json::parse(e.payload));
      }
    }
    return payloads;
  }

  testing::NoProxies no_proxies_;
  AgentSandbox sandbox_;
  ScopedEnv mode_{"FAKE_NPM_MODE", std::nullopt};
  // Names the file the fake npm creates as the installed program. It lies in the sandbox's program
  // folder, so detection after the install can find it.
  ScopedEnv creates_{"FAKE_NPM_CREATES", (sandbox_.bin() / "codex").string()};
  AiHttp http_;
};

TEST_F(InstallCommandTest, DoneComesAfterTheFreshDetection) {
  const nlohmann::json result = snapshot("ai_install_agent", R"({"agentId":"codex"})");
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["error"], nullptr);
  EXPECT_EQ(result["command"], "npm install -g @openai/codex");
  // Codex is at index 5 counting from zero, after claude, kimi, deepseek, qoder and codebuddy.
  const nlohmann::json& codex = result["env"]["agents"][5];
  EXPECT_EQ(codex["id"], "codex");
  EXPECT_EQ(codex["available"], true) << "the new program is found at once";
  EXPECT_EQ(codex["path"], (sandbox_.bin() / "codex").string());

  const std::vector<nlohmann::json> events = progress();
  // Guards the indexing below: the list needs a first, a next-to-last and a last event.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["stage"], "prepare");
  EXPECT_EQ(events[events.size() - 2]["stage"], "verifying");
  nlohmann::json done = events.back();
  EXPECT_TRUE(done["elapsedSec"].is_number_unsigned());
  // The seconds vary from run to run, so only their type is checked before the rest is compared
  // whole.
  done.erase("elapsedSec");
  EXPECT_EQ(done, nlohmann::json::parse(R"({"agentId":"codex","agentName":"Codex CLI","stage":"done",)"
                                        R"("percent":100,"statusText":"安装完成，已可一键直连","logLine":null})"));
  EXPECT_EQ(snapshot("ai_install_agent_cancel"), false) << "the slot is empty again";
  EXPECT_EQ(snapshot_events(), 0u);
}

TEST_F(InstallCommandTest, OneInstallAtATime) {
  EXPECT_EQ(snapshot("ai_install_agent_cancel"), false) << "nothing to cancel";

  ScopedEnv mode("FAKE_NPM_MODE", "sleep");
  auto first = shell_.invoke("ai_install_agent", R"({"agentId":"gemini","useCnMirror":false})");
  ASSERT_TRUE(first);
  // The first progress event proves that the install is under way. Without this wait the second
  // call could arrive first and be accepted.
  ASSERT_TRUE(testing::wait_for([&] { return !progress().empty(); }));

  EXPECT_EQ(error("ai_install_agent", R"({"agentId":"opencode"})"),
            "已经有一个 Agent 正在安装，等它结束或先取消再试。");
  // The refused call left the running install's flag in the slot.
  EXPECT_EQ(snapshot("ai_install_agent_cancel"), true);
  ASSERT_TRUE(first->wait(30s));
  const nlohmann::json result = nlohmann::json::parse(first->text());
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["error"], kCancelledOutput);
  EXPECT_EQ(result["env"]["agents"].size(), 9u) << "a fresh environment with every result";
  EXPECT_EQ(progress().back()["stage"], "cancelled");
  // The refused request for opencode left no event behind.
  for (const nlohmann::json& p : progress()) EXPECT_EQ(p["agentId"], "gemini");

  EXPECT_EQ(snapshot("ai_install_agent_cancel"), false);
}

}  // namespace
}  // namespace vemora
