// Whether anything on the desktop shows the tray icon, and whether something
// comes to. The indicator speaks StatusNotifierItem to a watcher on the
// session bus, which counts only once a host (the panel that draws the
// icons) has registered with it; on X11, Ayatana falls back to an XEmbed icon
// when a system tray owns the _NET_SYSTEM_TRAY_S<screen> selection. Wayland
// has no XEmbed.
//
// The watcher is asked, and then listened to, on a thread of its own over a
// connection of its own, so the event loop never waits for the bus and the
// indicator's own use of the shared session connection is left alone: the
// thread hands each answer to the event loop. A watcher that hangs is given
// up on after a few seconds and counts as present (a slow desktop is not a
// desktop without a tray). The XEmbed selection is looked at on the event
// loop, on a timer, while no tray has been seen.
//
// The grace for a slow panel ends at a fixed time, counted from the
// question: on a loaded machine the event loop may be busy for seconds
// (opening the main window's page) before the watch starts or the watcher's
// first answer is handed over, and those seconds are part of the wait, not
// added to it.
//
// Present is final: once a host was seen, the thread and the timers end.

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/gtk/shell_impl.h"

namespace vemora {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Long enough for a watcher on a loaded machine; the event loop does not wait.
constexpr int kWatcherTimeoutMs = 5000;
// How often the XEmbed selection is looked at: often while a start at login
// waits for its panel, seldom once the desktop counts as having no tray.
constexpr guint kXembedLookWaitingMs = 250;
constexpr guint kXembedLookLaterMs = 2000;

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

// On X11, whether some client owns the system tray selection of the default
// screen. False on any other display. Event-loop thread.
bool xembed_tray_owned() {
  if (!x11_display()) return false;
  GdkDisplay* display = gdk_display_get_default();
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

enum class WatcherAnswer : uint8_t { HostRegistered, NoHost, Unknown };

// Whether the StatusNotifier watcher on `bus` has a host registered. Only a
// plain answer counts as none: no watcher, or one that says no host is
// registered. A watcher that does not answer in time tells nothing. Blocks
// for at most the timeout.
WatcherAnswer ask_watcher(GDBusConnection* bus) {
  WatcherAnswer answer = WatcherAnswer::Unknown;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr, &error);
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      answer = g_variant_get_boolean(value) ? WatcherAnswer::HostRegistered : WatcherAnswer::NoHost;
    if (value != nullptr) g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    // The bus itself answers at once that nobody owns the name.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN))
      answer = WatcherAnswer::NoHost;
    g_error_free(error);
  }
  return answer;
}

void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer data) {
  *static_cast<bool*>(data) = true;
}

// Asks the watcher and, while it has no host, listens for one to come (the
// watcher starting, or a host registering with it); gives each answer to
// `report`, the first at once, and ends after one that is not NoHost. Runs
// on a thread of its own for as long as there is no host.
void watch_status_notifier(const std::function<void(WatcherAnswer)>& report) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) {
    report(WatcherAnswer::NoHost);  // no session bus, so no watcher, ever
    return;
  }
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (bus == nullptr) {
    report(WatcherAnswer::Unknown);
  } else {
    // Listening starts before the first question, so nothing that happens
    // in between is missed.
    bool stirred = false;
    const guint owner = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, &stirred, nullptr);
    const guint host = g_dbus_connection_signal_subscribe(bus, nullptr, kWatcherName, "StatusNotifierHostRegistered",
                                                          kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                          on_watcher_signal, &stirred, nullptr);
    WatcherAnswer answer = ask_watcher(bus);
    report(answer);
    while (answer == WatcherAnswer::NoHost) {
      while (!stirred) g_main_context_iteration(context, TRUE);
      stirred = false;
      answer = ask_watcher(bus);
      if (answer != WatcherAnswer::NoHost) report(answer);
    }
    g_dbus_connection_signal_unsubscribe(bus, owner);
    g_dbus_connection_signal_unsubscribe(bus, host);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

// What the shell knows of the desktop's tray. Event-loop thread only; lives
// as long as the shell.
struct gtk::TrayHostWatch {
  GtkShell::Impl* shell = nullptr;
  std::function<void(TrayHost)> changed;
  std::chrono::steady_clock::time_point asked;
  std::chrono::steady_clock::time_point grace_ends;
  bool watcher_answered = false;
  bool decided = false;  // `changed` heard the first answer
  bool present = false;
  bool waited = false;  // the first look found none and the grace began
  guint grace_timer = 0;
  guint xembed_timer = 0;

  void found(const char* where) {
    if (present) return;
    present = true;
    stop_timers();
    shell->trace_line(std::string("tray host present (") + where + ")");
    if (!decided && waited) {
      // Said when the start waited for it, so a slow panel shows in the log.
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
      gtk::log_line("[tova] tray host found after %.1f s (%s)\n", seconds, where);
    }
    decided = true;
    changed(TrayHost::Present);
  }

  void missing() {
    if (decided) return;
    decided = true;
    if (grace_timer != 0) g_source_remove(grace_timer);
    grace_timer = 0;
    shell->trace_line("tray host missing");
    changed(TrayHost::Missing);
    look_at_xembed(kXembedLookLaterMs);
  }

  // The watcher's first answer said no host: wait out what is left of the
  // grace, looking at the XEmbed selection meanwhile, or decide now.
  void none_yet() {
    if (xembed_tray_owned()) return found("xembed system tray");
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(grace_ends - std::chrono::steady_clock::now());
    if (left.count() <= 0) return missing();
    waited = true;
    grace_timer = g_timeout_add(static_cast<guint>(left.count()), &TrayHostWatch::grace_over, this);
    look_at_xembed(kXembedLookWaitingMs);
  }

  void look_at_xembed(guint every_ms) {
    if (xembed_timer != 0) g_source_remove(xembed_timer);
    xembed_timer = 0;
    if (x11_display()) xembed_timer = g_timeout_add(every_ms, &TrayHostWatch::xembed_look, this);
  }

  void stop_timers() {
    if (grace_timer != 0) g_source_remove(grace_timer);
    if (xembed_timer != 0) g_source_remove(xembed_timer);
    grace_timer = 0;
    xembed_timer = 0;
  }

  static gboolean grace_over(gpointer data) {
    auto* self = static_cast<TrayHostWatch*>(data);
    self->grace_timer = 0;
    self->missing();
    return G_SOURCE_REMOVE;
  }

  static gboolean xembed_look(gpointer data) {
    auto* self = static_cast<TrayHostWatch*>(data);
    if (!xembed_tray_owned()) return G_SOURCE_CONTINUE;
    self->xembed_timer = 0;
    self->found("xembed system tray");
    return G_SOURCE_REMOVE;
  }
};

void GtkShell::watch_tray_host(std::chrono::milliseconds grace, std::function<void(TrayHost)> changed) {
  Impl& s = *impl_;
  const auto asked = std::chrono::steady_clock::now();
  (void)s.enqueue([&s, asked, grace, changed = std::move(changed)]() mutable {
    if (s.tray_host_watch) return;  // asked once
    s.tray_host_watch = std::make_shared<gtk::TrayHostWatch>();
    gtk::TrayHostWatch* watch = s.tray_host_watch.get();
    watch->shell = &s;
    watch->changed = std::move(changed);
    watch->asked = asked;
    watch->grace_ends = asked + grace;
    // The shell lives as long as the process, so the thread may outlive
    // the start without joining; it ends once a host is seen.
    std::thread([&s, watch] {
      watch_status_notifier([&s, watch](WatcherAnswer answer) {
        (void)s.enqueue([watch, answer] {
          const bool first = !watch->watcher_answered;
          watch->watcher_answered = true;
          if (answer == WatcherAnswer::HostRegistered) {
            watch->found("status notifier host");
          } else if (answer == WatcherAnswer::Unknown) {
            watch->found("the session bus did not answer; assumed");
          } else if (first) {
            watch->none_yet();
          }
        });
      });
    }).detach();
  });
}

}  // namespace vemora
