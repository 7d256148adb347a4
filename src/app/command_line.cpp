#include "app/command_line.h"

#include <charconv>
#include <cstddef>
#include <system_error>

#include "base/quoted.h"

namespace vemora {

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
