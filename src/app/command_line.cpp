#include "app/command_line.h"

#include <charconv>
#include <cstddef>
#include <system_error>

#include "base/utf8.h"

namespace vemora {
namespace {

// A word from the line as an error quotes it: valid UTF-8 (a stray byte
// shows as U+FFFD), short enough to read, and with no control character
// reaching the terminal, whatever was passed. The cut counts the word's own
// characters (at most 200, "…" marking a cut); each control then shows as
// its escape ("\n", "\x1b", "\x7f"), and a backslash as "\\" so an escape
// is never mistaken for the word's own characters. A word in quotes so
// stays on the one line of the error: a newline in it cannot start a forged
// log line, nor an ESC sequence recolour or retitle the terminal.
constexpr size_t kQuotedChars = 200;

void append_escaped(std::string& out, char c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    return;
  }
  out += c;
}

std::string quoted(std::string_view word) {
  // Controls are single bytes in UTF-8, never part of a longer character.
  const std::string shown = cut_to_chars(utf8_with_replacements(word), kQuotedChars);
  std::string out = "\"";
  out.reserve(shown.size() + 2);
  for (char c : shown) append_escaped(out, c);
  out += '"';
  return out;
}

}  // namespace

std::expected<Launch, std::string> read_command_line(std::span<const std::string_view> words, ProgramKind kind) {
  Launch launch;
  bool help = false;
  bool version = false;
  bool port = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--help" || word == "-h") {
      help = true;
    } else if (word == "--version" || word == "-V") {
      version = true;
    } else if (word == "--autostart") {
      launch.autostart = true;
    } else if (word == "--serve") {
      launch.serve = true;
    } else if (word == "--port") {
      if (i + 1 >= words.size()) return std::unexpected(std::string("--port needs a number"));
      const std::string_view number = words[++i];
      unsigned value = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (number.empty() || ec != std::errc() || end != number.data() + number.size() || value > 65535)
        return std::unexpected("--port takes 0 to 65535, not " + quoted(number));
      launch.port = static_cast<uint16_t>(value);
      port = true;
    } else if (word == "--service" && kind == ProgramKind::TestBuild) {
      // The pair itself is checked by the test build before the run.
      if (i + 1 >= words.size()) return std::unexpected(std::string("--service needs NAME=URL"));
      ++i;
    } else if (word.starts_with("-")) {
      // Combined short options ("-hV"), "-", "--" and "--autostart=1"
      // among them: the program takes each option as a word of its own.
      return std::unexpected("unknown option " + quoted(word));
    } else {
      return std::unexpected("unexpected word " + quoted(word) + " (the program takes options only)");
    }
  }
  // The port is the loopback server's: without --serve nothing would use it.
  if (port && !launch.serve) return std::unexpected(std::string("--port is used only with --serve"));
  if (help) {
    launch.action = LaunchAction::PrintHelp;
  } else if (version) {
    launch.action = LaunchAction::PrintVersion;
  }
  return launch;
}

std::string usage_text(ProgramKind kind) {
  const bool test_build = kind == ProgramKind::TestBuild;
  const std::string name = test_build ? "vemora-test" : "vemora";
  std::string text = "Usage: " + name + " [--serve [--port N]]" + (test_build ? " [--service NAME=URL]..." : "") +
                     "\n"
                     "       " + name + " -V | --version\n"
                     "       " + name + " -h | --help\n"
                     "\n"
                     "Starts the companion in the tray of the desktop session; without a display, or with\n"
                     "--serve, serves its pages to a browser on this machine instead.\n"
                     "\n"
                     "  --serve             serve the interface on 127.0.0.1 and print its address\n"
                     "  --port N            the port to serve on (0 to 65535; 0, the default, picks a free one)\n"
                     "  --autostart         started at login: give the desktop's tray up to 15 s to come up\n"
                     "  -V, --version       print the name and version, then exit\n"
                     "  -h, --help          print this help, then exit\n";
  if (test_build) {
    text +=
        "  --service NAME=URL  send the outside service NAME to URL (ai, nominatim, photon, overpass,\n"
        "                      overpass-fallback, open-meteo, ipip, ipwho); one not named gets a closed port\n";
  }
  return text;
}

}  // namespace vemora
