#pragma once
// What the tests of the desktop session's readings share: quick timings,
// and for those that run a real Wayland compositor, finding its program,
// running it (and its clients) as a user it accepts, and finding the
// sockets it opens.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "platform/linux/desktop_presence.h"

namespace vemora::testing {

// Quick enough for tests. The time-out stays long enough that a test thread
// held up on a busy machine still reads answers as fresh.
inline DesktopTiming fast_timing() {
  using namespace std::chrono_literals;
  DesktopTiming t;
  t.refresh_interval = 20ms;
  t.call_timeout = 3000ms;
  t.retry_after = 300ms;
  return t;
}

inline std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// A folder the compositor can own: tests run as root in CI and sway refuses
// to run as root, so there it runs as "nobody" in a folder of its own.
struct CompositorUser {
  bool drop = ::geteuid() == 0;
  uid_t uid = 0;
  gid_t gid = 0;

  CompositorUser() {
    if (!drop) return;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      drop = false;
      return;
    }
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }

  void give(const std::filesystem::path& path) const {
    if (drop) {
      EXPECT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    }
  }

  std::vector<std::string> argv(std::vector<std::string> command) const {
    if (!drop) return command;
    std::vector<std::string> argv{"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                  "--clear-groups", "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }
};

// The first socket in `folder` whose name starts with `prefix` and does not
// end with `suffix_not` (a compositor's lock file beside its socket).
inline std::optional<std::filesystem::path> socket_in(const std::filesystem::path& folder, std::string_view prefix,
                                                      std::string_view suffix_not = ".lock") {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && !name.ends_with(suffix_not) && entry.is_socket()) return entry.path();
  }
  return std::nullopt;
}

// How to start sway headless in `runtime` (a folder it is given, with an
// empty config: no bar, no wallpaper), as `user`; it opens its Wayland and
// IPC sockets there.
inline ChildOptions headless_sway(const std::filesystem::path& sway, const std::filesystem::path& runtime,
                                  const CompositorUser& user) {
  EXPECT_EQ(::chmod(runtime.c_str(), 0700), 0);
  user.give(runtime);
  const auto config = runtime / "config";
  std::ofstream(config) << "# nothing: no bar, no wallpaper\n";
  user.give(config);
  return {.argv = user.argv({sway.string(), "--config", config.string()}),
          .env = {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + runtime.string(), "WLR_BACKENDS=headless",
                  "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET",
                  "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK"},
          .quiet = true};
}

}  // namespace vemora::testing
