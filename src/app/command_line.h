#pragma once
// The program's command line: what a launch asks for, and the usage text.
//
// Each word is one of the options, "-h" and "-V" being the short forms of
// --help and --version, or the value after --port (or the test build's
// --service). Any other word is a mistake (usage on stderr, status 2), so a
// typo never starts the companion: an unknown option ("-x", "-hV", "--",
// "--autostart=1"), a word that is no option at all ("help"), or --port
// without --serve, whose port nothing would use. Nothing
// passes the program other words: the menu's desktop entry starts it bare,
// the login entry with --autostart, and a second launch only asks the
// running copy to open its window, handing over no words.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vemora {

// Which program reads the line: the installed companion, or the test build,
// which also takes `--service NAME=URL` (read by app/test_services.h).
enum class ProgramKind : uint8_t { Companion, TestBuild };

enum class LaunchAction : uint8_t { Run, PrintHelp, PrintVersion };

struct Launch {
  LaunchAction action = LaunchAction::Run;
  bool serve = false;
  uint16_t port = 0;  // 0 lets the loopback shell pick a free one
  // Started by the login entry, maybe before the desktop's panel is up.
  bool autostart = false;
};

// The words after the program's name. The error says what was wrong, for a
// line before the usage text, quoting the word refused cut to 200
// characters, its control characters escaped.
std::expected<Launch, std::string> read_command_line(std::span<const std::string_view> words, ProgramKind kind);

// The options, one a line, for `--help` and after a mistake.
std::string usage_text(ProgramKind kind);

}  // namespace vemora
