#pragma once
// A desktop session's buses for tests: private dbus-daemons (a session bus
// and a system bus) and the stand-in services of
// tests/helpers/desktop_services.cpp on them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "child_process.h"

namespace vemora::testing {

// A dbus-daemon of its own on a socket in a private folder, at a fixed path
// so that it can be started again where the probe looks.
class PrivateBus {
 public:
  PrivateBus(const std::filesystem::path& folder, const std::string& name)
      : socket_(folder / name), config_(folder / (name + ".conf")) {
    std::ofstream(config_) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path="
                           << socket_.string()
                           << "</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n";
    start();
  }

  void start() {
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
    daemon_ = std::make_unique<ChildProcess>(ChildOptions{
        .argv = {"dbus-daemon", "--nofork", "--config-file=" + config_.string(), "--print-address=1"},
        .pipe_stdout = true,
        .quiet = true});
    // The daemon prints its address once it listens.
    const auto line = daemon_->read_line();
    ASSERT_TRUE(line && line->starts_with("unix:")) << "dbus-daemon did not start";
  }
  void stop() { daemon_.reset(); }

  // Without the daemon's guid, so that a daemon started again is accepted.
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  std::filesystem::path socket_;
  std::filesystem::path config_;
  std::unique_ptr<ChildProcess> daemon_;
};

// The stand-in services (tests/helpers/desktop_services.cpp) on both buses.
class Services {
 public:
  // Built beside the test programs.
  static std::string program() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "desktop_services").string();
  }

  Services(const PrivateBus* session, const PrivateBus* system)
      : process_(ChildOptions{.argv = {program(), session != nullptr ? session->address() : "-",
                                       system != nullptr ? system->address() : "-"},
                              .pipe_stdin = true,
                              .pipe_stdout = true}) {}

  // Sends commands and fails the test unless each is in force.
  void operator()(std::initializer_list<std::string_view> commands) {
    for (const std::string_view c : commands) EXPECT_EQ(process_.command(c), "ok") << c;
  }
  std::string ask(std::string_view command) { return process_.command(command); }

 private:
  ChildProcess process_;
};

}  // namespace vemora::testing
