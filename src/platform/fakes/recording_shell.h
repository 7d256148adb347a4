#pragma once
// The shell of the unit tests: records every call and lets the test play the
// desktop and the user.
//
// The desktop (windows, tray, notifications, dialogs asked, launch at login,
// displays, a log of every change) is in `desktop()`; scripted failures and
// dialog answers go there too. Events are kept here, per window. Posted jobs
// wait until the test pumps them with `run_pending()` (or runs `run()`), and
// the handlers run on the test's thread, which plays the event-loop thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/job_loop.h"
#include "platform/fakes/recorded_desktop_shell.h"

namespace vemora {

struct EmittedEvent {
  std::optional<std::string> target;  // none: sent to every window
  std::string name;
  std::string payload;
  std::vector<std::string> delivered_to;  // the windows that existed and received it
};

enum class ReplyState : uint8_t { Pending, Resolved, Rejected };

// The reply of a command invoked through `RecordingShell::invoke`. Keeps
// every answer so a test can tell that a command answered exactly once.
class RecordedReply final : public CommandReply {
 public:
  void resolve(std::string json_text) override;
  void reject(std::string json_text) override;

  // The first answer; later ones only count.
  ReplyState state() const;
  std::string text() const;
  int answer_count() const;
  // Waits until the first answer came (async commands answer from other
  // threads); false when the time ran out.
  bool wait(std::chrono::milliseconds timeout) const;

 private:
  void answer(ReplyState state, std::string json_text);

  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  ReplyState state_ = ReplyState::Pending;
  std::string text_;
  int answers_ = 0;
};

class RecordingShell final : public RecordedDesktopShell {
 public:
  RecordingShell() : RecordedDesktopShell(CallLog::Keep) {}

  int run() override { return loop_.run(); }
  bool post(std::function<void()> job) override { return loop_.post(std::move(job)); }
  void exit(int code) override { loop_.exit(code); }
  // Runs the posted jobs (and those they post) in order; returns how many.
  size_t run_pending() { return loop_.run_pending(); }
  std::optional<int> exit_code() const { return loop_.exit_code(); }

  ShellResult emit(std::string name, std::string payload_json) override;
  ShellResult emit_to(std::string label, std::string name, std::string payload_json) override;
  // True unless a test says the pages are all hidden.
  bool page_shown() override { return page_shown_.load(); }
  void set_page_shown(bool shown) { page_shown_.store(shown); }

  // Answered through the loop (pumped by the test) with what the test set,
  // Present unless it says otherwise; the grace asked for is kept.
  void watch_tray_host(std::chrono::milliseconds grace, std::function<void(TrayHost)> changed) override;
  void set_tray_host(TrayHost host) { tray_host_.store(host); }
  std::optional<std::chrono::milliseconds> tray_host_grace() const;
  // A tray comes up after the answer Missing: the watcher hears Present
  // through the loop. False when nothing watches or the answer was Present.
  bool tray_host_appears();

  // Answered at once, on the calling thread, with the answer queued in the
  // desktop (none when nothing is queued).
  void open_file_dialog(DialogOptions options, DialogCallback done) override;
  void save_file_dialog(DialogOptions options, DialogCallback done) override;

  std::expected<std::filesystem::path, std::string> data_folder() override;
  void set_data_folder(std::filesystem::path folder);

  // A clipboard for pictures only when a test gives the shell one; the
  // pictures put on it, oldest first.
  bool copies_images() override { return copies_images_.load(); }
  ShellResult copy_image(std::string png) override;
  void set_copies_images(bool on) { copies_images_.store(on); }
  std::vector<std::string> copied_images() const;

  // --- the page and the user ------------------------------------------------

  // Hands a command to the handler as a page would. Null when no handler is
  // set or it knows no such command.
  std::shared_ptr<RecordedReply> invoke(std::string name, std::string args_json = "{}");
  // False when no tray menu handler is set.
  bool click_tray_item(const std::string& id);
  // False when no second-instance handler is set.
  bool start_second_instance();
  // The user closes the window: it is destroyed unless the close handler
  // takes the request. Returns whether the window still exists.
  bool request_close(const std::string& label);

  std::vector<EmittedEvent> events() const;
  // The events the window with this label received, in order.
  std::vector<EmittedEvent> events_for(std::string_view label) const;
  void clear_events();

 private:
  void answer_dialog(DialogKind kind, const DialogOptions& options, const DialogCallback& done);

  JobLoop loop_;
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  std::optional<std::filesystem::path> data_folder_;
  std::atomic<bool> page_shown_{true};
  std::atomic<bool> copies_images_{false};
  std::atomic<TrayHost> tray_host_{TrayHost::Present};
  std::optional<std::chrono::milliseconds> tray_host_grace_;  // under mutex_
  std::function<void(TrayHost)> tray_host_changed_;          // under mutex_
  bool tray_host_missing_ = false;                           // under mutex_
  std::vector<std::string> copied_images_;
};

}  // namespace vemora
