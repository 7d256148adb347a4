// The program's command line: options it knows, mistakes it refuses, and the
// words a desktop session may add, which it ignores.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vemora {
namespace {

struct Case {
  std::vector<std::string_view> words;
  ProgramKind kind = ProgramKind::Companion;
  // None: the line is refused.
  std::optional<Launch> expected;
};

constexpr Launch run(bool serve = false, uint16_t port = 0) { return Launch{LaunchAction::Run, serve, port}; }
constexpr Launch help{LaunchAction::PrintHelp, false, 0};
constexpr Launch version{LaunchAction::PrintVersion, false, 0};
constexpr ProgramKind kTest = ProgramKind::TestBuild;

TEST(CommandLine, ReadsEveryLineAsItsProgramTakesIt) {
  const std::vector<Case> cases = {
      {{}, {}, run()},
      {{"--serve"}, {}, run(true)},
      {{"--serve", "--port", "8080"}, {}, run(true, 8080)},
      {{"--port", "0", "--serve"}, {}, run(true, 0)},
      {{"--port", "65535"}, {}, run(false, 65535)},
      {{"--help"}, {}, help},
      {{"--serve", "--help"}, {}, Launch{LaunchAction::PrintHelp, true, 0}},
      {{"--version", "--help"}, {}, help},
      {{"--version"}, {}, version},
      // The short forms.
      {{"-h"}, {}, help},
      {{"-V"}, {}, version},
      {{"-V", "-h"}, {}, help},
      {{"--serve", "-V"}, {}, Launch{LaunchAction::PrintVersion, true, 0}},
      {{"-V"}, kTest, version},
      // What a session or a file manager may pass stays unused; no other
      // single-dash word is an option.
      {{"-psn_0_1234", "file.txt", "-v", "-H", "-hV", "-help"}, {}, run()},
      // Mistakes.
      {{"--bogus"}, {}, std::nullopt},
      {{"--"}, {}, std::nullopt},
      {{"--serve", "--helpme"}, {}, std::nullopt},
      {{"--help", "--bogus"}, {}, std::nullopt},
      {{"-h", "--bogus"}, {}, std::nullopt},
      {{"--port", "-V"}, {}, std::nullopt},
      {{"--port=80"}, {}, std::nullopt},
      {{"--port"}, {}, std::nullopt},
      {{"--port", ""}, {}, std::nullopt},
      {{"--port", "65536"}, {}, std::nullopt},
      {{"--port", "-1"}, {}, std::nullopt},
      {{"--port", "80x"}, {}, std::nullopt},
      {{"--port", "--serve"}, {}, std::nullopt},
      // The test build's service pairs, and only there.
      {{"--service", "ai=http://127.0.0.1:9"}, {}, std::nullopt},
      {{"--service", "ai=http://127.0.0.1:9", "--version"}, kTest, version},
      {{"--serve", "--service", "photon=http://127.0.0.1:1", "--service", "ai=http://127.0.0.1:2"}, kTest, run(true)},
      {{"--service"}, kTest, std::nullopt},
      {{"--bogus"}, kTest, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view word : c.words) line += std::string(word) + " ";
    SCOPED_TRACE(line + (c.kind == kTest ? "(test build)" : ""));
    const auto launch = read_command_line(c.words, c.kind);
    if (!c.expected) {
      ASSERT_FALSE(launch) << "accepted";
      EXPECT_FALSE(launch.error().empty());
      continue;
    }
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(launch->action, c.expected->action);
    EXPECT_EQ(launch->serve, c.expected->serve);
    EXPECT_EQ(launch->port, c.expected->port);
  }
}

// The login entry's word: a start at login, which runs the companion as any
// other start does.
TEST(CommandLine, TheLoginEntrysWordMarksAStartAtLogin) {
  const std::vector<std::pair<std::vector<std::string_view>, bool>> cases = {
      {{}, false},
      {{"--autostart"}, true},
      {{"--serve", "--autostart"}, true},
  };
  for (const auto& [words, autostart] : cases) {
    const auto launch = read_command_line(words, ProgramKind::Companion);
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(launch->action, LaunchAction::Run);
    EXPECT_EQ(launch->autostart, autostart);
  }
}

TEST(CommandLine, TheErrorNamesTheWordRefused) {
  const std::vector<std::string_view> words = {"--serve", "--colour"};
  const auto launch = read_command_line(words, ProgramKind::Companion);
  ASSERT_FALSE(launch);
  EXPECT_NE(launch.error().find("--colour"), std::string::npos) << launch.error();
}

TEST(CommandLine, UsageNamesEachOptionOfItsProgram) {
  const std::string companion = usage_text(ProgramKind::Companion);
  const std::string test_build = usage_text(ProgramKind::TestBuild);
  for (std::string_view option : {"--serve", "--port N", "-V, --version", "-h, --help"}) {
    EXPECT_NE(companion.find(option), std::string::npos) << option;
    EXPECT_NE(test_build.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(companion.find("--service"), std::string::npos);
  EXPECT_NE(test_build.find("--service NAME=URL"), std::string::npos);
}

}  // namespace
}  // namespace vemora
