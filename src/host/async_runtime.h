#pragma once
// The async runtime: where work that must not hold up the caller runs.
//
// Two pools of threads. The scheduler's workers run short tasks and the
// callbacks of timers; the blocking pool runs work that sits waiting on the
// network, an AI service, a dialog or a child process. Keeping the two apart
// means a handful of slow waits can never stall the timers that drive the
// update loop and the other background jobs.
//
// Nobody waits for a spawned task: it owns whatever it needs and answers
// through it. A task that throws ends with a "[tova]" line on stderr and
// leaves the runtime running, as one failed job must not take the others down.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vemora {

class AsyncRuntime {
 public:
  using Task = std::move_only_function<void()>;

  struct Options {
    // Scheduler workers; 0 takes one per processor, at least two.
    size_t workers = 0;
    // Threads for blocking work. Several AI or network commands may wait at
    // the same time as an update download and an upload of usage events.
    size_t blocking_workers = 16;
  };

  AsyncRuntime();
  explicit AsyncRuntime(Options options);
  // Stops the runtime (see stop()).
  ~AsyncRuntime();

  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Starts the threads of both pools. Work handed over before start() or
  // after stop() or join() is refused. Calling it again does nothing.
  void start();

  // Each of these returns false, and drops `task` unrun, when the runtime is
  // not running. They may be called from any thread, tasks included.
  //
  // Runs `task` on a scheduler worker.
  bool spawn(Task task);
  // Runs `task` on the blocking pool.
  bool spawn_blocking(Task task);
  // Runs `task` on a scheduler worker once `delay` has passed.
  bool after(std::chrono::milliseconds delay, Task task);

  // Refuses new work, drops every task and timer that has not started yet,
  // and returns once the running tasks have returned. Never call it from a
  // task of this runtime.
  void stop();
  // Waits until no task and no timer is left, including work that tasks
  // hand over while it waits, then stops. Never call it from a task of this
  // runtime.
  void join();

  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vemora
