// The focused window and full screen from sway's IPC: the reply's tree read
// from fixtures, then sway itself, headless, with a real window in it.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "compositor.h"
#include "desktop_session_fixture.h"
#include "platform/linux/linux_system_probe.h"
#include "platform/linux/sway_focus.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace vemora {
namespace sway_focus_test {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::CompositorUser;
using testing::fast_timing;
using testing::find_program;
using testing::headless_sway;
using testing::ScopedEnv;
using testing::socket_in;
using testing::TempFolder;
using testing::wait_for;

// ------------------------------------------------------------- the tree

// An output with one workspace around the given nodes; sway says a
// workspace is full screen on its output.
std::string tree_with(const std::string& nodes, const std::string& floating = "[]", bool workspace_focused = false) {
  // The workspace always carries fullscreen_mode 1, so a case that expects false also checks that
  // full screen is not taken over from the workspace. The closing text ends, in order, the
  // workspace, the output's nodes, the output, the root's nodes and the root; a fixture passes
  // only the two arrays.
  return R"({"id":1,"type":"root","focused":false,"nodes":[{"id":2,"type":"output","name":"HEADLESS-1","focused":false,"nodes":[)"
         R"({"id":3,"type":"workspace","name":"1","focused":)" +
         std::string(workspace_focused ? "true" : "false") + R"(,"fullscreen_mode":1,"nodes":)" + nodes +
         R"(,"floating_nodes":)" + floating + "}]}]}";
}

// Each row feeds one whole tree to parse_sway_tree. Full screen counts when the window or a
// container around it has mode 1 or 2, and an X program without an app_id is named by its window
// class. A focused workspace is not a window, so it gives no result, as broken JSON does.
TEST(SwayTree, FindsTheFocusedWindow) {
  struct Case {
    const char* what;
    std::string tree;
    std::optional<FocusedWindow> want;
  };
  // Stands before the focused window in several trees, so a parser that took the first window it
  // met would answer pid 11 instead of the one wanted.
  const std::string other = R"({"id":10,"type":"con","focused":false,"fullscreen_mode":0,"pid":11,"app_id":"other"})";
  const std::vector<Case> cases = {
      {"a tiled Wayland window",
       tree_with("[" + other + R"(,{"id":12,"type":"con","focused":true,"fullscreen_mode":0,"pid":4242,"app_id":"org.gnome.Calculator"}])"),
       FocusedWindow{4242, "org.gnome.Calculator", false}},
      {"a full-screen window",
       tree_with(R"([{"id":12,"type":"con","focused":true,"fullscreen_mode":1,"pid":77,"app_id":"mpv"}])"),
       FocusedWindow{77, "mpv", true}},
      {"globally full screen",
       tree_with(R"([{"id":12,"type":"con","focused":true,"fullscreen_mode":2,"pid":77,"app_id":"mpv"}])"),
       FocusedWindow{77, "mpv", true}},
      {"inside a full-screen container",
       tree_with(R"([{"id":20,"type":"con","focused":false,"fullscreen_mode":1,"nodes":[)" + other +
                 R"(,{"id":21,"type":"con","focused":true,"fullscreen_mode":0,"pid":5,"app_id":"foot"}]}])"),
       FocusedWindow{5, "foot", true}},
      {"an X program under XWayland",
       tree_with(R"([{"id":12,"type":"con","focused":true,"fullscreen_mode":0,"pid":9,"app_id":null,"window_properties":{"class":"Gimp","instance":"gimp"}}])"),
       FocusedWindow{9, "Gimp", false}},
      {"a floating window",
       tree_with("[" + other + "]", R"([{"id":30,"type":"floating_con","focused":true,"fullscreen_mode":0,"pid":31,"app_id":"pavucontrol"}])"),
       FocusedWindow{31, "pavucontrol", false}},
      {"no process known", tree_with(R"([{"id":12,"type":"con","focused":true,"app_id":"x"}])"),
       FocusedWindow{std::nullopt, "x", false}},
      {"an empty workspace has the focus", tree_with("[]", "[]", true), std::nullopt},
      {"nothing focused", tree_with("[" + other + "]"), std::nullopt},
      {"not JSON", "{\"id\":1,", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_sway_tree(c.tree);
    // Must stop the test on a mismatch, because the lines below read through both optionals. After
    // it, an empty result means that none was wanted either.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->pid, c.want->pid) << c.what;
    EXPECT_EQ(got->app_id, c.want->app_id) << c.what;
    EXPECT_EQ(got->fullscreen, c.want->fullscreen) << c.what;
  }
}

// The frame is 6 bytes of magic, 4 of payload length and 4 of type, so an empty payload gives 14
// bytes.
TEST(SwayTree, MessagesAreFramedAsSwayReadsThem) {
  const std::string message = sway_ipc_message(4, "");
  ASSERT_EQ(message.size(), 14u);
  EXPECT_EQ(message.substr(0, 6), "i3-ipc");
  // The start values differ from the expected 0 and 4, so only the copied bytes can make the
  // checks pass. The copy goes through memcpy because offsets 6 and 10 need not be aligned for a
  // uint32_t.
  uint32_t length = 1, type = 0;
  std::memcpy(&length, message.data() + 6, 4);
  std::memcpy(&type, message.data() + 10, 4);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(type, 4u);
  // The command has 10 + 1 + 6 = 17 characters, and no terminating zero is sent.
  EXPECT_EQ(sway_ipc_message(0, "fullscreen enable").size(), 14u + 17u);
}

// A peer that is no sway: it accepts and never answers. The reading stays
// unknown, the tick is never held up, and the source is tried again later.
TEST(SwayFocusSource, APeerThatNeverAnswersLeavesTheReadingUnknown) {
  TempFolder folder;
  const auto path = folder / "sway-ipc.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and at most size - 1 bytes are copied, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // The test never calls accept. The kernel completes a waiting connection from the backlog, so a
  // client can connect and send, and then gets no reply.
  ASSERT_EQ(::listen(listener, 4), 0);

  DesktopTiming timing = fast_timing();
  timing.call_timeout = 200ms;
  SwayFocus sway(path.string(), timing);
  const auto reading = sway.read();
  EXPECT_FALSE(reading.answering);
  sway.settle();
  EXPECT_FALSE(sway.read().answering);
  // Two reads have run by now but only one request went out, so the second read did not start
  // another.
  EXPECT_EQ(sway.requests_made(), 1u);
  // Within the retry pause nothing more is sent, however often it is read.
  for (int i = 0; i < 50; ++i) (void)sway.read();
  sway.settle();
  EXPECT_EQ(sway.requests_made(), 1u);
  ::close(listener);
}

// ------------------------------------------------------------- sway itself

// Sends one command over sway's IPC and waits for its reply.
bool sway_command(const std::filesystem::path& socket, const std::string& command) {
  // The descriptor is opened once and closed once at the end: every later step depends on ok, so a
  // failure skips the remaining work without leaving early.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  const std::string message = sway_ipc_message(0, command);
  // The message has to go out in one write; a short write counts as failure.
  ok = ok && ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
  // Only the 14 bytes of the reply's header are read. True therefore means that sway replied, not
  // that the command succeeded, and callers wait for the effect itself.
  char header[14];
  size_t got = 0;
  // A stream socket may deliver the header in pieces, so reading goes on until all of it is there.
  // End of stream or an error gives false.
  while (ok && got < sizeof(header)) {
    const ssize_t n = ::read(fd, header + got, sizeof(header) - got);
    if (n <= 0) ok = false;
    got += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  return ok;
}

TEST(SwayCompositor, FocusedProgramAndFullScreenFromItsIpc) {
  const auto sway = find_program("sway");
  if (!sway) {
    GTEST_SKIP() << "sway is not installed (scripts/deps test installs it)";
  }
  // The helper program is looked for beside the test's own executable, so the working directory
  // does not matter.
  const auto window_program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wayland_window";
  ASSERT_TRUE(std::filesystem::exists(window_program)) << window_program;

  ScopedEnv no_display("DISPLAY", std::nullopt);
  // The folder is declared before the compositor and so is removed after the compositor object is
  // gone, as its sockets live in there.
  TempFolder runtime;
  const CompositorUser user;
  ChildProcess compositor(headless_sway(*sway, runtime.path(), user));
  std::optional<std::filesystem::path> wayland, ipc;
  // The wait also ends when the compositor exits, so a failed start does not use up the whole
  // time. That is why the sockets are checked again afterwards.
  ASSERT_TRUE(wait_for([&] {
    wayland = socket_in(runtime.path(), "wayland-");
    ipc = socket_in(runtime.path(), "sway-ipc.");
    return (wayland && ipc) || !compositor.running();
  }));
  ASSERT_TRUE(wayland && ipc) << "sway ended without opening its sockets";

  // The first argument is the root put before system paths; left empty, the probe reads the real
  // /proc. Of the addresses only sway's socket is given.
  LinuxSystemProbe probe("", {"", "", "", ipc->string()}, fast_timing());
  // An empty workspace has the focus: no program, nothing full screen.
  ASSERT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::No; }));
  EXPECT_EQ(probe.foreground_program(), std::nullopt);

  // The app id passed here is what the full-screen command below selects by. The probe is expected
  // to answer wayland_window instead, the name of the process behind the window's pid.
  ChildProcess window({.argv = user.argv({window_program.string(), "org.vemora.ProbeWindow"}),
                       .env = {"WAYLAND_DISPLAY=" + wayland->string(), "XDG_RUNTIME_DIR=" + runtime.path().string(),
                               "HOME=" + runtime.path().string(), "GDK_BACKEND=wayland", "NO_AT_BRIDGE=1", "DISPLAY",
                               "DBUS_SESSION_BUS_ADDRESS"},
                       .quiet = true});
  // The window's own process, read through /proc as on X11.
  ASSERT_TRUE(wait_for([&] { return probe.foreground_program() == "wayland_window" || !window.running(); }))
      << "the window did not come up";
  EXPECT_EQ(probe.foreground_fullscreen(), Tri::No);

  // Full screen as the compositor's own command makes it, and as the
  // program asks for it.
  ASSERT_TRUE(sway_command(*ipc, R"([app_id="org.vemora.ProbeWindow"] fullscreen enable)"));
  EXPECT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::Yes; }));
  // Without a selector the command acts on the focused window, which is the only one here.
  ASSERT_TRUE(sway_command(*ipc, "fullscreen disable"));
  // Full screen has to be seen as off first, so that the next Yes can only come from the signal
  // and the program's own request.
  EXPECT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::No; }));
  ::kill(window.pid(), SIGUSR1);
  EXPECT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::Yes; }));

  // The compositor goes away, and the readings are unknown again.
  window.stop();
  compositor.stop();
  // Unknown is awaited before the program is checked, because a missing program alone would look
  // the same as an empty workspace.
  EXPECT_TRUE(wait_for([&] { return probe.foreground_fullscreen() == Tri::Unknown; }));
  EXPECT_EQ(probe.foreground_program(), std::nullopt);
}

}  // namespace
}  // namespace vemora
