#pragma once
// The idle time and the locked screen as the desktop session tells them,
// over D-Bus and the Wayland compositor's socket, for sessions where the X
// server cannot (Wayland) and beside it where it can.
//
// Idle time, first source that answers:
//   1. org.gnome.Mutter.IdleMonitor GetIdletime (GNOME, Wayland and X11);
//   2. the compositor's idle notification, ext-idle-notify-v1 or
//      org_kde_kwin_idle (KDE Plasma, wlroots compositors such as sway);
//   3. org.freedesktop.ScreenSaver GetSessionIdleTime (KDE Plasma 5 and
//      other screen savers that offer it).
// Locked screen, yes when any source says so, no when one answers and none
// says yes:
//   logind's LockedHint of this process's session (else of the user's
//   display session) on the system bus; org.gnome.ScreenSaver GetActive;
//   org.freedesktop.ScreenSaver GetActive.
//
// Before a suspend logind says PrepareForSleep(true) on the system bus; the
// watcher given to watch_sleep then runs on the thread below, while a delay
// lock taken from logind (Manager.Inhibit "sleep", "delay") holds the
// suspend back for it, up to logind's own limit. The lock is let go once the
// watcher returns and taken again after the wake.
//
// All talking happens on a thread of its own. The readers never wait: they
// answer from the latest answers and ask the thread for fresh ones, at most
// once per refresh interval (one monitor tick), so the tick never waits on a
// bus and nothing is asked faster than it reads. A source is chosen at start
// by what answers; one whose name loses its owner, whose call fails or times
// out is dropped and the next takes over; a name that gains an owner is
// tried again at once, a failed call after a pause. Calls never start a
// service (no auto-start) and no daemon is needed beyond the buses.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/system_probe.h"

namespace vemora {

// Where the desktop's services are; an empty address is a service that is
// not there.
struct DesktopAddresses {
  std::string session_bus;     // D-Bus address ("unix:path=/run/user/1000/bus")
  std::string system_bus;      // D-Bus address of the system bus (logind)
  std::string wayland_socket;  // absolute path of the compositor's socket
  std::string sway_socket;     // sway's IPC socket, which tells the focused window

  // This session's: DBUS_SESSION_BUS_ADDRESS (else $XDG_RUNTIME_DIR/bus when
  // it exists), DBUS_SYSTEM_BUS_ADDRESS (else the standard socket), and
  // WAYLAND_DISPLAY (a name under $XDG_RUNTIME_DIR, or a path), SWAYSOCK.
  static DesktopAddresses from_environment();
};

struct DesktopTiming {
  // Fresh answers are asked for at most this often: the monitor's tick.
  std::chrono::milliseconds refresh_interval{900};
  // A call not answered in this time drops its source.
  std::chrono::milliseconds call_timeout{3000};
  // A source whose call failed, or a bus or compositor that could not be
  // reached, is tried again after this pause.
  std::chrono::milliseconds retry_after{30000};
  // The compositor's idle notification fires after this much idle time; less
  // reads as 0. Below it typing counts as going on.
  std::chrono::milliseconds wayland_idle_threshold{2000};
};

// The source of the idle time in force.
enum class IdleSource { None, MutterIdleMonitor, ExtIdleNotify, KdeIdle, ScreenSaver };

class DesktopPresence {
 public:
  explicit DesktopPresence(DesktopAddresses addresses, DesktopTiming timing = {});
  ~DesktopPresence();
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

  // Never wait; safe from any thread. None / unknown while no source answers.
  std::optional<uint64_t> idle_ms();
  Tri locked();
  IdleSource idle_source();

  // Runs `before_sleep` on the thread of the buses each time logind
  // announces a suspend; replaces an earlier one.
  void watch_sleep(std::function<void()> before_sleep);

  // For tests: waits (a few seconds at most) until the thread has handled
  // everything asked of it so far and no call is out; and how many calls it
  // has made.
  void settle();
  uint64_t calls_made() const;

 private:
  struct Worker;
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Worker> worker_;
  std::thread thread_;
};

}  // namespace vemora
