// The real programs' command line: help and version, each in its long and its
// short form, answer and end at once, a mistaken option ends with the usage
// and status 2, and none of them starts the companion.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/identity.h"
#include "e2e/serve_process.h"
#include "platform/process_runner.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

struct Ended {
  std::optional<int> status;  // none: still running at the deadline
  std::string out;
  std::string err;
};

// Runs `program` with `args` in an empty home without a display: were the
// line taken as a start, the companion would serve there and never end.
Ended run_program(const std::filesystem::path& program, std::vector<std::string> args) {
  TempFolder home;
  ProcessOptions options;
  options.argv.push_back(program.string());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                 "XDG_DATA_HOME=" + (home.path() / "data").string(),
                 "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                 "XDG_CACHE_HOME=" + (home.path() / "cache").string(), "MORA_VI_TELEMETRY=off"};
  auto child = ProcessRunner::start(std::move(options));
  if (!child) {
    ADD_FAILURE() << "cannot start " << program << ": " << child.error();
    return {};
  }
  const auto deadline = ProcessClock::now() + kDeadline;
  Ended ended;
  if (auto status = (*child)->wait_exit(deadline); status) ended.status = *status;
  if (!ended.status) {
    (*child)->kill_group();
    return ended;
  }
  (*child)->wait_output(deadline);
  ended.out = (*child)->take_stdout();
  ended.err = (*child)->take_stderr();
  return ended;
}

TEST(CommandLineE2e, HelpPrintsTheOptionsAndEnds) {
  for (const char* word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    const Ended ended = run_program(vemora_binary(), {word});
    ASSERT_EQ(ended.status, 0) << "the program did not end with status 0; stderr: " << ended.err;
    for (const char* option : {"--serve", "--port N", "-V, --version", "-h, --help"}) {
      EXPECT_NE(ended.out.find(option), std::string::npos) << option << " missing from:\n" << ended.out;
    }
    EXPECT_EQ(ended.out.find("--service"), std::string::npos) << "the installed program takes no --service";
    EXPECT_EQ(ended.err, "");
  }
}

// Whatever the program does not know or cannot use ends it with the usage on
// stderr: a long or short option, combined short ones, a bare word, a port
// with nothing to serve on it, a word far too long to echo, which is quoted
// cut short, and one with a newline and an ESC sequence, which are quoted
// escaped on the error's one line.
TEST(CommandLineE2e, AWordTheProgramDoesNotKnowPrintsTheUsageToStderrWithStatusTwo) {
  const std::string huge = "--" + std::string(100 * 1024, 'x');
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"-hV"}, "unknown option \"-hV\""},
      {{"help"}, "unexpected word \"help\""},
      {{"--help", "extra"}, "unexpected word \"extra\""},
      {{"--"}, "unknown option \"--\""},
      {{"--autostart=1"}, "unknown option \"--autostart=1\""},
      {{huge}, "unknown option \"--" + std::string(197, 'x') + "…\""},
      {{"--port", "8080"}, "--port is used only with --serve"},
      {{"--bad\n[tova] store saved\x1b[2J"}, "unknown option \"--bad\\n[tova] store saved\\x1b[2J\""},
  };
  for (const auto& [args, quoted] : cases) {
    SCOPED_TRACE(args.back().substr(0, 40));
    const Ended ended = run_program(vemora_binary(), args);
    ASSERT_EQ(ended.status, 2) << "stdout: " << ended.out;
    EXPECT_EQ(ended.out, "");
    // One line saying what was refused, then the usage.
    const size_t line_end = ended.err.find("\n\n");
    ASSERT_NE(line_end, std::string::npos) << ended.err.substr(0, 400);
    EXPECT_TRUE(ended.err.starts_with(quoted)) << ended.err.substr(0, 400);
    EXPECT_EQ(ended.err.find('\n'), line_end);
    EXPECT_TRUE(ended.err.substr(line_end + 2).starts_with("Usage: vemora ")) << ended.err.substr(0, 400);
    EXPECT_LT(ended.err.size(), 4096u);
  }
  const auto test_binary = vemora_test_binary();
  ASSERT_TRUE(test_binary) << "the build has no vemora-test";
  const Ended test_build = run_program(*test_binary, {"--service", "ai=http://127.0.0.1:9", "-x"});
  ASSERT_EQ(test_build.status, 2) << "stdout: " << test_build.out;
  EXPECT_TRUE(test_build.err.starts_with("unknown option \"-x\"\n\nUsage: vemora-test")) << test_build.err;
}

// The login entry's word starts the companion; without a display it serves
// over loopback, as any start does.
TEST(CommandLineE2e, TheLoginEntrysLineStartsTheCompanion) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--autostart"}, std::vector<std::string>{"--serve", "--port", "0", "--autostart"}}) {
    SCOPED_TRACE(args.front());
    TempFolder home;
    ServeProcess app({.data_home = home.path(), .args = args, .env = {"DISPLAY=", "WAYLAND_DISPLAY="}});
    EXPECT_TRUE(app.serving()) << "first line: " << app.line();
  }
}

TEST(CommandLineE2e, VersionAnswersInBothPrograms) {
  const std::string expected = std::string(kProductName) + " " + std::string(kAppVersion) + "\n";
  for (const char* word : {"--version", "-V"}) {
    const Ended plain = run_program(vemora_binary(), {word});
    ASSERT_EQ(plain.status, 0) << word << ": " << plain.err;
    EXPECT_EQ(plain.out, expected) << word;
  }

  const auto test_binary = vemora_test_binary();
  ASSERT_TRUE(test_binary) << "the build has no vemora-test";
  const Ended test_build = run_program(*test_binary, {"--service", "ai=http://127.0.0.1:9", "-V"});
  ASSERT_EQ(test_build.status, 0) << test_build.err;
  EXPECT_EQ(test_build.out, expected);

  const Ended help = run_program(*test_binary, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("--service NAME=URL"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace vemora::e2e
