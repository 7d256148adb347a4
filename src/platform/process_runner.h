#pragma once
// The program's one runner of child processes: every feature that starts a
// program and talks to it through its standard streams (local agents, the
// agent installer, the environment detection) goes through it.
//
// - The child is started with posix_spawn from an argument vector (never a
//   shell line), an explicit environment and a working folder. A bare
//   program name is looked up along the PATH of the child's environment,
//   not ours. Standard input is a pipe or /dev/null; every pipe is
//   close-on-exec and no other descriptor of ours reaches the child.
// - The child leads a process group of its own and starts with default
//   signal dispositions and an empty signal mask, whatever ours are.
// - One reader thread per output stream, started with the child, so a
//   child that writes much before it reads never blocks on us. A stream is
//   collected (its first `collect_cap` bytes kept, cut at a character
//   boundary, the rest read and dropped), turned into lines for a
//   LineChannel, or drained.
// - Kills reach the whole group (TERM, then KILL after a short grace), so
//   the programs an agent starts end with it. The leader is only reaped
//   after the group was signalled, so its id cannot be reused meanwhile.
// - Every wait has a deadline. Writing to a child that has ended fails with
//   EPIPE; it never ends the program.
//
// One object belongs to one caller thread; its reader threads are its own.
// Destroying it kills the group when the child was not reaped yet, stops
// the readers (also those blocked on a stream that a daemonised grandchild
// keeps open) and closes every descriptor.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemora {

using ProcessClock = std::chrono::steady_clock;

// What the reader of one output stream does with it.
enum class OutputMode : uint8_t {
  Collect,  // keep the first `collect_cap` bytes, take them at the end
  Lines,    // hand each line to the LineChannel of that stream
  Drain,    // read and drop
};

struct ProcessOptions {
  // argv[0] is the program: a path (relative ones are taken from our
  // working folder), or a bare name looked up along the PATH of `env`.
  std::vector<std::string> argv;
  // The child's whole environment, "NAME=value" each.
  std::vector<std::string> env;
  // Empty keeps ours.
  std::filesystem::path work_dir;
  bool pipe_stdin = false;  // else /dev/null
  OutputMode stdout_mode = OutputMode::Collect;
  OutputMode stderr_mode = OutputMode::Collect;
  size_t collect_cap = size_t{4} << 20;
  // Lines longer than this are skipped whole.
  size_t line_cap = size_t{1} << 20;
};

// This process's environment with `name` set to `value` (added when
// missing), for ProcessOptions::env.
std::vector<std::string> environment_with(std::string_view name, std::string_view value);

// Whether `path` is a regular file this process may run.
bool is_executable_file(const std::filesystem::path& path);

// The folders of a PATH value that programs are looked for in, in order:
// empty and relative entries name whatever folder a program happens to run
// in, so they are skipped.
std::vector<std::filesystem::path> absolute_path_entries(std::string_view path);

// The program a child would run for `program` under `env`: a name holding
// "/" as an absolute path; a bare name as the first regular, executable
// file of that name along the PATH of `env` (empty and relative entries
// skipped). An errno value when there is none.
std::expected<std::filesystem::path, int> resolve_program(std::string_view program,
                                                          const std::vector<std::string>& env);

// Lines of a child's output stream, each with its line end ("\n"; the last
// one may have none). The reader is held back while much is queued.
class LineChannel {
 public:
  enum class Status : uint8_t { Line, TimedOut, Closed };
  struct Received {
    Status status = Status::Closed;
    std::string line;
  };

  // The next line, waiting at most until `deadline`. Closed once the stream
  // has ended and every line was taken.
  Received receive(ProcessClock::time_point deadline);

  // The reader's side. `send` waits while too much is queued; false once
  // the receiver is gone.
  bool send(std::string line);
  void close();
  // Nobody will receive again: the reader stops waiting and drops lines.
  void drop_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::string> lines_;
  size_t queued_bytes_ = 0;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

// Why writing to a child's input stopped.
struct InputWriteError {
  bool timed_out = false;
  std::string description;  // the system's text
};

class ProcessRunner {
 public:
  // Starts the child. The error is the system's description ("No such file
  // or directory", ...).
  static std::expected<std::unique_ptr<ProcessRunner>, std::string> start(ProcessOptions options);

  ~ProcessRunner();
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's input, giving up at `deadline`
  // (a child that never reads cannot hold us). Fails with EPIPE's text once
  // the child closed its input or ended; without an input pipe, with EBADF's.
  std::expected<void, InputWriteError> write_input(std::string_view bytes, ProcessClock::time_point deadline);
  void close_input();

  // The exit status once the child has ended (128 + the signal when a
  // signal ended it), none while it runs; never waits. The child stays
  // unreaped until kill_group or the destructor, so its group id stays ours.
  std::expected<std::optional<int>, std::string> try_exit();
  // The same, waiting at most until `deadline`.
  std::expected<std::optional<int>, std::string> wait_exit(ProcessClock::time_point deadline);

  // Ends the whole group: TERM, then KILL after a short grace; reaps the
  // child. Does nothing once it was reaped.
  void kill_group();

  // Waits until every collected and line stream has reached its end;
  // false when `deadline` came first.
  bool wait_output(ProcessClock::time_point deadline);
  // Stops the readers where they are (at once, also when a grandchild
  // still holds a stream open) and hands over what was collected. Further
  // calls give empty texts.
  std::string take_stdout();
  std::string take_stderr();

  // The lines of a stream started in OutputMode::Lines.
  LineChannel& stdout_lines();
  LineChannel& stderr_lines();

 private:
  struct Stream;
  ProcessRunner() = default;
  void stop_readers();
  std::string take(Stream& stream);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_ = -1;
  int cancel_fd_ = -1;  // an eventfd that wakes the readers to stop
  bool reaped_ = false;
  std::optional<int> exit_code_;  // known once it ended
  std::unique_ptr<Stream> out_;
  std::unique_ptr<Stream> err_;
};

}  // namespace vemora
