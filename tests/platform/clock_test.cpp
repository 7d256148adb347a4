/*
 * Checks the system clock against std::chrono and the fake clock against exact expected times,
 * including under concurrent steps.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vemora {
namespace {

TEST(SystemClock, ReadsTheWallClockInWholeMilliseconds) {
  using namespace std::chrono;
  const int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Taken between two direct readings, so it must lie within them; equality passes because all
  // three can fall in one millisecond.
  const int64_t now = SystemClock().now_ms();
  const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(FakeClock, MovesOnlyWhenTold) {
  FakeClock clock(1'741'564'800'000);
  EXPECT_EQ(clock.now_ms(), 1'741'564'800'000);
  EXPECT_EQ(clock.advance_ms(1500), 1'741'564'801'500);
  EXPECT_EQ(clock.now_ms(), 1'741'564'801'500);
  // Setting may also move the time backwards.
  clock.set_ms(0);
  EXPECT_EQ(clock.now_ms(), 0);
}

TEST(FakeClock, AdvancesFromSeveralThreadsLoseNoStep) {
  FakeClock clock;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&clock] {
      for (int step = 0; step < 10'000; ++step) clock.advance_ms(1);
    });
  }
  // Joining first makes the total final: 4 threads of 10'000 one-millisecond steps from 0 give
  // 40'000.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(clock.now_ms(), 40'000);
}

}  // namespace
}  // namespace vemora
