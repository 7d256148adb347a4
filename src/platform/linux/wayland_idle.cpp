#include "platform/linux/wayland_idle.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <wayland-client.h>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace vemora {

// The listeners' functions, friends of the class so they reach its state.
struct WaylandIdleCallbacks {
  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandIdle*>(data);
    const std::string_view iface(interface);
    (void)version;  // version 1 of each is all that is asked for
    // The first seat is the user's; more seats are rare and share the user.
    if (iface == wl_seat_interface.name && self->seat_ == nullptr) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      self->seat_name_ = name;
    } else if (iface == ext_idle_notifier_v1_interface.name && self->ext_notifier_ == nullptr) {
      self->ext_notifier_ =
          static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
      self->ext_notifier_name_ = name;
    } else if (iface == org_kde_kwin_idle_interface.name && self->kde_idle_ == nullptr) {
      self->kde_idle_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
      self->kde_idle_name_ = name;
    } else {
      return;
    }
    // Globals that come later (a seat plugged in) are used at once; the first
    // listing waits for its end so that the newer protocol wins.
    if (self->globals_listed_) self->make_notification();
  }

  static void global_remove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WaylandIdle*>(data);
    if (name == self->seat_name_ && self->seat_ != nullptr) {
      self->drop_notification();
      wl_seat_destroy(self->seat_);
      self->seat_ = nullptr;
      self->seat_name_ = 0;
    } else if (name == self->ext_notifier_name_ && self->ext_notifier_ != nullptr) {
      if (self->protocol_ == WaylandIdleProtocol::ExtIdleNotify) self->drop_notification();
      ext_idle_notifier_v1_destroy(self->ext_notifier_);
      self->ext_notifier_ = nullptr;
      self->ext_notifier_name_ = 0;
    } else if (name == self->kde_idle_name_ && self->kde_idle_ != nullptr) {
      if (self->protocol_ == WaylandIdleProtocol::KdeIdle) self->drop_notification();
      org_kde_kwin_idle_destroy(self->kde_idle_);
      self->kde_idle_ = nullptr;
      self->kde_idle_name_ = 0;
    } else {
      return;
    }
    self->make_notification();
  }

  static void listed(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<WaylandIdle*>(data);
    wl_callback_destroy(callback);
    self->listed_ = nullptr;
    self->globals_listed_ = true;
    self->make_notification();
  }

  static void idled(WaylandIdle* self) { self->idled_at_ = WaylandIdle::Clock::now(); }
  static void resumed(WaylandIdle* self) { self->idled_at_.reset(); }

  static void ext_idled(void* data, ext_idle_notification_v1*) { idled(static_cast<WaylandIdle*>(data)); }
  static void ext_resumed(void* data, ext_idle_notification_v1*) { resumed(static_cast<WaylandIdle*>(data)); }
  static void kde_idle(void* data, org_kde_kwin_idle_timeout*) { idled(static_cast<WaylandIdle*>(data)); }
  static void kde_resumed(void* data, org_kde_kwin_idle_timeout*) { resumed(static_cast<WaylandIdle*>(data)); }
};

namespace {

const wl_registry_listener kRegistryListener = {
    .global = WaylandIdleCallbacks::global,
    .global_remove = WaylandIdleCallbacks::global_remove,
};
const wl_callback_listener kListedListener = {.done = WaylandIdleCallbacks::listed};
const ext_idle_notification_v1_listener kExtListener = {
    .idled = WaylandIdleCallbacks::ext_idled,
    .resumed = WaylandIdleCallbacks::ext_resumed,
};
const org_kde_kwin_idle_timeout_listener kKdeListener = {
    .idle = WaylandIdleCallbacks::kde_idle,
    .resumed = WaylandIdleCallbacks::kde_resumed,
};

}  // namespace

WaylandIdle::WaylandIdle(std::chrono::milliseconds threshold) : threshold_(threshold) {}

WaylandIdle::~WaylandIdle() { disconnect(); }

wl_display* connect_wayland_socket(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.front() != '/' || socket_path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  // Without blocking: a compositor too busy to accept is tried again later.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return wl_display_connect_to_fd(fd);  // owns fd from here on
}

bool WaylandIdle::connect(const std::string& socket_path) {
  disconnect();
  display_ = connect_wayland_socket(socket_path);
  if (display_ == nullptr) return false;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  listed_ = wl_display_sync(display_);
  wl_callback_add_listener(listed_, &kListedListener, this);
  return true;
}

void WaylandIdle::disconnect() {
  if (display_ == nullptr) return;
  if (reading_) {
    wl_display_cancel_read(display_);
    reading_ = false;
  }
  drop_notification();
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (ext_notifier_ != nullptr) ext_idle_notifier_v1_destroy(ext_notifier_);
  if (kde_idle_ != nullptr) org_kde_kwin_idle_destroy(kde_idle_);
  if (listed_ != nullptr) wl_callback_destroy(listed_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
  display_ = nullptr;
  registry_ = nullptr;
  listed_ = nullptr;
  seat_ = nullptr;
  ext_notifier_ = nullptr;
  kde_idle_ = nullptr;
  seat_name_ = ext_notifier_name_ = kde_idle_name_ = 0;
  globals_listed_ = false;
}

int WaylandIdle::fd() const { return display_ != nullptr ? wl_display_get_fd(display_) : -1; }

short WaylandIdle::prepare() {
  if (display_ == nullptr) return 0;
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) {
      disconnect();
      return 0;
    }
  }
  reading_ = true;
  short events = POLLIN;
  if (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      disconnect();
      return 0;
    }
    events |= POLLOUT;  // the rest goes once the compositor has read
  }
  return events;
}

void WaylandIdle::finish(short revents) {
  if (display_ == nullptr || !reading_) return;
  reading_ = false;
  if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
    if (wl_display_read_events(display_) < 0) {
      disconnect();
      return;
    }
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_) != 0) disconnect();
}

void WaylandIdle::make_notification() {
  if (protocol_ != WaylandIdleProtocol::None || seat_ == nullptr) return;
  const auto timeout = static_cast<uint32_t>(threshold_.count());
  if (ext_notifier_ != nullptr) {
    ext_notification_ = ext_idle_notifier_v1_get_idle_notification(ext_notifier_, timeout, seat_);
    ext_idle_notification_v1_add_listener(ext_notification_, &kExtListener, this);
    protocol_ = WaylandIdleProtocol::ExtIdleNotify;
  } else if (kde_idle_ != nullptr) {
    kde_timeout_ = org_kde_kwin_idle_get_idle_timeout(kde_idle_, seat_, timeout);
    org_kde_kwin_idle_timeout_add_listener(kde_timeout_, &kKdeListener, this);
    protocol_ = WaylandIdleProtocol::KdeIdle;
  }
  idled_at_.reset();
}

void WaylandIdle::drop_notification() {
  if (ext_notification_ != nullptr) ext_idle_notification_v1_destroy(ext_notification_);
  if (kde_timeout_ != nullptr) org_kde_kwin_idle_timeout_release(kde_timeout_);
  ext_notification_ = nullptr;
  kde_timeout_ = nullptr;
  protocol_ = WaylandIdleProtocol::None;
  idled_at_.reset();
}

}  // namespace vemora
