/*
 * Starts the program under test as a child process and gives the tests their means of talking to
 * it. The constructor builds the child's environment, spawns it with its output on a pipe and
 * takes the port and token from its first line; the HTTP helpers depend on those two values. The
 * child's end is recorded once, through a reaped flag that kill, wait and the destructor consult.
 * Event streams run on a thread of their own and share a locked buffer with the test. The free
 * functions at the end build on these calls to read window state, acknowledge receipts and move
 * the scripted clock.
 */
#include "e2e/serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

extern char** environ;

namespace vemora::e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTokenHeader = "X-Tova-Token";

// Reads the child's first line, up to the deadline; stops early at the end
// of the stream (the child ended or closed its output).
std::string read_first_line(int fd, Clock::time_point deadline) {
  std::string line;
  char c = 0;
  for (;;) {
    // Recomputed on each pass, so neither an interrupted call nor a slow trickle of bytes extends
    // the deadline. The cast truncates: with less than 1 ms left it gives 0 and the loop ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Read only after poll reports the descriptor ready, so it does not block past the deadline. A
    // result of 0 is the end of the stream; whatever was collected until then is returned, even
    // without a line break.
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

}  // namespace

std::filesystem::path vemora_binary() { return VEMORA_BINARY; }

std::optional<std::filesystem::path> vemora_test_binary() {
#ifdef VEMORA_TEST_BINARY
  return std::filesystem::path(VEMORA_TEST_BINARY);
#else
  return std::nullopt;
#endif
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // Tested before the clock, so the condition runs at least once, even with a deadline of zero.
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    // A short pause between polls, not a wait for something to happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServeProcess::ServeProcess(ServeOptions options) : data_home_(options.data_home) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of every spawned child, which gets just the copy made
  // on its standard output. A write end inherited by another child would hold back the end of the
  // stream here.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CACHE_HOME=") ||
        entry.starts_with("MORA_VI_TELEMETRY") || entry.starts_with("VEMORA_UPDATE_MANIFEST_URL=")) {
      continue;
    }
    // A variable the test gives replaces the inherited one: the child would
    // read whichever comes first.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    if (std::ranges::any_of(options.env, [&](const std::string& extra) { return extra.starts_with(name); })) continue;
    env.emplace_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + options.data_home.string());
  // Downloads land beside the data, and nothing leaves for a real service
  // unless the test names its own server.
  auto given = [&](std::string_view name) {
    return std::ranges::any_of(options.env, [&](const std::string& extra) { return extra.starts_with(name); });
  };
  if (!given("XDG_CACHE_HOME=")) env.push_back("XDG_CACHE_HOME=" + (options.data_home / "cache").string());
  // Reached when a test sets its own env list, which replaces the default one and its "off" entry.
  if (!given("MORA_VI_TELEMETRY=")) env.push_back("MORA_VI_TELEMETRY=off");
  if (!given("VEMORA_UPDATE_MANIFEST_URL=")) env.push_back("VEMORA_UPDATE_MANIFEST_URL=");
  for (auto& extra : options.env) env.push_back(extra);

  std::vector<std::string> args{options.binary.string()};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, and envp's into env, so neither vector may
  // change before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent's write end is closed next, before the read: while it stayed open, a child that
  // ended without a line would never show as end of stream, and the read would last the whole
  // deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    // Marks that there is no child, so the destructor, kill() and try_reap() leave process calls
    // alone. The error is in the return value of posix_spawn, not in errno.
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return;
  }

  line_ = read_first_line(out[0], Clock::now() + kDeadline);
  // The rest of the output is not read; a child that wrote more than a pipe
  // holds would block, and the protocol says one line.
  ::close(out[0]);

  static const std::regex serving(R"(serving http://127\.0\.0\.1:(\d+)/index\.html\?token=([0-9a-f]+))");
  std::smatch m;
  if (std::regex_match(line_, m, serving)) {
    port_ = static_cast<uint16_t>(std::stoi(m[1]));
    token_ = m[2];
  }
}

ServeProcess::~ServeProcess() {
  // Once reaped, the process id may belong to another process, so it must not be signalled again.
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
}

std::filesystem::path ServeProcess::data_folder() const { return data_home_ / "com.moravi.desktop"; }

std::unique_ptr<httplib::Client> ServeProcess::client() const {
  // Each call makes a new client, so a long event stream and the commands sent beside it do not
  // share a connection.
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_connection_timeout(5);
  client->set_read_timeout(30);
  client->set_write_timeout(5);
  return client;
}

httplib::Result ServeProcess::invoke(std::string_view command, std::string_view args_json) const {
  return client()->Post("/ipc/" + std::string(command), httplib::Headers{{std::string(kTokenHeader), token_}},
                        std::string(args_json), "application/json");
}

nlohmann::json ServeProcess::shell_state() const {
  auto res = client()->Get("/shell?token=" + token_);
  if (!res || res->status != 200) return nullptr;
  // A body that is not JSON gives a discarded value rather than an exception; callers test
  // is_object(), which is false for that and for null alike.
  return nlohmann::json::parse(res->body, nullptr, /*allow_exceptions=*/false);
}

void ServeProcess::kill() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  // status_ now holds a death by signal, so a later wait_exit() returns none at once.
  reaped_ = true;
}

bool ServeProcess::try_reap(int options) {
  if (reaped_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG this returns 0 while the child still runs. The status is stored only when the
  // child is collected, which can happen once; later calls answer from reaped_.
  pid_t got = ::waitpid(pid_, &status, options);
  if (got == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return reaped_;
}

std::optional<int> ServeProcess::wait_exit(std::chrono::milliseconds deadline) {
  if (!wait_until([&] { return try_reap(WNOHANG); }, deadline)) return std::nullopt;
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

// Shared by the test's thread and the reader. The mutex guards received; stopping is atomic
// because the destructor sets it without the lock.
struct EventStream::State {
  std::unique_ptr<httplib::Client> client;
  std::thread reader;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::string received;
  std::atomic<bool> stopping{false};
};

EventStream::EventStream(const ServeProcess& process, std::string window) : state_(std::make_shared<State>()) {
  state_->client = process.client();
  std::string path = "/events?window=" + window + "&token=" + process.token();
  // The thread holds its own reference to the state and a copy of the path. The inner callback may
  // capture by reference because Get() blocks until the stream is over.
  state_->reader = std::thread([state = state_, path] {
    state->client->Get(path, [&](const char* data, size_t length) {
      std::lock_guard lock(state->mutex);
      state->received.append(data, length);
      state->changed.notify_all();
      // Returning false makes the client abandon the stream.
      return !state->stopping.load();
    });
  });
}

EventStream::~EventStream() {
  // The order matters: the flag ends the stream at the next chunk, stop() breaks a read that is
  // waiting for one, and only then can join() return.
  state_->stopping = true;
  state_->client->stop();
  state_->reader.join();
}

std::string EventStream::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

bool EventStream::wait_for(std::string_view text, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(state_->mutex);
  // Searches everything received since the start, so text that arrived before the call counts, as
  // does text split over two chunks. An event that repeats is therefore satisfied by its first
  // occurrence.
  return state_->changed.wait_for(lock, deadline,
                                  [&] { return state_->received.find(text) != std::string::npos; });
}

bool window_visible(const ServeProcess& app, std::string_view label) {
  const nlohmann::json shell = app.shell_state();
  if (!shell.is_object() || !shell.contains("windows")) return false;
  for (const nlohmann::json& window : shell.at("windows")) {
    if (window.value("label", "") == label) return window.value("visible", false);
  }
  return false;
}

std::string shown_receipt_key(const nlohmann::json& receipt) {
  if (!receipt.is_object() || !receipt.value("active", false)) return "";
  // Weekly goes before daily, and daily before a single receipt, when the slot holds several. A
  // weekStart of "2026-03-02" and a generatedAt of 500 give "weekly:2026-03-02:500".
  if (receipt.contains("weekly") && receipt.at("weekly").is_object()) {
    const nlohmann::json& weekly = receipt.at("weekly");
    return "weekly:" + weekly.value("weekStart", "") + ":" + std::to_string(weekly.value("generatedAt", int64_t{0}));
  }
  if (receipt.contains("daily") && receipt.at("daily").is_object()) {
    const nlohmann::json& daily = receipt.at("daily");
    const std::string kind = daily.value("kind", "");
    // A daily receipt without a kind is named "yesterday", as in "daily:yesterday:500".
    return "daily:" + (kind.empty() ? std::string("yesterday") : kind) + ":" +
           std::to_string(daily.value("generatedAt", int64_t{0}));
  }
  if (receipt.contains("receipt") && receipt.at("receipt").is_object()) {
    return "receipt:" + std::to_string(receipt.at("receipt").value("no", 0));
  }
  return "";
}

bool receipt_page_draws(const ServeProcess& app) {
  const nlohmann::json snapshot = app.call("get_snapshot");
  if (!snapshot.is_object()) return false;
  const std::string key = shown_receipt_key(snapshot.value("receipt", nlohmann::json()));
  if (key.empty()) return false;
  // The key comes from a snapshot fetched just before, so it names the receipt then in the slot.
  auto drawn = app.invoke("receipt_drawn", nlohmann::json{{"key", key}}.dump());
  return drawn && drawn->status == 200;
}

bool event_loop_caught_up(const ServeProcess& app) {
  auto clicked = app.client()->Post("/shell/tray", {{"X-Tova-Token", app.token()}}, R"({"id":"main"})",
                                    "application/json");
  return clicked && clicked->status == 200;
}

namespace {

// The three public moves differ only in the key they send: advance by 1000 posts
// {"advanceMs":1000}. The returned time is the clock's own nowMs from the answer, not a sum made
// here.
int64_t move_clock(const ServeProcess& app, const char* move, int64_t ms) {
  auto moved = app.post_test("/test/clock", nlohmann::json{{move, ms}}.dump());
  if (!moved || moved->status != 200) {
    ADD_FAILURE() << "the clock did not move: " << (moved ? moved->body : "no answer");
    return 0;
  }
  return parse_json(moved->body).at("nowMs").get<int64_t>();
}

}  // namespace

int64_t advance(const ServeProcess& app, int64_t ms) { return move_clock(app, "advanceMs", ms); }

int64_t jump(const ServeProcess& app, int64_t ms) { return move_clock(app, "jumpMs", ms); }

int64_t step_forward(const ServeProcess& app, int64_t ms) { return move_clock(app, "stepMs", ms); }

}  // namespace vemora::e2e
