#pragma once
// A first-in, first-out queue of jobs run on one thread: the event loop of
// the shells that have no toolkit loop of their own.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vemora {

class JobLoop {
 public:
  // Queues a job; false once `exit` was called (the job is dropped).
  bool post(std::function<void()> job);

  // Runs jobs on the calling thread as they come until `exit`, then returns
  // its code. Jobs still queued at that moment are dropped.
  int run();

  // Runs the queued jobs, and the jobs they post, on the calling thread
  // until the queue is empty; returns how many ran. For tests that pump the
  // loop by hand instead of running it.
  size_t run_pending();

  void exit(int code);
  std::optional<int> exit_code() const;

 private:
  // Takes the next job, or none when the queue is empty (`wait` false) or the
  // loop has ended.
  std::optional<std::function<void()>> next(bool wait);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::optional<int> exit_code_;
};

}  // namespace vemora
