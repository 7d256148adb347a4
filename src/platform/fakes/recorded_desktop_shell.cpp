/*
 * Guards four handler slots with one mutex: a setter moves the new function in over the previous
 * one, and a getter returns a copy. A caller fetches the copy, tests it for empty and calls it
 * after the lock is gone, so another thread may replace the handler meanwhile without pulling it
 * away from a running call.
 */
#include "platform/fakes/recorded_desktop_shell.h"

#include <utility>

namespace vemora {

// Passing an empty handler clears the slot; `RecordingShell::invoke` then returns null.
void RecordedDesktopShell::set_command_handler(CommandChannelHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  command_handler_ = std::move(handler);
}

void RecordedDesktopShell::set_second_instance_handler(std::function<void()> handler) {
  std::lock_guard lock(handlers_mutex_);
  second_instance_handler_ = std::move(handler);
}

void RecordedDesktopShell::set_tray_menu_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard lock(handlers_mutex_);
  tray_menu_handler_ = std::move(handler);
}

void RecordedDesktopShell::set_window_close_handler(std::function<bool(const std::string& label)> handler) {
  std::lock_guard lock(handlers_mutex_);
  window_close_handler_ = std::move(handler);
}

CommandChannelHandler RecordedDesktopShell::command_handler() const {
  std::lock_guard lock(handlers_mutex_);
  return command_handler_;
}

std::function<void()> RecordedDesktopShell::second_instance_handler() const {
  std::lock_guard lock(handlers_mutex_);
  return second_instance_handler_;
}

std::function<void(const std::string& id)> RecordedDesktopShell::tray_menu_handler() const {
  std::lock_guard lock(handlers_mutex_);
  return tray_menu_handler_;
}

std::function<bool(const std::string& label)> RecordedDesktopShell::window_close_handler() const {
  std::lock_guard lock(handlers_mutex_);
  return window_close_handler_;
}

}  // namespace vemora
