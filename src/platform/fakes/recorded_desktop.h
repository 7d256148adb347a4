#pragma once
// A desktop kept as plain state: the windows with their flags and
// rectangles, the tray, the notifications shown, the dialogs asked, the
// launch-at-login flag and the displays.
//
// The recording shell of the unit tests and the loopback shell (whose
// windows are browser tabs) both keep their desktop here, so both answer the
// window queries the same way. Safe to use from several threads at once.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/monitor_info.h"
#include "platform/screen_geometry.h"
#include "platform/shell.h"
#include "platform/tray_menu.h"
#include "platform/window_options.h"

namespace vemora {

// The operations of the `Shell`, for the call log and for scripted failures.
enum class ShellCall : uint8_t {
  CreateWindow,
  ShowWindow,
  HideWindow,
  FocusWindow,
  SetWindowPosition,
  SetWindowSize,
  SetWindowFocusable,
  SetWindowAlwaysOnBottom,
  RaiseWindow,
  SetWindowClickThrough,
  IsWindowVisible,
  IsWindowMinimized,
  IsWindowFocused,
  Monitors,
  Emit,
  SetTrayIcon,
  SetTrayTooltip,
  SetTrayTitle,
  SetTrayMenu,
  ShowNotification,
  OpenFileDialog,
  SaveFileDialog,
  SetLaunchAtLogin,
  LaunchAtLogin,
  RenewLaunchAtLogin,
  DataFolder,
};

std::string_view shell_call_name(ShellCall call);

// One operation that changed (or tried to change) the desktop. Queries are
// not logged: they change nothing.
struct RecordedCall {
  ShellCall call;
  std::string label;   // the window, or the event target; empty otherwise
  std::string detail;  // "24,114" for a position, "360x260" for a size, the text set, ...
  bool operator==(const RecordedCall&) const = default;
};

struct RecordedWindow {
  WindowOptions options;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool focusable = true;
  bool always_on_bottom = false;
  bool click_through = false;
  ScreenRect rect;  // physical pixels
  // Where it lies among the windows: a window shown from hidden or raised
  // goes above every other, so the highest number is on top.
  uint64_t stacking = 0;
};

struct RecordedTray {
  bool shown = false;  // an icon was set
  std::string icon_png;
  std::string tooltip;
  std::string title;
  std::vector<TrayMenuItem> menu;
};

struct RecordedNotification {
  std::string title;
  std::string body;
  bool operator==(const RecordedNotification&) const = default;
};

struct RecordedDialog {
  DialogKind kind;
  DialogOptions options;
  std::optional<std::filesystem::path> answer;
};

// Whether every desktop change is logged. The loopback shell runs for hours
// and does not keep the log; tests do.
enum class CallLog : uint8_t { Keep, Off };

class RecordedDesktop {
 public:
  explicit RecordedDesktop(CallLog log = CallLog::Keep) : log_(log) {}

  // --- the shell's operations ---------------------------------------------

  // A new window takes its inner size times the scale of the primary
  // display; a centred one sits in the middle of that display's work area,
  // any other at its top-left corner. A visible, focusable window that takes
  // the focus on show takes it from every other window.
  ShellResult create_window(const WindowOptions& options);
  bool window_exists(std::string_view label) const;
  ShellResult show_window(std::string_view label);
  // A hidden window loses the focus.
  ShellResult hide_window(std::string_view label);
  // Only a visible, focusable window can take the focus.
  ShellResult focus_window(std::string_view label);
  ShellResult set_window_position(std::string_view label, ScreenPoint physical);
  ShellResult set_window_size(std::string_view label, ScreenSize physical);
  ShellResult set_window_focusable(std::string_view label, bool focusable);
  ShellResult set_window_always_on_bottom(std::string_view label, bool on);
  ShellResult raise_window(std::string_view label);
  ShellResult set_window_click_through(std::string_view label, bool on);
  std::expected<bool, std::string> is_window_visible(std::string_view label);
  std::expected<bool, std::string> is_window_minimized(std::string_view label);
  std::expected<bool, std::string> is_window_focused(std::string_view label);
  std::expected<std::vector<MonitorInfo>, std::string> monitors();
  ShellResult set_tray_icon(std::string png);
  ShellResult set_tray_tooltip(std::string text);
  ShellResult set_tray_title(std::string text);
  ShellResult set_tray_menu(std::vector<TrayMenuItem> items);
  ShellResult show_notification(std::string title, std::string body);
  ShellResult set_launch_at_login(bool enabled);
  // Launch at login is the flag the program set, and off while the desktop
  // has it switched off (switch_off_launch_at_login_in_desktop); switching
  // it on switches it on there too, as an entry rewritten on would.
  std::expected<bool, std::string> launch_at_login();
  bool launch_at_login_off_in_desktop();
  ShellResult renew_launch_at_login();
  // Records the dialog and gives it the next queued answer; none when no
  // answer is queued, as if the user closed the dialog.
  std::optional<std::filesystem::path> answer_dialog(DialogKind kind, const DialogOptions& options);

  // --- scripting ----------------------------------------------------------

  // The next `times` calls of `call` (on the window `label`, or on any when
  // empty) fail with `error` and change nothing.
  void fail(ShellCall call, std::string error, int times = 1, std::string label = {});
  // The scripted error due for this call, used up; for the operations a
  // shell carries out itself (events, dialogs, the data folder).
  std::optional<std::string> take_failure(ShellCall call, std::string_view label = {});
  // Logs a call carried out by the shell itself.
  void log_call(ShellCall call, std::string label, std::string detail);

  void set_monitors(std::vector<MonitorInfo> monitors);
  void queue_dialog_answer(std::optional<std::filesystem::path> answer);
  // What the user does to windows behind the program's back.
  ShellResult set_window_minimized(std::string_view label, bool minimized);
  ShellResult destroy_window(std::string_view label);
  // The user switches the program's start at login off in the desktop's own
  // start-up settings.
  void switch_off_launch_at_login_in_desktop();

  // --- inspection ---------------------------------------------------------

  std::vector<RecordedWindow> windows() const;  // in creation order
  std::optional<RecordedWindow> window(std::string_view label) const;
  RecordedTray tray() const;
  std::vector<RecordedNotification> notifications() const;
  std::vector<RecordedDialog> dialogs() const;
  bool launch_at_login_flag() const;
  std::vector<RecordedCall> calls() const;
  void clear_calls();

  // The whole desktop as compact JSON: {"windows": [{"label", "url",
  // "exists", "visible", "focused", "minimized", "rect": {x, y, width,
  // height}}], "tray": {"shown", "tooltip", "title", "menu": [{"id",
  // "label"} or {"separator": true}]}, "notifications": [{"title", "body"}],
  // "autostart", "dialogs": [{"kind": "open"|"save", "filters": [{"name",
  // "extensions"}], "defaultName", "answer": path or null}]}.
  std::string to_json() const;

 private:
  struct ScriptedFailure {
    ShellCall call;
    std::string label;
    std::string error;
    int times;
  };

  // All of these expect mutex_ held.
  RecordedWindow* find(std::string_view label);
  const RecordedWindow* find(std::string_view label) const;
  std::optional<std::string> take_failure_locked(ShellCall call, std::string_view label);
  void log_locked(ShellCall call, std::string_view label, std::string detail);
  void focus_only(RecordedWindow& window);
  // Looks the window up, applies a scripted failure and logs the call;
  // returns the window or the error.
  std::expected<RecordedWindow*, std::string> change(ShellCall call, std::string_view label, std::string detail);
  std::expected<const RecordedWindow*, std::string> query(ShellCall call, std::string_view label);

  mutable std::mutex mutex_;
  CallLog log_;
  std::vector<RecordedWindow> windows_;
  uint64_t stacked_ = 0;  // the stacking number last given
  RecordedTray tray_;
  std::vector<RecordedNotification> notifications_;
  std::vector<RecordedDialog> dialogs_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  bool launch_at_login_ = false;
  bool launch_at_login_off_in_desktop_ = false;
  std::vector<MonitorInfo> monitors_;
  std::vector<ScriptedFailure> failures_;
  std::vector<RecordedCall> calls_;
};

// A laptop's built-in screen with a top panel, for the fakes' monitor list.
inline MonitorInfo laptop_display(double scale = 1.0) {
  MonitorInfo display;
  display.name = "eDP-1";
  display.work_area = ScreenRect{0, 25, 1440, 875};
  display.size = ScreenSize{1440, 900};
  display.scale_factor = scale;
  display.primary = true;
  return display;
}

}  // namespace vemora
