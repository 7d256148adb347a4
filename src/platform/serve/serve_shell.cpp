#include "platform/serve/serve_shell.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sys/random.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/instance_lock.h"

namespace vemora {

namespace {

// Each open tab keeps one worker for its event stream and a few more for its
// requests, and tests open many tabs at once.
constexpr size_t kServerWorkers = 96;
// An idle keep-alive connection holds a worker and delays shutdown by this
// much; on loopback a new connection costs nothing.
constexpr time_t kKeepAliveSeconds = 1;
// A stream with nothing to say writes a comment this often, so a closed tab
// is noticed and its worker freed.
constexpr auto kHeartbeat = std::chrono::seconds(5);
// How long a second copy keeps trying to reach the first one.
constexpr auto kHandOverTimeout = std::chrono::seconds(5);
constexpr auto kHandOverRetry = std::chrono::milliseconds(25);

constexpr const char* kJson = "application/json";
constexpr std::string_view kNavigateEvent = "tova://navigate";
constexpr const char* kTokenHeader = "X-Tova-Token";

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, std::string> random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("no random bytes for the access token"));
    got += static_cast<size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

// Compares in time independent of where the texts differ.
bool same_token(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// JSON text on one line: a line break can only stand between tokens, where a
// space means the same, and an event's data must not span lines.
void one_line(std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
}

void answer(httplib::Response& res, int status, const std::string& json_text) {
  res.status = status;
  res.set_content(json_text, kJson);
}

}  // namespace

MonitorInfo serve_display() {
  MonitorInfo display;
  display.name = "serve";
  display.label = "serve（主显示器）";
  display.work_area = ScreenRect{0, 25, 1440, 875};
  display.position = ScreenPoint{0, 0};
  display.size = ScreenSize{1440, 900};
  display.scale_factor = 1.0;
  display.primary = true;
  return display;
}

// --- the HTTP side -----------------------------------------------------------

namespace {

struct EventStream {
  explicit EventStream(std::string w) : window(std::move(w)) {}
  const std::string window;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<const std::string>> frames;
  bool closed = false;
};

// A command waiting for its answer on the worker that received it.
struct PendingCommand {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::pair<int, std::string>> answer;

  void settle(int status, std::string body) {
    {
      std::lock_guard lock(mutex);
      if (answer) return;
      answer.emplace(status, std::move(body));
    }
    wake.notify_all();
  }
};

class IpcReply final : public CommandReply {
 public:
  IpcReply(std::shared_ptr<PendingCommand> pending, std::string name)
      : pending_(std::move(pending)), name_(std::move(name)) {}
  // A command dropped without an answer must not leave the page hanging.
  ~IpcReply() override { pending_->settle(500, json_string("Command " + name_ + " gave no answer")); }

  void resolve(std::string json_text) override { pending_->settle(200, std::move(json_text)); }
  void reject(std::string json_text) override { pending_->settle(422, std::move(json_text)); }

 private:
  std::shared_ptr<PendingCommand> pending_;
  std::string name_;
};

}  // namespace

struct ServeShell::Server {
  httplib::Server http;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  std::optional<InstanceLock> lock;
  std::string token;
  uint16_t port = 0;
  bool started = false;
  bool stopped = false;

  mutable std::mutex mutex;  // guards everything below
  bool closing = false;
  std::vector<std::shared_ptr<EventStream>> streams;
  std::set<std::shared_ptr<PendingCommand>> pending;
  // A page to open, sent to a window whose page has not connected yet: the
  // newest one per window waits for that page, as a desktop page still
  // loading gets it once loaded.
  std::map<std::string, std::shared_ptr<const std::string>> held_routes;

  bool token_ok(const httplib::Request& req, bool query_allowed) const {
    if (same_token(req.get_header_value(kTokenHeader), token)) return true;
    return query_allowed && same_token(req.get_param_value("token"), token);
  }

  bool host_ok(const httplib::Request& req) const {
    if (req.get_header_value_count("Host") != 1) return false;
    std::string host = ascii_lower(req.get_header_value("Host"));
    std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  }

  std::shared_ptr<EventStream> open_stream(std::string window) {
    auto stream = std::make_shared<EventStream>(std::move(window));
    std::lock_guard guard(mutex);
    if (closing) return nullptr;
    streams.push_back(stream);
    if (auto held = held_routes.extract(stream->window)) stream->frames.push_back(std::move(held.mapped()));
    return stream;
  }

  void close_stream(const std::shared_ptr<EventStream>& stream) {
    std::lock_guard guard(mutex);
    std::erase(streams, stream);
  }

  // With `hold` a frame for one window that no page of it hears is kept
  // for the next page of that window to connect.
  void send(const std::optional<std::string>& label, const std::shared_ptr<const std::string>& frame, bool hold) {
    std::lock_guard guard(mutex);
    bool heard = false;
    for (const auto& stream : streams) {
      if (label && stream->window != *label) continue;
      heard = true;
      {
        std::lock_guard stream_guard(stream->mutex);
        stream->frames.push_back(frame);
      }
      stream->wake.notify_one();
    }
    if (hold && label && !heard && !closing) held_routes[*label] = frame;
  }

  // Waits on the calling worker until the command is answered or the server
  // goes down.
  std::pair<int, std::string> await(const std::shared_ptr<PendingCommand>& command) {
    {
      std::lock_guard guard(mutex);
      if (closing) return {503, json_string("shutting down")};
      pending.insert(command);
    }
    std::pair<int, std::string> result;
    {
      std::unique_lock wait_lock(command->mutex);
      command->wake.wait(wait_lock, [&] { return command->answer.has_value(); });
      result = *command->answer;
    }
    std::lock_guard guard(mutex);
    pending.erase(command);
    return result;
  }

  void close_all() {
    std::lock_guard guard(mutex);
    closing = true;
    for (const auto& stream : streams) {
      {
        std::lock_guard stream_guard(stream->mutex);
        stream->closed = true;
      }
      stream->wake.notify_all();
    }
    for (const auto& command : pending) command->settle(503, json_string("shutting down"));
  }
};

namespace {

// Writes the queued frames of one stream; waits for some when there are
// none. Returns false when the tab has gone.
bool pump_stream(EventStream& stream, size_t offset, httplib::DataSink& sink) {
  if (offset == 0) {
    // Opens the stream at once, so a client knows when it is subscribed.
    static constexpr std::string_view kOpen = ": open\n\n";
    return sink.write(kOpen.data(), kOpen.size());
  }
  std::deque<std::shared_ptr<const std::string>> frames;
  {
    std::unique_lock lock(stream.mutex);
    stream.wake.wait_for(lock, kHeartbeat, [&] { return stream.closed || !stream.frames.empty(); });
    if (stream.frames.empty() && stream.closed) {
      lock.unlock();
      sink.done();
      return true;
    }
    frames.swap(stream.frames);
  }
  if (frames.empty()) {
    static constexpr std::string_view kHeartbeatLine = ":\n\n";
    return sink.write(kHeartbeatLine.data(), kHeartbeatLine.size());
  }
  for (const auto& frame : frames)
    if (!sink.write(frame->data(), frame->size())) return false;
  return true;
}

}  // namespace

// --- ServeShell --------------------------------------------------------------

ServeShell::ServeShell(ServeShellOptions options, std::ostream& out)
    : RecordedDesktopShell(CallLog::Off), options_(std::move(options)), out_(out),
      server_(std::make_unique<Server>()) {
  desktop().set_monitors(options_.monitors);
}

ServeShell::~ServeShell() { stop(); }

uint16_t ServeShell::port() const { return server_->port; }

size_t ServeShell::open_event_streams() const {
  std::lock_guard guard(server_->mutex);
  return server_->streams.size();
}

std::expected<ServeStart, std::string> ServeShell::start() {
  Server& s = *server_;
  if (s.started) return std::unexpected(std::string("already started"));
  s.started = true;

  // Take the folder's lock, or reach the copy that holds it. The holder may
  // not have written its address yet, or may have just died; keep trying
  // both for a while.
  auto deadline = std::chrono::steady_clock::now() + kHandOverTimeout;
  std::string last_failure = "it has not written its address";
  for (;;) {
    auto acquired = InstanceLock::try_acquire(options_.data_folder);
    if (!acquired) return std::unexpected(acquired.error());
    if (*acquired) {
      s.lock = std::move(**acquired);
      break;
    }
    if (auto running = InstanceLock::read_running(options_.data_folder)) {
      httplib::Client client("127.0.0.1", running->port);
      client.set_connection_timeout(1);
      client.set_read_timeout(5);
      auto res = client.Post("/shell/second-instance", httplib::Headers{{kTokenHeader, running->token}}, "", kJson);
      if (res && res->status == 200) return ServeStart::HandedToRunningCopy;
      last_failure = res ? "it answered " + std::to_string(res->status) : httplib::to_string(res.error());
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected("another copy holds " + (options_.data_folder / kInstanceLockFileName).string() +
                             " but cannot be reached: " + last_failure);
    std::this_thread::sleep_for(kHandOverRetry);
  }

  auto token = random_token();
  if (!token) return std::unexpected(token.error());
  s.token = std::move(*token);

  httplib::Server& http = s.http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kServerWorkers); };
  http.set_keep_alive_timeout(kKeepAliveSeconds);
  // The library's default adds SO_REUSEPORT, which lets a second server bind
  // a port in use and have the kernel split the connections between the
  // two. Reusing an address still in TIME_WAIT is all a restart needs.
  http.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    if (s.host_ok(req)) return httplib::Server::HandlerResponse::Unhandled;
    answer(res, 403, json_string("Forbidden"));
    return httplib::Server::HandlerResponse::Handled;
  });

  http.Post(R"(/ipc/([^/]+))", [this, &s](const httplib::Request& req, httplib::Response& res) {
    if (!s.token_ok(req, /*query_allowed=*/false)) return answer(res, 401, json_string("Unauthorized"));
    std::string name = req.matches[1];
    std::string not_found = json_string("Command " + name + " not found");
    CommandChannelHandler handler = command_handler();
    if (!handler) return answer(res, 404, not_found);
    auto command = std::make_shared<PendingCommand>();
    bool known;
    {
      auto reply = std::make_shared<IpcReply>(command, name);
      known = handler(name, req.body.empty() ? std::string("{}") : req.body, std::move(reply));
    }
    if (!known) return answer(res, 404, not_found);
    auto [status, body] = s.await(command);
    answer(res, status, body);
  });

  http.Get("/events", [&s](const httplib::Request& req, httplib::Response& res) {
    if (!s.token_ok(req, /*query_allowed=*/true)) return answer(res, 401, json_string("Unauthorized"));
    auto stream = s.open_stream(req.get_param_value("window"));
    if (!stream) return answer(res, 503, json_string("shutting down"));
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t offset, httplib::DataSink& sink) { return pump_stream(*stream, offset, sink); },
        [&s, stream](bool) { s.close_stream(stream); });
  });

  http.Get("/shell", [this, &s](const httplib::Request& req, httplib::Response& res) {
    if (!s.token_ok(req, /*query_allowed=*/true)) return answer(res, 401, json_string("Unauthorized"));
    answer(res, 200, desktop().to_json());
  });

  http.Post("/shell/dialog", [this, &s](const httplib::Request& req, httplib::Response& res) {
    if (!s.token_ok(req, /*query_allowed=*/false)) return answer(res, 401, json_string("Unauthorized"));
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (body.is_object() && body.contains("path")) body = body["path"];
    if (!body.is_string() && !body.is_null())
      return answer(res, 400, json_string(R"(expected {"path": <path or null>})"));
    desktop().queue_dialog_answer(body.is_string() ? std::optional<std::filesystem::path>(body.get<std::string>())
                                                   : std::nullopt);
    answer(res, 200, "null");
  });

  http.Post("/shell/second-instance", [this, &s](const httplib::Request& req, httplib::Response& res) {
    if (!s.token_ok(req, /*query_allowed=*/false)) return answer(res, 401, json_string("Unauthorized"));
    if (auto handler = second_instance_handler()) post(std::move(handler));
    answer(res, 200, "null");
  });

  for (const ServeRoute& route : options_.routes) {
    http.Post(route.path, [&s, handler = route.handler](const httplib::Request& req, httplib::Response& res) {
      if (!s.token_ok(req, /*query_allowed=*/false)) return answer(res, 401, json_string("Unauthorized"));
      ServeRouteAnswer reply = handler(req.body);
      answer(res, reply.status, reply.json);
    });
  }

  http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<StaticAsset> asset = options_.assets ? options_.assets(req.path) : std::nullopt;
    if (!asset) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    res.set_content(std::move(asset->bytes), asset->content_type);
    if (asset->is_html && !options_.content_security_policy.empty())
      res.set_header("Content-Security-Policy", options_.content_security_policy);
  });

  int port = options_.port == 0 ? http.bind_to_any_port("127.0.0.1")
                                : (http.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port <= 0) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  s.port = static_cast<uint16_t>(port);

  if (auto published = s.lock->publish(RunningInstance{s.port, s.token}); !published)
    return std::unexpected(published.error());

  s.listener = std::thread([&s] {
    // The workers are started from this thread and inherit the mask: a tab
    // that closes while we write to it must fail the write, not kill the
    // program with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    s.http.listen_after_bind();
    s.listener_done = true;
  });
  // stop() only reaches a server that is already running.
  while (!http.is_running() && !s.listener_done) std::this_thread::yield();

  out_ << "serving http://127.0.0.1:" << s.port << "/index.html?token=" << s.token << '\n';
  out_.flush();
  return ServeStart::Serving;
}

void ServeShell::stop() {
  Server& s = *server_;
  if (s.stopped) return;
  s.stopped = true;
  s.close_all();
  if (s.listener.joinable()) {
    s.http.stop();
    s.listener.join();
  }
  s.lock.reset();
}

ShellResult ServeShell::send_event(std::optional<std::string> label, const std::string& name,
                                   const std::string& payload) {
  if (name.find_first_of("\r\n") != std::string::npos)
    return std::unexpected(std::string("an event name cannot hold a line break"));
  // One frame, shared by every stream it goes to.
  auto frame = std::make_shared<std::string>();
  frame->reserve(name.size() + payload.size() + 16);
  frame->append("event: ").append(name).append("\ndata: ");
  size_t data_start = frame->size();
  frame->append(payload);
  one_line(*frame, data_start);
  frame->append("\n\n");
  const bool hold = name == kNavigateEvent;
  server_->send(label, std::move(frame), hold);
  return {};
}

ShellResult ServeShell::emit(std::string name, std::string payload_json) {
  return send_event(std::nullopt, name, payload_json);
}

ShellResult ServeShell::emit_to(std::string label, std::string name, std::string payload_json) {
  return send_event(std::move(label), name, payload_json);
}

void ServeShell::answer_dialog(DialogKind kind, const DialogOptions& options, DialogCallback done) {
  std::optional<std::filesystem::path> answer = desktop().answer_dialog(kind, options);
  if (!done) return;
  auto deliver = [done, answer]() mutable { done(std::move(answer)); };
  // After the loop has ended nobody waits on it any more; answer in place
  // anyway, so a caller still waiting is not left hanging.
  if (!post(deliver)) deliver();
}

void ServeShell::open_file_dialog(DialogOptions options, DialogCallback done) {
  answer_dialog(DialogKind::Open, options, std::move(done));
}

void ServeShell::save_file_dialog(DialogOptions options, DialogCallback done) {
  answer_dialog(DialogKind::Save, options, std::move(done));
}

std::expected<std::filesystem::path, std::string> ServeShell::data_folder() { return options_.data_folder; }

}  // namespace vemora
