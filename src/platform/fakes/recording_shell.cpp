/*
 * Plays both sides of a shell in a test. Outgoing calls such as `emit` first ask the desktop for a
 * scripted failure and then record what happened under `mutex_`; incoming actions such as `invoke`
 * or `request_close` fetch a handler copy and run it directly on the caller's thread. Tray host
 * news takes a third way, through `post`, and arrives when the loop runs. Callbacks are run with
 * `mutex_` released, so they may call back into the shell.
 */
#include "platform/fakes/recording_shell.h"

#include <algorithm>
#include <utility>

namespace vemora {

// --- RecordedReply -----------------------------------------------------------

void RecordedReply::answer(ReplyState state, std::string json_text) {
  {
    std::lock_guard lock(mutex_);
    // The count rises with each answer, but state and text are kept from the first. After
    // `resolve("1")` and then `reject("2")` the state is Resolved, the text is "1" and the count
    // is 2.
    if (++answers_ == 1) {
      state_ = state;
      text_ = std::move(json_text);
    }
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  answered_.notify_all();
}

void RecordedReply::resolve(std::string json_text) { answer(ReplyState::Resolved, std::move(json_text)); }
void RecordedReply::reject(std::string json_text) { answer(ReplyState::Rejected, std::move(json_text)); }

ReplyState RecordedReply::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string RecordedReply::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

int RecordedReply::answer_count() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

bool RecordedReply::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate covers an answer that came before the wait began, which returns true
  // immediately, and wakeups without an answer, which go on waiting for the rest of the time.
  return answered_.wait_for(lock, timeout, [&] { return answers_ > 0; });
}

// --- RecordingShell ----------------------------------------------------------

ShellResult RecordingShell::emit(std::string name, std::string payload_json) {
  // Logged before the failure check, so a failed emit appears in the log but not among the events.
  // `name` must be read here, before it is moved into the event.
  desktop().log_call(ShellCall::Emit, {}, name);
  if (auto error = desktop().take_failure(ShellCall::Emit)) return std::unexpected(*error);
  EmittedEvent event{std::nullopt, std::move(name), std::move(payload_json), {}};
  // The receivers are fixed at this moment: a window created later does not get the event, and one
  // closed later still counts as having received it.
  for (const RecordedWindow& w : desktop().windows()) event.delivered_to.push_back(w.options.label);
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  return {};
}

ShellResult RecordingShell::emit_to(std::string label, std::string name, std::string payload_json) {
  desktop().log_call(ShellCall::Emit, label, name);
  if (auto error = desktop().take_failure(ShellCall::Emit, label)) return std::unexpected(*error);
  EmittedEvent event{label, std::move(name), std::move(payload_json), {}};
  // An unknown label is no error. The event is recorded with no receivers, so `events()` shows it
  // while `events_for(label)` does not.
  if (desktop().window_exists(label)) event.delivered_to.push_back(label);
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  return {};
}

void RecordingShell::answer_dialog(DialogKind kind, const DialogOptions& options, const DialogCallback& done) {
  // The desktop is asked even when `done` is empty, so the request is still recorded there.
  std::optional<std::filesystem::path> answer = desktop().answer_dialog(kind, options);
  if (done) done(std::move(answer));
}

void RecordingShell::open_file_dialog(DialogOptions options, DialogCallback done) {
  answer_dialog(DialogKind::Open, options, done);
}

void RecordingShell::save_file_dialog(DialogOptions options, DialogCallback done) {
  answer_dialog(DialogKind::Save, options, done);
}

void RecordingShell::watch_tray_host(std::chrono::milliseconds grace, std::function<void(TrayHost)> changed) {
  // Read once, so the missing flag stored below and the answer posted at the end agree even if a
  // test changes the host in between.
  const TrayHost host = tray_host_.load();
  {
    std::lock_guard lock(mutex_);
    tray_host_grace_ = grace;
    // Copied, not moved: the posted job takes the original, and `tray_host_appears` needs this one
    // later.
    tray_host_changed_ = changed;
    tray_host_missing_ = host == TrayHost::Missing;
  }
  (void)post([changed = std::move(changed), host] { changed(host); });
}

std::optional<std::chrono::milliseconds> RecordingShell::tray_host_grace() const {
  std::lock_guard lock(mutex_);
  return tray_host_grace_;
}

bool RecordingShell::tray_host_appears() {
  std::function<void(TrayHost)> changed;
  {
    std::lock_guard lock(mutex_);
    if (!tray_host_changed_ || !tray_host_missing_) return false;
    // Cleared so that a Missing answer is followed by Present at most once; a second call returns
    // false until a new watch starts with Missing.
    tray_host_missing_ = false;
    changed = tray_host_changed_;
  }
  return post([changed = std::move(changed)] { changed(TrayHost::Present); });
}

std::expected<std::filesystem::path, std::string> RecordingShell::data_folder() {
  // A scripted failure wins over the folder, set or not.
  if (auto error = desktop().take_failure(ShellCall::DataFolder)) return std::unexpected(*error);
  std::lock_guard lock(mutex_);
  if (!data_folder_) return std::unexpected(std::string("no data folder"));
  return *data_folder_;
}

ShellResult RecordingShell::copy_image(std::string png) {
  // Without a picture clipboard the base class gives the result and nothing is recorded.
  if (!copies_images_.load()) return Shell::copy_image(std::move(png));
  std::lock_guard guard(mutex_);
  copied_images_.push_back(std::move(png));
  return {};
}

std::vector<std::string> RecordingShell::copied_images() const {
  std::lock_guard guard(mutex_);
  return copied_images_;
}

void RecordingShell::set_data_folder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  data_folder_ = std::move(folder);
}

std::shared_ptr<RecordedReply> RecordingShell::invoke(std::string name, std::string args_json) {
  CommandChannelHandler handler = command_handler();
  if (!handler) return nullptr;
  auto reply = std::make_shared<RecordedReply>();
  // A handler that returns false refused the command, and its reply is dropped. On true the reply
  // may still be Pending, so use `wait` for commands that answer later.
  if (!handler(std::move(name), std::move(args_json), reply)) return nullptr;
  return reply;
}

bool RecordingShell::click_tray_item(const std::string& id) {
  auto handler = tray_menu_handler();
  if (!handler) return false;
  handler(id);
  return true;
}

bool RecordingShell::request_close(const std::string& label) {
  auto handler = window_close_handler();
  // True from the handler keeps the window; false, or no handler, destroys it.
  if (!(handler && handler(label))) (void)desktop().destroy_window(label);
  // Asked afresh because the handler may have destroyed the window itself. An unknown label gives
  // false as well.
  return desktop().window_exists(label);
}

bool RecordingShell::start_second_instance() {
  auto handler = second_instance_handler();
  if (!handler) return false;
  handler();
  return true;
}

std::vector<EmittedEvent> RecordingShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Matches on `delivered_to`, not on `target`, so events sent to all windows are found too.
std::vector<EmittedEvent> RecordingShell::events_for(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> received;
  for (const EmittedEvent& e : events_)
    if (std::ranges::find(e.delivered_to, label) != e.delivered_to.end()) received.push_back(e);
  return received;
}

void RecordingShell::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace vemora
