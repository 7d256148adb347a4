/*
 * Checks how sync_care_timers brings stored care timers in line with the settings: which are left
 * alone, which keep their progress, which start over and which are not made. Small builders give
 * the state before, the setting and the expected state. The table test runs each row once per care
 * type and compares whole states, so a stray change to another type fails too.
 */
#include "core/care_timer_sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vemora {
namespace care_timer_sync_test {

constexpr int64_t kNow = 1'741'600'000'000;
constexpr int64_t kStarted = kNow - 7'200'000;

// A timer with progress and both reminders given, so every field shows
// whether it was kept, reset or cleared.
CareItemState running(bool enabled, uint32_t interval) {
  // Fifty minutes of progress, matching a confirmation fifty minutes ago, in a timer begun two
  // hours ago. No time here equals kNow, so a restart cannot pass for a kept timer.
  return CareItemState{.enabled = enabled,
                       .interval_min = interval,
                       .elapsed_ms = 3'000'000,
                       .last_confirmed_at = kNow - 3'000'000,
                       .started_at = kStarted,
                       .low_notified = true,
                       .due_notified = true};
}

// What a restart leaves: apart from the switch, the interval and the start time, each field has
// its default.
CareItemState fresh(bool enabled, uint32_t interval) {
  return CareItemState{.enabled = enabled, .interval_min = interval, .started_at = kNow};
}

// Progress, last confirmation and start time survive; just the two reminder flags drop.
CareItemState carried(bool enabled, uint32_t interval) {
  CareItemState t = running(enabled, interval);
  t.low_notified = t.due_notified = false;
  return t;
}

CareItemSetting setting(bool enabled, uint32_t interval) {
  CareItemSetting s;
  s.enabled = enabled;
  s.interval_min = interval;
  s.cup_ml = 100;  // never reaches the timers
  return s;
}

TEST(SyncCareTimers, FollowsSwitchAndIntervalKeepingUnchangedRhythms) {
  struct Case {
    const char* what;
    std::optional<CareItemState> before;
    std::optional<CareItemSetting> wanted;  // none: the settings lack the type
    std::optional<CareItemState> after;
  };
  // Switching on restarts a timer, while switching off or changing the interval carries it.
  // Carried time is not cut to the new interval: going from 60 to 45 minutes keeps all 50 elapsed.
  // A missing setting counts as enabled at 60 minutes, so the 45-minute timer moves to 60.
  const Case cases[] = {
      {"none, disabled", std::nullopt, setting(false, 45), std::nullopt},
      {"none, enabled", std::nullopt, setting(true, 45), fresh(true, 45)},
      {"enabled, same", running(true, 60), setting(true, 60), running(true, 60)},
      {"enabled, new interval", running(true, 60), setting(true, 45), carried(true, 45)},
      {"switched off", running(true, 60), setting(false, 60), carried(false, 60)},
      {"switched off with new interval", running(true, 60), setting(false, 90), carried(false, 90)},
      {"disabled, same", running(false, 60), setting(false, 60), running(false, 60)},
      {"disabled, new interval", running(false, 60), setting(false, 30), carried(false, 30)},
      {"switched on", running(false, 60), setting(true, 60), fresh(true, 60)},
      {"switched on with new interval", running(false, 60), setting(true, 30), fresh(true, 30)},
      {"missing setting, no timer", std::nullopt, std::nullopt, fresh(true, 60)},
      {"missing setting, hourly timer", running(true, 60), std::nullopt, running(true, 60)},
      {"missing setting, 45-minute timer", running(true, 45), std::nullopt, carried(true, 60)},
  };
  for (const Case& c : cases) {
    for (CareType type : kCareTypes) {
      // The other two types stay as they are, so only `type` moves.
      CareState before{.items = {}, .repaired_elapsed = true};
      CareMap<CareItemSetting> care;
      for (CareType other : kCareTypes) {
        if (other == type) continue;
        before.items[other] = running(true, 30);
        care[other] = setting(true, 30);
      }
      if (c.before) before.items[type] = *c.before;
      if (c.wanted) care[type] = *c.wanted;

      // Copying `before` also expects repaired_elapsed to come through the sync still true.
      CareState expected = before;
      if (c.after) {
        expected.items[type] = *c.after;
      } else {
        expected.items.erase(type);
      }
      EXPECT_EQ(sync_care_timers(before, care, kNow), expected) << c.what << " for " << care_type_word(type);
    }
  }
}

TEST(SyncCareTimers, AnEmptyStateWithDefaultSettingsGetsAllThreeFresh) {
  // Movement is switched off and has no timer yet, so none is made and the result holds Water and
  // Eyes alone.
  CareMap<CareItemSetting> care = {{CareType::Water, setting(true, 60)},
                                   {CareType::Eyes, setting(true, 30)},
                                   {CareType::Movement, setting(false, 60)}};
  const CareState after = sync_care_timers(CareState{}, care, kNow);
  EXPECT_EQ(after, (CareState{.items = {{CareType::Water, fresh(true, 60)}, {CareType::Eyes, fresh(true, 30)}},
                              .repaired_elapsed = false}));
}

}  // namespace
}  // namespace vemora
