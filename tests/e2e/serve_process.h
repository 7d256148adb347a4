#pragma once
// The real program as a child process, for end-to-end tests: each test
// starts `vemora --serve` (or the test build) on a data folder of its own,
// reads the one "serving ..." line, talks HTTP to it and always ends it.
//
// Nothing here sleeps for a fixed time: every wait is for a condition, up to
// a deadline, so a slow machine makes a test slower, never flaky.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vemora::e2e {

// The scripted clock's units, in ms.
inline constexpr int64_t kSecond = 1'000;
inline constexpr int64_t kMinute = 60 * kSecond;
inline constexpr int64_t kHour = 60 * kMinute;

// How long a test waits for anything the program should do at once.
inline constexpr std::chrono::seconds kDeadline{30};

// The path of `vemora`, and of `vemora-test` where the build has it.
std::filesystem::path vemora_binary();
std::optional<std::filesystem::path> vemora_test_binary();

// Polls `condition` until it holds or `deadline` has passed; returns whether
// it held.
// The JSON of an answer; a discarded value when it is not JSON.
inline nlohmann::json parse_json(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDeadline);

struct ServeOptions {
  std::filesystem::path binary = vemora_binary();
  // XDG_DATA_HOME of the child; the data folder is below it.
  std::filesystem::path data_home;
  std::vector<std::string> args{"--serve"};
  // Further variables, "NAME=value". Usage statistics are switched off for
  // every child unless a test says otherwise.
  std::vector<std::string> env{"MORA_VI_TELEMETRY=off"};
};

class ServeProcess {
 public:
  // Starts the child and waits for its first line (or its end, for a copy
  // that hands over to a running one). Fails the test when it cannot start.
  explicit ServeProcess(ServeOptions options);
  // Kills the child unless it has ended, and reaps it.
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The first line the child printed, without its line break; empty when it
  // ended without one.
  const std::string& line() const { return line_; }
  bool serving() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // The child's data folder: $XDG_DATA_HOME/com.moravi.desktop.
  std::filesystem::path data_folder() const;

  // A client for 127.0.0.1:PORT with sensible timeouts.
  std::unique_ptr<httplib::Client> client() const;
  // POST /ipc/<command> with the token header and `args_json` as the body.
  httplib::Result invoke(std::string_view command, std::string_view args_json = "{}") const;
  // invoke() answered 200 with JSON: that JSON; otherwise null.
  // A changing command answers with the frame of its publication, which a
  // page applies to the snapshot it holds; the test holds none, so it gets
  // the state the frame led to whole, as a page that starts again does.
  nlohmann::json call(std::string_view command, std::string_view args_json = "{}") const {
    return reply_state(invoke(command, args_json));
  }
  // The state a reply led to: its JSON, or for a frame the whole state (the
  // frame's own when whole, else the newest); null unless it answered 200.
  nlohmann::json reply_state(const httplib::Result& res) const {
    if (!res || res->status != 200) return nullptr;
    nlohmann::json value = parse_json(res->body);
    if (value.is_object() && value.contains("snapshotFrame") && value.contains("seq")) {
      if (value["snapshotFrame"] == "whole") return value["snapshot"];
      auto whole = invoke("get_snapshot_frame");
      if (!whole || whole->status != 200) return nullptr;
      return parse_json(whole->body)["snapshot"];
    }
    return value;
  }
  // GET /shell?token=..., parsed; null when it fails.
  nlohmann::json shell_state() const;
  // POST `path` (a test build's /test/ endpoint) with the token header and a
  // JSON body.
  httplib::Result post_test(const std::string& path, const std::string& body) const {
    return client()->Post(path, {{"X-Tova-Token", token()}}, body, "application/json");
  }

  // Waits for the child to end; its exit status, or none when it still runs
  // at the deadline or was ended by a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = kDeadline);
  bool exited() const { return reaped_; }
  // Ends the child with SIGKILL, as a crash or a power cut would, and reaps
  // it.
  void kill();

 private:
  bool try_reap(int options);

  int pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string line_;
  uint16_t port_ = 0;
  std::string token_;
  std::filesystem::path data_home_;
};

// A running GET /events stream of one window, collected on a thread of its
// own until the object goes.
class EventStream {
 public:
  EventStream(const ServeProcess& process, std::string window);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Everything received so far.
  std::string received() const;
  // Waits until `text` has been received.
  bool wait_for(std::string_view text, std::chrono::milliseconds deadline = kDeadline) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Whether the recorded desktop shows the window `label`.
bool window_visible(const ServeProcess& app, std::string_view label);

// The receipt in the snapshot's slot as the receipt page names it
// ("weekly:<weekStart>:<generatedAt>", "daily:<kind>:<generatedAt>" or a
// trip's "receipt:<no>"); empty while the window shows none.
std::string shown_receipt_key(const nlohmann::json& receipt);

// The receipt window's page as a test plays it: it says it has drawn the
// receipt in the slot, as the page does once the paper is in it, and the
// window waiting for that receipt comes up. False when no receipt shows or
// the command failed.
bool receipt_page_draws(const ServeProcess& app);

// Waits until the event loop has run every job posted before the call: a
// click of the tray's "main" item runs on the loop after them and is
// answered once it has run (the main window comes up).
bool event_loop_caught_up(const ServeProcess& app);

// Moves the test build's scripted clock on by `ms`, ticking each second on
// the way; the time it then shows (0, with a failure added, when it did not
// move).
int64_t advance(const ServeProcess& app, int64_t ms);

// The same with no tick, as a suspend moves the clock: the wall and boot
// clocks alike. The next tick, a second later, meets the gap.
int64_t jump(const ServeProcess& app, int64_t ms);

// The same for the wall clock alone, as the user or the time service setting
// it forward: the next tick, a second later, sees a step, not a sleep.
int64_t step_forward(const ServeProcess& app, int64_t ms);

}  // namespace vemora::e2e
