/*
 * Starts a child with posix_spawn, feeds its input and gathers its output on two reader threads.
 * start() resolves the program, makes the pipes and gives each output pipe to a Stream, whose
 * read_all() passes chunks to take_chunk(); that keeps them, drops them or sends lines through a
 * LineChannel to the caller's receive(). One eventfd stops both readers. The child stays unreaped
 * until kill_group(), and collected text is handed over after stop_readers() has joined the
 * threads, so a caller who wants all of it calls wait_output() first.
 */
#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace vemora {
namespace {

// A reader waits while this much of its lines is queued, so a child that
// floods its output cannot grow our memory faster than the lines are read.
constexpr size_t kMaxQueuedLineBytes = size_t{8} << 20;
// How long the group gets to end on TERM before it is killed.
constexpr auto kKillGrace = std::chrono::milliseconds(200);

std::string system_text(int error) { return std::system_category().message(error); }

// Marks the descriptor as closed with -1, so a second call does nothing; start() relies on this
// when close_all() runs after some pipe ends were already closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int milliseconds_until(ProcessClock::time_point deadline) {
  // Rounded up, so 0.3 ms left gives 1 and not a zero wait that would end early. A passed deadline
  // gives 0, and anything over a minute gives 60,000: the callers loop and ask again.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ProcessClock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

// SIGPIPE blocked on this thread while we write to a child, so a write to
// one that has ended fails with EPIPE; a SIGPIPE that the write raised is
// taken back before the mask is restored.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to somebody else, so the destructor then leaves
    // it pending.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeldBack() {
    if (!was_pending_) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool was_pending_ = false;
};

// Drops an incomplete UTF-8 sequence at the end of a text that was cut.
void cut_at_character_boundary(std::string& text) {
  // Walks back over continuation bytes to the last lead byte and compares its sequence length with
  // what is there. For "a", E2, 82 the lead E2 at index 1 needs 3 bytes; 1 + 3 exceeds the size 3,
  // so the text becomes "a".
  size_t i = text.size();
  for (size_t back = 0; i > 0 && back < 4; ++back) {
    --i;
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) text.resize(i);
    return;
  }
}

std::string_view env_value(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env) {
    const std::string_view e(entry);
    if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') return e.substr(name.size() + 1);
  }
  return {};
}

}  // namespace

bool is_executable_file(const std::filesystem::path& path) {
  // stat follows symbolic links, so a link to a program counts. The regular file test is needed
  // because folders carry execute bits too.
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> absolute_path_entries(std::string_view path) {
  std::vector<std::filesystem::path> dirs;
  while (!path.empty()) {
    const size_t colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
  }
  return dirs;
}

std::vector<std::string> environment_with(std::string_view name, std::string_view value) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view e(*entry);
    // Drops every earlier entry of this name, so the one added at the end is the only one. The "="
    // check keeps PATHX when the name is PATH.
    if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') continue;
    env.emplace_back(e);
  }
  std::string mine(name);
  mine += '=';
  mine += value;
  env.push_back(std::move(mine));
  return env;
}

std::expected<std::filesystem::path, int> resolve_program(std::string_view program,
                                                          const std::vector<std::string>& env) {
  if (program.empty()) return std::unexpected(ENOENT);
  // Made absolute here because the child changes to its working folder before it runs the program,
  // where a relative path would name another file. Whether the file exists is left for posix_spawn
  // to report.
  if (program.find('/') != std::string_view::npos) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(program), ec);
    if (ec) return std::unexpected(ec.value());
    return absolute;
  }
  for (const std::filesystem::path& dir : absolute_path_entries(env_value(env, "PATH"))) {
    std::filesystem::path candidate = dir / std::filesystem::path(program);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::unexpected(ENOENT);
}

// --- LineChannel --------------------------------------------------------------

LineChannel::Received LineChannel::receive(ProcessClock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The condition is looked at before the deadline counts, so a line already queued is returned
  // even when the deadline has passed.
  if (!ready_.wait_until(lock, deadline, [this] { return !lines_.empty() || closed_; })) {
    return {Status::TimedOut, {}};
  }
  if (lines_.empty()) return {Status::Closed, {}};
  Received received{Status::Line, std::move(lines_.front())};
  lines_.pop_front();
  // Counted from the moved line, the same size send() added; the two must match or the limit on
  // queued bytes drifts.
  queued_bytes_ -= received.line.size();
  room_.notify_all();
  return received;
}

bool LineChannel::send(std::string line) {
  std::unique_lock lock(mutex_);
  // Only what is already queued is tested, not the new line, so the queue can pass the limit by
  // one line and a single long line cannot wait forever.
  room_.wait(lock, [this] { return receiver_gone_ || queued_bytes_ < kMaxQueuedLineBytes; });
  if (receiver_gone_) return false;
  queued_bytes_ += line.size();
  lines_.push_back(std::move(line));
  ready_.notify_all();
  return true;
}

void LineChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

void LineChannel::drop_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  // Emptying the queue and waking the reader gets it out of send(), which then returns false;
  // without this, stop_readers() could wait forever for a reader held back by a full queue.
  lines_.clear();
  queued_bytes_ = 0;
  room_.notify_all();
}

// --- the streams ---------------------------------------------------------------

struct ProcessRunner::Stream {
  // Shared by one reader thread and the caller. The mutex covers `ended` alone; `truncated`, like
  // `collected`, is the reader's until the join.
  int fd = -1;
  OutputMode mode = OutputMode::Drain;
  size_t collect_cap = 0;
  size_t line_cap = 0;
  std::string collected;  // the reader's until it was joined
  bool truncated = false;
  LineChannel lines;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;  // the stream reached its end or failed

  void read_all(int cancel_fd);
  void take_chunk(std::string_view chunk, std::string& pending, bool& skipping, bool& delivering);
};

void ProcessRunner::Stream::take_chunk(std::string_view chunk, std::string& pending, bool& skipping,
                                       bool& delivering) {
  switch (mode) {
    case OutputMode::Drain:
      return;
    case OutputMode::Collect: {
      // Cannot go below zero. With a cap of 10 and 8 bytes kept, a chunk of 5 has room for 2:
      // those are added and the text is marked truncated. Filling the cap exactly does not mark
      // it.
      const size_t room = collect_cap - std::min(collect_cap, collected.size());
      if (chunk.size() > room) truncated = true;
      collected.append(chunk.substr(0, room));
      return;
    }
    case OutputMode::Lines:
      break;
  }
  while (!chunk.empty()) {
    const size_t nl = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, nl == std::string_view::npos ? chunk.size() : nl + 1);
    chunk.remove_prefix(piece.size());
    if (!skipping) {
      // The extra byte is for the line end: with a cap of 4, "abcd\n" (5 bytes) passes and
      // "abcde\n" (6) is skipped.
      if (pending.size() + piece.size() > line_cap + 1) {
        // Too long to be a line anyone reads: skipped up to its end.
        skipping = true;
        pending.clear();
      } else {
        pending.append(piece);
      }
    }
    if (piece.back() == '\n') {
      // Once send() has reported the receiver gone, lines are still read but dropped, so the child
      // does not block on a full pipe.
      if (!skipping && delivering) delivering = lines.send(std::move(pending));
      pending.clear();
      skipping = false;
    }
  }
}

void ProcessRunner::Stream::read_all(int cancel_fd) {
  std::string pending;
  bool skipping = false;
  bool delivering = true;
  std::string buffer(size_t{64} << 10, '\0');
  bool cancelled = false;
  for (;;) {
    // The eventfd is polled but not read, so it stays readable after one write and wakes both
    // readers.
    pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before the stream, so a child that keeps writing cannot put off the stop.
    if (fds[1].revents != 0) {
      cancelled = true;
      break;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    take_chunk(std::string_view(buffer.data(), static_cast<size_t>(n)), pending, skipping, delivering);
  }
  if (mode == OutputMode::Lines) {
    // A last line without a line end is delivered when the stream ended by itself; after a cancel
    // it may be only part of a line, so it is dropped.
    if (!cancelled && !skipping && !pending.empty() && delivering) lines.send(std::move(pending));
    lines.close();
  }
  std::lock_guard lock(mutex);
  ended = true;
  ended_cv.notify_all();
}

// --- ProcessRunner -------------------------------------------------------------

std::expected<std::unique_ptr<ProcessRunner>, std::string> ProcessRunner::start(ProcessOptions options) {
  // These checks come before any descriptor is made, so their failures have nothing to release.
  if (options.argv.empty()) return std::unexpected(system_text(EINVAL));
  auto program = resolve_program(options.argv.front(), options.env);
  if (!program) return std::unexpected(system_text(program.error()));

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Without it a reader could not be stopped while a grandchild holds its
  // stream open.
  int cancel = ::eventfd(0, EFD_CLOEXEC);
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    close_fd(cancel);
  };
  if (cancel < 0 || (options.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, since closing the descriptors may change errno.
    const int e = errno;
    close_all();
    return std::unexpected(system_text(e));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added. The pipe ends must be copied to 0, 1
  // and 2 before the last action closes everything from 3 up, the originals included.
  if (options.pipe_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!options.work_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.work_dir.c_str());
  // Descriptors of ours that some library left inheritable stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Group 0 means the child's own pid becomes its group id, which is what lets kill_group() signal
  // -pid_. The flags below are needed for these attributes to take effect.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  // The pointers lead into the strings of `options`, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& a : options.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : options.env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends must not stay open here: with out[1] or err[1] still held, the readers would
  // never see the end of the stream, and with in[0] held, writing to an ended child would not fail
  // with EPIPE.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (spawned != 0) {
    close_all();
    return std::unexpected(system_text(spawned));
  }

  std::unique_ptr<ProcessRunner> runner(new ProcessRunner());
  runner->pid_ = pid;
  // -1 on kernels without it: waits then poll. (The C library's wrapper is
  // declared without C linkage in some releases.)
  runner->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  runner->stdin_ = in[1];
  // Non-blocking, so a full pipe gives EAGAIN and write_input() can wait with its deadline instead
  // of hanging in write.
  if (runner->stdin_ >= 0) ::fcntl(runner->stdin_, F_SETFL, ::fcntl(runner->stdin_, F_GETFL) | O_NONBLOCK);
  runner->cancel_fd_ = cancel;
  runner->out_ = std::make_unique<Stream>();
  runner->err_ = std::make_unique<Stream>();
  const std::pair<Stream*, std::pair<int, OutputMode>> streams[] = {
      {runner->out_.get(), {out[0], options.stdout_mode}},
      {runner->err_.get(), {err[0], options.stderr_mode}},
  };
  for (const auto& [stream, setup] : streams) {
    stream->fd = setup.first;
    stream->mode = setup.second;
    stream->collect_cap = options.collect_cap;
    stream->line_cap = options.line_cap;
    stream->reader = std::thread([stream, cancel] { stream->read_all(cancel); });
  }
  return runner;
}

ProcessRunner::~ProcessRunner() {
  // The readers are joined before their descriptors are closed; otherwise a number could be reused
  // while a reader still polls it.
  close_input();
  kill_group();
  stop_readers();
  close_fd(out_->fd);
  close_fd(err_->fd);
  close_fd(cancel_fd_);
  close_fd(pidfd_);
}

std::expected<void, InputWriteError> ProcessRunner::write_input(std::string_view bytes,
                                                                ProcessClock::time_point deadline) {
  if (stdin_ < 0) return std::unexpected(InputWriteError{false, system_text(EBADF)});
  SigpipeHeldBack held_back;
  while (!bytes.empty()) {
    const ssize_t n = ::write(stdin_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return std::unexpected(InputWriteError{false, system_text(errno)});
    // Reached only when the pipe takes no more, so a passed deadline still lets through what fits.
    // On a timeout part of the bytes may already have been written.
    if (ProcessClock::now() >= deadline) {
      return std::unexpected(InputWriteError{true, system_text(ETIMEDOUT)});
    }
    pollfd fd{stdin_, POLLOUT, 0};
    ::poll(&fd, 1, milliseconds_until(deadline));
  }
  return {};
}

void ProcessRunner::close_input() { close_fd(stdin_); }

std::expected<std::optional<int>, std::string> ProcessRunner::try_exit() {
  if (exit_code_ || reaped_) return exit_code_;
  siginfo_t info{};
  for (;;) {
    // WNOWAIT reports the end without reaping, which keeps the pid and group id reserved for
    // kill_group(). With WNOHANG a child still running leaves si_pid at the 0 set above.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return std::unexpected(system_text(errno));
  }
  if (info.si_pid == 0) return std::optional<int>();
  // An exit with status 3 gives 3; an end by SIGKILL (9) gives 137.
  exit_code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return exit_code_;
}

std::expected<std::optional<int>, std::string> ProcessRunner::wait_exit(ProcessClock::time_point deadline) {
  for (;;) {
    // Asked before the time is checked, so an ended child is reported even when the deadline has
    // passed. Without a pidfd the loop asks again at least every 10 ms or so.
    auto ended = try_exit();
    if (!ended || *ended) return ended;
    const int wait_ms = milliseconds_until(deadline);
    if (wait_ms <= 0) return ended;
    if (pidfd_ >= 0) {
      pollfd fd{pidfd_, POLLIN, 0};
      ::poll(&fd, 1, wait_ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 10)));
    }
  }
}

// The grace ends as soon as the leader has ended, but KILL is sent in either case, since others in
// the group may have outlived it. Reaping comes last because it gives the group id free.
void ProcessRunner::kill_group() {
  if (reaped_ || pid_ <= 0) return;
  // The leader is not reaped yet, so the group id is still this child's.
  ::kill(-pid_, SIGTERM);
  (void)wait_exit(ProcessClock::now() + kKillGrace);
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t r = -1;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // A status that try_exit() already found is kept.
  if (r == pid_ && !exit_code_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  reaped_ = true;
}

bool ProcessRunner::wait_output(ProcessClock::time_point deadline) {
  // Both streams share one deadline, so the whole wait is bounded by it. A line stream held back
  // by a full queue does not end until lines are received.
  for (Stream* stream : {out_.get(), err_.get()}) {
    if (stream->mode == OutputMode::Drain) continue;
    std::unique_lock lock(stream->mutex);
    if (!stream->ended_cv.wait_until(lock, deadline, [stream] { return stream->ended; })) return false;
  }
  return true;
}

void ProcessRunner::stop_readers() {
  // The order matters: a reader waiting in send() does not see the eventfd, so the channels are
  // released first, then the wake-up is written, then the threads are joined. Calling this again
  // is harmless.
  out_->lines.drop_receiver();
  err_->lines.drop_receiver();
  if (cancel_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(cancel_fd_, &one, sizeof one);
  }
  for (Stream* stream : {out_.get(), err_.get()}) {
    if (stream->reader.joinable()) stream->reader.join();
  }
}

std::string ProcessRunner::take(Stream& stream) {
  // Joining makes `collected` ours to move. It stops both streams, so taking one text also ends
  // the collecting of the other.
  stop_readers();
  std::string text = std::move(stream.collected);
  stream.collected.clear();
  if (stream.truncated) cut_at_character_boundary(text);
  stream.truncated = false;
  return text;
}

std::string ProcessRunner::take_stdout() { return take(*out_); }
std::string ProcessRunner::take_stderr() { return take(*err_); }
LineChannel& ProcessRunner::stdout_lines() { return out_->lines; }
LineChannel& ProcessRunner::stderr_lines() { return err_->lines; }

}  // namespace vemora
