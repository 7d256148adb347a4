#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/async_runtime.h"

namespace vemora {
namespace {

using namespace std::chrono_literals;

// Waits for a task's signal without ever hanging the suite.
template <class T>
T await(std::future<T>& f) {
  if (f.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not run";
    return T{};
  }
  return f.get();
}

TEST(AsyncRuntime, SpawnedWorkRunsOffTheCallersThread) {
  AsyncRuntime runtime;
  runtime.start();
  ASSERT_TRUE(runtime.running());
  std::promise<std::thread::id> task, blocking, timer;
  auto task_f = task.get_future(), blocking_f = blocking.get_future(), timer_f = timer.get_future();
  EXPECT_TRUE(runtime.spawn([&] { task.set_value(std::this_thread::get_id()); }));
  EXPECT_TRUE(runtime.spawn_blocking([&] { blocking.set_value(std::this_thread::get_id()); }));
  EXPECT_TRUE(runtime.after(0ms, [&] { timer.set_value(std::this_thread::get_id()); }));
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(await(task_f), caller);
  EXPECT_NE(await(blocking_f), caller);
  EXPECT_NE(await(timer_f), caller);
}

TEST(AsyncRuntime, TimersFireNoEarlierThanTheirDelayAndInOrder) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1, .blocking_workers = 1});
  runtime.start();
  std::mutex mutex;
  std::vector<std::string> fired;
  std::promise<std::chrono::steady_clock::time_point> last;
  auto last_f = last.get_future();
  const auto begin = std::chrono::steady_clock::now();
  runtime.after(60ms, [&] {
    std::lock_guard lock(mutex);
    fired.push_back("late");
    last.set_value(std::chrono::steady_clock::now());
  });
  runtime.after(20ms, [&] {
    std::lock_guard lock(mutex);
    fired.push_back("early");
  });
  const auto end = await(last_f);
  EXPECT_GE(end - begin, 60ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(fired, (std::vector<std::string>{"early", "late"}));
}

TEST(AsyncRuntime, JoinWaitsForWorkHandedOverWhileItWaits) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 2, .blocking_workers = 2});
  runtime.start();
  std::atomic<int> steps{0};
  // Each step hands the next to another pool before it ends.
  runtime.spawn([&] {
    ++steps;
    runtime.spawn_blocking([&] {
      ++steps;
      runtime.after(10ms, [&] {
        ++steps;
        runtime.spawn([&] { ++steps; });
      });
    });
  });
  runtime.join();
  EXPECT_EQ(steps, 4);
  EXPECT_FALSE(runtime.running());
}

TEST(AsyncRuntime, RefusesAndReleasesWorkOutsideItsRunningTime) {
  AsyncRuntime runtime;
  auto held = std::make_shared<int>(0);
  EXPECT_FALSE(runtime.spawn([held] { ++*held; }));
  runtime.start();
  runtime.start();  // a second start changes nothing
  // A timer far in the future: stop must neither wait for it nor run it,
  // and must release what it holds.
  EXPECT_TRUE(runtime.after(1h, [held] { ++*held; }));
  EXPECT_EQ(held.use_count(), 2);
  runtime.stop();
  EXPECT_FALSE(runtime.running());
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(runtime.spawn([held] { ++*held; }));
  EXPECT_FALSE(runtime.spawn_blocking([held] { ++*held; }));
  EXPECT_FALSE(runtime.after(0ms, [held] { ++*held; }));
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, 0);
  runtime.join();  // nothing left; returns at once
}

TEST(AsyncRuntime, EachOutsideServiceWaitsInALaneOfItsOwnAFewCallsAtATime) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1, .blocking_workers = 1, .calls_per_service = 4});
  runtime.start();
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int running = 0, most = 0, done = 0;
  auto wait_for = [&](auto condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, condition);
  };
  // Twenty calls to a service that does not answer until the gate opens.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(runtime.spawn_network(NetworkService::Ai, [&] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --running;
      ++done;
      changed.notify_all();
    }));
  }
  ASSERT_TRUE(wait_for([&] { return running == 4; }));

  // Local work and the calls to another service go on meanwhile.
  std::promise<void> local, weather;
  auto local_f = local.get_future(), weather_f = weather.get_future();
  EXPECT_TRUE(runtime.spawn_blocking([&] { local.set_value(); }));
  EXPECT_TRUE(runtime.spawn_network(NetworkService::Weather, [&] { weather.set_value(); }));
  EXPECT_EQ(local_f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(weather_f.wait_for(10s), std::future_status::ready);

  {
    std::lock_guard lock(mutex);
    open = true;
  }
  changed.notify_all();
  ASSERT_TRUE(wait_for([&] { return done == 20; })) << "the calls that waited for a turn still run";
  runtime.join();
  EXPECT_EQ(most, 4);
}

TEST(AsyncRuntime, ATaskThatThrowsLeavesTheRuntimeRunning) {
  AsyncRuntime runtime(AsyncRuntime::Options{.workers = 1, .blocking_workers = 1});
  runtime.start();
  ::testing::internal::CaptureStderr();
  runtime.spawn([] { throw std::runtime_error("network gone"); });
  std::promise<void> next;
  auto next_f = next.get_future();
  runtime.spawn([&] { next.set_value(); });
  const bool ran = next_f.wait_for(10s) == std::future_status::ready;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_EQ(err, "[tova] a background task failed: network gone\n");
}

}  // namespace
}  // namespace vemora
