#pragma once
// The desktop shell on Linux: GTK 3 windows holding WebKitGTK views of the
// embedded web interface, an Ayatana AppIndicator in the tray, notices sent
// to the desktop's notification service on the session bus (one at a time,
// never waited for), GtkFileChooserNative dialogs, an XDG autostart entry for
// launch at login, and GtkApplication as the single-instance guard.
//
// Threads. `start` and `run` are called on the thread that becomes the
// event-loop thread. Every other operation may be called from any thread and
// never waits for the event loop: window, tray and event work is queued in
// one FIFO with the jobs of `post`, and the queries are answered from the
// state the shell keeps beside GTK (the windows as the program last set them,
// their minimised and focused flags as GTK reported them, the displays as
// last enumerated). So a thread holding the program's locks can call the
// shell while the event-loop thread waits for those locks (a tray action
// publishing), and neither blocks the other.
//
// Commands from the pages run on a command thread of the shell's own, so a
// command that takes the program's locks never holds up the event loop.
//
// Memory. A window's web view is made, and its page loaded, only when the
// window is first shown; all views share one web process. While a window is
// hidden it keeps only the newest "tova://snapshot" payload and gets it when
// shown again. When every window has been hidden for a short while the views
// are let go, so no web process lives behind a tray-only program. WebKit
// itself is loaded with the first view (platform/gtk/web_views.h).
//
// Test hooks, off unless their environment variables are set:
// - VEMORA_DESKTOP_TRACE=1 writes "[tova] desktop: ..." lines for window
//   shows and hides, page loads, commands received, second launches and the
//   tray host found ("tray host present (<where>)", also when it comes up
//   late, or "tray host missing").
// - VEMORA_DESKTOP_CONTROL=<fifo> reads lines from that FIFO:
//   "js <label> <function body>" runs the body in the window's page (awaiting
//   a returned promise) and writes "[tova] desktop: js <label> => <json>";
//   "close <label>" asks to close the window as the user's close button does;
//   "tray <id>" activates that item of the real tray menu, as a click does,
//   after writing "[tova] desktop: tray <id>";
//   "ipc <command> <args JSON>" hands the command to the program as a page
//   does and writes "[tova] desktop: ipc <command> => {"ok"|"err": <json>}";
//   "screenshot <path>" writes the screen as PNG and then
//   "[tova] desktop: screenshot <path>";
//   "clipboard" writes "[tova] desktop: clipboard picture <w>x<h>" for the
//   picture on the clipboard, or "... clipboard holds no picture".
// Each of these lines, an answer of many megabytes too, is written whole,
// never cut by another thread's line (log_line.h).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "platform/static_asset.h"

namespace vemora {

class FileSystem;

struct GtkShellOptions {
  // The GApplication id; one running copy per id and session bus.
  std::string application_id = "com.moravi.desktop";
  std::string product_name = "Vemora";
  std::filesystem::path data_folder;
  std::string content_security_policy;
  AssetLookup assets;
  // How long every window must have been hidden before the web views are
  // let go.
  uint32_t release_views_after_ms = 5000;
  // What the shell writes its own files through (the login entry, the
  // tray's image); the operating system's when none is given.
  std::shared_ptr<FileSystem> files;
};

enum class GtkStart : uint8_t {
  Running,
  // Another copy runs in this session and was asked to show its main
  // window; this one should end with status 0.
  HandedToRunningCopy,
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Opens the display, registers the application on the session bus and
  // either becomes the running copy or hands over to the one that is. Call
  // once, on the event-loop thread, before anything else.
  std::expected<GtkStart, std::string> start();

  int run() override;
  bool post(std::function<void()> job) override;
  void exit(int code) override;

  void set_command_handler(CommandChannelHandler handler) override;
  void set_second_instance_handler(std::function<void()> handler) override;
  void set_tray_menu_handler(std::function<void(const std::string& id)> handler) override;
  void set_window_close_handler(std::function<bool(const std::string& label)> handler) override;

  ShellResult create_window(const WindowOptions& options) override;
  bool window_exists(std::string_view label) override;
  ShellResult show_window(std::string_view label) override;
  ShellResult hide_window(std::string_view label) override;
  ShellResult focus_window(std::string_view label) override;
  ShellResult set_window_position(std::string_view label, ScreenPoint physical) override;
  ShellResult set_window_size(std::string_view label, ScreenSize physical) override;
  ShellResult set_window_focusable(std::string_view label, bool focusable) override;
  ShellResult set_window_always_on_bottom(std::string_view label, bool on) override;
  ShellResult raise_window(std::string_view label) override;
  ShellResult set_window_click_through(std::string_view label, bool on) override;
  ShellResult load_hidden_page(std::string_view label) override;
  std::expected<bool, std::string> is_window_visible(std::string_view label) override;
  std::expected<bool, std::string> is_window_minimized(std::string_view label) override;
  std::expected<bool, std::string> is_window_focused(std::string_view label) override;

  std::expected<std::vector<MonitorInfo>, std::string> monitors() override;

  ShellResult emit(std::string name, std::string payload_json) override;
  ShellResult emit_to(std::string label, std::string name, std::string payload_json) override;
  bool page_shown() override;

  ShellResult set_tray_icon(std::string png) override;
  ShellResult set_tray_tooltip(std::string text) override;
  ShellResult set_tray_title(std::string text) override;
  ShellResult set_tray_menu(std::vector<TrayMenuItem> items) override;

  ShellResult show_notification(std::string title, std::string body) override;
  void open_file_dialog(DialogOptions options, DialogCallback done) override;
  void save_file_dialog(DialogOptions options, DialogCallback done) override;
  LaunchAtLoginSwitch set_launch_at_login(bool enabled) override;
  ShellResult restore_launch_at_login(LaunchAtLoginBefore before) override;
  std::expected<bool, std::string> launch_at_login() override;
  bool launch_at_login_off_in_desktop() override;
  ShellResult renew_launch_at_login() override;

  bool copies_images() override;
  ShellResult copy_image(std::string png) override;
  std::expected<std::filesystem::path, std::string> data_folder() override;

  void watch_tray_host(std::chrono::milliseconds grace, std::function<void(TrayHost)> changed) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vemora
