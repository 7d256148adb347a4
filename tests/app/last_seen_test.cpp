// The program's own last sight of the user: marked every tick the user is at
// the desk, whether care counts or not, written with the per-second
// counters, and set to the exact time by a quit. Whole ticks on a fake
// clock and scripted readings.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <functional>
#include <optional>

#include "host/lifecycle.h"
#include "monitor_fixture.h"

namespace vemora {
namespace last_seen_test {

using testing::kMin;
using testing::kSec;

using LastSeenTest = testing::MonitorTest;

// Paused, outside working time, or out on an away stretch started by hand,
// the context signals off: care counts nothing, yet every tick at the desk
// marks the time. Alone it
// waits five minutes for a save (at five years each save rewrites tens of
// megabytes), never every fifth tick nor every minute, and a locked screen
// adds nothing.
TEST_F(LastSeenTest, EveryTickAtTheDeskIsSeenWhetherCareCountsOrNot) {
  struct Case {
    const char* name;
    std::function<void(StoreData&)> setup;
  };
  const Case cases[] = {
      {"paused", [](StoreData& d) { d.runtime.paused = true; }},
      {"outside working time",
       [](StoreData& d) {
         d.settings.work.mode = WorkMode::Schedule;
         d.settings.work.ranges = {WorkRange{"13:00", "18:00", false}};
       }},
      {"an away stretch started by hand",
       [](StoreData& d) { d.away = AwaySession{.id = "away_1_0", .start = 1, .manual = true}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    change(c.setup);
    // With the context signals on, their counters are saved every minute
    // anyway; off, the last-seen stamp is all a tick at the desk changes.
    change([](StoreData& d) { d.settings.privacy.context_signals_enabled = false; });
    // The first tick's presence change goes out on the fifth.
    for (int n = 1; n <= 5; ++n) input_at(t0 + n * kSec);
    EXPECT_EQ(on_disk().runtime.last_seen_at, t0 + 5 * kSec);

    // Ten minutes at the desk: written at most every five minutes, never
    // with every minute's counters, and never more than five minutes old.
    int writes = 0;
    int64_t written = t0 + 5 * kSec;
    int64_t oldest = 0;
    for (int n = 6; n <= 605; ++n) {
      input_at(t0 + n * kSec);
      const int64_t on_file = *on_disk().runtime.last_seen_at;
      if (on_file != written) ++writes;
      written = on_file;
      oldest = std::max(oldest, t0 + n * kSec - on_file);
    }
    EXPECT_EQ(data().runtime.last_seen_at, t0 + 605 * kSec);
    EXPECT_EQ(water(data()).elapsed_ms, 0) << "care counted nothing";
    EXPECT_GE(writes, 2);
    EXPECT_LE(writes, 3) << "not every fifth tick, nor every minute";
    EXPECT_LE(oldest, kLastSeenWaitMs + 5 * kSec);

    set_locked(Tri::Yes);
    run_until(t0 + 700 * kSec);
    EXPECT_EQ(data().runtime.activity, ActivityState::Locked);
    EXPECT_EQ(data().runtime.last_seen_at, t0 + 605 * kSec) << "nothing while the user is not at the desk";
  }
}

// A quit writes the time it happens, between two ticks and whatever the
// presence, before its last save.
TEST_F(LastSeenTest, AQuitWritesItsExactTime) {
  for (int n = 1; n <= 30; ++n) input_at(t0 + n * kSec);
  set_locked(Tri::Yes);
  tick_at(t0 + 31 * kSec);
  ASSERT_EQ(on_disk().runtime.last_seen_at, t0 + 30 * kSec);

  clock.set_ms(t0 + 31 * kSec + 400);
  save_for_quit(*host, LastUsageBatch::Skip);
  EXPECT_EQ(on_disk().runtime.last_seen_at, t0 + 31 * kSec + 400);
  EXPECT_EQ(on_disk(), data());
}

}  // namespace last_seen_test
}  // namespace vemora
