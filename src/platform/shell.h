#pragma once
// The desktop the program lives on: its event loop, the labelled windows of
// the web interface, the events sent to them, the commands coming back, the
// tray icon, notifications, file dialogs, launch at login and displays.
//
// Implementations: the desktop shell (GTK and WebKitGTK), the loopback shell
// that serves the same pages to a browser (serve_shell.h) and the recording
// shell of the unit tests (recording_shell.h).
//
// Threads. `run` is called once, on the thread that becomes the event-loop
// thread. Every other operation may be called from any thread; a shell that
// must touch its toolkit on the event-loop thread forwards the call there and
// waits for the answer, so callers must not hold a lock the event-loop thread
// may wait for. Handlers (commands aside) run on the event-loop thread.

#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_channel.h"
#include "platform/file_dialog.h"
#include "platform/monitor_info.h"
#include "platform/screen_geometry.h"
#include "platform/tray_menu.h"
#include "platform/window_options.h"

namespace vemora {

// Success, or the shell's own text saying what failed.
using ShellResult = std::expected<void, std::string>;

// What stood at the login entry before set_launch_at_login changed it, for
// restore_launch_at_login to put back exactly. What it holds is the shell's
// own; empty when the switch changed nothing.
struct LaunchAtLoginBefore {
  std::any kept;
};
using LaunchAtLoginSwitch = std::expected<LaunchAtLoginBefore, std::string>;

// Whether the desktop has somewhere to show the tray icon.
enum class TrayHost : uint8_t { Present, Missing };

class Shell {
 public:
  virtual ~Shell() = default;

  // --- event loop ---------------------------------------------------------

  // Runs posted jobs and the toolkit's events until `exit`; returns its code.
  virtual int run() = 0;
  // Queues a job for the event-loop thread; jobs run in the order posted,
  // also when posted from that thread itself. False once the loop has ended.
  virtual bool post(std::function<void()> job) = 0;
  // Ends `run` with this code.
  virtual void exit(int code) = 0;

  // --- handlers (set them before `run`) ------------------------------------

  // Commands arrive on whatever thread the shell receives them on.
  virtual void set_command_handler(CommandChannelHandler handler) = 0;
  // Another copy of the program was started on the same data folder.
  virtual void set_second_instance_handler(std::function<void()> handler) = 0;
  // A tray menu item was clicked; the handler gets the item's id.
  virtual void set_tray_menu_handler(std::function<void(const std::string& id)> handler) = 0;
  // The user asked to close the window with this label. The handler returns
  // true when it takes care of the request itself (the window stays, for
  // instance hidden instead); false lets the window close.
  virtual void set_window_close_handler(std::function<bool(const std::string& label)> handler) = 0;

  // --- windows ------------------------------------------------------------

  // Fails when a window with the label exists already.
  virtual ShellResult create_window(const WindowOptions& options) = 0;
  virtual bool window_exists(std::string_view label) = 0;
  // Every operation below fails for a label without a window.
  virtual ShellResult show_window(std::string_view label) = 0;
  virtual ShellResult hide_window(std::string_view label) = 0;
  virtual ShellResult focus_window(std::string_view label) = 0;
  // Position of the outer top-left corner and inner size, in physical pixels.
  virtual ShellResult set_window_position(std::string_view label, ScreenPoint physical) = 0;
  virtual ShellResult set_window_size(std::string_view label, ScreenSize physical) = 0;
  virtual ShellResult set_window_focusable(std::string_view label, bool focusable) = 0;
  virtual ShellResult set_window_always_on_bottom(std::string_view label, bool on) = 0;
  // Stacks a shown window above the others of its layer, without the focus.
  virtual ShellResult raise_window(std::string_view label) = 0;
  // A click-through window lets the mouse reach whatever lies below it.
  virtual ShellResult set_window_click_through(std::string_view label, bool on) = 0;
  // Loads the page of a hidden window and keeps it current as a shown one's
  // (events and the snapshot's frames reach it, and page_shown counts it),
  // so that it can draw before show_window brings the window up; showing or
  // hiding the window ends it. A shell whose pages load without their
  // windows (a browser's tabs) has nothing to do.
  virtual ShellResult load_hidden_page(std::string_view label) {
    if (!window_exists(label)) return std::unexpected("no window labelled " + std::string(label));
    return {};
  }
  virtual std::expected<bool, std::string> is_window_visible(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_window_minimized(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_window_focused(std::string_view label) = 0;

  // --- displays -----------------------------------------------------------

  // The displays in the system's enumeration order.
  virtual std::expected<std::vector<MonitorInfo>, std::string> monitors() = 0;

  // --- events to the pages ------------------------------------------------

  // `payload_json` is sent as it is, to every window or to the window with
  // the label (nothing happens when it has none). The text is taken once
  // however many windows receive it.
  virtual ShellResult emit(std::string name, std::string payload_json) = 0;
  virtual ShellResult emit_to(std::string label, std::string name, std::string payload_json) = 0;

  // Whether some window's page is on screen now, so that a snapshot sent to
  // the pages would be drawn. Publication writes and sends no snapshot while
  // no page is shown (the tray and the bubble are served from the built
  // state), and sends the whole current one with the first publication that
  // finds a page shown again. A shell that cannot tell answers true; one that
  // answers false may drop the snapshots it holds for hidden pages, since
  // they are no longer current. Asked before any lock is taken, like the
  // window queries.
  virtual bool page_shown() { return true; }

  // --- tray ---------------------------------------------------------------

  // The tray icon appears with its first image (PNG bytes).
  virtual ShellResult set_tray_icon(std::string png) = 0;
  virtual ShellResult set_tray_tooltip(std::string text) = 0;
  // The text some desktops show beside the icon.
  virtual ShellResult set_tray_title(std::string text) = 0;
  virtual ShellResult set_tray_menu(std::vector<TrayMenuItem> items) = 0;

  // --- notifications, dialogs, launch at login ----------------------------

  // Sends a notice and returns at once, never waiting for the desktop's
  // notification service; fails only when no notice can be sent at all. A
  // notice the service refuses, or does not answer in a few seconds, is
  // logged.
  virtual ShellResult show_notification(std::string title, std::string body) = 0;
  // Ask and return at once; the answer comes to `done` later, on a thread of
  // the shell's choosing, with no lock of the shell held.
  virtual void open_file_dialog(DialogOptions options, DialogCallback done) = 0;
  virtual void save_file_dialog(DialogOptions options, DialogCallback done) = 0;
  // Switching on keeps what the user set in an entry already there, and
  // switches it on if the desktop had switched it off. Answers what stood
  // before, so that a switch the program could not store can be undone.
  virtual LaunchAtLoginSwitch set_launch_at_login(bool enabled) = 0;
  // Puts launch at login back as it stood before the switch that answered
  // `before` (the user's own entry byte for byte, or its absence).
  virtual ShellResult restore_launch_at_login(LaunchAtLoginBefore before) = 0;
  // Whether the program starts at the next login.
  virtual std::expected<bool, std::string> launch_at_login() = 0;
  // Whether the desktop keeps the program from starting at login whatever
  // this program set: its own start-up settings switched the entry off or
  // took it away. The settings show launch at login off while it does. Shells
  // whose launch at login is only recorded have no desktop to ask.
  virtual bool launch_at_login_off_in_desktop() { return false; }
  // Launch at login is on: renews the login entry's command when it no
  // longer starts this very program (an older copy wrote it, or one
  // installed elsewhere), keeping every other line, a switch made in the
  // desktop's start-up settings among them, and leaves a missing one
  // missing. One it may not write where it stands (a link to anything but
  // the user's own plain file) is left, and the answer says why. Shells
  // whose launch at login is only recorded have nothing to renew.
  virtual ShellResult renew_launch_at_login() { return {}; }

  // --- clipboard ----------------------------------------------------------

  // Whether `copy_image` puts pictures on the desktop's clipboard. The pages
  // copy a receipt through it where their own clipboard takes no images.
  virtual bool copies_images() { return false; }
  // Puts a PNG picture (its bytes) on the clipboard; fails when the bytes are
  // no picture or the shell has no clipboard of its own.
  virtual ShellResult copy_image(std::string png) {
    (void)png;
    return std::unexpected(std::string("no clipboard for pictures here"));
  }

  // --- places -------------------------------------------------------------

  // The folder the program keeps its store and lock file in.
  virtual std::expected<std::filesystem::path, std::string> data_folder() = 0;

  // --- the desktop's tray ---------------------------------------------------

  // Asks the desktop whether anything shows tray icons and keeps watching;
  // returns at once. `changed` runs on the event-loop thread: first with the
  // answer, Present as soon as something shows the icons, Missing once
  // nothing has within `grace` (zero: decided on the first look); after
  // Missing, once more with Present when a tray comes up later. Present is
  // final. Call once. A shell without a tray of its own, or that cannot
  // tell, answers Present.
  virtual void watch_tray_host(std::chrono::milliseconds grace, std::function<void(TrayHost)> changed) {
    (void)grace;
    (void)post([changed = std::move(changed)] { changed(TrayHost::Present); });
  }
};

}  // namespace vemora
