#include "host/async_runtime.h"

#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vemora {

namespace {

// Counts the work handed over and not yet finished or dropped, so that join()
// knows when the last of it is gone.
struct Outstanding {
  std::mutex mutex;
  std::condition_variable drained;
  size_t count = 0;
};

// Travels with one task; when the task has run, or is dropped unrun because
// the runtime stopped, the count goes down with it.
class Ticket {
 public:
  explicit Ticket(std::shared_ptr<Outstanding> outstanding) : outstanding_(std::move(outstanding)) {
    std::lock_guard lock(outstanding_->mutex);
    ++outstanding_->count;
  }
  Ticket(Ticket&&) noexcept = default;
  Ticket& operator=(Ticket&&) = delete;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() {
    if (!outstanding_) return;  // moved from
    std::lock_guard lock(outstanding_->mutex);
    if (--outstanding_->count == 0) outstanding_->drained.notify_all();
  }

 private:
  std::shared_ptr<Outstanding> outstanding_;
};

void run_guarded(AsyncRuntime::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[tova] a background task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[tova] a background task failed with an unknown error\n");
  }
}

size_t worker_count(size_t asked) {
  if (asked != 0) return asked;
  return std::max<size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

struct AsyncRuntime::Impl {
  enum class State { Idle, Running, Stopped };

  Options options;
  mutable std::mutex mutex;  // guards state and the pools
  State state = State::Idle;
  std::unique_ptr<asio::thread_pool> scheduler;
  std::unique_ptr<asio::thread_pool> blocking;
  // One pool per service, as many threads as the service may have calls:
  // the pool's own queue holds the calls that wait for a turn.
  std::array<std::unique_ptr<asio::thread_pool>, kNetworkServices> network;
  std::shared_ptr<Outstanding> outstanding = std::make_shared<Outstanding>();

  // Posts `task` to the pool `pick` chooses, while the runtime runs.
  template <class Pick>
  bool post(Pick pick, Task& task) {
    std::lock_guard lock(mutex);
    if (state != State::Running) return false;
    asio::post(*pick(*this), [ticket = Ticket(outstanding), task = std::move(task)]() mutable {
      run_guarded(task);
    });
    return true;
  }
};

AsyncRuntime::AsyncRuntime() : AsyncRuntime(Options{}) {}

AsyncRuntime::AsyncRuntime(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
}

AsyncRuntime::~AsyncRuntime() { stop(); }

void AsyncRuntime::start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->state != Impl::State::Idle) return;
  impl_->scheduler = std::make_unique<asio::thread_pool>(worker_count(impl_->options.workers));
  impl_->blocking = std::make_unique<asio::thread_pool>(std::max<size_t>(1, impl_->options.blocking_workers));
  for (auto& lane : impl_->network)
    lane = std::make_unique<asio::thread_pool>(std::max<size_t>(1, impl_->options.calls_per_service));
  impl_->state = Impl::State::Running;
}

bool AsyncRuntime::spawn(Task task) {
  return impl_->post([](Impl& impl) { return impl.scheduler.get(); }, task);
}

bool AsyncRuntime::spawn_blocking(Task task) {
  return impl_->post([](Impl& impl) { return impl.blocking.get(); }, task);
}

bool AsyncRuntime::spawn_network(NetworkService service, Task task) {
  const auto lane = static_cast<size_t>(service);
  if (lane >= kNetworkServices) return false;
  return impl_->post([lane](Impl& impl) { return impl.network[lane].get(); }, task);
}

bool AsyncRuntime::after(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->state != Impl::State::Running) return false;
  // The timer lives as long as its wait: the handler holds it, and a stop
  // destroys the handler, and with it the timer, without running the task.
  auto timer = std::make_shared<asio::steady_timer>(impl_->scheduler->get_executor(), delay);
  timer->async_wait([timer, ticket = Ticket(impl_->outstanding), task = std::move(task)](
                        const std::error_code& error) mutable {
    if (!error) run_guarded(task);
  });
  return true;
}

void AsyncRuntime::stop() {
  std::unique_ptr<asio::thread_pool> scheduler;
  std::unique_ptr<asio::thread_pool> blocking;
  std::array<std::unique_ptr<asio::thread_pool>, kNetworkServices> network;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->state = Impl::State::Stopped;
    scheduler = std::move(impl_->scheduler);
    blocking = std::move(impl_->blocking);
    network = std::move(impl_->network);
  }
  // Outside the lock: running tasks may still try to hand over work, and are
  // refused rather than blocked.
  if (scheduler) scheduler->stop();
  if (blocking) blocking->stop();
  for (auto& lane : network) {
    if (lane) lane->stop();
  }
  if (scheduler) scheduler->join();
  if (blocking) blocking->join();
  for (auto& lane : network) {
    if (lane) lane->join();
  }
  // Destroying the pools destroys the tasks and timers that never ran.
}

void AsyncRuntime::join() {
  {
    std::unique_lock lock(impl_->outstanding->mutex);
    impl_->outstanding->drained.wait(lock, [&] { return impl_->outstanding->count == 0; });
  }
  stop();
}

bool AsyncRuntime::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state == Impl::State::Running;
}

}  // namespace vemora
