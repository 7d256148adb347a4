#include "platform/job_loop.h"

#include <utility>

namespace vemora {

bool JobLoop::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

std::optional<std::function<void()>> JobLoop::next(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) wake_.wait(lock, [&] { return exit_code_.has_value() || !jobs_.empty(); });
  if (exit_code_ || jobs_.empty()) return std::nullopt;
  std::function<void()> job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

int JobLoop::run() {
  // Jobs run without the lock held, so a job may post more jobs.
  while (auto job = next(/*wait=*/true)) (*job)();
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(jobs_);  // destroyed after the lock, in case one posts
  return *exit_code_;
}

size_t JobLoop::run_pending() {
  size_t ran = 0;
  while (auto job = next(/*wait=*/false)) {
    (*job)();
    ++ran;
  }
  return ran;
}

void JobLoop::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_all();
}

std::optional<int> JobLoop::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace vemora
