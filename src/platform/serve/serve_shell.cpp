#include "platform/serve/serve_shell.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/instance_lock.h"
#include "platform/serve/body_budget.h"

namespace vemora {

namespace {

// The workers that answer requests. Event streams hold one each for as long
// as they are open, so they are capped below (kMaxEventStreams) and the
// other kRequestWorkers always remain for commands.
constexpr size_t kRequestWorkers = 64;
constexpr size_t kMaxEventStreams = 32;
// A window that opens a new stream while it has this many (a reloaded tab
// whose old stream has not been noticed as closed yet) loses its oldest.
constexpr size_t kMaxEventStreamsPerWindow = 4;
// The largest request body, above any command's arguments: the largest, a
// receipt picture of up to 15 MiB, comes as some 20 MiB of base64; a whole
// settings record is a few kilobytes. A larger body is refused unread.
constexpr uint64_t kMaxBodyBytes = uint64_t{32} << 20;
// A request's head (request line and headers) must arrive within this long
// of the connection opening, or of the previous answer on it.
constexpr auto kHeadDeadline = std::chrono::seconds(10);
constexpr size_t kMaxHeadBytes = 64 * 1024;
// Its body must arrive within this long of its head, or of its turn in the
// body budget. The door reads bodies, so a slow one holds no worker.
constexpr auto kBodyDeadline = std::chrono::seconds(10);
constexpr size_t kBodyReadChunk = size_t{1} << 20;
// Bodies up to this size are read as they come. A larger one (a receipt
// picture, a backup to import) first takes a share of the body budget worth
// what reading and parsing it costs at most: its text, the parsed value
// holding the same text again, and what a command decodes from it (a
// picture's bytes). Past the budget a request waits for its turn, unread, up
// to kBodyDeadline, and is then answered 503.
constexpr uint64_t kFreeBodyBytes = 64 * 1024;
constexpr uint64_t kBodyCostPerByte = 3;
constexpr uint64_t kBodyBudgetBytes = uint64_t{256} << 20;
static_assert(kMaxBodyBytes * kBodyCostPerByte <= kBodyBudgetBytes, "the largest body must fit the budget alone");
constexpr std::string_view kBusyText = "Busy with other large requests; try again";

uint64_t body_charge(uint64_t length) { return length > kFreeBodyBytes ? length * kBodyCostPerByte : 0; }

// A write that cannot go on for this long means the reader has gone.
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// Connections waiting for their head, idle between requests or being drained
// after a refusal; past this many some are closed (Door::make_room). Each
// costs a descriptor and its few buffered bytes, never a worker.
constexpr size_t kMaxWaitingConnections = 256;
// After a request refused before its body was read, the rest of the body is
// read and dropped for this long, so the client sees the answer rather than
// a reset.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr int kListenBacklog = 256;
// A stream with nothing to say writes a comment this often, so a closed tab
// is noticed and its worker freed.
constexpr auto kHeartbeat = std::chrono::seconds(5);
// How long a second copy keeps trying to reach the first one.
constexpr auto kHandOverTimeout = std::chrono::seconds(5);
constexpr auto kHandOverRetry = std::chrono::milliseconds(25);
// How long the test build's seam holds an answer back at most, waiting for
// the server to close.
constexpr auto kLateAnswerLimit = std::chrono::seconds(10);

constexpr const char* kJson = "application/json";
constexpr std::string_view kNavigateEvent = "tova://navigate";
constexpr std::string_view kSnapshotEventName = "tova://snapshot";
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

// The request's Content-Length: 0 when absent, none when it is not one
// decimal number (or given twice). A number too large to hold reads as the
// largest, which no bound lets through.
std::optional<uint64_t> content_length(const httplib::Request& req) {
  const size_t given = req.get_header_value_count("Content-Length");
  if (given == 0) return 0;
  if (given > 1) return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

// The body of a request whose route reads it itself: handed over whole when
// the door read it, otherwise read here.
std::string take_body(const httplib::Request& req, const httplib::ContentReader& content_reader);

void answer(httplib::Response& res, int status, std::string json_text) {
  res.status = status;
  res.set_content(std::move(json_text), kJson);
}

// Whether the request's Accept-Encoding takes brotli ("br", not at q=0).
bool accepts_brotli(const httplib::Request& req) {
  const std::string accepted = ascii_lower(req.get_header_value("Accept-Encoding"));
  size_t from = 0;
  while (from <= accepted.size()) {
    size_t end = accepted.find(',', from);
    if (end == std::string::npos) end = accepted.size();
    std::string_view item(accepted.data() + from, end - from);
    from = end + 1;
    const size_t semicolon = item.find(';');
    std::string_view coding = item.substr(0, semicolon);
    while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding != "br") continue;
    if (semicolon == std::string_view::npos) return true;
    std::string params(item.substr(semicolon + 1));
    std::erase(params, ' ');
    if (!params.starts_with("q=")) return true;
    return std::strtod(params.c_str() + 2, nullptr) > 0;
  }
  return false;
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

// A tab that stops reading (a busy or throttled page) would otherwise keep
// every snapshot frame sent meanwhile. Past this many waiting frames the
// waiting ones are dropped and, until the tab has taken what is being
// written, only the newest waits: the tab gets it when it drains, finds by
// its number that it missed some, and asks for the whole state once. It
// must get that one even when nothing is published after it (the test
// build's clock stands still between moves).
constexpr size_t kMaxQueuedSnapshotFrames = 16;
constexpr size_t kMaxQueuedSnapshotBytes = size_t{4} << 20;

struct QueuedFrame {
  std::shared_ptr<const std::string> text;
  bool snapshot = false;
};

struct EventStream {
  explicit EventStream(std::string w) : window(std::move(w)) {}
  const std::string window;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QueuedFrame> frames;
  size_t snapshot_frames = 0;  // of `frames`
  size_t snapshot_bytes = 0;
  bool lagging = false;  // only the newest snapshot frame waits until the tab drains
  bool closed = false;

  // Under `mutex`.
  void queue(const std::shared_ptr<const std::string>& frame, bool snapshot) {
    if (!snapshot) {
      frames.push_back({frame, false});
      return;
    }
    if (!lagging) {
      frames.push_back({frame, true});
      ++snapshot_frames;
      snapshot_bytes += frame->size();
      if (snapshot_frames <= kMaxQueuedSnapshotFrames && snapshot_bytes <= kMaxQueuedSnapshotBytes) return;
      lagging = true;
    }
    std::erase_if(frames, [](const QueuedFrame& f) { return f.snapshot; });
    frames.push_back({frame, true});
    snapshot_frames = 1;
    snapshot_bytes = frame->size();
  }
};

using SteadyClock = std::chrono::steady_clock;

// Set by the checks that refuse a request before its body is read: the
// connection then cannot carry another request and is closed after the
// answer. One request at a time runs on a worker thread.
thread_local bool t_close_after_answer = false;

void diagnostic(const std::string& line) { std::fprintf(stderr, "[tova] %s\n", line.c_str()); }

int milliseconds_until(SteadyClock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool wait_for(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, milliseconds_until(deadline));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

void describe_address(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

// One request's connection as cpp-httplib reads and writes it: first the
// bytes the door already took in (the head, perhaps more), then the body the
// door read (for a request it held while its body came in), then the socket,
// never past the request's deadline.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string taken, SteadyClock::time_point deadline, std::optional<std::string> body = {})
      : fd_(fd), taken_(std::move(taken)), body_(std::move(body)), deadline_(deadline) {}

  bool is_readable() const override {
    return offset_ < taken_.size() || body_left() > 0 || wait_for(fd_, POLLIN, deadline_);
  }

  // Writable soon, and the peer still there: a tab that has closed shows as
  // a readable socket with nothing to read.
  bool is_writable() const override {
    if (muted_) return true;
    if (!wait_for(fd_, POLLOUT, SteadyClock::now() + kWriteTimeout)) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < taken_.size()) {
      size_t n = std::min(size, taken_.size() - offset_);
      std::memcpy(ptr, taken_.data() + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (size_t left = body_left(); left > 0) {
      size_t n = std::min(size, left);
      std::memcpy(ptr, body_->data() + body_offset_, n);
      body_offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!wait_for(fd_, POLLIN, deadline_)) return -1;
    for (;;) {
      ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (muted_) return static_cast<ssize_t>(size);
    if (!wait_for(fd_, POLLOUT, SteadyClock::now() + kWriteTimeout)) return -1;
    for (;;) {
      ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) describe_address(addr, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) describe_address(addr, ip, port);
  }
  int socket() const override { return fd_; }

  // How many bytes of the body are at hand without touching the socket,
  // once the head has been read.
  size_t body_bytes_at_hand() const { return taken_.size() - std::min(offset_, taken_.size()) + body_left(); }

  // The whole body the door read, handed over rather than copied, when none
  // of it has been read yet; none otherwise.
  std::optional<std::string> take_body() {
    if (offset_ < taken_.size() || !body_ || body_offset_ != 0) return std::nullopt;
    std::optional<std::string> body = std::move(body_);
    body_.reset();
    return body;
  }

  // From here on nothing reaches the socket: the answer cpp-httplib writes
  // for a request set aside to wait for its body is not the answer.
  void mute() { muted_ = true; }

  // What was read so far, and what was taken in beyond it.
  std::pair<std::string, std::string> split() && {
    const size_t at = std::min(offset_, taken_.size());
    std::string beyond = taken_.substr(at);
    taken_.resize(at);
    return {std::move(taken_), std::move(beyond)};
  }

  // What was taken in beyond this request: the start of the next one.
  std::string unread() && { return taken_.substr(std::min(offset_, taken_.size())); }

 private:
  size_t body_left() const { return body_ ? body_->size() - body_offset_ : 0; }

  int fd_;
  std::string taken_;
  size_t offset_ = 0;
  std::optional<std::string> body_;
  size_t body_offset_ = 0;
  SteadyClock::time_point deadline_;
  bool muted_ = false;
};

// A request whose head was judged and let through, and whose body the door
// reads before a worker serves it, so a body that comes slowly costs a
// descriptor and its bytes, never a worker. A large one first waits for its
// share of the body budget, without being read.
struct ParkedRequest {
  std::string head;      // the request line and headers, as they came
  std::string body;      // what has come of the body; its full length once being read
  uint64_t length = 0;   // declared
  size_t filled = 0;     // bytes of `body` that came
  uint64_t charge = 0;   // of the body budget, taken before the body is read
  std::optional<BodyBudget::Hold> hold;
  bool reading = false;
  // No share came by the deadline: the worker answers 503 and drops the body.
  bool turned_away = false;
};

// What the door hands a worker: a connection whose head has come in (and
// perhaps more), or a request it held until its body came.
struct Arrival {
  std::string taken;
  std::unique_ptr<ParkedRequest> parked;
};

// What the checks before a request's body learn about it, for the worker
// serving it. One request at a time runs on a worker thread.
struct RequestOnWorker {
  ConnectionStream* stream = nullptr;
  // Held at the door until its body came, or until its turn did not.
  const ParkedRequest* parked = nullptr;
  // Let through with its body still to come: the declared length.
  std::optional<uint64_t> park_length;
  bool accepts_brotli = false;
};
thread_local RequestOnWorker t_request;

// A request held at the door comes back with its head as it first came;
// cpp-httplib answers "Expect: 100-continue" before any check, and one
// "100 Continue" is enough.
std::string without_expect(std::string head) {
  size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const size_t start = line + 2;
    const size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    if (ascii_lower(head.substr(start, std::min<size_t>(7, end - start))) == "expect:") {
      head.erase(line, end - line);
      continue;
    }
    line = end;
  }
  return head;
}

// The door: holds every connection, without a worker, until the head of its
// next request has come in whole, and then hands it to `enter`. A connection
// that sends nothing, or a byte now and then, costs a descriptor here and is
// closed at its deadline; the workers only ever see requests ready to read.
// It also reads the bodies of the requests a worker let through, and drains
// connections whose request was refused unread.
class Door {
 public:
  using Enter = std::function<void(int fd, Arrival arrival)>;

  Door(Enter enter, BodyBudget& budget) : enter_(std::move(enter)), budget_(budget) {}
  // The wake-up descriptor stays open until here: a worker still finishing
  // a request after stop() may poke it.
  ~Door() {
    stop();
    if (wake_ >= 0) ::close(wake_);
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  bool start() {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Takes a new connection. This and the three below may be called from any
  // thread; after stop() they close the connection.
  void admit(int fd) { hand_in(fd, {}, Kind::Fresh); }
  // Takes back a connection whose request was answered, with whatever of
  // its next request was already read.
  void readmit(int fd, std::string taken) { hand_in(fd, std::move(taken), Kind::Served); }
  // Takes a request whose head was let through, to read its body.
  void park(int fd, std::unique_ptr<ParkedRequest> request) {
    hand_in(fd, {}, Kind::Body, std::move(request));
  }

  // Ends a connection whose request was refused before its body was read:
  // shuts our side, so the client has the whole answer, and reads what it
  // still sends for a moment before closing, so it is not reset under it.
  void linger(int fd) {
    ::shutdown(fd, SHUT_WR);
    hand_in(fd, {}, Kind::Draining);
  }

  // Wakes the door, so that requests waiting for their share try again.
  void poke() {
    uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  void stop() {
    {
      std::lock_guard guard(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    poke();
    if (thread_.joinable()) thread_.join();
    for (Waiting& w : incoming_) ::close(w.fd);
    incoming_.clear();
  }

 private:
  enum class Kind : uint8_t {
    Fresh,     // has never sent a whole head
    Body,      // its head was let through; its body is awaited
    Served,    // between requests, after at least one was answered
    Draining,  // its request was refused; what it still sends is dropped
  };

  struct Waiting {
    int fd;
    std::string bytes;
    SteadyClock::time_point deadline;
    Kind kind;
    std::unique_ptr<ParkedRequest> parked;  // for Kind::Body
    bool draining() const { return kind == Kind::Draining; }
  };

  void hand_in(int fd, std::string taken, Kind kind, std::unique_ptr<ParkedRequest> parked = nullptr) {
    {
      std::lock_guard guard(mutex_);
      if (!stopping_ && wake_ >= 0) {
        const auto wait = kind == Kind::Draining ? SteadyClock::duration(kLingerTime)
                          : kind == Kind::Body   ? SteadyClock::duration(kBodyDeadline)
                                                 : SteadyClock::duration(kHeadDeadline);
        incoming_.push_back(Waiting{fd, std::move(taken), SteadyClock::now() + wait, kind, std::move(parked)});
        fd = -1;
      }
    }
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    poke();
  }

  static bool has_head(const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }

  // Past the cap, connections are closed until it holds again, and only
  // once every head that had come in was read and handed on: first those
  // being drained after a refusal, then those that have never sent a whole
  // head, the oldest first, then requests whose body is still awaited, and a
  // page's connection between two requests last; so a flood of idle
  // connections can neither crowd out a new one, nor close a request that has
  // arrived or a connection a page is about to use again. `waiting` is
  // oldest first.
  static void make_room(std::vector<Waiting>& waiting) {
    if (waiting.size() <= kMaxWaitingConnections) return;
    size_t excess = waiting.size() - kMaxWaitingConnections;
    for (Kind kind : {Kind::Draining, Kind::Fresh, Kind::Body, Kind::Served}) {
      for (Waiting& w : waiting) {
        if (excess == 0) break;
        if (w.fd < 0 || w.kind != kind) continue;
        ::close(w.fd);
        w.fd = -1;
        --excess;
      }
    }
    std::erase_if(waiting, [](const Waiting& w) { return w.fd < 0; });
  }

  // A parked request starts reading its body once it has its share (at
  // once when it needs none), and its body then has kBodyDeadline to come.
  void try_start_reading(Waiting& w, SteadyClock::time_point now) {
    ParkedRequest& p = *w.parked;
    if (p.reading) return;
    if (p.charge > 0) {
      p.hold = budget_.try_take(p.charge);
      if (!p.hold) return;
    }
    p.reading = true;
    p.body.resize(p.length);
    w.deadline = now + kBodyDeadline;
  }

  // Reads what has come of a parked request's body; false when the
  // connection has gone.
  static bool read_body(Waiting& w) {
    ParkedRequest& p = *w.parked;
    const size_t want = std::min<uint64_t>(p.length - p.filled, kBodyReadChunk);
    ssize_t got;
    do {
      got = ::recv(w.fd, p.body.data() + p.filled, want, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (got > 0) p.filled += static_cast<size_t>(got);
    return true;
  }

  void run() {
    std::vector<Waiting> waiting;
    std::vector<pollfd> polled;
    // Heads are read a little at a time, so that a body that follows its head
    // closely still goes through the checks; what a refused request still
    // sends is dropped in large reads, so that a client sending a large body
    // has it taken before the linger ends and reads its answer.
    std::string buffer(16 * 1024, '\0');
    std::string dropped(kBodyReadChunk, '\0');
    for (;;) {
      std::vector<Waiting> arrived;
      {
        std::lock_guard guard(mutex_);
        if (stopping_) break;
        arrived.swap(incoming_);
      }
      for (Waiting& w : arrived) {
        // A client may send its next request right behind the last one.
        if ((w.kind == Kind::Fresh || w.kind == Kind::Served) && has_head(w.bytes)) {
          enter_(w.fd, Arrival{std::move(w.bytes), nullptr});
        } else {
          waiting.push_back(std::move(w));
        }
      }
      auto now = SteadyClock::now();
      auto soonest = now + std::chrono::seconds(60);
      polled.assign(1, pollfd{wake_, POLLIN, 0});
      for (Waiting& w : waiting) {
        short events = POLLIN;
        if (w.kind == Kind::Body) {
          try_start_reading(w, now);
          // Waiting for its share: its body stays in the socket.
          if (!w.parked->reading) events = 0;
        }
        polled.push_back(pollfd{w.fd, events, 0});
        soonest = std::min(soonest, w.deadline);
      }
      int n = ::poll(polled.data(), polled.size(), milliseconds_until(soonest));
      if (n < 0 && errno != EINTR) {
        diagnostic(std::string("the loopback server stopped reading connections: ") + std::strerror(errno));
        break;
      }
      if (polled[0].revents & POLLIN) {
        uint64_t count;
        (void)!::read(wake_, &count, sizeof count);
      }

      now = SteadyClock::now();
      std::vector<Waiting> still;
      still.reserve(waiting.size());
      for (size_t i = 0; i < waiting.size(); ++i) {
        Waiting& w = waiting[i];
        const short revents = n > 0 ? polled[i + 1].revents : 0;
        if (w.kind == Kind::Body) {
          ParkedRequest& p = *w.parked;
          bool open = true;
          if (p.reading && p.filled < p.length && revents != 0) open = read_body(w);
          if (open && p.reading && p.filled == p.length) {
            enter_(w.fd, Arrival{{}, std::move(w.parked)});
          } else if (open && !p.reading && (revents & (POLLHUP | POLLERR)) == 0 && now >= w.deadline) {
            // No share came in time: a worker answers that the server is
            // busy, and the unread body is drained.
            p.turned_away = true;
            enter_(w.fd, Arrival{{}, std::move(w.parked)});
          } else if (!open || (revents & (POLLHUP | POLLERR)) != 0 || now >= w.deadline) {
            ::close(w.fd);
          } else {
            still.push_back(std::move(w));
          }
          continue;
        }
        bool open = true;
        bool ready = false;
        if (revents != 0) {
          std::string& into = w.draining() ? dropped : buffer;
          ssize_t got;
          do {
            got = ::recv(w.fd, into.data(), into.size(), MSG_DONTWAIT);
          } while (got < 0 && errno == EINTR);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            open = false;
          } else if (got > 0 && !w.draining()) {
            w.bytes.append(buffer.data(), static_cast<size_t>(got));
            ready = has_head(w.bytes);
            if (!ready && w.bytes.size() > kMaxHeadBytes) open = false;
          }
        }
        if (ready) {
          enter_(w.fd, Arrival{std::move(w.bytes), nullptr});
        } else if (!open || now >= w.deadline) {
          ::close(w.fd);
        } else {
          still.push_back(std::move(w));
        }
      }
      waiting.swap(still);
      make_room(waiting);
    }
    for (Waiting& w : waiting) ::close(w.fd);
  }

  Enter enter_;
  BodyBudget& budget_;
  std::thread thread_;
  int wake_ = -1;
  std::mutex mutex_;  // guards incoming_ and stopping_
  std::vector<Waiting> incoming_;
  bool stopping_ = false;
};

// Runs each accepted connection's job in place, on the accepting thread: the
// job only hands the connection to the door.
class InPlace final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// cpp-httplib's server with our own connection handling: accepted sockets go
// to the door instead of a worker each, and a worker serves one request at a
// time through process_request.
class LoopbackHttp final : public httplib::Server {
 public:
  std::function<void(int fd)> on_accepted;

  // Serves the one request `stream` holds; false when the connection cannot
  // go on (a broken request, a failed write).
  bool serve_request(httplib::Stream& stream, bool& connection_closed) {
    return process_request(stream, /*close_connection=*/false, connection_closed, nullptr);
  }

  // The library listens with a backlog of 5, which a burst of page requests
  // overflows; listening again on the bound socket widens it.
  bool widen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    on_accepted(sock);
    return true;
  }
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

#if VEMORA_DELAY_POSTED_WINDOW_JOBS_MS > 0
// Built only into a test build configured with
// VEMORA_DELAY_POSTED_WINDOW_JOBS_MS: each posted job reaches the event loop
// that long after it was posted, in the order posted, so that a test which
// reads a window or a notice at once where it should wait for it fails.
class LatePost {
 public:
  explicit LatePost(JobLoop& loop) : loop_(loop) {}
  ~LatePost() {
    std::deque<Late> dropped;  // destroyed after the lock, in case one posts
    {
      std::lock_guard guard(mutex_);
      ended_ = true;
      dropped.swap(queue_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  LatePost(const LatePost&) = delete;
  LatePost& operator=(const LatePost&) = delete;

  bool post(std::function<void()> job) {
    if (loop_.exit_code()) return false;
    std::lock_guard guard(mutex_);
    if (ended_) return false;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    queue_.push_back({SteadyClock::now() + std::chrono::milliseconds(VEMORA_DELAY_POSTED_WINDOW_JOBS_MS), std::move(job)});
    wake_.notify_one();
    return true;
  }

 private:
  struct Late {
    SteadyClock::time_point due;
    std::function<void()> job;
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (!ended_) {
      if (queue_.empty()) {
        wake_.wait(lock);
      } else if (SteadyClock::now() < queue_.front().due) {
        wake_.wait_until(lock, queue_.front().due);
      } else {
        std::function<void()> job = std::move(queue_.front().job);
        queue_.pop_front();
        lock.unlock();
        (void)loop_.post(std::move(job));  // dropped once the loop has ended
        lock.lock();
      }
    }
  }

  JobLoop& loop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Late> queue_;
  bool ended_ = false;
  std::thread thread_;
};
#endif

}  // namespace

struct ServeShell::Server {
#if VEMORA_DELAY_POSTED_WINDOW_JOBS_MS > 0
  explicit Server(JobLoop& loop) : late(loop) {}
  LatePost late;
#endif
  LoopbackHttp http;
  // Before the door, which holds shares of it.
  BodyBudget budget{kBodyBudgetBytes, [this] { door.poke(); }};
  Door door{[this](int fd, Arrival arrival) { enter(fd, std::move(arrival)); }, budget};
  std::unique_ptr<httplib::ThreadPool> workers;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  std::optional<InstanceLock> lock;
  std::string token;
  uint16_t port = 0;
  bool started = false;
  bool stopped = false;

  mutable std::mutex mutex;  // guards everything below
  bool closing = false;
  std::condition_variable closing_wake;
  std::vector<std::shared_ptr<EventStream>> streams;  // oldest first
  std::set<std::shared_ptr<PendingCommand>> pending;
  std::set<int> serving;  // connections a worker is on

  // A connection whose request head has arrived: one worker serves that
  // request, then the connection goes back to the door for the next.
  void enter(int fd, Arrival arrival) {
    // The pool's jobs must be copyable; the arrival travels by pointer.
    auto job = std::make_shared<Arrival>(std::move(arrival));
    workers->enqueue([this, fd, job] { serve(fd, std::move(*job)); });
  }

  void serve(int fd, Arrival arrival) {
    {
      std::lock_guard guard(mutex);
      serving.insert(fd);
    }
    bool keep = false;
    bool linger = false;
    std::string next;
    std::unique_ptr<ParkedRequest> to_park;
    // Holds its share of the body budget until the answer has been written.
    std::unique_ptr<ParkedRequest> parked = std::move(arrival.parked);
    try {
      t_close_after_answer = false;
      t_request = RequestOnWorker{};
      const auto deadline = SteadyClock::now() + kBodyDeadline;
      std::optional<ConnectionStream> stream;
      if (!parked) {
        stream.emplace(fd, std::move(arrival.taken), deadline);
      } else if (parked->turned_away) {
        stream.emplace(fd, std::move(parked->head), deadline);
      } else {
        stream.emplace(fd, std::move(parked->head), deadline, std::move(parked->body));
      }
      t_request.stream = &*stream;
      t_request.parked = parked.get();
      bool closed = false;
      keep = http.serve_request(*stream, closed) && !closed;
      linger = t_close_after_answer;
      if (const auto length = t_request.park_length) {
        auto [head, beyond] = std::move(*stream).split();
        to_park = std::make_unique<ParkedRequest>();
        to_park->head = without_expect(std::move(head));
        to_park->filled = beyond.size();
        to_park->body = std::move(beyond);
        to_park->length = *length;
        to_park->charge = body_charge(*length);
      } else if (keep && !linger) {
        next = std::move(*stream).unread();
      }
    } catch (const std::exception& e) {
      // Outside a handler (a handler's own failure is answered with 500):
      // the connection goes, the server stays.
      diagnostic(std::string("a loopback request failed: ") + e.what());
      keep = false;
    } catch (...) {
      diagnostic("a loopback request failed");
      keep = false;
      to_park.reset();
    }
    t_request = RequestOnWorker{};
    parked.reset();
    bool going_down;
    {
      std::lock_guard guard(mutex);
      serving.erase(fd);
      going_down = closing;
    }
    if (going_down) {
      ::close(fd);
    } else if (to_park) {
      door.park(fd, std::move(to_park));
    } else if (linger) {
      door.linger(fd);
    } else if (keep) {
      door.readmit(fd, std::move(next));
    } else {
      ::close(fd);
    }
  }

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
    // A window's streams beyond a few are leftovers of its reloads; streams
    // beyond the cap would take the workers commands need. The oldest go:
    // a tab still open reconnects on its own.
    size_t of_window = 0;
    for (const auto& open : streams) of_window += open->window == stream->window ? 1 : 0;
    if (of_window >= kMaxEventStreamsPerWindow) {
      auto oldest = std::find_if(streams.begin(), streams.end(),
                                 [&](const auto& open) { return open->window == stream->window; });
      end_stream(*oldest);
      streams.erase(oldest);
    }
    if (streams.size() >= kMaxEventStreams) {
      end_stream(streams.front());
      streams.erase(streams.begin());
    }
    streams.push_back(stream);
    if (auto held = held_routes.extract(stream->window)) stream->frames.push_back({std::move(held.mapped()), false});
    return stream;
  }

  static void end_stream(const std::shared_ptr<EventStream>& stream) {
    {
      std::lock_guard stream_guard(stream->mutex);
      stream->closed = true;
    }
    stream->wake.notify_all();
  }

  void close_stream(const std::shared_ptr<EventStream>& stream) {
    std::lock_guard guard(mutex);
    std::erase(streams, stream);
  }

  // With `hold` a frame for one window that no page of it hears is kept
  // for the next page of that window to connect.
  void send(const std::optional<std::string>& label, const std::shared_ptr<const std::string>& frame, bool hold,
            bool snapshot) {
    std::lock_guard guard(mutex);
    bool heard = false;
    for (const auto& stream : streams) {
      if (label && stream->window != *label) continue;
      heard = true;
      {
        std::lock_guard stream_guard(stream->mutex);
        stream->queue(frame, snapshot);
      }
      stream->wake.notify_one();
    }
    if (hold && label && !heard && !closing) held_routes[*label] = frame;
  }

  // Waits on the calling worker until the command is answered or the server
  // goes down. A command answered before the server began to close keeps
  // its answer: the quit gives its null before the loop ends, and its worker
  // may get here only after.
  std::pair<int, std::string> await(const std::shared_ptr<PendingCommand>& command) {
    {
      std::lock_guard guard(mutex);
      if (closing) {
        command->settle(503, json_string("shutting down"));
      } else {
        pending.insert(command);
      }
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
    {
      std::lock_guard guard(mutex);
      closing = true;
      for (const auto& stream : streams) end_stream(stream);
      for (const auto& command : pending) command->settle(503, json_string("shutting down"));
      // A body still arriving ends now; the answers can still be written.
      for (int fd : serving) ::shutdown(fd, SHUT_RD);
    }
    closing_wake.notify_all();
  }

  // The test build's seam (ServeShellOptions::answer_after_close).
  void wait_until_closing() {
    std::unique_lock guard(mutex);
    closing_wake.wait_for(guard, kLateAnswerLimit, [&] { return closing; });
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
  std::deque<QueuedFrame> frames;
  {
    std::unique_lock lock(stream.mutex);
    // Back here, the tab has taken everything written before: a lagging
    // one gets snapshot frames again.
    stream.lagging = false;
    stream.wake.wait_for(lock, kHeartbeat, [&] { return stream.closed || !stream.frames.empty(); });
    if (stream.frames.empty() && stream.closed) {
      lock.unlock();
      sink.done();
      return true;
    }
    frames.swap(stream.frames);
    stream.snapshot_frames = 0;
    stream.snapshot_bytes = 0;
  }
  if (frames.empty()) {
    static constexpr std::string_view kHeartbeatLine = ":\n\n";
    return sink.write(kHeartbeatLine.data(), kHeartbeatLine.size());
  }
  for (const auto& frame : frames)
    if (!sink.write(frame.text->data(), frame.text->size())) return false;
  return true;
}

std::string take_body(const httplib::Request& req, const httplib::ContentReader& content_reader) {
  if (t_request.stream != nullptr)
    if (std::optional<std::string> whole = t_request.stream->take_body()) return std::move(*whole);
  std::string body;
  if (auto length = content_length(req)) body.reserve(std::min(*length, kMaxBodyBytes));
  content_reader([&](const char* data, size_t size) {
    body.append(data, size);
    return true;
  });
  return body;
}

}  // namespace

// --- ServeShell --------------------------------------------------------------

ServeShell::ServeShell(ServeShellOptions options, std::ostream& out)
    : RecordedDesktopShell(CallLog::Off), options_(std::move(options)), out_(out),
#if VEMORA_DELAY_POSTED_WINDOW_JOBS_MS > 0
      server_(std::make_unique<Server>(loop_)) {
#else
      server_(std::make_unique<Server>()) {
#endif
  desktop().set_monitors(options_.monitors);
}

bool ServeShell::post(std::function<void()> job) {
#if VEMORA_DELAY_POSTED_WINDOW_JOBS_MS > 0
  return server_->late.post(std::move(job));
#else
  return loop_.post(std::move(job));
#endif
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

  LoopbackHttp& http = s.http;
  // Accepted connections wait at the door, not on a worker; the workers
  // serve requests whose head has arrived.
  http.new_task_queue = [] { return new InPlace; };
  http.on_accepted = [&s](int fd) {
    // An answer is written as its head and then its body, each its own
    // send: with Nagle's algorithm the body's last part would wait for the
    // head's acknowledgement, which the browser delays by up to 40 ms on a
    // connection it reuses. Everything here is written whole, so nothing is
    // gained by holding small segments back.
    int yes = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    s.door.admit(fd);
  };
  // Only what the Keep-Alive header tells the client: the door closes a
  // connection idle for kHeadDeadline.
  http.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kHeadDeadline).count());
  http.set_payload_max_length(kMaxBodyBytes);
  // The library's default adds SO_REUSEPORT, which lets a second server bind
  // a port in use and have the kernel split the connections between the
  // two. Reusing an address still in TIME_WAIT is all a restart needs.
  http.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // Runs once the head has arrived and before a byte of the body is read:
  // a request from anywhere but our own pages, or one that may change
  // something and lacks the token, is refused unread, so a stranger's upload
  // costs neither memory nor a worker's time.
  http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    using Outcome = httplib::Server::HandlerResponse;
    // cpp-httplib compresses any text or JSON answer for a client that
    // offers brotli or gzip, brotli at its slowest level: for the whole
    // snapshot of a long history that takes many times longer than building
    // it, and on loopback it saves nothing. The offer is taken out of the
    // request before anything answers it (the request is the library's own
    // object, handed to us as const), so nothing is compressed on the fly;
    // the stored files go as stored to a client that takes brotli.
    t_request.accepts_brotli = accepts_brotli(req);
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    auto refuse = [&](int status, std::string_view text) {
      answer(res, status, json_string(text));
      res.set_header("Connection", "close");
      t_close_after_answer = true;
      return Outcome::Handled;
    };
    if (!s.host_ok(req)) return refuse(403, "Forbidden");
    const bool reads_only = req.method == "GET" || req.method == "HEAD";
    if (!reads_only && !s.token_ok(req, /*query_allowed=*/false)) return refuse(401, "Unauthorized");
    // Our pages send bodies of a known length, never chunked nor compressed:
    // a chunked body has no length to check first, a compressed one could
    // grow past any bound once inflated.
    if (req.has_header("Transfer-Encoding")) return refuse(411, "Length Required");
    if (req.has_header("Content-Encoding") && ascii_lower(req.get_header_value("Content-Encoding")) != "identity")
      return refuse(415, "Unsupported Media Type");
    auto length = content_length(req);
    if (!length) return refuse(400, "Bad Content-Length");
    if (*length > kMaxBodyBytes) return refuse(413, "Request body too large");
    if (reads_only) {
      // The library leaves the body of a GET unread; it must not be taken
      // for the next request.
      if (*length > 0) t_close_after_answer = true;
      return Outcome::Unhandled;
    }
    if (const ParkedRequest* parked = t_request.parked) {
      if (parked->turned_away) return refuse(503, kBusyText);
      return Outcome::Unhandled;  // back from the door with its whole body
    }
    if (*length > t_request.stream->body_bytes_at_hand()) {
      // The body is still to come: the door reads it, without a worker, and
      // the request comes back whole. What the library writes for this
      // round is dropped.
      t_request.park_length = *length;
      t_request.stream->mute();
      return Outcome::Handled;
    }
    return Outcome::Unhandled;
  });

  // A handler that throws (out of memory, say) answers 500 and the server
  // goes on.
  http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr failure) {
    std::string what = "unknown error";
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    diagnostic("request " + req.path + " failed: " + what);
    answer(res, 500, json_string("Internal error: " + what));
    res.set_header("Connection", "close");
    t_close_after_answer = true;
  });

  // Takes the body over from the door rather than copying it: a picture's
  // text is the largest thing a command is sent.
  http.Post(R"(/ipc/([^/]+))", [this, &s](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& content_reader) {
    std::string body = take_body(req, content_reader);
    if (!s.token_ok(req, /*query_allowed=*/false)) return answer(res, 401, json_string("Unauthorized"));
    std::string name = req.matches[1];
    std::string not_found = json_string("Command " + name + " not found");
    CommandChannelHandler handler = command_handler();
    if (!handler) return answer(res, 404, not_found);
    auto command = std::make_shared<PendingCommand>();
    bool known;
    {
      auto reply = std::make_shared<IpcReply>(command, name);
      if (body.empty()) body = "{}";
      known = handler(name, std::move(body), std::move(reply));
    }
    if (!known) return answer(res, 404, not_found);
    if (options_.answer_after_close && options_.answer_after_close(name)) s.wait_until_closing();
    auto [status, answer_body] = s.await(command);
    answer(res, status, std::move(answer_body));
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

  // A click on a tray item, as the desktop would deliver it: the handler runs
  // on the event-loop thread and the answer waits until it has returned.
  http.Post("/shell/tray", [this, &s](const httplib::Request& req, httplib::Response& res) {
    if (!s.token_ok(req, /*query_allowed=*/false)) return answer(res, 401, json_string("Unauthorized"));
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
      return answer(res, 400, json_string(R"(expected {"id": "<menu item id>"})"));
    const std::string id = body["id"].get<std::string>();
    const RecordedTray tray = desktop().tray();
    const bool shown = std::ranges::any_of(
        tray.menu, [&](const TrayMenuItem& item) { return item.kind == TrayMenuItemKind::Item && item.id == id; });
    if (!shown) return answer(res, 404, json_string("Tray menu has no item " + id));
    auto handler = tray_menu_handler();
    if (!handler) return answer(res, 503, json_string("the tray has no handler yet"));

    auto click = std::make_shared<PendingCommand>();
    // Settles the answer when the job has run, or when the loop drops it
    // unrun because it has ended.
    struct Settle {
      std::shared_ptr<PendingCommand> click;
      ~Settle() {
        if (click) click->settle(503, json_string("the event loop has ended"));
      }
    };
    auto settle = std::make_shared<Settle>();
    settle->click = click;
    const bool posted = post([handler = std::move(handler), settle, id] {
      handler(id);
      settle->click->settle(200, "null");
    });
    if (!posted) return answer(res, 503, json_string("the event loop has ended"));
    settle.reset();
    auto [status, answer_body] = s.await(click);
    answer(res, status, answer_body);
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
    // A browser asks for /favicon.ico by itself, whatever the page names.
    const std::string& path =
        req.path == "/favicon.ico" && !options_.favicon_path.empty() ? options_.favicon_path : req.path;
    bool is_html = false;
    std::optional<StoredAsset> stored;
    // A range of the stored stream would not be a range of the file.
    if (options_.stored_assets && !req.has_header("Range") && t_request.accepts_brotli)
      stored = options_.stored_assets(path);
    if (stored) {
      // Sent as the build compressed it, costing nothing here.
      const std::string_view stream = stored->brotli;
      res.set_content_provider(stream.size(), stored->content_type,
                               [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(stream.data() + offset, length);
                               });
      res.set_header("Content-Encoding", "br");
      is_html = stored->is_html;
    } else {
      std::optional<StaticAsset> asset = options_.assets ? options_.assets(path) : std::nullopt;
      if (!asset) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
      }
      res.set_content(std::move(asset->bytes), asset->content_type);
      is_html = asset->is_html;
    }
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (is_html) {
      // The page's address carries the token: no request from it may pass
      // the address on.
      res.set_header("Referrer-Policy", "no-referrer");
      if (!options_.content_security_policy.empty())
        res.set_header("Content-Security-Policy", options_.content_security_policy);
    }
  });

  int port = options_.port == 0 ? http.bind_to_any_port("127.0.0.1")
                                : (http.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port <= 0) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  s.port = static_cast<uint16_t>(port);
  if (!http.widen_backlog(kListenBacklog)) return std::unexpected(std::string("cannot listen on 127.0.0.1"));

  {
    // The door and the workers write to sockets whose reader may be gone:
    // such a write must fail, not end the program with SIGPIPE. Threads
    // inherit the mask of the thread that starts them.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    s.workers = std::make_unique<httplib::ThreadPool>(kRequestWorkers + kMaxEventStreams);
    const bool door_open = s.door.start();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!door_open) return std::unexpected(std::string("cannot start the loopback server: ") + std::strerror(errno));
  }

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
  // No new requests from here on; the workers finish the ones they hold.
  s.door.stop();
  if (s.workers) s.workers->shutdown();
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
  server_->send(label, std::move(frame), hold, name == kSnapshotEventName);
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
