/*
 * Keeps a live picture of the focused window by listening to KWin's window management over a
 * Wayland connection of its own. A background thread in Shared::run connects, polls and
 * dispatches; the listener callbacks run inside that dispatch and update the window list, and
 * publish copies the active window to where read can fetch it under the mutex. Lost or refused
 * connections are torn down and tried again after a delay. The destructor sets the stop flag,
 * wakes the poll through an eventfd and joins. Apart from that, two plain functions turn a desktop
 * file id into the name of the program it starts.
 */
#include "platform/linux/plasma_windows.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <string_view>
#include <utility>

#include <wayland-client.h>

#include "plasma-window-management-client-protocol.h"
#include "platform/linux/wayland_idle.h"

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;

// The flags of org_kde_plasma_window_management.state that matter here.
constexpr uint32_t kActive = 1u << 0;
// The flags are single bits: a state of 9 (1 + 8) is a window that is both active and full screen.
constexpr uint32_t kFullscreen = 1u << 3;
// Events up to this version are handled; window_with_uuid came with 13.
constexpr uint32_t kNewestVersion = 16;

// What the events have told so far about one window. A new entry has only its handle, so with
// flags at 0 it can't be published as active until a state event arrives.
struct Window {
  org_kde_plasma_window* handle = nullptr;
  std::string app_id;
  std::optional<uint64_t> pid;
  uint32_t flags = 0;
};

}  // namespace

// The state the owner and the thread have in common, held by a shared_ptr on both sides. The
// socket path, timing and eventfd are set before the thread starts and not changed while it runs.
struct PlasmaWindows::Shared {
  std::string socket_path;
  DesktopTiming timing;
  int wake = -1;  // an eventfd: the end was asked for

  // Guards stop, answering and active, the fields that cross between threads.
  mutable std::mutex mutex;
  bool stop = false;
  bool answering = false;
  std::optional<FocusedWindow> active;

  // The connection, touched only by the thread.
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  // The pending sync callback; null again once it has fired, so that disconnect doesn't destroy it
  // twice.
  wl_callback* listed = nullptr;
  org_kde_plasma_window_management* management = nullptr;
  uint32_t management_version = 0;
  bool globals_listed = false;
  std::list<Window> windows;

  // Works the active window out afresh from the whole list, so a window that closed or lost its
  // active flag leaves nothing stale behind. The result is built before locking, which keeps the
  // lock to a single move.
  void publish() {
    std::optional<FocusedWindow> now;
    for (const Window& w : windows) {
      if ((w.flags & kActive) == 0) continue;
      now = FocusedWindow{w.pid, w.app_id, (w.flags & kFullscreen) != 0};
      break;
    }
    std::lock_guard lock(mutex);
    active = std::move(now);
  }

  // Run calls this on every pass, so an unchanged value returns early and the message appears only
  // on a change. Going to false also drops the last window, because nothing publishes after a
  // disconnect.
  void set_answering(bool yes) {
    std::lock_guard lock(mutex);
    if (yes == answering) return;
    answering = yes;
    std::fprintf(stderr, yes ? "[tova] focused window from KWin's window management\n"
                             : "[tova] focused window: KWin's window management stopped answering\n");
    if (!yes) active.reset();
  }

  void add_window(org_kde_plasma_window* handle);
  bool connect();
  void disconnect();
  void run();
};

namespace {

using Shared = PlasmaWindows::Shared;

Window* window_of(Shared* shared, org_kde_plasma_window* handle) {
  for (Window& w : shared->windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

// libwayland aborts when an event arrives whose listener entry is null, so events of no interest
// still need a function.
void ignore_string(void*, org_kde_plasma_window*, const char*) {}
void ignore_int(void*, org_kde_plasma_window*, int32_t) {}
void ignore_none(void*, org_kde_plasma_window*) {}

const org_kde_plasma_window_listener kWindowListener = {
    .title_changed = ignore_string,
    .app_id_changed =
        [](void* data, org_kde_plasma_window* handle, const char* app_id) {
          auto* shared = static_cast<Shared*>(data);
          if (Window* w = window_of(shared, handle)) {
            w->app_id = app_id != nullptr ? app_id : "";
            shared->publish();
          }
        },
    .state_changed =
        [](void* data, org_kde_plasma_window* handle, uint32_t flags) {
          auto* shared = static_cast<Shared*>(data);
          if (Window* w = window_of(shared, handle)) {
            w->flags = flags;
            shared->publish();
          }
        },
    .virtual_desktop_changed = ignore_int,
    .themed_icon_name_changed = ignore_string,
    .unmapped =
        [](void* data, org_kde_plasma_window* handle) {
          auto* shared = static_cast<Shared*>(data);
          // The entry leaves the list before its proxy is destroyed, otherwise disconnect would
          // destroy the same handle again. Publishing afterwards matters because this may have
          // been the active window.
          shared->windows.remove_if([&](const Window& w) { return w.handle == handle; });
          org_kde_plasma_window_destroy(handle);
          shared->publish();
        },
    .initial_state = ignore_none,
    .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    .geometry = [](void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {},
    .icon_changed = ignore_none,
    .pid_changed =
        [](void* data, org_kde_plasma_window* handle, uint32_t pid) {
          auto* shared = static_cast<Shared*>(data);
          if (Window* w = window_of(shared, handle)) {
            // A pid of 0 is kept as unknown rather than as a process number.
            w->pid = pid > 0 ? std::optional<uint64_t>(pid) : std::nullopt;
            shared->publish();
          }
        },
    .virtual_desktop_entered = ignore_string,
    .virtual_desktop_left = ignore_string,
    .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
    .activity_entered = ignore_string,
    .activity_left = ignore_string,
    .resource_name_changed = ignore_string,
};

const org_kde_plasma_window_management_listener kManagementListener = {
    .show_desktop_changed = [](void*, org_kde_plasma_window_management*, uint32_t) {},
    .window =
        [](void* data, org_kde_plasma_window_management* management, uint32_t id) {
          auto* shared = static_cast<Shared*>(data);
          // From version 13 on every window also comes with its uuid.
          if (shared->management_version >= 13) return;
          shared->add_window(org_kde_plasma_window_management_get_window(management, id));
        },
    .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
    .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*, const char*) {},
    .window_with_uuid =
        [](void* data, org_kde_plasma_window_management* management, uint32_t, const char* uuid) {
          auto* shared = static_cast<Shared*>(data);
          shared->add_window(org_kde_plasma_window_management_get_window_by_uuid(management, uuid));
        },
};

const wl_registry_listener kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
          auto* shared = static_cast<Shared*>(data);
          if (shared->management != nullptr ||
              std::string_view(interface) != org_kde_plasma_window_management_interface.name)
            return;
          // Binding above the offered version is a protocol error, and binding above ours could
          // bring events the listeners have no entry for. An offer of 18 binds 16; an offer of 12
          // binds 12, and windows then arrive through the older window event.
          shared->management_version = std::min(version, kNewestVersion);
          shared->management = static_cast<org_kde_plasma_window_management*>(
              wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, shared->management_version));
          org_kde_plasma_window_management_add_listener(shared->management, &kManagementListener, shared);
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

const wl_callback_listener kListedListener = {
    .done =
        [](void* data, wl_callback* callback, uint32_t) {
          auto* shared = static_cast<Shared*>(data);
          wl_callback_destroy(callback);
          shared->listed = nullptr;
          // The compositor answers requests in order, so the globals it had at connect time have
          // been announced by now. A management that is still null therefore means it isn't
          // offered.
          shared->globals_listed = true;
        },
};

}  // namespace

void PlasmaWindows::Shared::add_window(org_kde_plasma_window* handle) {
  if (handle == nullptr) return;
  windows.push_back(Window{.handle = handle});
  org_kde_plasma_window_add_listener(handle, &kWindowListener, this);
}

// Only queues the requests; run flushes them and dispatches the answers. The sync must come after
// the registry request, since its reply marks the end of the first list of globals.
bool PlasmaWindows::Shared::connect() {
  display = connect_wayland_socket(socket_path);
  if (display == nullptr) return false;
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, this);
  listed = wl_display_sync(display);
  wl_callback_add_listener(listed, &kListedListener, this);
  return true;
}

// Proxies are destroyed before the display they belong to. Calling it without a connection does
// nothing, and the reset fields let connect start again from scratch. It leaves answering alone,
// so run clears that itself after a failure.
void PlasmaWindows::Shared::disconnect() {
  if (display == nullptr) return;
  for (Window& w : windows) org_kde_plasma_window_destroy(w.handle);
  windows.clear();
  if (management != nullptr) org_kde_plasma_window_management_destroy(management);
  if (listed != nullptr) wl_callback_destroy(listed);
  if (registry != nullptr) wl_registry_destroy(registry);
  wl_display_disconnect(display);
  display = nullptr;
  registry = nullptr;
  listed = nullptr;
  management = nullptr;
  management_version = 0;
  globals_listed = false;
}

void PlasmaWindows::Shared::run() {
  // The clock's epoch, already past, so the first pass connects at once.
  Clock::time_point retry_at{};
  while (true) {
    {
      std::lock_guard lock(mutex);
      if (stop) break;
    }
    if (display == nullptr && Clock::now() >= retry_at) {
      if (!connect()) retry_at = Clock::now() + timing.retry_after;
    }
    pollfd fds[2] = {{.fd = wake, .events = POLLIN, .revents = 0}, {.fd = -1, .events = 0, .revents = 0}};
    bool reading = false;
    if (display != nullptr) {
      bool failed = false;
      // Preparing a read fails while events are still queued, so those are dispatched first. Once
      // it succeeds, it must be paired with either wl_display_read_events or
      // wl_display_cancel_read.
      while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
          failed = true;
          break;
        }
      }
      if (!failed) {
        reading = true;
        fds[1] = {.fd = wl_display_get_fd(display), .events = POLLIN, .revents = 0};
        if (wl_display_flush(display) < 0) {
          // The socket's buffer is full: waiting for POLLOUT as well lets the next pass flush the
          // rest.
          if (errno == EAGAIN) {
            fds[1].events |= POLLOUT;
          } else {
            wl_display_cancel_read(display);
            reading = false;
            failed = true;
          }
        }
      }
      if (failed) {
        disconnect();
        set_answering(false);
        retry_at = Clock::now() + timing.retry_after;
        continue;
      }
    }
    // Connected, it waits without limit for events or the wake. Disconnected, it waits until the
    // retry is due: 2500 ms ahead gives 2500, while a moment already past is raised to 0, because
    // poll takes a negative timeout as forever.
    int timeout = -1;
    if (display == nullptr) {
      timeout = static_cast<int>(
          std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(retry_at - Clock::now()).count()));
    }
    const int r = ::poll(fds, display != nullptr ? 2 : 1, timeout);
    if (reading) {
      bool ok = true;
      // When poll failed, timed out or only the wake or POLLOUT fired, there is nothing to read
      // and the prepared read is cancelled.
      if (r > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        ok = wl_display_read_events(display) >= 0;
      } else {
        wl_display_cancel_read(display);
      }
      // The listeners run here, on this thread, which is why the window list needs no lock.
      ok = ok && wl_display_dispatch_pending(display) >= 0 && wl_display_get_error(display) == 0;
      if (!ok) {
        disconnect();
        set_answering(false);
        retry_at = Clock::now() + timing.retry_after;
        continue;
      }
      if (globals_listed) {
        if (management == nullptr) {
          // Not offered to us (another compositor, or KWin before our
          // entry was installed): asked again much later, in case it comes.
          disconnect();
          set_answering(false);
          retry_at = Clock::now() + timing.retry_after * 10;
          continue;
        }
        set_answering(true);
        publish();
      }
    }
  }
  disconnect();
}

PlasmaWindows::PlasmaWindows(std::string wayland_socket, DesktopTiming timing) : shared_(std::make_shared<Shared>()) {
  shared_->socket_path = std::move(wayland_socket);
  shared_->timing = timing;
  // Without a socket path or an eventfd no thread starts, and read keeps reporting that nothing
  // answers.
  if (shared_->socket_path.empty()) return;
  shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake < 0) return;
  thread_ = std::thread([shared = shared_] { shared->run(); });
}

PlasmaWindows::~PlasmaWindows() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(shared_->mutex);
      // Set before the write, so the pass that the wake brings about is sure to see it. The
      // eventfd is never drained and stays readable, so a wake sent before poll begins isn't lost.
      shared_->stop = true;
    }
    const uint64_t one = 1;
    (void)!::write(shared_->wake, &one, sizeof one);
    thread_.join();
  }
  // Closed only after the join, since the thread polls this descriptor.
  if (shared_->wake >= 0) ::close(shared_->wake);
}

PlasmaWindows::Reading PlasmaWindows::read() const {
  std::lock_guard lock(shared_->mutex);
  // Callbacks may publish a window before answering is set, so the window is handed out only
  // together with it.
  return Reading{shared_->answering, shared_->answering ? shared_->active : std::nullopt};
}

// The user's own folder comes first, and program_of_desktop_id relies on that order for
// precedence. Empty and relative entries are dropped: "/a::b:/c" gives "/a" and "/c".
std::vector<std::string> desktop_data_dirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home != nullptr && *home == '/') {
    dirs.emplace_back(home);
  } else if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') {
    dirs.push_back(std::string(h) + "/.local/share");
  }
  const char* data = std::getenv("XDG_DATA_DIRS");
  std::string_view rest = data != nullptr && *data != '\0' ? data : "/usr/local/share:/usr/share";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return dirs;
}

// Takes the first word of the entry's command and strips its folders: "Exec=/usr/bin/kate -b %U"
// gives "kate". No file, no command or an empty name gives nullopt.
std::optional<std::string> program_of_desktop_id(const std::string& id, const std::vector<std::string>& data_dirs) {
  // A desktop file id is a file name, never a path.
  if (id.empty() || id.find('/') != std::string::npos || id.front() == '.') return std::nullopt;
  for (const std::string& dir : data_dirs) {
    std::ifstream in(dir + "/applications/" + id + ".desktop");
    if (!in) continue;
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.front() == '[') {
        // Other groups, such as "[Desktop Action new]", can have Exec lines of their own, which
        // must not be taken.
        in_entry = line == "[Desktop Entry]";
        continue;
      }
      if (!in_entry || !line.starts_with("Exec=")) continue;
      std::string_view exec = std::string_view(line).substr(5);
      // With nothing but blanks the search gives npos, which min cuts to the length, leaving an
      // empty command.
      exec.remove_prefix(std::min(exec.find_first_not_of(" \t"), exec.size()));
      std::string_view first;
      if (!exec.empty() && exec.front() == '"') {
        const size_t end = exec.find('"', 1);
        // A quoted path may hold spaces: "/opt/My App/run" in quotes is taken whole and ends as
        // "run". Without a closing quote the rest of the line is used.
        first = exec.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
      } else {
        first = exec.substr(0, exec.find_first_of(" \t"));
      }
      const size_t slash = first.rfind('/');
      if (slash != std::string_view::npos) first.remove_prefix(slash + 1);
      if (first.empty()) return std::nullopt;
      return std::string(first);
    }
    return std::nullopt;  // the first entry of that id is the one in force
  }
  return std::nullopt;
}

}  // namespace vemora
