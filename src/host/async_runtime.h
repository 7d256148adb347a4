#pragma once
// The async runtime: where work that must not hold up the caller runs.
//
// Three kinds of threads. The scheduler's workers run short tasks and the
// callbacks of timers; the blocking pool runs local work that sits waiting
// on the disk, a dialog or a child process; the network lane runs work that
// waits on an outside service, with threads of its own for each service.
// Keeping them apart means a handful of slow waits can never stall the
// timers that drive the update loop, and a service that never answers can
// never hold up an export, an import or a saved picture, nor the calls to
// another service.
//
// Nobody waits for a spawned task: it owns whatever it needs and answers
// through it. A task that throws ends with a "[tova]" line on stderr and
// leaves the runtime running, as one failed job must not take the others down.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vemora {

// The outside services network work is counted against. Each may have a
// few calls under way at once; the next one waits for a turn.
enum class NetworkService : uint8_t {
  Ai,          // AI providers, local model servers and agents, their installs
  Places,      // place and home searches, candidates, reverse geocoding
  Location,    // the IP-location services
  Weather,     // the weather service
  Updates,     // the update manifest and the installer's download
  Statistics,  // the upload of usage statistics
};
inline constexpr size_t kNetworkServices = 6;

class AsyncRuntime {
 public:
  using Task = std::move_only_function<void()>;

  struct Options {
    // Scheduler workers; 0 takes one per processor, at least two.
    size_t workers = 0;
    // Threads for local blocking work: file work, dialogs, child processes.
    size_t blocking_workers = 16;
    // Calls to one outside service under way at once; more wait their turn.
    size_t calls_per_service = 4;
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
  // Runs `task` in the network lane of `service`, once fewer than
  // `calls_per_service` of that service's tasks are running; the tasks of
  // one service start in the order they were handed over.
  bool spawn_network(NetworkService service, Task task);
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
