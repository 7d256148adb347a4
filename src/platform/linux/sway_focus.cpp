#include "platform/linux/sway_focus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

namespace vemora {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr std::string_view kMagic = "i3-ipc";
constexpr uint32_t kGetTree = 4;
constexpr size_t kHeaderSize = kMagic.size() + 8;
// A tree of many outputs and hundreds of windows is a few hundred kilobytes.
constexpr uint32_t kLargestReply = 64u << 20;

bool is_window(const Json& node) {
  const auto type = node.find("type");
  if (type == node.end() || !type->is_string()) return false;
  const std::string& t = type->get_ref<const std::string&>();
  return t == "con" || t == "floating_con";
}

// The focused node under `node`, depth first; `in_fullscreen` carries a
// full-screen container down to the windows inside it.
const Json* find_focused(const Json& node, bool in_fullscreen, bool& fullscreen, int depth) {
  if (!node.is_object() || depth > 64) return nullptr;
  // Workspaces say fullscreen_mode 1 of themselves (they fill their
  // output); only a window or a container of windows is full screen.
  const auto mode = node.find("fullscreen_mode");
  const bool here = in_fullscreen || (is_window(node) && mode != node.end() && mode->is_number_integer() &&
                                      mode->get<int64_t>() != 0);
  const auto focused = node.find("focused");
  if (focused != node.end() && focused->is_boolean() && focused->get<bool>()) {
    fullscreen = here;
    return &node;
  }
  for (const char* list : {"nodes", "floating_nodes"}) {
    const auto children = node.find(list);
    if (children == node.end() || !children->is_array()) continue;
    for (const Json& child : *children) {
      if (const Json* found = find_focused(child, here, fullscreen, depth + 1)) return found;
    }
  }
  return nullptr;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{.fd = fd, .events = events, .revents = 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool receive_exactly(int fd, char* out, size_t size, Clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // closed, or an error
    }
  }
  return true;
}

int connect_to(const std::string& path, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      ::close(fd);
      return -1;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if (!wait_for(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// One GET_TREE on an open connection: the reply's payload, or nullopt.
std::optional<std::string> get_tree(int fd, Clock::time_point deadline) {
  if (!send_all(fd, sway_ipc_message(kGetTree, ""), deadline)) return std::nullopt;
  char header[kHeaderSize];
  if (!receive_exactly(fd, header, sizeof(header), deadline)) return std::nullopt;
  if (std::string_view(header, kMagic.size()) != kMagic) return std::nullopt;
  uint32_t length = 0;
  uint32_t type = 0;
  std::memcpy(&length, header + kMagic.size(), 4);
  std::memcpy(&type, header + kMagic.size() + 4, 4);
  if (type != kGetTree || length > kLargestReply) return std::nullopt;
  std::string payload(length, '\0');
  if (!receive_exactly(fd, payload.data(), payload.size(), deadline)) return std::nullopt;
  return payload;
}

}  // namespace

std::string sway_ipc_message(uint32_t type, std::string_view payload) {
  std::string message(kMagic);
  const auto length = static_cast<uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message.append(payload);
  return message;
}

std::optional<FocusedWindow> parse_sway_tree(std::string_view json) {
  const Json tree = Json::parse(json, nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  bool fullscreen = false;
  const Json* node = find_focused(tree, false, fullscreen, 0);
  if (node == nullptr || !is_window(*node)) return std::nullopt;
  FocusedWindow window;
  window.fullscreen = fullscreen;
  if (const auto pid = node->find("pid"); pid != node->end() && pid->is_number_unsigned() && pid->get<uint64_t>() > 0) {
    window.pid = pid->get<uint64_t>();
  }
  if (const auto app_id = node->find("app_id"); app_id != node->end() && app_id->is_string()) {
    window.app_id = app_id->get<std::string>();
  }
  if (window.app_id.empty()) {
    // An X program under XWayland has no app id, only its window class.
    const auto properties = node->find("window_properties");
    if (properties != node->end() && properties->is_object()) {
      if (const auto cls = properties->find("class"); cls != properties->end() && cls->is_string()) {
        window.app_id = cls->get<std::string>();
      }
    }
  }
  return window;
}

struct SwayFocus::Shared {
  std::string socket_path;
  DesktopTiming timing;

  mutable std::mutex mutex;
  std::condition_variable wake;     // the thread waits for a request or the end
  std::condition_variable settled;  // tests wait for an answer
  bool stop = false;
  uint64_t asked = 0;      // requests asked for
  uint64_t answered = 0;   // of those, handled
  uint64_t requests = 0;   // sent on the socket
  std::optional<Clock::time_point> last_ask;
  Clock::time_point retry_at{};
  bool answering = false;
  std::optional<FocusedWindow> focused;

  // Under the lock: ask for a fresh tree unless one was asked for within the
  // refresh interval.
  void ask_if_stale() {
    const auto now = Clock::now();
    if (last_ask && now - *last_ask < timing.refresh_interval) return;
    last_ask = now;
    ++asked;
    wake.notify_one();
  }

  void run() {
    int fd = -1;
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return stop || answered < asked; });
      if (stop) break;
      const uint64_t handling = asked;
      const bool waiting_out_failure = !answering && Clock::now() < retry_at;
      std::optional<std::string> tree;
      if (!waiting_out_failure) {
        ++requests;
        lock.unlock();
        const auto deadline = Clock::now() + timing.call_timeout;
        if (fd < 0) fd = connect_to(socket_path, deadline);
        if (fd >= 0) tree = get_tree(fd, deadline);
        if (!tree && fd >= 0) {
          ::close(fd);
          fd = -1;
        }
        lock.lock();
        if (tree) {
          focused = parse_sway_tree(*tree);
          if (!answering) std::fprintf(stderr, "[tova] focused window from sway's IPC\n");
          answering = true;
        } else {
          if (answering) std::fprintf(stderr, "[tova] focused window: sway's IPC stopped answering\n");
          answering = false;
          focused.reset();
          retry_at = Clock::now() + timing.retry_after;
        }
      }
      answered = handling;
      settled.notify_all();
    }
    if (fd >= 0) ::close(fd);
  }
};

SwayFocus::SwayFocus(std::string socket_path, DesktopTiming timing) : shared_(std::make_shared<Shared>()) {
  shared_->socket_path = std::move(socket_path);
  shared_->timing = timing;
  if (!shared_->socket_path.empty()) thread_ = std::thread([shared = shared_] { shared->run(); });
}

SwayFocus::~SwayFocus() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

SwayFocus::Reading SwayFocus::read() {
  std::lock_guard lock(shared_->mutex);
  if (thread_.joinable()) shared_->ask_if_stale();
  return Reading{shared_->answering, shared_->focused};
}

void SwayFocus::settle() {
  std::unique_lock lock(shared_->mutex);
  shared_->settled.wait_for(lock, std::chrono::seconds(5), [&] { return shared_->answered >= shared_->asked; });
}

uint64_t SwayFocus::requests_made() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

}  // namespace vemora
