// The program's command line: the options it knows, the lines its desktop
// entries start it with, and every other word refused.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/autostart.h"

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
      {{"--serve", "--port", "65535"}, {}, run(true, 65535)},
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
      {{"-h", "-V"}, {}, help},
      // Mistakes: an option the program does not know, short or long, and
      // any word that is no option.
      {{"--bogus"}, {}, std::nullopt},
      {{"-x"}, {}, std::nullopt},
      {{"-v"}, {}, std::nullopt},
      {{"-H"}, {}, std::nullopt},
      {{"-hV"}, {}, std::nullopt},
      {{"-help"}, {}, std::nullopt},
      {{"-"}, {}, std::nullopt},
      {{"--"}, {}, std::nullopt},
      {{"--", "--serve"}, {}, std::nullopt},
      {{"--autostart=1"}, {}, std::nullopt},
      {{"--serve="}, {}, std::nullopt},
      {{"help"}, {}, std::nullopt},
      {{"--help", "extra"}, {}, std::nullopt},
      {{"extra", "--version"}, {}, std::nullopt},
      {{"--serve", "--port", "8080", "file.txt"}, {}, std::nullopt},
      {{"%U"}, {}, std::nullopt},
      {{""}, {}, std::nullopt},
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
      // The port is the loopback server's: without --serve nothing uses it.
      {{"--port", "8080"}, {}, std::nullopt},
      {{"--port", "0"}, {}, std::nullopt},
      {{"--autostart", "--port", "8080"}, {}, std::nullopt},
      {{"--port", "8080", "--help"}, {}, std::nullopt},
      {{"--port", "8080", "--version"}, {}, std::nullopt},
      {{"--port", "8080"}, kTest, std::nullopt},
      // The test build's service pairs, and only there.
      {{"--service", "ai=http://127.0.0.1:9"}, {}, std::nullopt},
      {{"--service", "ai=http://127.0.0.1:9", "--version"}, kTest, version},
      {{"--serve", "--service", "photon=http://127.0.0.1:1", "--service", "ai=http://127.0.0.1:2"}, kTest, run(true)},
      {{"--service"}, kTest, std::nullopt},
      {{"--bogus"}, kTest, std::nullopt},
      {{"-x"}, kTest, std::nullopt},
      {{"--serve", "--service", "ai=http://127.0.0.1:9", "extra"}, kTest, std::nullopt},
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
      {{kAutostartWord}, true},
      {{"--serve", "--autostart"}, true},
  };
  for (const auto& [words, autostart] : cases) {
    const auto launch = read_command_line(words, ProgramKind::Companion);
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(launch->action, LaunchAction::Run);
    EXPECT_EQ(launch->autostart, autostart);
  }
}

// The menu's desktop entry starts the installed program with the words after
// its path; a field code such as %U would hand it file names, which it
// refuses.
TEST(CommandLine, TheMenusDesktopEntryStartsTheCompanion) {
  std::ifstream file(VEMORA_DESKTOP_ENTRY_TEMPLATE);
  ASSERT_TRUE(file) << VEMORA_DESKTOP_ENTRY_TEMPLATE;
  std::optional<std::string> exec;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("Exec=")) exec = line.substr(5);
  }
  ASSERT_TRUE(exec) << "the entry has no Exec line";
  std::istringstream split(*exec);
  std::vector<std::string> words;
  for (std::string word; split >> word;) words.push_back(word);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(), "@VEMORA_EXEC@") << "the program is named by the path written at install";
  const std::vector<std::string_view> passed(words.begin() + 1, words.end());
  const auto launch = read_command_line(passed, ProgramKind::Companion);
  ASSERT_TRUE(launch) << *exec << ": " << launch.error();
  EXPECT_EQ(launch->action, LaunchAction::Run);
  EXPECT_FALSE(launch->autostart);
}

// The error quotes the word refused, cut to 200 characters and never inside
// a character, so a 100 KB word does not fill the terminal; its control
// characters show escaped, so the error stays one line that cannot forge a
// log line or send the terminal an ESC sequence.
TEST(CommandLine, TheErrorQuotesTheWordRefusedCutShort) {
  const std::string long_option = "--" + std::string(100 * 1024, 'x');
  std::string long_word;
  while (long_word.size() < 100 * 1024) long_word += "水獭";
  const std::string stray = std::string("-x") + "\xFF";
  const std::string cut_option = "\"--" + std::string(197, 'x') + "…\"";
  std::string cut_word = "\"";
  for (int i = 0; i < 199; ++i) cut_word += i % 2 == 0 ? "水" : "獭";
  cut_word += "…\"";
  const std::string cut_port = "\"" + std::string(199, '9') + "…\"";
  const std::string long_port(100 * 1024, '9');
  const std::string exactly = "-" + std::string(199, 'y');
  const std::string long_newlines = "-" + std::string(100 * 1024, '\n');
  const std::string exactly_newlines = "-" + std::string(199, '\n');
  std::string escaped_newlines;
  for (int i = 0; i < 198; ++i) escaped_newlines += "\\n";
  const std::string escaped_exactly = escaped_newlines + "\\n";

  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"--serve", "--colour"}, "unknown option \"--colour\""},
      {{"-hV"}, "unknown option \"-hV\""},
      {{"help"}, "unexpected word \"help\""},
      {{"--help", "extra"}, "unexpected word \"extra\""},
      {{long_option}, "unknown option " + cut_option},
      {{long_word}, "unexpected word " + cut_word},
      {{"--port", long_port}, "--port takes 0 to 65535, not " + cut_port},
      // Exactly 200 characters stay whole.
      {{exactly}, "unknown option \"" + exactly + "\""},
      // A stray byte is shown as the replacement character.
      {{stray}, "unknown option \"-x\xEF\xBF\xBD\""},
      {{"--port"}, "--port needs a number"},
      {{"--port", "8080"}, "--port is used only with --serve"},
      // Controls and DEL show as their escapes, a backslash doubled.
      {{"--bad\n[tova] store saved"}, "unknown option \"--bad\\n[tova] store saved\""},
      {{"\x1b]0;owned\x07\x1b[31mred"}, "unexpected word \"\\x1b]0;owned\\x07\\x1b[31mred\""},
      {{"--a\tb\rc\x7f\x01\x1f"}, "unknown option \"--a\\tb\\rc\\x7f\\x01\\x1f\""},
      {{"--port", "80\n"}, "--port takes 0 to 65535, not \"80\\n\""},
      {{"--back\\n"}, "unknown option \"--back\\\\n\""},
      {{std::string_view("-\0x", 3)}, "unknown option \"-\\x00x\""},
      // The cut counts the word's own characters: 199 of them and "…",
      // whatever their escapes add.
      {{long_newlines}, "unknown option \"-" + escaped_newlines + "…\""},
      {{exactly_newlines}, "unknown option \"-" + escaped_exactly + "\""},
  };
  for (const auto& [words, quoted] : cases) {
    SCOPED_TRACE(std::string(words.back().substr(0, 40)));
    const auto launch = read_command_line(words, ProgramKind::Companion);
    ASSERT_FALSE(launch) << "accepted";
    EXPECT_TRUE(launch.error().starts_with(quoted)) << launch.error().substr(0, 400);
    EXPECT_LT(launch.error().size(), 1000u);
    for (char c : launch.error()) {
      ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "a control character in " << launch.error().substr(0, 400);
    }
  }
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
