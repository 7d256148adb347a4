#pragma once
// The desktop shell's state, shared by its pieces (one file each: the event
// loop, views, page commands, windows, tray, notifications and dialogs,
// autostart, test control). Internal to src/platform/gtk/; names no WebKit
// type (the views live in their own module, see web_views.h).

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/log_line.h"
#include "platform/gtk/snapshot_delta.h"
#include "platform/gtk/web_views.h"
#include "platform/instance_lock.h"
#include "platform/job_loop.h"
#include "platform/memory_trim.h"

namespace vemora {

namespace gtk {

inline std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string errno_text(int error) { return std::generic_category().message(error); }

template <class T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree<char>>;

inline std::string gerror_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Writes through a temporary file in the same folder, so a reader never
// sees half a file and a crash leaves the old one. The file gets the
// permission bits `mode` (a file the user made keeps theirs).
std::expected<void, std::string> write_atomically(FileSystem& files, const std::filesystem::path& path,
                                                  std::string_view bytes, mode_t mode = 0600);

// What the shell knows of the desktop's tray (tray_host.cpp).
struct TrayHostWatch;

// A window as the program last set it, readable from any thread.
struct WindowMirror {
  WindowOptions options;
  bool visible = false;
  // Hidden, with its page loaded and kept current (load_hidden_page).
  bool hidden_page_live = false;
  bool minimized = false;
  bool focused = false;
  bool focusable = true;
};

// A window on the event-loop thread.
struct Slot {
  std::string label;
  WindowOptions options;
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;  // the web view, made by the web views' module
  bool loaded = false;
  bool shown = false;
  // Hidden, but its page is loaded and gets what a shown one gets, so that
  // it has drawn by the time the window comes up.
  bool hidden_page_live = false;
  bool click_through = false;
  bool focusable = true;
  // A window that comes up once painted (WindowOptions::shown_once_painted),
  // shown but not yet painted: fully transparent, letting clicks through.
  // `holds_clicks` stays until the compositor has drawn it opaque, so a
  // click never lands on a window the user cannot see yet.
  bool unpainted = false;
  bool holds_clicks = false;
  // Counts the shows, so an answer about an earlier one is dropped.
  uint64_t show_serial = 0;
  // The page has rendered a frame since this showing: only then can a
  // picture much like the kept one be the page's own.
  bool page_rendered = false;
  // What waits, frame by frame, for the picture and then for the
  // compositor.
  guint show_tick = 0;
  // The view's picture when the window was last hidden, a hash per row
  // (0 for a transparent one), which the view shows again until the page
  // paints anew; empty for none.
  std::vector<uint64_t> kept_picture;
  uint32_t fixed_width = 0;  // windows the user may not resize keep this size
  uint32_t fixed_height = 0;
  // The snapshot's frames not yet given to the page (hidden, or still
  // loading): a whole frame, and the deltas after it folded into one.
  std::shared_ptr<const std::string> held_whole;
  std::shared_ptr<const std::string> held_delta;
  // Other events that came while the page was loading.
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> held_events;
};

}  // namespace gtk

struct GtkShell::Impl final : gtk::WebHost {
  using Slot = gtk::Slot;
  using WindowMirror = gtk::WindowMirror;

  explicit Impl(GtkShellOptions o)
      : options(std::move(o)),
        files_kept(options.files ? options.files : std::make_shared<RealFileSystem>()),
        files(*files_kept) {}

  GtkShellOptions options;
  std::thread::id loop_thread;
  bool started = false;
  bool trace = false;

  // --- the queue of the event loop (any thread) ---
  std::mutex queue_mutex;
  std::deque<std::function<void()>> jobs;
  bool drain_scheduled = false;
  bool ended = false;
  std::optional<int> exit_code;
  GMainLoop* main_loop = nullptr;

  // --- handlers (any thread) ---
  std::mutex handlers_mutex;
  CommandChannelHandler command_handler;
  std::function<void()> second_instance_handler;
  std::function<void(const std::string&)> tray_menu_handler;
  std::function<bool(const std::string&)> close_handler;

  // --- mirrors (any thread) ---
  std::mutex mirror_mutex;
  std::map<std::string, WindowMirror, std::less<>> mirrors;
  std::vector<MonitorInfo> displays;

  // --- commands ---
  JobLoop commands;
  std::thread command_thread;

  // --- files (any thread) ---
  std::shared_ptr<FileSystem> files_kept;
  FileSystem& files;
  // The login entry as last read (launch_at_login), with the file it was
  // read from: every whole snapshot asks, so once a second while a page is
  // on screen, and the entry is read again only when that file changed.
  std::mutex autostart_mutex;
  std::optional<FileInfo> autostart_read_from;
  bool autostart_on = false;

  // --- event-loop thread only ---
  GtkApplication* app = nullptr;
  std::optional<InstanceLock> lock;
  std::map<std::string, std::unique_ptr<Slot>, std::less<>> slots;
  // The web views' module's object, made when the first view is needed;
  // `web_failed` once the module could not be loaded (said once).
  std::unique_ptr<gtk::WebViews> web;
  bool web_failed = false;
  guint release_timer = 0;
  AppIndicator* indicator = nullptr;
  GtkWidget* tray_menu = nullptr;
  std::optional<std::filesystem::path> tray_folder;
  std::string tray_icon_file;  // the current image, in tray_folder
  uint64_t tray_icon_serial = 0;
  std::string tray_tooltip;
  std::string tray_title;
  // The desktop's notification service is called on this connection, one
  // notice at a time: the rest wait here, in the order sent. Null when the
  // program has no session bus; set at start, read from any thread.
  GDBusConnection* notice_bus = nullptr;
  GCancellable* notice_cancel = nullptr;
  std::deque<std::pair<std::string, std::string>> notices;  // title, body
  bool notice_in_flight = false;
  GIOChannel* control = nullptr;
  // Made by the first watch_tray_host; shared only so its type may stay
  // inside tray_host.cpp.
  std::shared_ptr<gtk::TrayHostWatch> tray_host_watch;

  bool on_loop_thread() const { return started && std::this_thread::get_id() == loop_thread; }

  void trace_line(const std::string& text) const {
    if (trace) gtk::log_line("[tova] desktop: %s\n", text.c_str());
  }

  // --- the queue (gtk_shell.cpp) ---

  bool enqueue(std::function<void()> job);
  static gboolean drain(gpointer data);

  // --- mirrors ---

  template <class F>
  ShellResult change_mirror(std::string_view label, F&& change) {
    std::lock_guard guard(mirror_mutex);
    auto it = mirrors.find(label);
    if (it == mirrors.end()) return std::unexpected("no window labelled " + std::string(label));
    change(it->second);
    return {};
  }

  template <class F>
  std::expected<bool, std::string> read_mirror(std::string_view label, F&& read) {
    std::lock_guard guard(mirror_mutex);
    auto it = mirrors.find(label);
    if (it == mirrors.end()) return std::unexpected("no window labelled " + std::string(label));
    return read(it->second);
  }

  // A window operation: checked against the mirror at once, carried out on
  // the event-loop thread in the order asked.
  template <class Mirror, class Work>
  ShellResult window_op(std::string_view label, Mirror&& mirror, Work&& work) {
    if (auto changed = change_mirror(label, std::forward<Mirror>(mirror)); !changed) return changed;
    std::string name(label);
    enqueue([this, name, work = std::forward<Work>(work)]() mutable {
      if (Slot* slot = find_slot(name)) work(*slot);
    });
    return {};
  }

  Slot* find_slot(std::string_view label) {
    auto it = slots.find(label);
    return it == slots.end() ? nullptr : it->second.get();
  }

  // --- the pages (pages.cpp) ---

  bool ensure_web_views();
  void create_view(Slot& slot);
  void release_views();
  void schedule_release();
  void cancel_release();
  void deliver(Slot& slot, const std::string& name, const std::shared_ptr<const std::string>& payload);
  void hold_frame(Slot& slot, const std::shared_ptr<const std::string>& frame);
  void flush_held(Slot& slot);

  // --- windows on the loop thread (windows.cpp) ---

  void build_window(const WindowOptions& options);
  void show(Slot& slot);
  void hide(Slot& slot);
  void load_page_hidden(Slot& slot);
  void apply_functions(Slot& slot);
  void apply_click_through(Slot& slot);
  void forget_window(const std::string& label);
  void await_paint(Slot& slot);
  void reveal(Slot& slot);
  void stop_holding_clicks(Slot& slot);
  void drop_show_tick(Slot& slot);
  void keep_picture(Slot& slot);
  void repaint_whole_view(Slot& slot);
  void ask_page_rendered(Slot& slot);

  // --- displays (windows.cpp) ---

  void refresh_displays();
  void watch_displays();

  // --- tray (tray.cpp) ---

  void ensure_indicator();
  void write_tray_icon(const std::string& png);
  void rebuild_tray_menu(const std::vector<TrayMenuItem>& items);

  // --- notifications and dialogs (notifications_and_dialogs.cpp) ---

  void send_next_notice();

  void ask_file(DialogKind kind, const DialogOptions& options, DialogCallback done);

  // --- what the web views ask of the shell (pages.cpp) ---

  void page_loaded(GtkWidget* view) override;
  void page_process_ended(GtkWidget* view, int reason) override;
  void page_command(std::string name, std::string args, std::shared_ptr<CommandReply> reply) override;
  bool post(std::function<void()> job) override { return enqueue(std::move(job)); }

  // --- memory (pages.cpp) ---

  // Building a reply as large as a whole snapshot (the page asks for one
  // when it loads) goes through a tree several times the text's size, and
  // glibc keeps the freed tree in its arenas for the life of the program:
  // tens of megabytes. Shortly after such a reply, the free memory goes
  // back to the system. Any thread.
  //
  // Not every such peak has a moment we can name (the view's own work on a
  // page load frees late, the monitor's save of a large store frees its
  // text), so the loop also looks every few seconds and trims when the
  // resident memory grew since the last trim: a trim walks the whole heap,
  // which on an idle program gives nothing back.
  bool trim_pending = false;  // event-loop thread
  MemoryTrim memory_trim;     // event-loop thread
  void trim();
  void trim_regularly();
  void trim_soon() override;

  // --- test control (test_control.cpp) ---

  void open_control(const char* path);
  void run_control(const std::string& line);
};

}  // namespace vemora
