// The monitor on the real system probe, reading a desktop session's services
// on private buses: the user leaves, locks the screen and comes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "monitor_fixture.h"
#include "platform/child_process.h"
#include "platform/desktop_session_fixture.h"
#include "platform/linux/linux_system_probe.h"

namespace vemora::testing {
namespace {

class MonitorOnADesktopSession : public MonitorTest {
 protected:
  // Fake time moves half a minute a tick (short of a sleep gap), so that an
  // absence lasts long enough to be kept; the services answer in real time.
  void tick() {
    clock.set_ms(clock.now_ms() + 30 * kSec);
    monitor_tick(*host, desktop);
  }
  bool tick_until(ActivityState state) {
    return wait_for([&] {
      tick();
      return data().runtime.activity == state;
    });
  }

  TempFolder buses;
  PrivateBus session{buses.path(), "session_bus"};
  PrivateBus system{buses.path(), "system_bus"};
  Services services{&session, &system};
  TempFolder root;  // no /proc or /sys readings: presence only
  LinuxSystemProbe desktop{root.path().string(),
                           DesktopAddresses{session.address(), system.address(), ""},
                           [] {
                             DesktopTiming t;
                             t.refresh_interval = std::chrono::milliseconds(20);
                             return t;
                           }()};
};

TEST_F(MonitorOnADesktopSession, SeesTheUserLeaveLockTheScreenAndComeBack) {
  services({"idle mutter 800", "own org.gnome.Mutter.IdleMonitor", "own org.freedesktop.login1"});
  ASSERT_TRUE(tick_until(ActivityState::Active));

  services({"idle mutter 400000"});
  ASSERT_TRUE(tick_until(ActivityState::Away));
  ASSERT_TRUE(data().away);
  const int64_t left = data().away->start;

  services({"locked 1"});
  ASSERT_TRUE(tick_until(ActivityState::Locked));
  for (int i = 0; i < 8; ++i) tick();  // four minutes behind the locked screen

  // The user is back at the keyboard before the lock screen goes. The probe
  // answers from its latest replies, so the test waits until it has the new
  // idle time: unlocked with the old one, a tick would read the user away.
  services({"idle mutter 300"});
  ASSERT_TRUE(wait_for([&] {
    tick();
    const std::optional<uint64_t> idle = desktop.idle_ms();
    return idle && *idle < 1000;
  }));
  ASSERT_EQ(data().runtime.activity, ActivityState::Locked);
  services({"locked 0"});
  ASSERT_TRUE(tick_until(ActivityState::Active));
  // The absence is kept as an away event from leaving to coming back.
  const StoreData d = data();
  ASSERT_FALSE(d.events.empty());
  EXPECT_EQ(d.events.back().activity_kind, "away");
  EXPECT_EQ(d.events.back().start_time, left);
  EXPECT_EQ(d.events.back().end_time, clock.now_ms());

  std::vector<ActivityState> states;
  for (const ActivitySegment& s : d.segments) states.push_back(s.state);
  const std::vector<ActivityState> expected{ActivityState::Active, ActivityState::Away, ActivityState::Locked,
                                            ActivityState::Active};
  EXPECT_EQ(states, expected);
}

}  // namespace
}  // namespace vemora::testing
