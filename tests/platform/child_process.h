#pragma once
// Child processes for tests that run real desktop components (a bus daemon,
// a compositor, a stand-in service): started in a process group of their
// own, spoken to through pipes, and always ended (TERM, then KILL) and reaped
// when the object goes. Every wait has a deadline.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vemora::testing {

// Waits for `condition`, checking it every few milliseconds, up to `deadline`.
inline bool wait_for(const std::function<bool()>& condition,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct ChildOptions {
  std::vector<std::string> argv;
  // "NAME=value" added to (or replacing) this process's environment; a bare
  // "NAME" removes it.
  std::vector<std::string> env;
  bool pipe_stdin = false;
  bool pipe_stdout = false;
  bool quiet = false;  // stderr (and unpiped stdout) to /dev/null
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options) {
    // A write to a child that has ended fails with EPIPE instead of ending
    // the test program.
    static const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipe_ignored;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (options.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    if (options.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else if (options.quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& mine : options.env) {
        if (std::string_view(mine).substr(0, mine.find('=')) == name) replaced = true;
      }
      if (!replaced) env.emplace_back(entry);
    }
    for (const std::string& mine : options.env) {
      if (mine.find('=') != std::string::npos) env.push_back(mine);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& a : options.argv) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int r = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (options.pipe_stdin) ::close(in[0]);
    if (options.pipe_stdout) ::close(out[1]);
    if (r != 0) {
      ADD_FAILURE() << "cannot start " << options.argv[0] << ": " << std::strerror(r);
      pid_ = -1;
      if (options.pipe_stdin) ::close(in[1]);
      if (options.pipe_stdout) ::close(out[0]);
      return;
    }
    stdin_ = options.pipe_stdin ? in[1] : -1;
    stdout_ = options.pipe_stdout ? out[0] : -1;
  }

  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  bool running() {
    if (pid_ < 0 || reaped_) return false;
    return !reap(WNOHANG);
  }

  // Ends the whole process group: TERM, then KILL when it outlives a grace.
  void stop() {
    if (stdin_ >= 0) {
      ::close(stdin_);
      stdin_ = -1;
    }
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGTERM);
      if (!wait_for([this] { return reap(WNOHANG); }, std::chrono::seconds(5))) {
        ::kill(-pid_, SIGKILL);
        reap(0);
      }
    }
    if (stdout_ >= 0) {
      ::close(stdout_);
      stdout_ = -1;
    }
  }

  bool write_line(std::string_view line) {
    if (stdin_ < 0) return false;
    std::string text(line);
    text.push_back('\n');
    return ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line of the child's stdout without its line end; none at the
  // deadline or when the child closed it.
  std::optional<std::string> read_line(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (stdout_ < 0) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{stdout_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(stdout_);
        stdout_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Sends a command and waits for its answer line.
  std::string command(std::string_view line) {
    if (!write_line(line)) return "error: not running";
    return read_line().value_or("error: no answer");
  }

 private:
  bool reap(int options) {
    if (reaped_) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, options);
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

}  // namespace vemora::testing
