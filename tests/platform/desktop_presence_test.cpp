// The idle time and the locked screen from a desktop session's real
// components: private D-Bus daemons (a session bus and a system bus) with a
// stand-in process owning the desktop's services under their real names, and
// real compositors (sway headless for its org_kde_kwin_idle, mutter headless
// for its org.gnome.Mutter.IdleMonitor).
//
// Every wait is for a condition, with a deadline; every process is ended.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "child_process.h"
#include "compositor.h"
#include "desktop_session_fixture.h"
#include "platform/linux/desktop_presence.h"
#include "platform/linux/linux_system_probe.h"
#include "temp_folder.h"

namespace vemora {
namespace desktop_presence_test {

using namespace std::chrono_literals;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::CompositorUser;
using testing::fast_timing;
using testing::find_program;
using testing::headless_sway;
using testing::socket_in;
using testing::PrivateBus;
using testing::Services;
using testing::TempFolder;
using testing::wait_for;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ------------------------------------------------------------- addresses


TEST(DesktopAddresses, FromTheSessionsEnvironment) {
  TempFolder runtime;
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
  ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  DesktopAddresses a = DesktopAddresses::from_environment();
  EXPECT_EQ(a.session_bus, "unix:path=/run/user/1000/bus");
  EXPECT_EQ(a.system_bus, "unix:path=/run/dbus/system_bus_socket");
  EXPECT_EQ(a.wayland_socket, (runtime.path() / "wayland-0").string());

  {
    // No session bus address: the user's bus in the runtime folder, escaped
    // as D-Bus addresses are, when it is there.
    const std::filesystem::path odd = runtime.path() / "a b,c";
    std::filesystem::create_directories(odd);
    ScopedEnv odd_runtime("XDG_RUNTIME_DIR", odd.c_str());
    ScopedEnv no_session("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv absolute("WAYLAND_DISPLAY", "/somewhere/wl-1");
    EXPECT_EQ(DesktopAddresses::from_environment().session_bus, "");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (odd / "bus").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    a = DesktopAddresses::from_environment();
    ::close(listener);
    EXPECT_EQ(a.session_bus, "unix:path=" + runtime.path().string() + "/a%20b%2cc/bus");
    EXPECT_EQ(a.wayland_socket, "/somewhere/wl-1");
  }

  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_EQ(DesktopAddresses::from_environment().wayland_socket, "");
}

class DesktopBuses : public ::testing::Test {
 protected:
  DesktopBuses() : session_(folder_.path(), "session_bus"), system_(folder_.path(), "system_bus") {}

  DesktopAddresses buses() const { return {session_.address(), system_.address(), ""}; }

  TempFolder folder_;
  PrivateBus session_;
  PrivateBus system_;
};

// A read that waits on a bus would hang here; the limit is far above any
// real answer time.
template <typename F>
auto without_waiting(F read) {
  auto pending = std::async(std::launch::async, read);
  EXPECT_EQ(pending.wait_for(20s), std::future_status::ready) << "a read waited on the bus";
  return pending.get();
}

TEST_F(DesktopBuses, EachSourceGivesItsReadingAndTheBestOneWins) {
  struct Case {
    const char* what;
    std::vector<std::string_view> commands;
    std::optional<uint64_t> idle;
    IdleSource source;
    Tri locked;
  };
  const Case cases[] = {
      {"nothing on the buses", {}, std::nullopt, IdleSource::None, Tri::Unknown},
      {"GNOME's idle monitor",
       {"idle mutter 4321", "own org.gnome.Mutter.IdleMonitor"},
       4321,
       IdleSource::MutterIdleMonitor,
       Tri::Unknown},
      {"the screen saver's idle time",
       {"idle screensaver 777", "own org.freedesktop.ScreenSaver"},
       777,
       IdleSource::ScreenSaver,
       Tri::No},
      {"the idle monitor before the screen saver",
       {"idle mutter 4321", "idle screensaver 777", "own org.freedesktop.ScreenSaver", "own org.gnome.Mutter.IdleMonitor"},
       4321,
       IdleSource::MutterIdleMonitor,
       Tri::No},
      {"logind's hint, not locked", {"own org.freedesktop.login1"}, std::nullopt, IdleSource::None, Tri::No},
      {"logind's hint, locked", {"locked 1", "own org.freedesktop.login1"}, std::nullopt, IdleSource::None, Tri::Yes},
      {"a program outside any session reads the user's display session",
       {"in-session 0", "locked 1", "own org.freedesktop.login1"},
       std::nullopt,
       IdleSource::None,
       Tri::Yes},
      {"GNOME's shield is up though logind was not told",
       {"active gnome 1", "own org.gnome.ScreenSaver", "own org.freedesktop.login1"},
       std::nullopt,
       IdleSource::None,
       Tri::Yes},
      {"the freedesktop screen saver is active",
       {"active screensaver 1", "own org.freedesktop.ScreenSaver", "own org.gnome.ScreenSaver"},
       0,
       IdleSource::ScreenSaver,
       Tri::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Services services(&session_, &system_);
    for (const std::string_view command : c.commands) services({command});
    DesktopPresence presence(buses(), fast_timing());
    // The first answers, asked for at start, choose the sources.
    presence.settle();
    EXPECT_EQ(presence.idle_ms(), c.idle);
    EXPECT_EQ(presence.idle_source(), c.source);
    EXPECT_EQ(presence.locked(), c.locked);
  }
}

TEST_F(DesktopBuses, ChoosesAgainWhenAServiceComesOrGoes) {
  Services services(&session_, &system_);
  services({"idle mutter 4321", "idle screensaver 777", "locked 1"});
  DesktopPresence presence(buses(), fast_timing());
  presence.settle();
  EXPECT_EQ(presence.idle_ms(), std::nullopt);
  EXPECT_EQ(presence.locked(), Tri::Unknown);

  // Services that start after the program are taken up; a better one takes over.
  services({"own org.freedesktop.ScreenSaver"});
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms() == 777u; }));
  services({"own org.gnome.Mutter.IdleMonitor", "own org.freedesktop.login1"});
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms() == 4321u && presence.locked() == Tri::Yes; }));
  services({"idle mutter 5000", "locked 0"});
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms() == 5000u && presence.locked() == Tri::No; }));

  // One that goes away leaves the next in force, then nothing.
  services({"release org.gnome.Mutter.IdleMonitor"});
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms() == 777u; }));
  EXPECT_EQ(presence.idle_source(), IdleSource::ScreenSaver);
  services({"release org.freedesktop.ScreenSaver", "release org.freedesktop.login1"});
  EXPECT_TRUE(wait_for([&] { return !presence.idle_ms() && presence.locked() == Tri::Unknown; }));
}

TEST_F(DesktopBuses, AReadNeverWaitsForASlowService) {
  Services services(&session_, &system_);
  services({"idle mutter 1000", "own org.gnome.Mutter.IdleMonitor", "own org.gnome.ScreenSaver"});
  DesktopTiming timing = fast_timing();
  timing.call_timeout = 120s;  // a read that waited for the answer would hang the test
  DesktopPresence presence(buses(), timing);
  ASSERT_TRUE(wait_for([&] { return presence.idle_ms() == 1000u && presence.locked() == Tri::No; }));

  services({"hold 1", "idle mutter 2000", "active gnome 1"});
  // Both services' next calls hang unanswered...
  ASSERT_TRUE(wait_for([&] {
    (void)presence.idle_ms();
    return services.ask("held") == "held 2";
  }));
  // ...and the reads go on answering what was last heard.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(without_waiting([&] { return presence.idle_ms(); }), 1000u);
    EXPECT_EQ(without_waiting([&] { return presence.locked(); }), Tri::No);
  }
  services({"hold 0"});
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms() == 2000u && presence.locked() == Tri::Yes; }));
}

TEST_F(DesktopBuses, AServiceThatStopsAnsweringIsDroppedAndAskedAgainLater) {
  Services services(&session_, &system_);
  services({"idle mutter 1000", "idle screensaver 777", "own org.gnome.Mutter.IdleMonitor",
            "own org.freedesktop.ScreenSaver"});
  DesktopPresence presence(buses(), fast_timing());
  ASSERT_TRUE(wait_for([&] { return presence.idle_ms() == 1000u; }));

  // Nothing answers: once the calls time out their sources are dropped.
  services({"hold 1"});
  EXPECT_TRUE(wait_for([&] { return !presence.idle_ms(); }));
  // Answering again, they are taken up after the pause.
  services({"idle mutter 3000", "hold 0"});
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms() == 3000u; }));
  EXPECT_EQ(presence.idle_source(), IdleSource::MutterIdleMonitor);
}

TEST_F(DesktopBuses, ABusThatGoesAwayIsOpenedAgainWhenItComesBack) {
  auto services = std::make_unique<Services>(&session_, &system_);
  (*services)({"idle mutter 1000", "locked 1", "own org.gnome.Mutter.IdleMonitor", "own org.freedesktop.login1"});
  DesktopPresence presence(buses(), fast_timing());
  ASSERT_TRUE(wait_for([&] { return presence.idle_ms() == 1000u && presence.locked() == Tri::Yes; }));

  services.reset();
  session_.stop();
  system_.stop();
  EXPECT_TRUE(wait_for([&] { return !presence.idle_ms() && presence.locked() == Tri::Unknown; }));

  session_.start();
  system_.start();
  services = std::make_unique<Services>(&session_, &system_);
  (*services)({"idle mutter 2500", "own org.gnome.Mutter.IdleMonitor", "own org.freedesktop.login1"});
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms() == 2500u && presence.locked() == Tri::No; }));
}

TEST_F(DesktopBuses, ASuspendRunsTheWatcherWhileADelayLockHoldsItBack) {
  Services services(&session_, &system_);
  services({"own org.freedesktop.login1"});
  DesktopPresence presence(buses(), fast_timing());
  std::promise<void> entered;
  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();
  std::atomic<int> runs{0};
  presence.watch_sleep([&] {
    if (++runs != 1) return;
    entered.set_value();
    finished.wait_for(20s);
  });
  ASSERT_TRUE(wait_for([&] { return services.ask("inhibitors") == "inhibitors 1"; }));

  services({"sleep 1"});
  ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready) << "the watcher did not run";
  // While the watcher works, logind still sees the lock: the suspend waits.
  EXPECT_EQ(services.ask("inhibitors"), "inhibitors 1");
  finish.set_value();
  // Let go once the watcher is done, so the computer can sleep...
  EXPECT_TRUE(wait_for([&] { return services.ask("inhibitors") == "inhibitors 0"; }));
  // ...and taken again after the wake, for the next suspend.
  services({"sleep 0"});
  EXPECT_TRUE(wait_for([&] { return services.ask("inhibitors") == "inhibitors 1"; }));
  presence.settle();
  EXPECT_EQ(runs.load(), 1) << "the wake is no suspend";
}

TEST_F(DesktopBuses, ReadsAskNoFasterThanTheRefreshInterval) {
  Services services(&session_, &system_);
  services({"idle mutter 1000", "own org.gnome.Mutter.IdleMonitor", "own org.freedesktop.login1"});
  DesktopTiming timing = fast_timing();
  timing.refresh_interval = std::chrono::hours(1);
  DesktopPresence presence(buses(), timing);
  presence.settle();
  const uint64_t at_start = presence.calls_made();
  EXPECT_GE(at_start, 2u);  // the first answers are asked for at once
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(presence.idle_ms(), 1000u);
    EXPECT_EQ(presence.locked(), Tri::No);
  }
  presence.settle();
  // The first read of all asks once; the rest are answered from what is known.
  EXPECT_LE(presence.calls_made(), at_start + 2);
  const uint64_t after = presence.calls_made();
  for (int i = 0; i < 100; ++i) (void)presence.idle_ms();
  presence.settle();
  EXPECT_EQ(presence.calls_made(), after);
}

TEST_F(DesktopBuses, TheSystemProbeReadsTheSessionFirst) {
  ScopedEnv display("DISPLAY", nullptr);
  Services services(&session_, &system_);
  services({"idle mutter 4321", "locked 1", "own org.gnome.Mutter.IdleMonitor", "own org.freedesktop.login1"});
  TempFolder root;
  LinuxSystemProbe probe(root.path().string(), buses(), fast_timing());
  EXPECT_TRUE(wait_for([&] { return probe.idle_ms() == 4321u && probe.session_locked() == Tri::Yes; }));
  // The focused window is the X server's alone: without one it stays unknown.
  EXPECT_EQ(probe.foreground_program(), std::nullopt);
  EXPECT_EQ(probe.foreground_fullscreen(), Tri::Unknown);
}

// ------------------------------------------------------------- compositors

// The source of the idle time after a read, which asks for fresh answers.
IdleSource source_read(DesktopPresence& presence) {
  (void)presence.idle_ms();
  return presence.idle_source();
}

TEST(WaylandCompositor, SwaysIdleNotificationGivesIdleTimeAndItsEnd) {
  const auto sway = find_program("sway");
  if (!sway) {
    GTEST_SKIP() << "sway is not installed (scripts/deps test installs it)";
  }
  const auto wtype = find_program("wtype");
  if (!wtype) {
    GTEST_SKIP() << "wtype is not installed (scripts/deps test installs it)";
  }

  TempFolder runtime;
  const CompositorUser user;
  ChildProcess compositor(headless_sway(*sway, runtime.path(), user));
  std::optional<std::filesystem::path> socket;
  ASSERT_TRUE(wait_for([&] { return (socket = socket_in(runtime.path(), "wayland-")).has_value() || !compositor.running(); }));
  ASSERT_TRUE(socket) << "sway ended without opening its socket";

  DesktopPresence presence({"", "", socket->string()}, fast_timing());
  // Nobody types on a headless compositor: the notification fires after the
  // threshold and the idle time grows from there.
  ASSERT_TRUE(wait_for([&] { return source_read(presence) == IdleSource::KdeIdle; }));
  ASSERT_TRUE(wait_for([&] { return presence.idle_ms().value_or(0) >= 4000; }));

  // A key press on a virtual keyboard: the compositor reports the user back.
  ChildProcess typist({.argv = {wtype->string(), "-k", "space"},
                       .env = {"WAYLAND_DISPLAY=" + socket->string(), "XDG_RUNTIME_DIR=" + runtime.path().string()}});
  ASSERT_TRUE(wait_for([&] { return !typist.running(); }));
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms().value_or(UINT64_MAX) < 4000; }));

  // The compositor goes away and its reading with it.
  compositor.stop();
  EXPECT_TRUE(wait_for([&] { return source_read(presence) == IdleSource::None && !presence.idle_ms(); }));
}

TEST(WaylandCompositor, MuttersIdleMonitorUnderGnomesCompositor) {
  const auto mutter = find_program("mutter");
  if (!mutter) {
    GTEST_SKIP() << "mutter is not installed (scripts/deps test installs it)";
  }

  TempFolder runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  PrivateBus session(runtime.path(), "bus");
  ChildProcess compositor({.argv = {mutter->string(), "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                    "640x480", "--wayland-display=wayland-vemora"},
                           .env = {"XDG_RUNTIME_DIR=" + runtime.path().string(), "HOME=" + runtime.path().string(),
                                   "DBUS_SESSION_BUS_ADDRESS=" + session.address(), "WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET",
                                   "XDG_CONFIG_HOME=" + (runtime / "config").string(),
                                   // lets the idle monitor's ResetIdletime stand in for input
                                   "MUTTER_DEBUG_RESET_IDLETIME=1"},
                           .quiet = true});

  // Mutter comes up after the program: its name's owner is taken up.
  DesktopPresence presence({session.address(), "", (runtime / "wayland-vemora").string()}, fast_timing());
  ASSERT_TRUE(wait_for([&] { return source_read(presence) == IdleSource::MutterIdleMonitor || !compositor.running(); }));
  ASSERT_EQ(presence.idle_source(), IdleSource::MutterIdleMonitor) << "mutter ended";
  ASSERT_TRUE(wait_for([&] { return presence.idle_ms().value_or(0) >= 1500; }));

  // Input resets the idle time. A headless mutter takes input only through a
  // remote desktop session; its test switch resets the idle time as input does.
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_new(&bus), 0);
  ASSERT_GE(sd_bus_set_address(bus, session.address().c_str()), 0);
  ASSERT_GE(sd_bus_set_bus_client(bus, 1), 0);
  ASSERT_GE(sd_bus_start(bus), 0);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                   "org.gnome.Mutter.IdleMonitor", "ResetIdletime", &error, nullptr, "");
  EXPECT_GE(r, 0) << (error.message != nullptr ? error.message : "");
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  EXPECT_TRUE(wait_for([&] { return presence.idle_ms().value_or(UINT64_MAX) < 1500; }));

  compositor.stop();
  EXPECT_TRUE(wait_for([&] { return source_read(presence) == IdleSource::None; }));
}

}  // namespace
}  // namespace vemora
