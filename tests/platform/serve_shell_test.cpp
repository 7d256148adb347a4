/*
 * Drives a ServeShell through real loopback sockets and checks its commands, event streams, static
 * files, launch handover and behaviour under load. The fixture starts a shell on a fresh folder,
 * reads port and token from the line it prints, and runs its loop on a second thread. Requests go
 * out through httplib where a normal client will do, and as hand-written bytes where the exact
 * wire form matters. Commands come back into the fixture's own handler, whose replies a test can
 * answer, hold or drop. Handler and reader threads share state with the test body under mutexes,
 * so tests wait on conditions with a time limit.
 */
#include "platform/serve/serve_shell.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <brotli/encode.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/instance_lock.h"
#include "temp_folder.h"

namespace vemora {
namespace {

using namespace std::chrono_literals;
using vemora::testing::TempFolder;

// The common limit for polls, condition waits and socket reads. It is spent in full only when
// something fails, since each wait returns as soon as its condition holds.
constexpr auto kWait = 10s;

// Polls a condition the program reaches on its own threads, up to a limit.
template <class Predicate>
bool eventually(Predicate predicate) {
  // The condition is tested before the clock, so one that already holds returns at once, and one
  // that comes true during the last sleep still counts even if the deadline has passed by then.
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A connected loopback socket whose reads give up after `read_timeout`, so a
// test whose server never answers fails instead of hanging; -1 on failure.
int connect_to(uint16_t port, std::chrono::seconds read_timeout = kWait) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // With this timeout a recv that gets nothing returns -1, which receive() treats like the end of
  // the stream. A silent server therefore shows up as an empty or short answer in the assertions
  // that follow.
  timeval tv{static_cast<time_t>(read_timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// One send may take only part of the bytes, so the rest goes round again. A server may refuse and
// close while bytes are still going out; MSG_NOSIGNAL turns that into an error instead of SIGPIPE,
// and the return is silent because callers judge by the answer they read.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads until the peer closes, the read times out or `enough` says so.
std::string receive(int fd, const std::function<bool(const std::string&)>& enough = nullptr) {
  std::string answer;
  char buf[4096];
  // `enough` is asked before each recv, so nothing blocks once the wanted text is in. On a
  // connection the server keeps open it is needed: without it the loop would sit until the read
  // timeout. A null `enough` reads to the close.
  for (ssize_t n; (!enough || !enough(answer)) && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  return answer;
}

// Sends `request` as it is on a fresh connection and returns the whole
// answer; for requests no client library would send.
std::string raw_exchange(uint16_t port, const std::string& request) {
  // This socket has no read timeout, so the request has to be one after which the server closes,
  // such as HTTP/1.0 or one with Connection: close. A failed connect gives an empty string.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

// Sends `request` and returns what arrived up to the end of the answer's
// headers; for streams that do not end.
std::string raw_head(uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The blank line is searched for in everything gathered so far, because its four bytes can be
  // split between two reads. The result may run past the headers if stream data came in the same
  // read, and is empty when the connect failed.
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (ssize_t n; answer.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Reads one /events stream on its own thread.
class EventReader {
 public:
  EventReader(uint16_t port, std::string target) : client_("127.0.0.1", port) {
    // Longer than kWait, so a quiet stream is still open when a test's own wait gives up, and an
    // end seen by wait_for_end() within its limit comes from the server or from close().
    client_.set_read_timeout(60);
    // The thread starts in the constructor body, not in the initialiser list: mutex_, changed_ and
    // the result fields are declared after thread_, so they would not yet exist if it started
    // there.
    thread_ = std::thread([this, target] {
      auto res = client_.Get(
          target,
          [this](const httplib::Response& r) {
            // httplib calls this once the headers are in and before the first piece of body. A
            // test that has seen some text can therefore rely on the status and the header fields
            // being set.
            std::lock_guard lock(mutex_);
            status_ = r.status;
            content_type_ = r.get_header_value("Content-Type");
            has_cors_ = r.has_header("Access-Control-Allow-Origin");
            return true;
          },
          [this](const char* data, size_t size) {
            {
              std::unique_lock lock(mutex_);
              text_.append(data, size);
              // A paused tab takes nothing more off the socket.
              changed_.notify_all();
              // Blocking inside the receiver keeps httplib from reading on, so the kernel buffers
              // fill and the server feels the back pressure. The wait gives up the mutex, which
              // lets text(), resume() and the waits of the test go on meanwhile.
              changed_.wait(lock, [&] { return !paused_; });
            }
            changed_.notify_all();
            return true;
          });
      {
        std::lock_guard lock(mutex_);
        // Set however the request ended: closed by the server, stopped by close(), timed out or
        // never connected.
        ended_ = true;
      }
      changed_.notify_all();
    });
  }
  ~EventReader() { close(); }

  // Waits until the stream has carried `needle`.
  bool wait_for(const std::string& needle) {
    // The search covers the whole text since the stream opened, so a needle that came earlier
    // matches at once. To wait for something new a test needs text not sent before, hence the
    // version numbers in the snapshots.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return text_.find(needle) != std::string::npos; });
  }
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return ended_; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::string content_type() {
    std::lock_guard lock(mutex_);
    return content_type_;
  }
  bool has_cors() {
    std::lock_guard lock(mutex_);
    return has_cors_;
  }
  // A tab too busy to read its stream, and the same tab reading again.
  void pause() {
    // Takes hold at the next piece of data: a reader already blocked on the socket still stores
    // one piece, reports it and only then stops.
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  void resume() {
    {
      std::lock_guard lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
  }
  // Hangs up, as a closed tab does.
  void close() {
    // Resuming comes first because a paused reader sits in changed_.wait, where stopping the
    // client would not wake it, and the join would hang. The joinable check lets a test close
    // early and the destructor call this again.
    resume();
    client_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  // Guards the fields from text_ down, which the reader thread writes and the test thread reads.
  // changed_ is notified after new text, at the end of the stream and on resume.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  int status_ = 0;
  std::string content_type_;
  bool has_cors_ = false;
  bool ended_ = false;
  bool paused_ = false;
};

struct Launch {
  uint16_t port = 0;
  std::string token;
};

// Reads the one line a launch prints.
std::optional<Launch> parse_launch(const std::string& out) {
  // regex_match must cover the whole output, so a second line or a missing line end gives nullopt.
  // A line with port 4711 and token 0a1f gives {4711, "0a1f"}; capital hex digits would not match.
  static const std::regex line(R"(serving http://127\.0\.0\.1:(\d+)/index\.html\?token=([0-9a-f]+)\n)");
  std::smatch m;
  if (!std::regex_match(out, m, line)) return std::nullopt;
  return Launch{static_cast<uint16_t>(std::stoi(m[1])), m[2]};
}

StaticAsset asset(std::string type, std::string bytes, bool html) { return StaticAsset{std::move(type), std::move(bytes), html}; }

// The files the fixture serves, and each as a build stores it.
constexpr std::string_view kPage = "<!doctype html><title>Vemora</title>";
constexpr std::string_view kScript = "console.log(1)";
// Bytes to compare, not a picture that decodes. The fixture offers no stored form of it, so it
// exists only as is.
const std::string kIcon = std::string("\x89PNG\r\n\x1a\n", 8) + "otter";

std::string brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // Goes in as the room in `out`, set to the encoder's upper bound for this input, and comes back
  // as the number of bytes written. The resize then cuts off the unused tail, which would
  // otherwise spoil byte comparisons.
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}
const std::string kStoredPage = brotli(kPage);
const std::string kStoredScript = brotli(kScript);

// Gives each test a running shell of its own. The shell is reached from outside over its port and
// from inside through shell_, and handle() stands in for the program's commands, with one name for
// each way a command can end.
class ServeShellTest : public ::testing::Test {
 protected:
  static constexpr const char* kPolicy = "default-src 'self'; connect-src 'self'";

  // The order matters: the command handler is in place before the port opens, the launch line is
  // read once start() has returned, and only then does the loop begin. If an assertion here fails,
  // GoogleTest skips the test body but still calls TearDown, which is why that checks each thread
  // before joining it.
  void SetUp() override {
    ServeShellOptions options;
    options.data_folder = folder_.path();
    options.content_security_policy = kPolicy;
    options.assets = [](std::string_view path) -> std::optional<StaticAsset> {
      if (path == "/index.html") return asset("text/html; charset=utf-8", std::string(kPage), true);
      if (path == "/assets/app.js") return asset("text/javascript", std::string(kScript), false);
      if (path == "/icon.png") return asset("image/png", kIcon, false);
      return std::nullopt;
    };
    // The same files already compressed. The icon is left out on purpose of the lookup: nullopt
    // here means that only the plain form from `assets` can be sent.
    options.stored_assets = [](std::string_view path) -> std::optional<StoredAsset> {
      if (path == "/index.html") return StoredAsset{"text/html; charset=utf-8", kStoredPage, true};
      if (path == "/assets/app.js") return StoredAsset{"text/javascript", kStoredScript, false};
      return std::nullopt;
    };
    options.favicon_path = "/icon.png";
    shell_ = std::make_unique<ServeShell>(std::move(options), out_);
    shell_->set_command_handler([this](std::string name, std::string args, std::shared_ptr<CommandReply> reply) {
      return handle(std::move(name), std::move(args), std::move(reply));
    });
    auto started = shell_->start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(*started, ServeStart::Serving);
    auto launch = parse_launch(out_.str());
    ASSERT_TRUE(launch) << out_.str();
    launch_ = *launch;
    loop_ = std::thread([this] { shell_->run(); });
  }

  void TearDown() override {
    // The join relies on exit() making run() return, so exit comes first. Tests that have shut the
    // shell down themselves pass through here again, so exit() and stop() are also called on a
    // shell that is already stopped. late_ has to be joined too, since destroying a joinable
    // std::thread ends the program.
    shell_->exit(0);
    if (loop_.joinable()) loop_.join();
    shell_->stop();
    if (late_.joinable()) late_.join();
  }

  // The return value tells the shell whether the name is known, not whether the command succeeded.
  // Success and failure travel through `reply`, whose argument is JSON text that reaches the
  // client unchanged as the body.
  bool handle(std::string name, std::string args, std::shared_ptr<CommandReply> reply) {
    if (name == "echo") {
      reply->resolve(args);
    } else if (name == "fail") {
      reply->reject(R"("保存失败，未写入：disk full")");
    } else if (name == "fail_list") {
      reply->reject(R"(["文件不是有效的 JSON，可能已损坏。","缺少数据内容。"])");
    } else if (name == "later") {
      // Answers after the handler has returned, as async commands do.
      late_ = std::thread([reply] { reply->resolve(R"({"done":true})"); });
    } else if (name == "hold") {
      // Keeping the shared pointer keeps the request open: the client goes on waiting until the
      // test resolves it or the shell stops. The mutex is needed because the test body polls held_
      // from its own thread.
      std::lock_guard lock(held_mutex_);
      held_ = std::move(reply);
    } else if (name == "keep") {
      // Holds its body and its answer until the test lets go.
      std::lock_guard lock(held_mutex_);
      // The size of the arguments is stored beside the reply, so a test can tell that the whole
      // body arrived before the handler was called.
      kept_.push_back({args.size(), std::move(reply)});
    } else if (name == "drop") {
      // Forgets to answer.
    } else if (name == "oom") {
      // Leaves the handler as an exception instead of an answer, so the shell itself has to turn
      // it into one.
      throw std::bad_alloc();
    } else {
      // Leads to a 404 with the command's name in it. It differs from "drop", which is known but
      // lets its reply go unanswered and ends as a 500.
      return false;
    }
    return true;
  }

  httplib::Client client() {
    // A new client for each call means a new connection, so requests made through here do not
    // depend on keep-alive or on what an earlier request left behind.
    httplib::Client c("127.0.0.1", launch_.port);
    c.set_read_timeout(10);
    return c;
  }

  // The headers are taken as given and no token is added, so that a test can leave it out or send
  // a wrong one.
  httplib::Result ipc(const std::string& name, const std::string& body, httplib::Headers headers) {
    return client().Post(("/ipc/" + name).c_str(), headers, body, "application/json");
  }

  httplib::Headers with_token() const { return {{"X-Tova-Token", launch_.token}}; }
  std::string host() const { return "127.0.0.1:" + std::to_string(launch_.port); }
  // Event streams carry the token in the query, unlike commands, which are refused unless it comes
  // in the header.
  std::string events_target(const std::string& window) const {
    return "/events?window=" + window + "&token=" + launch_.token;
  }

  // folder_ and out_ are declared before shell_ and so are destroyed after it. The shell was given
  // a reference to out_ and works in the folder, and needs both for its whole life.
  TempFolder folder_;
  std::ostringstream out_;
  std::unique_ptr<ServeShell> shell_;
  Launch launch_;
  std::thread loop_;
  std::thread late_;
  std::mutex held_mutex_;
  // Guarded by held_mutex_, as is kept_. Both are filled on the thread that runs the handler.
  std::shared_ptr<CommandReply> held_;
  std::vector<std::pair<size_t, std::shared_ptr<CommandReply>>> kept_;  // body size, answer
};

TEST_F(ServeShellTest, PrintsOneServingLineWithAFreshTokenOnLoopback) {
  // parse_launch matched the whole output: one line, then nothing.
  EXPECT_EQ(launch_.port, shell_->port());
  EXPECT_NE(launch_.port, 0);
  EXPECT_EQ(launch_.token.size(), 32u) << "128 bits in hex";

  // The lock file holds the same address, readable by its owner only.
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / kInstanceLockFileName).c_str(), &st), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  auto running = InstanceLock::read_running(folder_.path());
  ASSERT_TRUE(running);
  EXPECT_EQ(running->port, launch_.port);
  EXPECT_EQ(running->token, launch_.token);

  // A later launch on the same folder gets another token.
  shell_->exit(0);
  // The first copy has to be down completely before the next start on this folder. While it still
  // ran, the new one would hand over to it and print nothing, and there would be no second token
  // to compare.
  loop_.join();
  shell_->stop();
  EXPECT_FALSE(InstanceLock::read_running(folder_.path())) << "the token does not outlive the program";
  std::ostringstream again;
  ServeShell next(ServeShellOptions{.data_folder = folder_.path()}, again);
  ASSERT_EQ(next.start(), ServeStart::Serving);
  auto relaunch = parse_launch(again.str());
  ASSERT_TRUE(relaunch);
  EXPECT_NE(relaunch->token, launch_.token);
}

// Goes through the outcomes one by one: resolved is 200, rejected 422, unknown 404, unanswered 500
// and no token 401. It also fixes that an empty body reaches the command as {}, that names are
// case-sensitive, and that error bodies are JSON like the others.
TEST_F(ServeShellTest, CommandsAnswerWithTheStatusOfTheirOutcome) {
  struct Case {
    std::string name;
    std::string body;
    bool token;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"echo", R"({"minutes":5})", true, 200, R"({"minutes":5})"},
      {"echo", "", true, 200, "{}"},  // no arguments
      {"later", "{}", true, 200, R"({"done":true})"},
      {"fail", "{}", true, 422, R"("保存失败，未写入：disk full")"},
      {"fail_list", "{}", true, 422, R"(["文件不是有效的 JSON，可能已损坏。","缺少数据内容。"])"},
      {"no_such_command", "{}", true, 404, R"("Command no_such_command not found")"},
      {"Echo", "{}", true, 404, R"("Command Echo not found")"},
      {"drop", "{}", true, 500, R"("Command drop gave no answer")"},
      {"echo", "{}", false, 401, R"("Unauthorized")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.body);
    auto res = ipc(c.name, c.body, c.token ? with_token() : httplib::Headers{});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.answer);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // rfind with position 0 can match only at the very start, so this is a starts-with test that
    // does not scan the rest. The same idiom checks status lines throughout.
    for (const auto& [key, value] : res->headers) EXPECT_EQ(key.rfind("Access-Control-", 0), std::string::npos) << key;
    // The thread started by "later" has to be joined before the handler could assign another to
    // late_, because assigning over a joinable std::thread ends the program.
    if (late_.joinable()) late_.join();
  }

  // Wrong in content but right in length, so the refusal cannot come from a length check alone.
  auto wrong = ipc("echo", "{}", {{"X-Tova-Token", std::string(launch_.token.size(), '0')}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  auto in_query = client().Post(("/ipc/echo?token=" + launch_.token).c_str(), "{}", "application/json");
  ASSERT_TRUE(in_query);
  EXPECT_EQ(in_query->status, 401) << "commands take the token from the header only";
}

TEST_F(ServeShellTest, RefusesRequestsForAnyOtherHost) {
  std::string port = std::to_string(launch_.port);
  struct Case {
    std::string host;
    int status;
  };
  // Name and port must both match. The two bare names are refused because a Host without a port
  // means port 80 for http, which is not where this shell listens.
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"evil.example:" + port, 403},  // a name rebound to this machine
      {"127.0.0.1:" + std::to_string(launch_.port + 1), 403},
      {"127.0.0.1", 403},
      {"localhost", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    httplib::Headers headers = with_token();
    // httplib fills in a Host header only when none is given, so this one goes out in its place.
    // The token is valid in each case, which leaves the host as the only thing that can decide.
    headers.emplace("Host", c.host);
    auto res = ipc("echo", "{}", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    auto page = client().Get("/index.html", httplib::Headers{{"Host", c.host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status);
  }

  // No Host at all, or two of them.
  std::string none = raw_exchange(launch_.port, "GET /index.html HTTP/1.0\r\n\r\n");
  // HTTP/1.0 permits a request without Host and closes after the answer by default, so the server
  // sees a well-formed request and raw_exchange comes to an end.
  EXPECT_EQ(none.rfind("HTTP/1.1 403", 0), 0u) << none;
  // The first Host is the right one. A server that looked at just the first would accept this, so
  // the test shows that the mere presence of a second is refused.
  std::string twice = raw_exchange(launch_.port, "GET /index.html HTTP/1.1\r\nHost: " + host() +
                                                     "\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(twice.rfind("HTTP/1.1 403", 0), 0u) << twice;
}

// A browser asks this way before it sends a cross-origin POST with a custom header such as the
// token's. Without Access-Control headers in the answer it does not send the POST at all.
TEST_F(ServeShellTest, PreflightFromAnotherOriginGetsNoCorsHeaders) {
  std::string answer = raw_exchange(
      launch_.port, "OPTIONS /ipc/echo HTTP/1.1\r\nHost: " + host() +
                        "\r\nOrigin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\n"
                        "Access-Control-Request-Headers: x-tova-token\r\nConnection: close\r\n\r\n");
  // Without this the search below would also pass on an empty answer, that is, when nothing was
  // received.
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.find("Access-Control-"), std::string::npos) << answer;
}

TEST_F(ServeShellTest, EventsReachOpenStreamsAndNavigateOnlyMain) {
  EventReader main(launch_.port, events_target("main"));
  EventReader cloud(launch_.port, events_target("cloud"));
  // Lines that begin with a colon are comments in an event stream, and the shell sends this one
  // first. Waiting for it on both readers matters, because a snapshot emitted before a stream is
  // open does not reach it.
  ASSERT_TRUE(main.wait_for(": open"));
  ASSERT_TRUE(cloud.wait_for(": open"));
  EXPECT_EQ(main.status(), 200);
  EXPECT_EQ(main.content_type(), "text/event-stream");
  EXPECT_FALSE(main.has_cors());
  EXPECT_EQ(shell_->open_event_streams(), 2u);

  ASSERT_TRUE(shell_->emit_to("main", "tova://navigate", R"({"page":"rest","param":null})"));
  ASSERT_TRUE(shell_->emit("tova://snapshot", R"({"version":7})"));

  const std::string navigate = "event: tova://navigate\ndata: {\"page\":\"rest\",\"param\":null}\n\n";
  const std::string snapshot = "event: tova://snapshot\ndata: {\"version\":7}\n\n";
  ASSERT_TRUE(main.wait_for(snapshot));
  // If the navigate event is missing, find gives npos, the largest value, and the comparison
  // fails. The one check therefore covers both arrival and order.
  EXPECT_LT(main.text().find(navigate), main.text().find(snapshot)) << main.text();
  // Events of one emitter arrive in order, so once the snapshot is in, a
  // navigate meant for the cloud would be too.
  ASSERT_TRUE(cloud.wait_for(snapshot));
  EXPECT_EQ(cloud.text().find("navigate"), std::string::npos) << cloud.text();
}

TEST_F(ServeShellTest, NavigationBeforeTheMainPageConnectsWaitsForIt) {
  // Sent while no main page listens: the newer route replaces the older,
  // and a snapshot for everyone is not kept (a page asks for that itself).
  EventReader cloud(launch_.port, events_target("cloud"));
  ASSERT_TRUE(cloud.wait_for(": open"));
  ASSERT_TRUE(shell_->emit_to("main", "tova://navigate", R"({"page":"settings","param":null})"));
  ASSERT_TRUE(shell_->emit_to("main", "tova://navigate", R"({"page":"rest","param":"5"})"));
  ASSERT_TRUE(shell_->emit("tova://snapshot", R"({"version":1})"));
  // Cloud's copy of the snapshot shows that the emits above have gone through the shell while no
  // main page was open. Connecting main earlier could turn the test into one of plain delivery.
  ASSERT_TRUE(cloud.wait_for("tova://snapshot"));

  const std::string rest = "event: tova://navigate\ndata: {\"page\":\"rest\",\"param\":\"5\"}\n\n";
  EventReader main(launch_.port, events_target("main"));
  ASSERT_TRUE(main.wait_for(rest)) << main.text();
  EXPECT_EQ(main.text().rfind(": open", 0), 0u) << "the stream opens before the route comes";
  EXPECT_EQ(main.text().find("settings"), std::string::npos) << main.text();
  EXPECT_EQ(main.text().find("\"version\":1"), std::string::npos) << main.text();

  // Handed over once: a second main page gets only what is sent from now.
  EventReader second(launch_.port, events_target("main"));
  ASSERT_TRUE(second.wait_for(": open"));
  ASSERT_TRUE(shell_->emit("tova://snapshot", R"({"version":2})"));
  // Acts as a marker. A route kept for this page would come right after the opening, so once
  // version 2 is in, its absence from the text means it was not sent.
  ASSERT_TRUE(second.wait_for("\"version\":2"));
  EXPECT_EQ(second.text().find("navigate"), std::string::npos) << second.text();
  EXPECT_EQ(cloud.text().find("navigate"), std::string::npos) << cloud.text();

  // With a main page listening nothing is kept for later.
  ASSERT_TRUE(shell_->emit_to("main", "tova://navigate", R"({"page":"home","param":null})"));
  ASSERT_TRUE(main.wait_for("home"));
  main.close();
  second.close();
  EventReader third(launch_.port, events_target("main"));
  ASSERT_TRUE(third.wait_for(": open"));
  ASSERT_TRUE(shell_->emit("tova://snapshot", R"({"version":3})"));
  ASSERT_TRUE(third.wait_for("\"version\":3"));
  EXPECT_EQ(third.text().find("navigate"), std::string::npos) << third.text();
}

// A tab that stops reading keeps no backlog of snapshot frames: past a few
// the waiting ones are dropped and only the newest waits, so once the tab
// reads again it gets that one, finds the gap by its number and asks for the
// whole state, even when nothing is sent after it (a clock that stands
// still). Other events still arrive, and snapshot frames flow again.
TEST_F(ServeShellTest, ALaggingTabKeepsNoBacklogOfSnapshotFrames) {
  EventReader main(launch_.port, events_target("main"));
  ASSERT_TRUE(main.wait_for(": open"));
  // Set after the opening line has been read, so the reader takes at most one more piece before it
  // stops.
  main.pause();
  // One MiB for each frame, so the 40 frames come to about 40 MiB. That is meant to be far more
  // than the socket buffers take in, so the shell must deal with frames that it cannot write.
  const std::string big(1 << 20, 'x');
  constexpr int kSent = 40;
  for (int i = 0; i < kSent; ++i)
    ASSERT_TRUE(shell_->emit("tova://snapshot", R"({"seq":)" + std::to_string(i) + R"(,"pad":")" + big + R"("})"));
  ASSERT_TRUE(shell_->emit_to("main", "tova://navigate", R"({"page":"rest","param":null})"));
  main.resume();
  ASSERT_TRUE(main.wait_for("tova://navigate")) << "other events are never dropped";
  // With kSent at 40 this looks for number 39. The comma after the number ends it, so that a frame
  // whose number merely begins with the same digits cannot match.
  ASSERT_TRUE(main.wait_for(R"({"seq":)" + std::to_string(kSent - 1) + ","))
      << "the newest frame sent while it lagged waits for it";
  const std::string text = main.text();
  size_t frames = 0;
  // Each of the big frames holds "pad" once, so counting the word counts the frames that got
  // through.
  for (size_t at = text.find("\"pad\""); at != std::string::npos; at = text.find("\"pad\"", at + 1)) ++frames;
  EXPECT_LT(frames, static_cast<size_t>(kSent)) << "what the tab did not read was dropped";
  // Number 38 came last but one. Its absence shows that what waits is the newest frame alone, not
  // a short tail of recent ones.
  EXPECT_EQ(text.find(R"({"seq":)" + std::to_string(kSent - 2) + ","), std::string::npos)
      << "the frames before the newest were dropped, not kept for later";
  ASSERT_TRUE(shell_->emit("tova://snapshot", R"({"seq":1000})"));
  ASSERT_TRUE(main.wait_for(R"({"seq":1000})")) << "frames flow again once the tab has drained";
}

TEST_F(ServeShellTest, EventStreamIsNeverCompressed) {
  // A compressor would hold events back until its buffer fills.
  std::string head = raw_head(launch_.port, "GET " + events_target("main") + " HTTP/1.1\r\nHost: " + host() +
                                                "\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << head;
}

TEST_F(ServeShellTest, EventDataStaysOnOneLine) {
  EventReader main(launch_.port, events_target("main"));
  ASSERT_TRUE(main.wait_for(": open"));
  // A line break inside the data would end the field early, so each CR and each LF becomes a
  // space. The LF and two spaces after the brace come out as three spaces, the CR LF before the
  // closing brace as two. The escaped \n inside the string is a backslash and a letter, and stays.
  ASSERT_TRUE(shell_->emit("tova://update-state", "{\n  \"a\": \"x\\ny\"\r\n}"));
  EXPECT_TRUE(main.wait_for("event: tova://update-state\ndata: {   \"a\": \"x\\ny\"  }\n\n")) << main.text();
  // A line break in an event's name is not replaced like one in its data: the event is refused and
  // emit returns false.
  EXPECT_FALSE(shell_->emit("bad\nname", "{}"));
}

TEST_F(ServeShellTest, EventStreamsNeedTheToken) {
  auto res = client().Get("/events?window=main");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  auto wrong = client().Get("/events?window=main&token=00");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  // The refused requests must not have taken one of the limited places for streams either.
  EXPECT_EQ(shell_->open_event_streams(), 0u);
}

TEST_F(ServeShellTest, ClosedTabFreesItsStream) {
  EventReader main(launch_.port, events_target("main"));
  ASSERT_TRUE(main.wait_for(": open"));
  main.close();
  // The server notices at a write; one to a closed socket must fail the
  // write, not end the program.
  EXPECT_TRUE(eventually([&] {
    (void)shell_->emit("tova://snapshot", "{}");
    // A first write after the hang-up can still succeed, because the peer's reset only comes back
    // in reply to it. That is why the poll emits again on each round instead of once beforehand.
    return shell_->open_event_streams() == 0;
  }));
}

TEST_F(ServeShellTest, StopEndsStreamsAndWaitingCommands) {
  EventReader main(launch_.port, events_target("main"));
  ASSERT_TRUE(main.wait_for(": open"));
  auto waiting = std::async(std::launch::async, [&] { return ipc("hold", "{}", with_token()); });
  // Waits until the handler holds the reply. Stopping earlier could catch the request before it
  // became a waiting command, which is a different case.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(held_mutex_);
    return held_ != nullptr;
  }));

  shell_->stop();
  EXPECT_TRUE(main.wait_for_end());
  auto res = waiting.get();
  ASSERT_TRUE(res);
  // The waiting client gets a proper answer and not a broken connection, although its command
  // never replied.
  EXPECT_EQ(res->status, 503);
  held_->resolve("null");  // too late: nobody listens any more
}

// Sets each part of the recorded desktop and reads it back as JSON. Windows are listed in the
// order they were created, main first. Its 1200 by 800 rectangle at 120, 62 has its centre at 120
// + 600 = 720 and 62 + 400 = 462.
TEST_F(ServeShellTest, ShellReportsTheRecordedDesktop) {
  ASSERT_TRUE(shell_->create_window(WindowOptions{.label = "main", .fragment = "main", .inner_size = {1200, 800},
                                                  .centred = true}));
  ASSERT_TRUE(shell_->create_window(WindowOptions{.label = "cloud", .fragment = "cloud", .visible = false}));
  ASSERT_TRUE(shell_->set_tray_icon("png"));
  ASSERT_TRUE(shell_->set_tray_tooltip("Vemora · 🦦 在草地"));
  ASSERT_TRUE(shell_->set_tray_menu({TrayMenuItem::item("quit", "退出")}));
  ASSERT_TRUE(shell_->show_notification("该喝水啦", "起来倒杯水吧"));
  ASSERT_TRUE(shell_->set_launch_at_login(true));

  auto res = client().Get(("/shell?token=" + launch_.token).c_str());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  auto doc = nlohmann::json::parse(res->body);
  ASSERT_EQ(doc["windows"].size(), 2u);
  const auto& main = doc["windows"][0];
  EXPECT_EQ(main["label"], "main");
  EXPECT_EQ(main["exists"], true);
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(main["focused"], true);
  // Centred on the reported display's work area.
  EXPECT_EQ(main["rect"], (nlohmann::json{{"x", 120}, {"y", 62}, {"width", 1200}, {"height", 800}}));
  EXPECT_EQ(doc["windows"][1]["visible"], false);
  EXPECT_EQ(doc["tray"]["tooltip"], "Vemora · 🦦 在草地");
  EXPECT_EQ(doc["tray"]["menu"][0]["label"], "退出");
  EXPECT_EQ(doc["notifications"][0]["title"], "该喝水啦");
  EXPECT_EQ(doc["autostart"], true);

  auto refused = client().Get("/shell");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

TEST_F(ServeShellTest, QueuedDialogAnswerGoesToTheNextDialog) {
  auto queued = client().Post("/shell/dialog", with_token(), R"({"path":"/tmp/vemora-backup.json"})",
                              "application/json");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 200);
  auto refused = client().Post("/shell/dialog", R"({"path":"/x"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  DialogOptions save{.filters = {{"Vemora 备份", {"json"}}}, .default_file_name = "vemora-backup.json"};
  std::promise<std::optional<std::filesystem::path>> first, second;
  // The one queued answer goes to whichever dialog opens first, whatever its kind. The open dialog
  // after it finds the queue empty and gets nullopt, as if the user had closed it.
  shell_->save_file_dialog(save, [&](auto path) { first.set_value(path); });
  shell_->open_file_dialog(save, [&](auto path) { second.set_value(path); });
  // The callbacks may have run by now. A promise keeps its value in the shared state, so taking
  // the future after set_value still finds it.
  auto first_answer = first.get_future();
  auto second_answer = second.get_future();
  ASSERT_EQ(first_answer.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(first_answer.get(), std::filesystem::path("/tmp/vemora-backup.json"));
  ASSERT_EQ(second_answer.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(second_answer.get(), std::nullopt) << "nothing queued: closed";

  auto res = client().Get(("/shell?token=" + launch_.token).c_str());
  ASSERT_TRUE(res);
  auto dialogs = nlohmann::json::parse(res->body)["dialogs"];
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0]["kind"], "save");
  EXPECT_EQ(dialogs[0]["answer"], "/tmp/vemora-backup.json");
  EXPECT_EQ(dialogs[0]["filters"][0]["name"], "Vemora 备份");
  EXPECT_TRUE(dialogs[1]["answer"].is_null());
}

TEST_F(ServeShellTest, SecondLaunchOnTheSameFolderWakesTheFirst) {
  std::mutex mutex;
  std::condition_variable woke;
  int calls = 0;
  shell_->set_second_instance_handler([&] {
    {
      std::lock_guard lock(mutex);
      ++calls;
    }
    woke.notify_all();
  });

  std::ostringstream second_out;
  ServeShell second(ServeShellOptions{.data_folder = folder_.path()}, second_out);
  auto started = second.start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, ServeStart::HandedToRunningCopy);
  EXPECT_EQ(second_out.str(), "") << "a second launch prints nothing";

  std::unique_lock lock(mutex);
  EXPECT_TRUE(woke.wait_for(lock, kWait, [&] { return calls == 1; }));
  // Released before the calls below, so that the handler, which takes the same mutex, is not kept
  // blocked while the test talks to the first copy.
  lock.unlock();

  // The first copy is untouched and still serving.
  auto still = InstanceLock::read_running(folder_.path());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->token, launch_.token);
  auto res = ipc("echo", "{}", with_token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ServeShellTest, AskedPortThatIsTakenFailsTheStart) {
  // A folder of its own keeps the instance lock out of it. On the fixture's folder the start would
  // be handed to the running copy and never get as far as the port.
  TempFolder other;
  std::ostringstream other_out;
  ServeShell clash(ServeShellOptions{.data_folder = other.path(), .port = launch_.port}, other_out);
  auto started = clash.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "cannot listen on 127.0.0.1:" + std::to_string(launch_.port));
  EXPECT_EQ(other_out.str(), "");
}

TEST_F(ServeShellTest, StaticFilesCarryTheirTypeAndHtmlThePolicy) {
  auto page = client().Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>Vemora</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), kPolicy);
  // The page's address holds the token.
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");

  auto script = client().Get("/assets/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
  // The policy follows the asset's html flag, which is false for the script.
  EXPECT_FALSE(script->has_header("Content-Security-Policy"));

  auto missing = client().Get("/assets/none.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(ServeShellTest, RequestsThatCouldCostMemoryAreRefusedBeforeTheirBodyIsRead) {
  // Each head announces a body far past any command's and none of it is
  // sent: a server that waited for the body would never answer.
  const std::string head = "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n";
  const std::string token = "X-Tova-Token: " + launch_.token + "\r\n";
  struct Case {
    std::string what;
    std::string request;
    std::string status;
    std::string body;
  };
  // The 314572800 bytes are 300 * 1024 * 1024. The first three cases show that the token is
  // checked before size and path: both a huge body and an unknown path give 401 without it. With
  // the token, the refusal depends on how the body is announced: too long, no length, compressed,
  // or two lengths that disagree.
  const Case cases[] = {
      {"300 MB without the token", head + "Content-Length: 314572800\r\n\r\n", "401", R"("Unauthorized")"},
      {"300 MB with a wrong token", head + "X-Tova-Token: 00\r\nContent-Length: 314572800\r\n\r\n", "401",
       R"("Unauthorized")"},
      {"300 MB to an unknown path", "PUT /upload HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 314572800\r\n\r\n",
       "401", R"("Unauthorized")"},
      {"300 MB with the token", head + token + "Content-Length: 314572800\r\n\r\n", "413",
       R"("Request body too large")"},
      {"chunked", head + token + "Transfer-Encoding: chunked\r\n\r\n", "411", R"("Length Required")"},
      {"compressed", head + token + "Content-Encoding: gzip\r\nContent-Length: 10\r\n\r\n", "415",
       R"("Unsupported Media Type")"},
      {"two lengths", head + token + "Content-Length: 2\r\nContent-Length: 300000000\r\n\r\n", "400",
       R"("Bad Content-Length")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = connect_to(launch_.port);
    ASSERT_GE(fd, 0);
    send_all(fd, c.request);
    // Reads until the server closes, since each refusal is also meant to end the connection. A
    // server still waiting for the body would run into the read timeout and leave the answer
    // empty.
    std::string answer = receive(fd);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + c.status, 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.body);
  }

  // A client that goes on sending after the refusal still reads the answer
  // rather than a reset.
  int fd = connect_to(launch_.port);
  ASSERT_GE(fd, 0);
  send_all(fd, head + "Content-Length: 314572800\r\n\r\n");
  // Two MiB sent after a head that has already earned a 401. When a socket is closed with unread
  // data in it, TCP sends a reset, and that can destroy an answer the client has not read yet, so
  // the server has to take in some of this first.
  send_all(fd, std::string(2 << 20, '{'));
  std::string answer = receive(fd);
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer.substr(0, 200);

  auto res = ipc("echo", R"({"still":"here"})", with_token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"still":"here"})");
}

TEST_F(ServeShellTest, AHandlerThatRunsOutOfMemoryAnswers500AndTheServerGoesOn) {
  auto failed = ipc("oom", "{}", with_token());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->get_header_value("Content-Type"), "application/json");
  // With exceptions turned off, text that is not JSON parses to a discarded value, which is not a
  // string. This checks the form of the error body and leaves its wording open.
  EXPECT_TRUE(nlohmann::json::parse(failed->body, nullptr, false).is_string()) << failed->body;
  auto res = ipc("echo", "{}", with_token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ServeShellTest, KeepAliveConnectionsCarryOneRequestAfterAnother) {
  const std::string echo = "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nX-Tova-Token: " + launch_.token +
                           "\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n";
  int fd = connect_to(launch_.port);
  ASSERT_GE(fd, 0);
  send_all(fd, echo + R"({"n":1})");
  // The connection stays open after this answer, so the read has to stop at the echoed body.
  // Content-Length is fixed at 7, the size of {"n":1}, so later bodies sent with this head must
  // have the same length.
  std::string first = receive(fd, [](const std::string& a) { return a.find(R"({"n":1})") != std::string::npos; });
  EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
  // Two at once, the second closing the connection.
  send_all(fd, echo + R"({"n":2})" + "GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
  // Both requests went out in one write, so the server may read the second along with the first
  // one's body and must keep it. Reading to the close works here because the second request asks
  // for it.
  std::string rest = receive(fd);
  ::close(fd);
  EXPECT_NE(rest.find(R"({"n":2})"), std::string::npos) << rest;
  EXPECT_NE(rest.find("<title>Vemora</title>"), std::string::npos) << rest;
}

// The server's end of the loopback connection whose client end is
// `client_fd`, found among this process's descriptors; -1 when none is.
int server_end_of(int client_fd) {
  sockaddr_in client{};
  socklen_t length = sizeof client;
  if (::getsockname(client_fd, reinterpret_cast<sockaddr*>(&client), &length) != 0) return -1;
  // Client and server live in one process, so the accepted socket is among its own descriptors.
  // Its peer address is the client's local address, which identifies the pair. Entries that are
  // not connected sockets, the directory's own descriptor among them, fail getpeername and are
  // skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    // The client's own end is left out, as it is the wrong end of the pair. The ports on the next
    // line are both in network byte order, so they compare without conversion.
    if (fd == client_fd || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) continue;
    if (peer.sin_family == AF_INET && peer.sin_port == client.sin_port) return fd;
  }
  return -1;
}

// An answer goes out as its head and then its body: held back by Nagle's
// algorithm, the body's last part would wait for the browser's delayed
// acknowledgement of the head on every reused connection.
TEST_F(ServeShellTest, AnswersAreNotHeldBackForAcknowledgements) {
  int fd = connect_to(launch_.port);
  ASSERT_GE(fd, 0);
  // Does not ask for the connection to be closed: the server's end has to be open still when its
  // option is read below.
  send_all(fd, "GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  std::string answer = receive(fd, [](const std::string& a) { return a.find("</title>") != std::string::npos; });
  ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  int server_fd = server_end_of(fd);
  ASSERT_GE(server_fd, 0);
  int no_delay = 0;
  socklen_t length = sizeof no_delay;
  ASSERT_EQ(::getsockopt(server_fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
  EXPECT_NE(no_delay, 0);
  ::close(fd);
}

// Connections that send their request a byte at a time, as a hostile page or
// local program can, for as long as the test runs. Each is dripped from the
// moment it is open.
class Drip {
 public:
  Drip(uint16_t port, const std::vector<std::string>& starts) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // The timed wait is both the 200 ms beat and the stop signal: it returns false on a timeout,
      // which sends a round, and true once stopping_ is set. The mutex is free while it waits, so
      // the constructor can add connections between rounds.
      while (!stop_.wait_for(lock, 200ms, [&] { return stopping_; })) {
        // The letter fits wherever a request stands, as more of a header value or more of a body.
        // MSG_DONTWAIT keeps one full buffer from delaying the other connections, and errors from
        // closed ones are ignored.
        for (int fd : fds_) (void)::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    });
    for (const std::string& start : starts) {
      int fd = connect_to(port);
      if (fd < 0) continue;
      // The opening bytes go out before the descriptor joins fds_. The other way round, a dripped
      // letter could land in front of the request line and spoil it.
      send_all(fd, start);
      std::lock_guard lock(mutex_);
      fds_.push_back(fd);
    }
  }
  ~Drip() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    // Joined before the descriptors are closed. A thread still sending could otherwise hit a
    // number that has been closed and given to another file or socket.
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return fds_.size();
  }
  // Connections the server has neither closed nor answered.
  size_t still_waiting() {
    std::lock_guard lock(mutex_);
    size_t waiting = 0;
    for (int fd : fds_) {
      char byte;
      // MSG_PEEK leaves the data in place, so asking changes nothing. EAGAIN means open and
      // silent, which is what counts as waiting; 0 means closed, 1 means that an answer has come,
      // and other errors mean that the connection is gone.
      if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++waiting;
    }
    return waiting;
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  std::vector<int> fds_;
  bool stopping_ = false;
  std::thread thread_;
};

TEST_F(ServeShellTest, SlowConnectionsLeaveCommandsServed) {
  // More than there ever were workers: heads that never end, and bodies
  // without the token that never end.
  std::vector<std::string> starts;
  // The text stops inside a header value with no line end, so each dripped letter lengthens that
  // value and the head is never complete.
  for (int i = 0; i < 70; ++i) starts.push_back("POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ");
  for (int i = 0; i < 70; ++i)
    starts.push_back("POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 100000\r\n\r\n{");
  Drip drip(launch_.port, starts);
  ASSERT_EQ(drip.size(), starts.size());

  for (int i = 0; i < 6; ++i) {
    httplib::Client c("127.0.0.1", launch_.port);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    // The loop number is valid JSON and differs each time, so the echo also shows that the answer
    // belongs to this very request.
    auto res = c.Post("/ipc/echo", with_token(), std::to_string(i), "application/json");
    ASSERT_TRUE(res) << "command " << i << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, std::to_string(i));
  }
}

TEST_F(ServeShellTest, SlowBodiesWithTheTokenLeaveCommandsServed) {
  // More than there are workers, each let through and then sending its body
  // a byte at a time.
  std::vector<std::string> starts(120, "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nX-Tova-Token: " +
                                           launch_.token + "\r\nContent-Length: 100000\r\n\r\n{");
  // Each body lacks 99999 bytes and gets five a second, which would take about five and a half
  // hours. None can complete during the test, so the commands below have to be served beside them.
  Drip drip(launch_.port, starts);
  ASSERT_EQ(drip.size(), starts.size());

  for (int i = 0; i < 6; ++i) {
    httplib::Client c("127.0.0.1", launch_.port);
    c.set_connection_timeout(5);
    // kWait counts in seconds, the unit this call takes, so this is 10. A change of kWait to a
    // finer unit would change the meaning here.
    c.set_read_timeout(kWait.count());
    auto res = c.Post("/ipc/echo", with_token(), std::to_string(i), "application/json");
    ASSERT_TRUE(res) << "command " << i << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, std::to_string(i));
  }
  // Answered while every slow body was still coming in: none of them had to
  // end first to free a worker.
  EXPECT_EQ(drip.still_waiting(), starts.size());
}

TEST_F(ServeShellTest, ABodyThatComesAfterItsHeadIsAnsweredOnceAndTheConnectionGoesOn) {
  const std::string head = "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nX-Tova-Token: " + launch_.token +
                           "\r\nContent-Type: application/json\r\n";
  int fd = connect_to(launch_.port);
  ASSERT_GE(fd, 0);
  send_all(fd, head + "Expect: 100-continue\r\nContent-Length: 7\r\n\r\n");
  std::string answer = receive(fd, [](const std::string& a) { return a.find("\r\n\r\n") != std::string::npos; });
  // The exact comparison shows that nothing came along with the interim answer. The client has
  // sent none of its body yet, so there is nothing to answer.
  ASSERT_EQ(answer, "HTTP/1.1 100 Continue\r\n\r\n");
  send_all(fd, R"({"n":1})");
  answer = receive(fd, [](const std::string& a) { return a.find(R"({"n":1})") != std::string::npos; });
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "one 100 Continue, then the answer: " << answer;
  // The same connection carries the next request, its body split in two.
  send_all(fd, head + "Content-Length: 7\r\n\r\n" + R"({"n")");
  // The last three of the seven announced bytes. The server must join them to the four sent
  // before, and answer once.
  send_all(fd, ":2}");
  answer = receive(fd, [](const std::string& a) { return a.find(R"({"n":2})") != std::string::npos; });
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// Each large body is braces around spaces, 30 * 1024 * 1024 = 31457280 bytes in all and still
// valid JSON. Two of them are held by "keep", a third is turned away, and after both are answered
// another goes through.
TEST_F(ServeShellTest, LargeBodiesPastTheBudgetWaitTheirTurnAndAreThenTurnedAway) {
  // Two bodies near the largest fill the budget while their commands run.
  const std::string body = "{" + std::string((30 << 20) - 2, ' ') + "}";
  auto send_large = [&](const std::string& command) {
    httplib::Client c("127.0.0.1", launch_.port);
    c.set_read_timeout(60);
    c.set_write_timeout(60);
    return c.Post(("/ipc/" + command).c_str(), with_token(), body, "application/json");
  };
  auto first = std::async(std::launch::async, send_large, "keep");
  auto second = std::async(std::launch::async, send_large, "keep");
  // Both commands must have reached the handler before the third request starts. Otherwise it
  // might find room and be let in, and the test would fail by chance.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(held_mutex_);
    return kept_.size() == 2;
  }));
  {
    std::lock_guard lock(held_mutex_);
    EXPECT_EQ(kept_[0].first, body.size()) << "let in whole";
    EXPECT_EQ(kept_[1].first, body.size());
  }

  // A third announces as much and waits, unread, for room that does not
  // come; a small command meanwhile is served.
  int fd = connect_to(launch_.port, std::chrono::seconds(60));
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nX-Tova-Token: " + launch_.token +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n{");
  auto small = ipc("echo", R"({"small":true})", with_token());
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  // Returns when the server gives up waiting for room and closes. The socket was opened with a 60
  // second read timeout for this, because the server may hold the request longer than kWait.
  std::string answer = receive(fd);
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), R"("Busy with other large requests; try again")");

  // Once the two have answered, a large body is let in again.
  {
    std::lock_guard lock(held_mutex_);
    // Answering is what lets the two commands end and their bodies give back the room. The lock
    // keeps kept_ steady against the handler.
    for (auto& [size, reply] : kept_) reply->resolve("null");
    kept_.clear();
  }
  for (auto* done : {&first, &second}) {
    auto res = done->get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
  }
  auto res = send_large("echo");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body.size(), body.size());
}

TEST_F(ServeShellTest, AnswersMadeForTheRequestAreNeverCompressed) {
  // Worth compressing, and offered every coding a browser offers: on
  // loopback compressing costs more than sending.
  const std::string value = "\"" + std::string(200'000, 'a') + "\"";
  // Begins by ending the header line before it and finishes with a line end of its own. The
  // command can thus go on with Content-Length, while the other request adds one more line end to
  // close the head.
  const std::string offer = "\r\nAccept-Encoding: gzip, deflate, br\r\nConnection: close\r\n";
  const std::string command = raw_exchange(launch_.port, "POST /ipc/echo HTTP/1.1\r\nHost: " + host() +
                                                             "\r\nX-Tova-Token: " + launch_.token + offer +
                                                             "Content-Length: " + std::to_string(value.size()) +
                                                             "\r\n\r\n" + value);
  ASSERT_EQ(command.rfind("HTTP/1.1 200", 0), 0u) << command.substr(0, 300);
  EXPECT_EQ(command.find("Content-Encoding"), std::string::npos) << command.substr(0, 300);
  EXPECT_EQ(command.substr(command.find("\r\n\r\n") + 4), value);

  ASSERT_TRUE(shell_->create_window(WindowOptions{.label = "main", .fragment = "main", .inner_size = {1200, 800}}));
  const std::string shell = raw_exchange(launch_.port, "GET /shell?token=" + launch_.token + " HTTP/1.1\r\nHost: " +
                                                           host() + offer + "\r\n");
  ASSERT_EQ(shell.rfind("HTTP/1.1 200", 0), 0u) << shell.substr(0, 300);
  EXPECT_EQ(shell.find("Content-Encoding"), std::string::npos) << shell.substr(0, 300);
  EXPECT_TRUE(nlohmann::json::parse(shell.substr(shell.find("\r\n\r\n") + 4), nullptr, false).is_object());
}

TEST_F(ServeShellTest, StaticFilesGoAsStoredToABrowserThatTakesBrotli) {
  struct Case {
    std::string what;
    std::string extra_headers;
    bool stored;
  };
  // Covers how the header is to be read: coding names ignore case, a weight above zero accepts,
  // q=0 refuses although br is named, and no header or a bare wildcard refusal means the plain
  // form.
  const Case cases[] = {
      {"Chromium's offer", "Accept-Encoding: gzip, deflate, br, zstd\r\n", true},
      {"brotli alone, with a weight", "Accept-Encoding: BR;q=0.5\r\n", true},
      {"brotli refused", "Accept-Encoding: gzip, br;q=0\r\n", false},
      {"no offer", "", false},
      {"a media request", "Accept-Encoding: identity;q=1, *;q=0\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = raw_exchange(launch_.port, "GET /assets/app.js HTTP/1.1\r\nHost: " + host() +
                                                              "\r\n" + c.extra_headers + "Connection: close\r\n\r\n");
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_NE(head.find("Content-Type: text/javascript"), std::string::npos) << head;
    // Expected with both forms. It tells a cache that the answer depends on that header, so that
    // it does not give brotli bytes to a client that did not offer to take them.
    EXPECT_NE(head.find("Vary: Accept-Encoding"), std::string::npos) << head;
    if (c.stored) {
      EXPECT_NE(head.find("Content-Encoding: br"), std::string::npos) << head;
      // Looks for a second coding header directly after the first, as a server would send if it
      // compressed the stored bytes again. The comparison of the body covers the bytes themselves.
      EXPECT_EQ(head.find("Content-Encoding: br\r\nContent-Encoding"), std::string::npos) << "compressed once";
      EXPECT_EQ(body, kStoredScript);
    } else {
      EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << head;
      EXPECT_EQ(body, kScript);
    }
  }

  // The page keeps its policy whichever form it goes in.
  const std::string page = raw_exchange(launch_.port, "GET /index.html HTTP/1.1\r\nHost: " + host() +
                                                          "\r\nAccept-Encoding: br\r\nConnection: close\r\n\r\n");
  EXPECT_NE(page.find("Content-Security-Policy: " + std::string(kPolicy)), std::string::npos) << page;
  EXPECT_EQ(page.substr(page.find("\r\n\r\n") + 4), kStoredPage);
}

// The browser's fixed icon address is answered with the asset named by favicon_path, with that
// asset's type, directly as a 200.
TEST_F(ServeShellTest, TheTabIconIsTheProgramsIcon) {
  auto icon = client().Get("/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(icon->body, kIcon);
}

TEST_F(ServeShellTest, EventStreamsAreBoundedSoCommandsAreServed) {
  // A window that opens more streams than a reload leaves loses its oldest.
  std::vector<std::unique_ptr<EventReader>> main;
  for (int i = 0; i < 6; ++i) {
    main.push_back(std::make_unique<EventReader>(launch_.port, events_target("main")));
    // Waiting for each stream to open before the next starts fixes their order of age. Four of the
    // six may stay, so the first two are the ones that must end.
    ASSERT_TRUE(main.back()->wait_for(": open"));
  }
  EXPECT_TRUE(main[0]->wait_for_end());
  EXPECT_TRUE(main[1]->wait_for_end());
  EXPECT_EQ(shell_->open_event_streams(), 4u);
  ASSERT_TRUE(shell_->emit("tova://snapshot", R"({"version":1})"));
  EXPECT_TRUE(main[5]->wait_for(R"({"version":1})"));

  // As many streams as there ever were workers, none of them read.
  std::vector<int> streams;
  // Each stream names a window of its own, w0 to w99, so the limit of four for one window does not
  // apply and the limit over all windows is what gets tested.
  for (int i = 0; i < 100; ++i) {
    int fd = connect_to(launch_.port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET " + events_target("w" + std::to_string(i)) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    streams.push_back(fd);
  }
  for (int i = 0; i < 6; ++i) {
    httplib::Client c("127.0.0.1", launch_.port);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    auto res = c.Post("/ipc/echo", with_token(), "{}", "application/json");
    ASSERT_TRUE(res) << "command " << i << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
  }
  // With the four of main still open, 104 streams have been asked for and 32 may remain. The count
  // is polled because requests are still being taken in and older streams ended while the commands
  // above are served.
  EXPECT_TRUE(eventually([&] { return shell_->open_event_streams() == 32; })) << shell_->open_event_streams();
  for (int fd : streams) ::close(fd);
}

}  // namespace
}  // namespace vemora

namespace vemora {
namespace {

// Connections without the token opened as fast as they go, half of them left
// idle and half sending a head that is refused, up to `count` in all; the
// idle ones stay open (at most `hold` at a time, the oldest closed first).
class Flood {
 public:
  Flood(uint16_t port, std::string refused_head, int count, size_t hold)
      : thread_([this, port, refused_head = std::move(refused_head), count, hold] {
          std::deque<int> idle;
          for (int i = 0; i < count && !stopping_; ++i) {
            int fd = connect_to(port, std::chrono::seconds(1));
            if (fd < 0) continue;
            if (i % 2 == 0) {
              idle.push_back(fd);
              // With `hold` at 400, the 401st idle connection makes the oldest close. This bounds
              // the descriptors used here while the server keeps seeing new connections and
              // hang-ups.
              if (idle.size() > hold) {
                ::close(idle.front());
                idle.pop_front();
              }
            } else {
              send_all(fd, refused_head);
              ::close(fd);
            }
            ++opened_;
          }
          for (int fd : idle) ::close(fd);
        }) {}
  ~Flood() {
    stopping_ = true;
    thread_.join();
  }
  int opened() const { return opened_; }

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<int> opened_{0};
  // Declared last, because the thread starts in the initialiser list and uses both atomics at
  // once; members are initialised in order of declaration.
  std::thread thread_;
};

// Two floods of up to 3000 connections run beside four pages of 100 commands each, so 400 must be
// served and none may fail. The inner block joins the pages first and only then destroys the
// floods, which keeps the flood from being cut short while commands are running.
TEST_F(ServeShellTest, AFloodOfConnectionsWithoutTheTokenResetsNoCommand) {
  const std::string refused = "POST /ipc/echo HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 2\r\n\r\n{}";
  std::atomic<int> failed{0}, served{0};
  std::mutex errors_mutex;
  std::vector<std::string> errors;
  {
    std::vector<std::unique_ptr<Flood>> floods;
    for (int i = 0; i < 2; ++i) floods.push_back(std::make_unique<Flood>(launch_.port, refused, 3000, 400));
    std::vector<std::thread> pages;
    for (int p = 0; p < 4; ++p) {
      pages.emplace_back([&, p] {
        httplib::Client c("127.0.0.1", launch_.port);
        // Pages 0 and 2 reuse one connection, 1 and 3 open a new one for each command. Both the
        // open connections and the newly accepted ones are thus put to the test.
        c.set_keep_alive(p % 2 == 0);
        c.set_connection_timeout(5);
        c.set_read_timeout(5);
        for (int i = 0; i < 100; ++i) {
          auto res = c.Post("/ipc/echo", with_token(), std::to_string(i), "application/json");
          if (res && res->status == 200 && res->body == std::to_string(i)) {
            ++served;
          } else {
            ++failed;
            std::lock_guard lock(errors_mutex);
            // Keeps the HTTP status if there was an answer and httplib's error if there was none,
            // which tells a refusal from a reset in the failure message.
            errors.push_back(res ? std::to_string(res->status) : httplib::to_string(res.error()));
          }
          // Pauses of 5, 15 and 25 ms in turn, about 1.5 seconds over 100 commands, which spreads
          // the commands over the flood and keeps the pages out of step with it.
          std::this_thread::sleep_for(std::chrono::milliseconds(5 + 10 * (i % 3)));
        }
      });
    }
    for (std::thread& t : pages) t.join();
  }
  EXPECT_EQ(failed.load(), 0) << (errors.empty() ? "" : errors.front());
  EXPECT_EQ(served.load(), 400);
}

}  // namespace
}  // namespace vemora
