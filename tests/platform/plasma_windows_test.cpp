// The focused window and full screen from KDE Plasma's window management:
// desktop entries read for a window's program, then KWin itself on its
// virtual backend, with a real window in it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "compositor.h"
#include "desktop_session_fixture.h"
#include "platform/linux/linux_system_probe.h"
#include "platform/linux/plasma_windows.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace vemora {
namespace plasma_windows_test {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::fast_timing;
using testing::find_program;
using testing::PrivateBus;
using testing::ScopedEnv;
using testing::socket_in;
using testing::TempFolder;
using testing::wait_for;

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(DesktopEntries, TheProgramAnAppIdNames) {
  TempFolder home, system;
  write(home / "applications/org.kde.kate.desktop", "[Desktop Entry]\nName=Kate\nExec=kate -b %U\n");
  write(system / "applications/org.kde.kate.desktop", "[Desktop Entry]\nExec=/usr/bin/not-this\n");
  write(system / "applications/firefox-esr.desktop",
        "[Desktop Entry]\nExec=/usr/lib/firefox-esr/firefox-esr %u\n[Desktop Action new-window]\nExec=other\n");
  write(system / "applications/quoted.desktop", "[Desktop Entry]\nExec=\"/opt/My App/app bin\" --x\n");
  write(system / "applications/action-first.desktop", "[Desktop Action a]\nExec=wrong\n[Desktop Entry]\nExec=right\n");
  write(system / "applications/no-exec.desktop", "[Desktop Entry]\nName=x\n");
  const std::vector<std::string> dirs = {home.path().string(), system.path().string()};
  struct Case {
    const char* id;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"org.kde.kate", "kate"},  // the first folder's entry is the one in force
      {"firefox-esr", "firefox-esr"},
      {"quoted", "app bin"},
      {"action-first", "right"},
      {"no-exec", std::nullopt},
      {"missing", std::nullopt},
      {"../applications/firefox-esr", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(program_of_desktop_id(c.id, dirs), c.want) << c.id;
}

// A compositor without the protocol (or one that withholds it) leaves the
// reading unknown.
TEST(PlasmaWindowsSource, NoCompositorMeansUnknown) {
  TempFolder folder;
  PlasmaWindows plasma((folder / "wayland-none").string(), fast_timing());
  EXPECT_FALSE(plasma.read().answering);
  EXPECT_FALSE(plasma.read().window.has_value());
}

// KWin offers its window management only to programs whose desktop entry
// asks for it in X-KDE-Wayland-Interfaces and names them in its Exec, as the
// installed entry does (tests/package/ runs the installed program so); the
// test program gets an entry of its own the same way.
TEST(KWinCompositor, FocusedProgramAndFullScreenFromWindowManagement) {
  const auto kwin = find_program("kwin_wayland");
  if (!kwin) {
    GTEST_SKIP() << "kwin_wayland is not installed (scripts/deps test installs it)";
  }
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto window_program = self.parent_path() / "wayland_window";
  ASSERT_TRUE(std::filesystem::exists(window_program)) << window_program;

  ScopedEnv no_display("DISPLAY", std::nullopt);
  TempFolder runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  // KWin loads its own platform plug-in only into the kwin_wayland that PATH
  // finds; a copy also leaves the package's file capability behind, which a
  // container may refuse to start.
  const auto bin = runtime / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(*kwin, bin / "kwin_wayland");
  const auto data = runtime / "data";
  write(data / "applications/vemora-probe-test.desktop",
        "[Desktop Entry]\nType=Application\nName=probe test\nExec=" + self.string() +
            "\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n");
  PrivateBus session(runtime.path(), "bus");
  const char* path = std::getenv("PATH");
  ChildProcess compositor({.argv = {(bin / "kwin_wayland").string(), "--virtual", "--socket", "wayland-vemora",
                                    "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"},
                           .env = {"XDG_RUNTIME_DIR=" + runtime.path().string(), "HOME=" + runtime.path().string(),
                                   "XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + (runtime / "config").string(),
                                   "XDG_CACHE_HOME=" + (runtime / "cache").string(),
                                   "DBUS_SESSION_BUS_ADDRESS=" + session.address(),
                                   "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                                   "WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                   "KWIN_WAYLAND_NO_PERMISSION_CHECKS"},
                           .quiet = true});
  const auto socket = runtime / "wayland-vemora";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(socket) || !compositor.running(); }));
  ASSERT_TRUE(compositor.running()) << "kwin_wayland ended without opening its socket";

  LinuxSystemProbe probe("", {"", "", socket.string(), ""}, fast_timing());
  ChildProcess window({.argv = {window_program.string(), "org.vemora.ProbeWindow"},
                       .env = {"WAYLAND_DISPLAY=" + socket.string(), "XDG_RUNTIME_DIR=" + runtime.path().string(),
                               "HOME=" + runtime.path().string(), "GDK_BACKEND=wayland", "NO_AT_BRIDGE=1", "DISPLAY",
                               "DBUS_SESSION_BUS_ADDRESS=" + session.address()},
                       .quiet = true});
  // The window's own process names the program, as on X11.
  ASSERT_TRUE(wait_for([&] { return probe.foreground_program() == "wayland_window" || !window.running(); }))
      << "no focused window was read";
  EXPECT_EQ(probe.foreground_fullscreen(), Tri::No);
  ::kill(window.pid(), SIGUSR1);
  EXPECT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::Yes; }));
  ::kill(window.pid(), SIGUSR2);
  EXPECT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::No; }));

  window.stop();
  compositor.stop();
  EXPECT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::Unknown; }));
}

}  // namespace
}  // namespace vemora
