#pragma once
// The idle time from a Wayland compositor's idle notifications:
// ext-idle-notify-v1 where the compositor offers it, else the older
// org_kde_kwin_idle (KDE Plasma 5, wlroots 0.15 compositors such as sway 1.7).
//
// One notification at a short threshold is enough: until it fires the user
// counts as active (0 ms); from its "idled" event on, the idle time is the
// threshold plus the time since the event; "resumed" makes it 0 again. The
// compositor starts the threshold when the notification is made, so a user
// who was already away when the connection opened is seen as idle from then.
//
// Compositors that respect idle inhibitors (a playing video) for these
// notifications never report idle while one is active.
//
// Not thread-safe: one thread connects, polls and reads it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_callback;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace vemora {

// A connection to the compositor's socket (an absolute path), made without
// waiting on it; nullptr when nothing listens there. Made here rather than
// by wl_display_connect, which would take a WAYLAND_SOCKET handed to the
// toolkit.
wl_display* connect_wayland_socket(const std::string& socket_path);

enum class WaylandIdleProtocol { None, ExtIdleNotify, KdeIdle };

class WaylandIdle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WaylandIdle(std::chrono::milliseconds threshold);
  ~WaylandIdle();
  WaylandIdle(const WaylandIdle&) = delete;
  WaylandIdle& operator=(const WaylandIdle&) = delete;

  // Connects to the compositor's socket (an absolute path) without waiting
  // on it; false when nothing listens there. The globals arrive with the
  // first reads.
  bool connect(const std::string& socket_path);
  bool connected() const { return display_ != nullptr; }
  void disconnect();

  // Around poll(): prepare() gives the descriptor and the events to wait
  // for (none after a failure, which disconnects); finish() takes what poll
  // reported, reads and handles the events. Every prepare() is followed by
  // one finish().
  int fd() const;
  short prepare();
  void finish(short revents);

  // The protocol of the notification in force; None until the compositor
  // has listed a seat and one of the two protocols.
  WaylandIdleProtocol protocol() const { return protocol_; }
  // When the notification fired; none while the user is active.
  std::optional<Clock::time_point> idled_at() const { return idled_at_; }
  std::chrono::milliseconds threshold() const { return threshold_; }

 private:
  friend struct WaylandIdleCallbacks;

  void make_notification();
  void drop_notification();

  std::chrono::milliseconds threshold_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_callback* listed_ = nullptr;  // the first round trip: every global has been listed
  bool reading_ = false;
  bool globals_listed_ = false;
  wl_seat* seat_ = nullptr;
  uint32_t seat_name_ = 0;
  ext_idle_notifier_v1* ext_notifier_ = nullptr;
  uint32_t ext_notifier_name_ = 0;
  org_kde_kwin_idle* kde_idle_ = nullptr;
  uint32_t kde_idle_name_ = 0;
  ext_idle_notification_v1* ext_notification_ = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout_ = nullptr;
  WaylandIdleProtocol protocol_ = WaylandIdleProtocol::None;
  std::optional<Clock::time_point> idled_at_;
};

}  // namespace vemora
