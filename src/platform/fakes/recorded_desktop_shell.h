/*
 * Splits the work of a `Shell` in two. Calls that change or query the desktop are forwarded to one
 * `RecordedDesktop` and its result comes back unchanged, so state and errors have a single source.
 * The handler setters store functions under a mutex, and nothing here calls them: a subclass
 * fetches one through the protected getters when its own event happens.
 */
#pragma once
// The part of a `Shell` whose desktop is only recorded state: windows, tray,
// notifications, launch at login and displays go to a `RecordedDesktop`, and
// the handlers are kept for the subclass to call. The recording shell and
// the loopback shell add their own event loop, events, dialogs and data
// folder on top.

#include <functional>
#include <mutex>
#include <string>

#include "platform/fakes/recorded_desktop.h"
#include "platform/shell.h"

namespace vemora {

class RecordedDesktopShell : public Shell {
 public:
  // `log` goes straight to the desktop; `RecordingShell`, for one, passes `CallLog::Keep`.
  explicit RecordedDesktopShell(CallLog log) : desktop_(log) {}

  // Gives out the live desktop, not a copy: a change made through this reference shows in the next
  // forwarded call, and the reference is good for as long as the shell lives.
  RecordedDesktop& desktop() { return desktop_; }
  const RecordedDesktop& desktop() const { return desktop_; }

  void set_command_handler(CommandChannelHandler handler) override;
  void set_second_instance_handler(std::function<void()> handler) override;
  void set_tray_menu_handler(std::function<void(const std::string& id)> handler) override;
  void set_window_close_handler(std::function<bool(const std::string& label)> handler) override;

  // From here on the desktop decides the outcome. An override that added its own check or early
  // return would hide what the desktop reports from the caller.
  ShellResult create_window(const WindowOptions& options) override { return desktop_.create_window(options); }
  bool window_exists(std::string_view label) override { return desktop_.window_exists(label); }
  ShellResult show_window(std::string_view label) override { return desktop_.show_window(label); }
  ShellResult hide_window(std::string_view label) override { return desktop_.hide_window(label); }
  ShellResult focus_window(std::string_view label) override { return desktop_.focus_window(label); }
  ShellResult set_window_position(std::string_view label, ScreenPoint physical) override {
    return desktop_.set_window_position(label, physical);
  }
  ShellResult set_window_size(std::string_view label, ScreenSize physical) override {
    return desktop_.set_window_size(label, physical);
  }
  ShellResult set_window_focusable(std::string_view label, bool focusable) override {
    return desktop_.set_window_focusable(label, focusable);
  }
  ShellResult set_window_always_on_bottom(std::string_view label, bool on) override {
    return desktop_.set_window_always_on_bottom(label, on);
  }
  ShellResult raise_window(std::string_view label) override { return desktop_.raise_window(label); }
  ShellResult set_window_click_through(std::string_view label, bool on) override {
    return desktop_.set_window_click_through(label, on);
  }
  // Two layers of answer: a `false` inside the expected value means the window is not visible,
  // while the error text means the question could not be answered. Test the expected before
  // reading the bool.
  std::expected<bool, std::string> is_window_visible(std::string_view label) override {
    return desktop_.is_window_visible(label);
  }
  std::expected<bool, std::string> is_window_minimized(std::string_view label) override {
    return desktop_.is_window_minimized(label);
  }
  std::expected<bool, std::string> is_window_focused(std::string_view label) override {
    return desktop_.is_window_focused(label);
  }

  std::expected<std::vector<MonitorInfo>, std::string> monitors() override { return desktop_.monitors(); }

  // Taken by value and moved on, so a large picture is not copied a second time on its way to the
  // desktop.
  ShellResult set_tray_icon(std::string png) override { return desktop_.set_tray_icon(std::move(png)); }
  ShellResult set_tray_tooltip(std::string text) override { return desktop_.set_tray_tooltip(std::move(text)); }
  ShellResult set_tray_title(std::string text) override { return desktop_.set_tray_title(std::move(text)); }
  ShellResult set_tray_menu(std::vector<TrayMenuItem> items) override {
    return desktop_.set_tray_menu(std::move(items));
  }

  ShellResult show_notification(std::string title, std::string body) override {
    return desktop_.show_notification(std::move(title), std::move(body));
  }
  ShellResult set_launch_at_login(bool enabled) override { return desktop_.set_launch_at_login(enabled); }
  std::expected<bool, std::string> launch_at_login() override { return desktop_.launch_at_login(); }
  bool launch_at_login_off_in_desktop() override { return desktop_.launch_at_login_off_in_desktop(); }
  ShellResult renew_launch_at_login() override { return desktop_.renew_launch_at_login(); }

 protected:
  // Copies, so a handler runs without the lock held.
  CommandChannelHandler command_handler() const;
  // Empty when no handler was set. Calling an empty `std::function` throws
  // `std::bad_function_call`, so test the copy first.
  std::function<void()> second_instance_handler() const;
  std::function<void(const std::string& id)> tray_menu_handler() const;
  std::function<bool(const std::string& label)> window_close_handler() const;

 private:
  RecordedDesktop desktop_;
  // Mutable so that the const getters can lock it. It covers the four handlers below and not
  // `desktop_`, which is reached without it. It is not recursive: a handler run under it could not
  // set another handler.
  mutable std::mutex handlers_mutex_;
  CommandChannelHandler command_handler_;
  std::function<void()> second_instance_handler_;
  std::function<void(const std::string& id)> tray_menu_handler_;
  std::function<bool(const std::string& label)> window_close_handler_;
};

}  // namespace vemora
