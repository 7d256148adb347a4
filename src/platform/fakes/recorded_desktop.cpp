/*
 * Carries out shell operations on plain members instead of a real desktop. An operation that
 * changes a window goes through change, which logs it, uses up a scripted failure and looks the
 * window up; a window query goes through query, which does the same without the log. The tray,
 * notification and launch-at-login setters follow the same order by hand, so a call that fails by
 * script is in the log but leaves the state as it was. One mutex guards all of it: public methods
 * take it and the private helpers expect it held. It is not recursive, so code that holds it must
 * not call a public method.
 */
#include "platform/fakes/recorded_desktop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace vemora {

namespace {

std::string no_window(std::string_view label) { return "no window labelled \"" + std::string(label) + "\""; }

const char* flag(bool on) { return on ? "true" : "false"; }

// Logical to physical pixels, rounded half away from zero and kept in range.
uint32_t scale_length(uint32_t logical, double scale) {
  // Rounding gives 333 at scale 1.5 as 499.5, so 500. The test below is written as !(v > 0) so
  // that it also catches NaN, which must not reach the cast.
  double v = std::round(static_cast<double>(logical) * scale);
  if (!(v > 0)) return 0;
  // Casting a double beyond the range of the integer type is undefined behaviour, so the limit is
  // returned before the cast.
  if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

int32_t scale_coordinate(int64_t logical, double scale) {
  double v = std::round(static_cast<double>(logical) * scale);
  // clamp would let NaN through, as every comparison with it is false, so it is turned into 0
  // first.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                 static_cast<double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(v);
}

// The display marked primary, or else the first of the list; null only for an empty list. The
// pointer leads into the vector, so it holds only until the list is replaced.
const MonitorInfo* primary_of(const std::vector<MonitorInfo>& monitors) {
  for (const MonitorInfo& m : monitors)
    if (m.primary) return &m;
  return monitors.empty() ? nullptr : &monitors.front();
}

// Invalid UTF-8 in a recorded text must not make the whole answer fail.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new ShellCall
// without a name. "unknown" is left for a value outside the enum.
std::string_view shell_call_name(ShellCall call) {
  switch (call) {
    case ShellCall::CreateWindow: return "create_window";
    case ShellCall::ShowWindow: return "show_window";
    case ShellCall::HideWindow: return "hide_window";
    case ShellCall::FocusWindow: return "focus_window";
    case ShellCall::SetWindowPosition: return "set_window_position";
    case ShellCall::SetWindowSize: return "set_window_size";
    case ShellCall::SetWindowFocusable: return "set_window_focusable";
    case ShellCall::SetWindowAlwaysOnBottom: return "set_window_always_on_bottom";
    case ShellCall::RaiseWindow: return "raise_window";
    case ShellCall::SetWindowClickThrough: return "set_window_click_through";
    case ShellCall::IsWindowVisible: return "is_window_visible";
    case ShellCall::IsWindowMinimized: return "is_window_minimized";
    case ShellCall::IsWindowFocused: return "is_window_focused";
    case ShellCall::Monitors: return "monitors";
    case ShellCall::Emit: return "emit";
    case ShellCall::SetTrayIcon: return "set_tray_icon";
    case ShellCall::SetTrayTooltip: return "set_tray_tooltip";
    case ShellCall::SetTrayTitle: return "set_tray_title";
    case ShellCall::SetTrayMenu: return "set_tray_menu";
    case ShellCall::ShowNotification: return "show_notification";
    case ShellCall::OpenFileDialog: return "open_file_dialog";
    case ShellCall::SaveFileDialog: return "save_file_dialog";
    case ShellCall::SetLaunchAtLogin: return "set_launch_at_login";
    case ShellCall::LaunchAtLogin: return "launch_at_login";
    case ShellCall::RenewLaunchAtLogin: return "renew_launch_at_login";
    case ShellCall::DataFolder: return "data_folder";
  }
  return "unknown";
}

// --- private helpers ---------------------------------------------------------

const RecordedWindow* RecordedDesktop::find(std::string_view label) const {
  // The pointer leads into windows_, where a push_back or an erase can invalidate it. Use it only
  // under the same lock and before the list changes.
  for (const RecordedWindow& w : windows_)
    if (w.options.label == label) return &w;
  return nullptr;
}

RecordedWindow* RecordedDesktop::find(std::string_view label) {
  // Casting const away is allowed here because this overload runs on a non-const object, whose
  // windows are not const either.
  return const_cast<RecordedWindow*>(std::as_const(*this).find(label));
}

// Gives the first scripted failure, in the order they were added, that fits the call, and counts
// it down. One scripted with times 2 fails the first call and keeps 1, then fails the second and
// is erased; the third call goes through.
std::optional<std::string> RecordedDesktop::take_failure_locked(ShellCall call, std::string_view label) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    // A failure without a label fits any window. One with a label fits only that window, so a call
    // made with an empty label does not use it up.
    if (it->call != call || (!it->label.empty() && it->label != label)) continue;
    // Copied before the erase below, which destroys the entry the text lives in.
    std::string error = it->error;
    if (--it->times <= 0) failures_.erase(it);
    return error;
  }
  return std::nullopt;
}

void RecordedDesktop::log_locked(ShellCall call, std::string_view label, std::string detail) {
  // With the log off the call is dropped here, so the callers need not check the setting.
  if (log_ == CallLog::Keep) calls_.push_back(RecordedCall{call, std::string(label), std::move(detail)});
}

// Moves the focus to one window. The others are cleared first and the window set last, as it is
// itself in the list. This is the only place that sets the flag to true, which keeps at most one
// window focused.
void RecordedDesktop::focus_only(RecordedWindow& window) {
  for (RecordedWindow& w : windows_) w.focused = false;
  window.focused = true;
}

std::expected<RecordedWindow*, std::string> RecordedDesktop::change(ShellCall call, std::string_view label,
                                                                    std::string detail) {
  // Logged before anything can fail, so the log also shows calls that failed by script or named an
  // unknown window.
  log_locked(call, label, std::move(detail));
  // The scripted failure comes before the lookup, so it can be tested on a label that has no
  // window, and it is used up even then.
  if (auto error = take_failure_locked(call, label)) return std::unexpected(*error);
  RecordedWindow* w = find(label);
  if (w == nullptr) return std::unexpected(no_window(label));
  return w;
}

// The counterpart of change for questions: same order of failure and lookup, but no log entry, and
// a const window so that a query cannot alter it.
std::expected<const RecordedWindow*, std::string> RecordedDesktop::query(ShellCall call, std::string_view label) {
  if (auto error = take_failure_locked(call, label)) return std::unexpected(*error);
  const RecordedWindow* w = find(label);
  if (w == nullptr) return std::unexpected(no_window(label));
  return w;
}

// --- windows -----------------------------------------------------------------

ShellResult RecordedDesktop::create_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  log_locked(ShellCall::CreateWindow, options.label, window_page(options.fragment));
  // A scripted failure is used up before the label is checked, so it also hides the error for a
  // label already taken.
  if (auto error = take_failure_locked(ShellCall::CreateWindow, options.label)) return std::unexpected(*error);
  if (find(options.label) != nullptr)
    return std::unexpected("a window labelled \"" + options.label + "\" already exists");

  RecordedWindow w;
  w.options = options;
  w.visible = options.visible;
  // A window created hidden keeps stacking 0, below every window that has been shown, and gets its
  // number when it is first shown.
  if (w.visible) w.stacking = ++stacked_;
  w.focusable = options.focusable;
  const MonitorInfo* display = primary_of(monitors_);
  // Without any display the size is taken as it is, and a centred window is not placed.
  double scale = display != nullptr ? display->scale_factor : 1.0;
  w.rect.width = scale_length(options.inner_size.width, scale);
  w.rect.height = scale_length(options.inner_size.height, scale);
  if (options.centred && display != nullptr) {
    const ScreenRect& area = display->work_area;
    // The middle is worked out in logical pixels and scaled afterwards. A 360x260 window in a work
    // area of 0,25 1440x875 gets x = 1080 / 2 = 540 and y = 25 + 615 / 2 = 332; at scale 2 that
    // becomes 1080,664. The 64-bit widening lets a window larger than the area give a negative
    // offset instead of an unsigned wrap.
    int64_t x = area.x + (static_cast<int64_t>(area.width) - options.inner_size.width) / 2;
    int64_t y = area.y + (static_cast<int64_t>(area.height) - options.inner_size.height) / 2;
    w.rect.x = scale_coordinate(x, scale);
    w.rect.y = scale_coordinate(y, scale);
  }
  windows_.push_back(std::move(w));
  // Taken after the push_back, since w has been moved from and focus_only needs the window that is
  // in the list.
  RecordedWindow& created = windows_.back();
  if (created.visible && created.focusable && created.options.focused) focus_only(created);
  return {};
}

bool RecordedDesktop::window_exists(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return find(label) != nullptr;
}

// Showing a window that is already visible leaves its place in the stack, but may still give it
// the focus. With A at 1 and B at 2, showing A again keeps 1; hiding it first and then showing it
// gives 3.
ShellResult RecordedDesktop::show_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::ShowWindow, label, {});
  if (!w) return std::unexpected(w.error());
  // Must be checked before the flag is set below, or no window would ever count as shown from
  // hidden.
  if (!(*w)->visible) (*w)->stacking = ++stacked_;
  (*w)->visible = true;
  if ((*w)->focusable && (*w)->options.focused) focus_only(**w);
  return {};
}

// The focus is dropped and passed to no other window, so afterwards none may be focused. The
// stacking number stays until the next show replaces it.
ShellResult RecordedDesktop::hide_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::HideWindow, label, {});
  if (!w) return std::unexpected(w.error());
  (*w)->visible = false;
  (*w)->focused = false;
  return {};
}

ShellResult RecordedDesktop::focus_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::FocusWindow, label, {});
  if (!w) return std::unexpected(w.error());
  // A hidden or unfocusable window is no error: the call succeeds and the focus stays where it
  // was. Taking the focus does not change the stacking.
  if ((*w)->visible && (*w)->focusable) focus_only(**w);
  return {};
}

// Takes physical pixels and stores them unchanged; unlike create_window, no scale is applied.
ShellResult RecordedDesktop::set_window_position(std::string_view label, ScreenPoint physical) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::SetWindowPosition, label, std::to_string(physical.x) + "," + std::to_string(physical.y));
  if (!w) return std::unexpected(w.error());
  (*w)->rect.x = physical.x;
  (*w)->rect.y = physical.y;
  return {};
}

// Physical pixels as well, stored unscaled. The position stays, so a centred window is not centred
// again.
ShellResult RecordedDesktop::set_window_size(std::string_view label, ScreenSize physical) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::SetWindowSize, label, std::to_string(physical.width) + "x" + std::to_string(physical.height));
  if (!w) return std::unexpected(w.error());
  (*w)->rect.width = physical.width;
  (*w)->rect.height = physical.height;
  return {};
}

ShellResult RecordedDesktop::set_window_focusable(std::string_view label, bool focusable) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::SetWindowFocusable, label, flag(focusable));
  if (!w) return std::unexpected(w.error());
  (*w)->focusable = focusable;
  // A window that can no longer take the focus must not keep it. Making it focusable again does
  // not give the focus back.
  if (!focusable) (*w)->focused = false;
  return {};
}

// Only the flag is kept; the stacking number is not touched, so a reader of the order has to weigh
// both.
ShellResult RecordedDesktop::set_window_always_on_bottom(std::string_view label, bool on) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::SetWindowAlwaysOnBottom, label, flag(on));
  if (!w) return std::unexpected(w.error());
  (*w)->always_on_bottom = on;
  return {};
}

ShellResult RecordedDesktop::raise_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::RaiseWindow, label, {});
  if (!w) return std::unexpected(w.error());
  // Raising a hidden window succeeds without effect, as it gets the top number anyway when it is
  // shown.
  if ((*w)->visible) (*w)->stacking = ++stacked_;
  return {};
}

ShellResult RecordedDesktop::set_window_click_through(std::string_view label, bool on) {
  std::lock_guard lock(mutex_);
  auto w = change(ShellCall::SetWindowClickThrough, label, flag(on));
  if (!w) return std::unexpected(w.error());
  (*w)->click_through = on;
  return {};
}

std::expected<bool, std::string> RecordedDesktop::is_window_visible(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto w = query(ShellCall::IsWindowVisible, label);
  if (!w) return std::unexpected(w.error());
  return (*w)->visible;
}

std::expected<bool, std::string> RecordedDesktop::is_window_minimized(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto w = query(ShellCall::IsWindowMinimized, label);
  if (!w) return std::unexpected(w.error());
  return (*w)->minimized;
}

std::expected<bool, std::string> RecordedDesktop::is_window_focused(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto w = query(ShellCall::IsWindowFocused, label);
  if (!w) return std::unexpected(w.error());
  return (*w)->focused;
}

// Returns a copy, so the caller can use it after the lock is gone. An empty list is a valid
// answer, not an error.
std::expected<std::vector<MonitorInfo>, std::string> RecordedDesktop::monitors() {
  std::lock_guard lock(mutex_);
  if (auto error = take_failure_locked(ShellCall::Monitors, {})) return std::unexpected(*error);
  return monitors_;
}

// --- tray, notifications, launch at login, dialogs ---------------------------

ShellResult RecordedDesktop::set_tray_icon(std::string png) {
  std::lock_guard lock(mutex_);
  // The size is logged in place of the image bytes, and read before the icon is moved away.
  log_locked(ShellCall::SetTrayIcon, {}, std::to_string(png.size()) + " bytes");
  if (auto error = take_failure_locked(ShellCall::SetTrayIcon, {})) return std::unexpected(*error);
  // Only setting an icon marks the tray as shown; a tooltip, title or menu alone does not.
  tray_.shown = true;
  tray_.icon_png = std::move(png);
  return {};
}

ShellResult RecordedDesktop::set_tray_tooltip(std::string text) {
  std::lock_guard lock(mutex_);
  // The log gets its own copy of the text, because the original is moved into the tray afterwards.
  log_locked(ShellCall::SetTrayTooltip, {}, text);
  if (auto error = take_failure_locked(ShellCall::SetTrayTooltip, {})) return std::unexpected(*error);
  tray_.tooltip = std::move(text);
  return {};
}

ShellResult RecordedDesktop::set_tray_title(std::string text) {
  std::lock_guard lock(mutex_);
  log_locked(ShellCall::SetTrayTitle, {}, text);
  if (auto error = take_failure_locked(ShellCall::SetTrayTitle, {})) return std::unexpected(*error);
  tray_.title = std::move(text);
  return {};
}

ShellResult RecordedDesktop::set_tray_menu(std::vector<TrayMenuItem> items) {
  std::lock_guard lock(mutex_);
  // The log detail is the item ids joined by spaces with "-" for a separator, so open, separator,
  // quit reads "open - quit". It is built before the items are moved into the tray.
  std::string ids;
  for (const TrayMenuItem& item : items) {
    if (!ids.empty()) ids += ' ';
    ids += item.kind == TrayMenuItemKind::Separator ? std::string("-") : item.id;
  }
  log_locked(ShellCall::SetTrayMenu, {}, std::move(ids));
  if (auto error = take_failure_locked(ShellCall::SetTrayMenu, {})) return std::unexpected(*error);
  // The new list replaces the whole menu; nothing is merged with the old one.
  tray_.menu = std::move(items);
  return {};
}

ShellResult RecordedDesktop::show_notification(std::string title, std::string body) {
  std::lock_guard lock(mutex_);
  // Only the title goes to the log; the body is found in notifications().
  log_locked(ShellCall::ShowNotification, {}, title);
  if (auto error = take_failure_locked(ShellCall::ShowNotification, {})) return std::unexpected(*error);
  notifications_.push_back(RecordedNotification{std::move(title), std::move(body)});
  return {};
}

ShellResult RecordedDesktop::set_launch_at_login(bool enabled) {
  std::lock_guard lock(mutex_);
  log_locked(ShellCall::SetLaunchAtLogin, {}, flag(enabled));
  if (auto error = take_failure_locked(ShellCall::SetLaunchAtLogin, {})) return std::unexpected(*error);
  launch_at_login_ = enabled;
  // Only switching on clears the desktop's own switch. Switching off leaves it as it is.
  if (enabled) launch_at_login_off_in_desktop_ = false;
  return {};
}

std::expected<bool, std::string> RecordedDesktop::launch_at_login() {
  std::lock_guard lock(mutex_);
  if (auto error = take_failure_locked(ShellCall::LaunchAtLogin, {})) return std::unexpected(*error);
  // Both must agree. After set_launch_at_login(true) and a switch-off in the desktop this is
  // false, while launch_at_login_flag() still says true; a further set_launch_at_login(true) makes
  // it true again.
  return launch_at_login_ && !launch_at_login_off_in_desktop_;
}

bool RecordedDesktop::launch_at_login_off_in_desktop() {
  std::lock_guard lock(mutex_);
  return launch_at_login_off_in_desktop_;
}

void RecordedDesktop::switch_off_launch_at_login_in_desktop() {
  std::lock_guard lock(mutex_);
  launch_at_login_off_in_desktop_ = true;
}

// Changes no state: a renewal can be seen only in the log, and can be made to fail by script.
ShellResult RecordedDesktop::renew_launch_at_login() {
  std::lock_guard lock(mutex_);
  log_locked(ShellCall::RenewLaunchAtLogin, {}, {});
  if (auto error = take_failure_locked(ShellCall::RenewLaunchAtLogin, {})) return std::unexpected(*error);
  return {};
}

// Scripted failures are not looked at here; a shell that wants them asks take_failure itself.
std::optional<std::filesystem::path> RecordedDesktop::answer_dialog(DialogKind kind, const DialogOptions& options) {
  std::lock_guard lock(mutex_);
  ShellCall call = kind == DialogKind::Open ? ShellCall::OpenFileDialog : ShellCall::SaveFileDialog;
  std::optional<std::filesystem::path> answer;
  // A queued empty answer also means a closed dialog, but it uses up its turn: after queueing none
  // and then a path, the first dialog is closed and the second gets the path.
  if (!dialog_answers_.empty()) {
    answer = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
  }
  log_locked(call, {}, answer ? answer->string() : std::string("(closed)"));
  // The options are copied, so the record does not depend on the caller's object.
  dialogs_.push_back(RecordedDialog{kind, options, answer});
  return answer;
}

// --- scripting ---------------------------------------------------------------

void RecordedDesktop::fail(ShellCall call, std::string error, int times, std::string label) {
  std::lock_guard lock(mutex_);
  // Appended at the end, so when several failures fit a call the one scripted first is used up
  // first. The count is lowered only after a failure has been matched, so even 0 fails one call.
  failures_.push_back(ScriptedFailure{call, std::move(label), std::move(error), times});
}

std::optional<std::string> RecordedDesktop::take_failure(ShellCall call, std::string_view label) {
  std::lock_guard lock(mutex_);
  return take_failure_locked(call, label);
}

void RecordedDesktop::log_call(ShellCall call, std::string label, std::string detail) {
  std::lock_guard lock(mutex_);
  log_locked(call, label, std::move(detail));
}

// Windows that already exist keep their rectangles; only those created later use the new scale and
// work area.
void RecordedDesktop::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void RecordedDesktop::queue_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

// Stands for the user's action, so it is neither logged nor subject to scripted failures.
// Visibility is left alone, and restoring the window does not return the focus lost here.
ShellResult RecordedDesktop::set_window_minimized(std::string_view label, bool minimized) {
  std::lock_guard lock(mutex_);
  RecordedWindow* w = find(label);
  if (w == nullptr) return std::unexpected(no_window(label));
  w->minimized = minimized;
  if (minimized) w->focused = false;
  return {};
}

ShellResult RecordedDesktop::destroy_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const RecordedWindow& w) { return w.options.label == label; });
  if (it == windows_.end()) return std::unexpected(no_window(label));
  // The window is gone from later queries, which then report no window of that label, and the
  // label is free for create_window again. No other window inherits the focus.
  windows_.erase(it);
  return {};
}

// --- inspection --------------------------------------------------------------

std::vector<RecordedWindow> RecordedDesktop::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

// Returns a copy, not a pointer, because the list may change as soon as the lock is released.
std::optional<RecordedWindow> RecordedDesktop::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const RecordedWindow* w = find(label);
  if (w == nullptr) return std::nullopt;
  return *w;
}

RecordedTray RecordedDesktop::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::vector<RecordedNotification> RecordedDesktop::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<RecordedDialog> RecordedDesktop::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

bool RecordedDesktop::launch_at_login_flag() const {
  std::lock_guard lock(mutex_);
  return launch_at_login_;
}

std::vector<RecordedCall> RecordedDesktop::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Drops only the log, so a test can look at the calls of its next step while windows, tray and
// scripted failures stay.
void RecordedDesktop::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Builds the whole answer under one lock, so its parts belong to the same moment. The tray's icon
// bytes, the stacking and the call log are left out.
std::string RecordedDesktop::to_json() const {
  std::lock_guard lock(mutex_);
  using nlohmann::json;

  json windows = json::array();
  // "exists" is true for each entry, as a destroyed window is erased from the list and does not
  // appear at all.
  for (const RecordedWindow& w : windows_) {
    windows.push_back(json{{"label", w.options.label},
                           {"url", window_page(w.options.fragment)},
                           {"exists", true},
                           {"visible", w.visible},
                           {"focused", w.focused},
                           {"minimized", w.minimized},
                           {"rect", json{{"x", w.rect.x},
                                         {"y", w.rect.y},
                                         {"width", w.rect.width},
                                         {"height", w.rect.height}}}});
  }

  json menu = json::array();
  for (const TrayMenuItem& item : tray_.menu) {
    if (item.kind == TrayMenuItemKind::Separator)
      menu.push_back(json{{"separator", true}});
    else
      menu.push_back(json{{"id", item.id}, {"label", item.label}});
  }
  json tray{{"shown", tray_.shown}, {"tooltip", tray_.tooltip}, {"title", tray_.title}, {"menu", std::move(menu)}};

  json notifications = json::array();
  for (const RecordedNotification& n : notifications_)
    notifications.push_back(json{{"title", n.title}, {"body", n.body}});

  json dialogs = json::array();
  for (const RecordedDialog& d : dialogs_) {
    json filters = json::array();
    for (const FileFilter& f : d.options.filters) filters.push_back(json{{"name", f.name}, {"extensions", f.extensions}});
    // In the answer both branches are made json, since the conditional operator needs one type for
    // a path text and for null.
    dialogs.push_back(json{{"kind", d.kind == DialogKind::Open ? "open" : "save"},
                           {"filters", std::move(filters)},
                           {"defaultName", d.options.default_file_name},
                           {"answer", d.answer ? json(d.answer->string()) : json(nullptr)}});
  }

  // "autostart" is the flag the program set, without regard to the desktop's own switch, so it can
  // differ from launch_at_login().
  json desktop{{"windows", std::move(windows)},
               {"tray", std::move(tray)},
               {"notifications", std::move(notifications)},
               {"autostart", launch_at_login_},
               {"dialogs", std::move(dialogs)}};
  return dump(desktop);
}

}  // namespace vemora
