/*
 * Drives update_context_signals one tick at a time and checks what it leaves in the signals, the
 * stored slot rows and its return value; after_sunset_at is also checked directly. Each fixture
 * test holds one StoreData and one ContextSignals that carry over from tick to tick, so the order
 * of run calls is part of the test, and table cases reset whatever must not leak into the next
 * case. Expected values sit on both sides of each threshold. Tests of loads, cue and hint mostly
 * use ticks of zero length, so that the state they set is read back without growing first.
 */
#include "core/context_step.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped_time_zone.h"

namespace vemora {
namespace context_step_test {

using testing::ScopedTimeZone;
using testing::utc_ms;

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();
// Loads are sums of float terms, so they are compared within this tolerance; strings, counters and
// times are compared exactly.
constexpr float kEps = 1e-5f;

// 2025-03-22 is day 81 of its year: at the default latitude the sun rises at
// 06:00 and sets at 18:00, so noon is plainly daytime.
const int64_t kNoon = utc_ms(2025, 3, 22, 12);

// GoogleTest builds a new fixture for each test, so the store, the signals and the time zone start
// fresh there. Within one test nothing resets them except the test itself.
class ContextStep : public ::testing::Test {
 protected:
  // The defaults describe a user typing right now for one second: active, idle 0, dt 1000. An
  // empty idle means the idle time is unknown, which is not the same input as 0. Fields not set
  // here keep the defaults of ContextTick.
  static ContextTick tick(int64_t now, ActivityState presence = ActivityState::Active,
                          std::optional<uint64_t> idle = 0, int64_t dt = kSecond) {
    ContextTick t;
    t.now = now;
    t.dt = dt;
    t.presence = presence;
    t.idle_ms = idle;
    return t;
  }

  // A tick that adds no time, so the loads read only what a test sets.
  static ContextTick moment(int64_t now) { return tick(now, ActivityState::Active, 0, 0); }

  // Passes on the result of the step, which the slot tests read as "a row was changed": false
  // while only part of a second was gathered, true once a row is written.
  bool run(const ContextTick& t) { return update_context_signals(signals_, data_, t, clock_); }

  // Runs active ticks one second apart with no idle time, from `from` up to
  // but not including `to`.
  void type_through(int64_t from, int64_t to) {
    // The end is left out so that the caller can place its own tick at `to`. Three minutes from
    // noon give 180 ticks, the last at 12:02:59, and add exactly 180 s of unbroken time.
    for (int64_t now = from; now < to; now += kSecond) run(tick(now));
  }

  // The expiry argument replaces whatever expires_at the bias came with, so the tables can leave
  // that field out. A policy applies only while the tick's time is before it.
  void set_policy(ContextPolicyBias bias, int64_t expires_at) {
    bias.expires_at = expires_at;
    data_.context.policy_bias = bias;
  }

  // The pointer leads into the slots vector, and a later run may append a row and move the
  // storage. Look the row up again after each run instead of keeping the pointer.
  const ContextSlotAggregate* row(const std::string& date, const std::string& slot) const {
    for (const ContextSlotAggregate& r : data_.context.slots) {
      if (r.date == date && r.slot == slot) return &r;
    }
    // A missing row gives null, so tests that depend on the row assert it before the first
    // dereference.
    return nullptr;
  }

  // Declared first, so the zone is in force before the other members are built and is released
  // after them. Slot dates, slot names and sunset all depend on local time.
  ScopedTimeZone zone_{"UTC"};
  StoreData data_;
  ContextSignals signals_;
  // Stays at noon throughout: the tests move time through the `now` of each tick, not through this
  // clock.
  FakeClock clock_{kNoon};
};

// --- after sunset -------------------------------------------------------------

TEST(AfterSunset, SunriseAndSunsetByLatitudeAndDay) {
  ScopedTimeZone zone("UTC");
  struct Case {
    std::optional<double> lat;
    int month, day, hour, minute;
    bool after;
  };
  // Each change is probed one minute apart. The minute of sunset already counts as dark (18:00 is
  // true, 17:59 is not) and the minute of sunrise already counts as light (06:00 is false, 05:59
  // is not).
  const Case cases[] = {
      // Day 81 at 32°: 06:00 to 18:00; no home reads as 32°.
      {32, 3, 22, 17, 59, false},
      {32, 3, 22, 18, 0, true},
      {32, 3, 22, 5, 59, true},
      {32, 3, 22, 6, 0, false},
      {std::nullopt, 3, 22, 18, 0, true},
      {std::nullopt, 3, 22, 17, 59, false},
      // Midsummer at 60° caps at 21:00 and 04:30; 75° counts as 60°.
      {60, 6, 21, 20, 59, false},
      {60, 6, 21, 21, 0, true},
      {60, 6, 21, 4, 29, true},
      {60, 6, 21, 4, 30, false},
      {75, 6, 21, 21, 0, true},
      {75, 6, 21, 20, 59, false},
      // Southern winter: the sun is down from 16:30 to 08:30.
      {-60, 6, 21, 16, 29, false},
      {-60, 6, 21, 16, 30, true},
      {-60, 6, 21, 8, 29, true},
      {-60, 6, 21, 8, 30, false},
  };
  for (const Case& c : cases) {
    // The year is fixed at 2025, so the month and day alone decide the day number. In a failure
    // message -999 stands for a case without a home latitude.
    EXPECT_EQ(after_sunset_at(c.lat, utc_ms(2025, c.month, c.day, c.hour, c.minute)), c.after)
        << (c.lat ? *c.lat : -999) << " " << c.month << "/" << c.day << " " << c.hour << ":" << c.minute;
  }
}

// The same latitude and date as in the UTC cases, moved by the eight hours of the zone: what
// counts is the local hour, not the UTC one.
TEST(AfterSunset, FollowsTheLocalClock) {
  ScopedTimeZone zone("Asia/Shanghai");
  // 10:00 UTC is 18:00 in Shanghai.
  EXPECT_TRUE(after_sunset_at(32, utc_ms(2025, 3, 22, 10)));
  // 09:59 UTC is 17:59 local, one minute before sunset.
  EXPECT_FALSE(after_sunset_at(32, utc_ms(2025, 3, 22, 9, 59)));
}

TEST_F(ContextStep, AfterSunsetUsesTheHomeLatitude) {
  // A midsummer 20:00: set at 32°, still light at 60°.
  const int64_t evening = utc_ms(2025, 6, 21, 20);
  // No home is set yet, so the default of 32° applies and 20:00 is already dark.
  run(tick(evening));
  EXPECT_TRUE(signals_.after_sunset);

  // The latitude is read again on each tick, so a home set between two ticks changes the very next
  // result.
  data_.travel.home = HomeFix{.lat = 60};
  run(tick(evening + kSecond));
  EXPECT_FALSE(signals_.after_sunset);
}

// --- presence bookkeeping -----------------------------------------------------

TEST_F(ContextStep, PresenceStatesAndTheirBookkeeping) {
  struct Case {
    ActivityState presence;
    int64_t unbroken;
    int64_t active;
    bool waiting_kept;
  };
  // Away, locked and sleeping wipe both running times and the waiting prompt. Idle and unknown
  // only take the tick's length off the unbroken time, 10 s - 1 s = 9 s, and keep the rest. Both
  // latches fall in all five states.
  const Case cases[] = {
      {ActivityState::Away, 0, 0, false},
      {ActivityState::Locked, 0, 0, false},
      {ActivityState::Sleeping, 0, 0, false},
      {ActivityState::Idle, 9 * kSecond, 50 * kSecond, true},
      {ActivityState::Unknown, 9 * kSecond, 50 * kSecond, true},
  };
  for (const Case& c : cases) {
    // The previous case may have zeroed the times and dropped the prompt, so each case starts from
    // defaults and then sets the values it wants to see kept or cleared.
    signals_ = default_context_signals();
    signals_.unbroken_active_ms = 10 * kSecond;
    signals_.active_ms = 50 * kSecond;
    signals_.micro_pause_latched = true;
    signals_.cpu_gap_latched = true;
    signals_.prompt_waiting_since = kNoon - kMinute;
    run(tick(kNoon, c.presence));
    EXPECT_EQ(signals_.unbroken_active_ms, c.unbroken) << json::enum_word(c.presence);
    EXPECT_EQ(signals_.active_ms, c.active) << json::enum_word(c.presence);
    EXPECT_EQ(signals_.prompt_waiting_since.has_value(), c.waiting_kept) << json::enum_word(c.presence);
    EXPECT_FALSE(signals_.micro_pause_latched);
    EXPECT_FALSE(signals_.cpu_gap_latched);
  }

  // Idle never takes the unbroken time below zero.
  signals_.unbroken_active_ms = 400;
  // 400 ms less a tick of 1000 ms would be -600; the result is held at 0.
  run(tick(kNoon, ActivityState::Idle));
  EXPECT_EQ(signals_.unbroken_active_ms, 0);
}

// Three bands of idle time decide what an active tick does to the unbroken time: below 6 s it adds
// the tick, from 6 s to 15 s inclusive it leaves the sum alone, and above 15 s it halves it.
TEST_F(ContextStep, UnbrokenTimeByIdleOfTheTick) {
  struct Case {
    std::optional<uint64_t> idle;
    int64_t unbroken_after;
  };
  const Case cases[] = {
      {std::nullopt, 101 * kSecond},  // unknown idle counts as input
      {0, 101 * kSecond},
      {5999, 101 * kSecond},
      {6000, 100 * kSecond},  // the dip neither adds nor rests (and counts nothing below 3 min)
      {15000, 100 * kSecond},
      {15001, 50 * kSecond},
  };
  for (const Case& c : cases) {
    signals_ = default_context_signals();
    signals_.unbroken_active_ms = 100 * kSecond;
    run(tick(kNoon, ActivityState::Active, c.idle));
    EXPECT_EQ(signals_.unbroken_active_ms, c.unbroken_after) << (c.idle ? *c.idle : -1);
    // 100 s of unbroken time is too short for a dip to count as a micro-pause, even in the 6 to 15
    // s band.
    EXPECT_TRUE(signals_.micro_pause_times.empty());
    // The total active time grows by the whole tick in each band; idle only affects the unbroken
    // time.
    EXPECT_EQ(signals_.active_ms, kSecond);
  }
}

// The halving is not latched: it repeats on each tick that still reports more than 15 s of idle,
// so 8 minutes shrink to 30 s within four ticks.
TEST_F(ContextStep, LongIdleWhileStillActiveHalvesEveryTick) {
  signals_.unbroken_active_ms = 8 * kMinute;
  const int64_t expected[] = {4 * kMinute, 2 * kMinute, kMinute, 30 * kSecond};
  int64_t now = kNoon;
  for (const int64_t e : expected) {
    run(tick(now, ActivityState::Active, 20 * kSecond));
    EXPECT_EQ(signals_.unbroken_active_ms, e);
    now += kSecond;
  }
}

// A dip is counted on the first tick that has at least 3 minutes of unbroken time and 6 s of idle.
// A latch then blocks further counts until input returns.
TEST_F(ContextStep, MicroPauseCountedOncePerDipAndAgainAfterFreshInput) {
  type_through(kNoon, kNoon + 3 * kMinute);
  // Exactly the minimum for a micro-pause. If this did not hold, the counts below would fail for
  // the wrong reason.
  ASSERT_EQ(signals_.unbroken_active_ms, 3 * kMinute);

  int64_t now = kNoon + 3 * kMinute;
  run(tick(now, ActivityState::Active, 6 * kSecond));
  EXPECT_EQ(signals_.micro_pause_times, std::deque<int64_t>{now});
  EXPECT_EQ(signals_.timing_cue, "micro_pause");
  ASSERT_NE(row("2025-03-22", "noon"), nullptr);
  EXPECT_EQ(row("2025-03-22", "noon")->micro_pause_count, 1u);

  // The rest of the same dip.
  for (const uint64_t idle : {7000u, 10000u, 15000u}) {
    // The idle time climbs through the band up to its last value, 15000, while the latch is set,
    // so neither the queue nor the row may grow.
    now += kSecond;
    run(tick(now, ActivityState::Active, idle));
  }
  EXPECT_EQ(signals_.micro_pause_times.size(), 1u);
  EXPECT_EQ(row("2025-03-22", "noon")->micro_pause_count, 1u);
  EXPECT_EQ(signals_.unbroken_active_ms, 3 * kMinute);  // a micro-pause is no rest

  // Input again, then another dip.
  now += kSecond;
  // Idle 0 drops the latch and adds a second of unbroken time, which stays above 3 minutes, so the
  // next dip can count at once.
  run(tick(now));
  EXPECT_EQ(signals_.timing_cue, "steady");
  now += kSecond;
  run(tick(now, ActivityState::Active, 8 * kSecond));
  EXPECT_EQ(signals_.micro_pause_times.size(), 2u);
  EXPECT_EQ(row("2025-03-22", "noon")->micro_pause_count, 2u);
}

TEST_F(ContextStep, MicroPauseLatchFallsWhenPresenceLeavesActive) {
  // Set well above the 3 minute minimum: the idle tick takes 1 s off and leaves 4:59, still enough
  // for the second dip to count.
  signals_.unbroken_active_ms = 5 * kMinute;
  run(tick(kNoon, ActivityState::Active, 7 * kSecond));
  ASSERT_EQ(signals_.micro_pause_times.size(), 1u);
  // An idle tick keeps most of the unbroken time but ends the dip.
  run(tick(kNoon + kSecond, ActivityState::Idle, 7 * kSecond));
  run(tick(kNoon + 2 * kSecond, ActivityState::Active, 7 * kSecond));
  EXPECT_EQ(signals_.micro_pause_times.size(), 2u);
}

// Waiting on a busy processor is latched with a gap between its limits: 4 s of idle sets the
// latch, only less than 2 s clears it, and a processor no longer busy clears it whatever the idle
// time. A gap is counted just when the latch goes up.
TEST_F(ContextStep, ProcessorGapLatchesPerWait) {
  struct Step {
    bool busy;
    uint64_t idle;
    bool marked;
    bool latched;
  };
  // The steps form one sequence, not separate cases: each starts from the latch the step before it
  // left. The same 2 to 4 s of idle would therefore not set a latch that is down.
  const Step steps[] = {
      {true, 3999, false, false},  // not waiting long enough yet
      {true, 4000, true, true},
      {true, 9000, false, true},
      {true, 2000, false, true},  // 2 to 4 s keeps the latch
      {true, 1999, false, false},
      {true, 4000, true, true},
      {false, 9000, false, false},
      {true, 4000, true, true},
  };
  int64_t now = kNoon;
  uint32_t gaps = 0;
  for (const Step& s : steps) {
    ContextTick t = tick(now, ActivityState::Active, s.idle);
    t.sample.cpu_busy = s.busy;
    run(t);
    // Running total for the row, which gathers gaps over the whole sequence; the latch and the
    // total must move independently.
    if (s.marked) ++gaps;
    EXPECT_EQ(signals_.cpu_gap_latched, s.latched) << now - kNoon;
    if (s.marked) {
      EXPECT_EQ(signals_.cpu_gap_at, now);
    }
    // The row exists from the first step on because each tick adds a whole active second, even
    // when no gap is marked.
    ASSERT_NE(row("2025-03-22", "noon"), nullptr);
    EXPECT_EQ(row("2025-03-22", "noon")->cpu_idle_gaps, gaps) << now - kNoon;
    now += kSecond;
  }
}

// One switch updates four places on an active tick: the queue, the time of the last switch, the
// cue and the row counter. The idle tick after it carries the same flag and must leave the queue,
// the time and the counter as they were.
TEST_F(ContextStep, AppSwitchCountsOnlyWhileActive) {
  ContextTick t = tick(kNoon);
  t.app_switched = true;
  run(t);
  EXPECT_EQ(signals_.app_switch_times, std::deque<int64_t>{kNoon});
  EXPECT_EQ(signals_.last_app_switch_at, kNoon);
  EXPECT_EQ(signals_.timing_cue, "app_switch");
  EXPECT_EQ(row("2025-03-22", "noon")->app_switches, 1u);

  t = tick(kNoon + kSecond, ActivityState::Idle);
  t.app_switched = true;
  run(t);
  EXPECT_EQ(signals_.app_switch_times.size(), 1u);
  EXPECT_EQ(signals_.last_app_switch_at, kNoon);
  EXPECT_EQ(row("2025-03-22", "noon")->app_switches, 1u);
}

// Switches are kept for 10 minutes and micro-pauses for 30. An entry exactly that old stays and
// one a millisecond older is dropped.
TEST_F(ContextStep, QueuesKeepTheirWindowsInclusive) {
  signals_.app_switch_times = {kNoon - 600001, kNoon - 600000, kNoon - 1};
  signals_.micro_pause_times = {kNoon - 1800001, kNoon - 1800000, kNoon - 1};
  // Presence away: the queues are pruned whatever the presence.
  run(tick(kNoon, ActivityState::Away));
  EXPECT_EQ(signals_.app_switch_times, (std::deque<int64_t>{kNoon - 600000, kNoon - 1}));
  EXPECT_EQ(signals_.micro_pause_times, (std::deque<int64_t>{kNoon - 1800000, kNoon - 1}));
}

// --- calls --------------------------------------------------------------------

TEST_F(ContextStep, LongCallsByLengthAndMediaShare) {
  struct Case {
    int64_t call_sec;
    int64_t mic_sec;  // the microphone is on for the call's first seconds
    bool long_call;
  };
  // A call is long when it lasts at least 20 minutes and a device was in use for at least 30 % of
  // it: 360 s of 1200 s is exactly 30 %, 359 s falls short, and 1199 s is too short even with the
  // microphone on throughout.
  const Case cases[] = {
      {25 * 60, 25 * 30, true},  // half of 25 minutes
      {19 * 60, 19 * 60, false},
      {20 * 60, 360, true},  // exactly 20 minutes at exactly 30 %
      {20 * 60, 359, false},
      {20 * 60 - 1, 20 * 60 - 1, false},
  };
  for (const Case& c : cases) {
    // Rows add up over time and each case plays at the same noon, so the store must be emptied as
    // well as the signals.
    data_ = StoreData{};
    signals_ = default_context_signals();
    data_.runtime.meeting = true;
    for (int64_t i = 0; i < c.call_sec; ++i) {
      ContextTick t = tick(kNoon + i * kSecond);
      t.sample.mic_in_use = i < c.mic_sec;
      run(t);
    }
    // The start is the time of the first tick of the call, not a tick length before it. The tick
    // that ends the call comes call_sec seconds later, which gives the exact length.
    EXPECT_EQ(signals_.call_started_at, kNoon);
    data_.runtime.meeting = false;
    const int64_t end = kNoon + c.call_sec * kSecond;
    // The end is noticed on the first tick without a call. That tick closes the call, clears the
    // start and the media time, and adds no meeting second, so meeting_sec equals call_sec.
    run(tick(end));
    EXPECT_FALSE(signals_.call_started_at.has_value());
    EXPECT_EQ(signals_.call_media_ms, 0);
    EXPECT_EQ(signals_.post_meeting_at, c.long_call ? std::optional<int64_t>(end) : std::nullopt) << c.call_sec;
    EXPECT_EQ(row("2025-03-22", "noon")->long_meetings, c.long_call ? 1u : 0u) << c.call_sec;
    EXPECT_EQ(row("2025-03-22", "noon")->meeting_sec, static_cast<uint32_t>(c.call_sec)) << c.call_sec;
  }
}

// Uses the automatic meeting flag, which makes a call just as the manual one does. The microphone
// is on every other second, 750 s of 1500 s, so the call passes the 30 % share.
TEST_F(ContextStep, PostMeetingCueFrom15SecondsTo2Minutes) {
  data_.runtime.auto_meeting = true;
  for (int64_t i = 0; i < 25 * 60; ++i) {
    ContextTick t = tick(kNoon + i * kSecond);
    t.sample.mic_in_use = i % 2 == 0;
    run(t);
  }
  data_.runtime.auto_meeting = false;
  const int64_t end = kNoon + 25 * kMinute;
  run(tick(end));
  // The cases below are measured from this moment, so nothing after it makes sense unless the call
  // was taken as long.
  ASSERT_EQ(signals_.post_meeting_at, end);

  struct Case {
    int64_t after_ms;
    const char* cue;
  };
  // Both ends of the window are inclusive: 15000 and 120000 ms still give the cue, 14999 and
  // 120001 do not. The ticks report no idle time, so no other cue steps in.
  const Case cases[] = {
      {14999, "steady"}, {15000, "post_meeting"}, {60000, "post_meeting"},
      {120000, "post_meeting"}, {120001, "steady"}, {121000, "steady"},
  };
  for (const Case& c : cases) {
    run(tick(end + c.after_ms));
    EXPECT_EQ(signals_.timing_cue, c.cue) << c.after_ms;
  }
}

TEST_F(ContextStep, CallOfBothDevicesAndLongCallEndedWhileAway) {
  // Camera and microphone together make a call without any meeting flag.
  for (int64_t i = 0; i < 21 * 60; ++i) {
    ContextTick t = tick(kNoon + i * kSecond);
    t.sample.mic_in_use = true;
    t.sample.cam_in_use = true;
    run(t);
  }
  // The call began on the first tick with both devices on, although neither meeting flag was ever
  // set.
  EXPECT_EQ(signals_.call_started_at, kNoon);
  // It ends on a tick where the user is away: only the long call is counted.
  const ContextSlotAggregate before = *row("2025-03-22", "noon");
  const int64_t end = kNoon + 21 * kMinute;
  // Counting the long call alone is enough to report a change, even though an away tick adds no
  // seconds.
  EXPECT_TRUE(run(tick(end, ActivityState::Away)));
  EXPECT_EQ(signals_.post_meeting_at, end);
  ContextSlotAggregate expected = before;
  expected.long_meetings = 1;
  // Comparing the whole row with the copy taken before the tick shows that no other counter moved.
  EXPECT_EQ(*row("2025-03-22", "noon"), expected);
}

// --- slot statistics ----------------------------------------------------------

TEST_F(ContextStep, CarryKeepsPartSecondsAndMarksWriteAtZero) {
  // 999 ms make no whole second, so no row is created and no change is reported; the part second
  // waits in the carry.
  EXPECT_FALSE(run(tick(kNoon, ActivityState::Active, 0, 999)));
  EXPECT_TRUE(data_.context.slots.empty());
  EXPECT_EQ(signals_.slot_carry_ms, 999);

  // 999 + 1 = 1000 ms completes a second: it moves into the row and the carry returns to 0.
  EXPECT_TRUE(run(tick(kNoon + 1, ActivityState::Active, 0, 1)));
  ASSERT_NE(row("2025-03-22", "noon"), nullptr);
  EXPECT_EQ(row("2025-03-22", "noon")->active_sec, 1u);
  EXPECT_EQ(signals_.slot_carry_ms, 0);

  // A switch writes the row even with no whole second to add.
  ContextTick t = tick(kNoon + 500, ActivityState::Active, 0, 499);
  t.app_switched = true;
  EXPECT_TRUE(run(t));
  EXPECT_EQ(row("2025-03-22", "noon")->active_sec, 1u);
  EXPECT_EQ(row("2025-03-22", "noon")->app_switches, 1u);
  EXPECT_EQ(signals_.slot_carry_ms, 499);

  // No time passing, or presence not active: the carry waits.
  EXPECT_FALSE(run(tick(kNoon + 500, ActivityState::Active, 0, 0)));
  // The idle tick's 1000 ms do not join the 499 already carried; otherwise a second would be
  // complete and a row written.
  EXPECT_FALSE(run(tick(kNoon + 1500, ActivityState::Idle, 0, 1000)));
  EXPECT_EQ(signals_.slot_carry_ms, 499);
}

// A tick of 2500 ms gives 2 whole seconds, and each matching column receives those same 2 seconds;
// the other 500 ms stay in the carry.
TEST_F(ContextStep, SlotRowCountsTheSample) {
  const int64_t evening = utc_ms(2025, 3, 22, 19);
  // The row keeps the longest unbroken stretch in whole seconds: 400 s + 2.5 s = 402.5 s, stored
  // as 402.
  signals_.unbroken_active_ms = 400 * kSecond;
  ContextTick t = tick(evening, ActivityState::Active, 0, 2500);
  t.sample = EnvironmentSample{
      .app_class = AppClass::Create,
      .power = kPowerBattery,
      .builtin_only = kReadingYes,
      .dark_theme = kReadingYes,
      .mic_in_use = true,
      .cam_in_use = true,
  };
  EXPECT_TRUE(run(t));
  ContextSlotAggregate expected;
  expected.date = "2025-03-22";
  expected.slot = "evening";
  expected.active_sec = 2;
  expected.max_unbroken_sec = 402;
  expected.bucket_create_sec = 2;
  expected.mic_sec = 2;
  expected.cam_sec = 2;
  expected.meeting_sec = 2;
  expected.battery_sec = 2;
  expected.builtin_only_sec = 2;
  expected.dark_mode_sec = 2;
  expected.after_sunset_sec = 2;
  ASSERT_EQ(data_.context.slots.size(), 1u);
  // The whole row is compared, so a column that was wrongly touched fails the test as well.
  // meeting_sec is 2 without a meeting flag because both devices are on.
  EXPECT_EQ(data_.context.slots[0], expected);
  EXPECT_EQ(signals_.slot_carry_ms, 500);

  // The light theme by day, a reading of another kind of app, mains power.
  t = tick(kNoon, ActivityState::Active, 0, 1000);
  t.sample.app_class = AppClass::Media;
  t.sample.dark_theme = kReadingNo;
  t.sample.power = kPowerMains;
  // The carry crosses from one row to another: 500 ms left from the evening plus this 1000 ms make
  // 1500, so noon gets 1 second.
  run(t);
  const ContextSlotAggregate* noon = row("2025-03-22", "noon");
  ASSERT_NE(noon, nullptr);
  EXPECT_EQ(noon->active_sec, 1u);
  EXPECT_EQ(noon->bucket_media_sec, 1u);
  EXPECT_EQ(noon->light_mode_sec, 1u);
  // Unsigned counters of this size add up to 0 only if each of them is 0, so one check covers all
  // four.
  EXPECT_EQ(noon->dark_mode_sec + noon->battery_sec + noon->after_sunset_sec + noon->meeting_sec, 0u);
}

// With the cutoff capped at 6, 05:30 still belongs to the day before and 06:30 to the new day. An
// uncapped 8 would put both ticks on 2025-03-21 and leave a single row.
TEST_F(ContextStep, SlotDayRollsOverAtTheCappedCutoff) {
  data_.settings.work.day_cutoff_hour = 8;  // counts as 6
  run(tick(utc_ms(2025, 3, 22, 5, 30)));
  run(tick(utc_ms(2025, 3, 22, 6, 30)));
  EXPECT_NE(row("2025-03-21", "morning"), nullptr);
  EXPECT_NE(row("2025-03-22", "morning"), nullptr);
  EXPECT_EQ(data_.context.slots.size(), 2u);
}

// Each counter of the prepared row is already at its top, and one tick then adds 3 seconds, a
// switch and a micro-pause. Plain unsigned addition would wrap to small numbers.
TEST_F(ContextStep, SlotCountersSaturate) {
  ContextSlotAggregate full;
  full.date = "2025-03-22";
  full.slot = "noon";
  full.active_sec = kU32Max;
  full.micro_pause_count = kU32Max;
  full.bucket_other_sec = kU32Max;
  full.app_switches = kU32Max;
  data_.context.slots.push_back(full);
  // The largest possible time serves twice: it passes the 3 minute minimum, so the 10 s of idle
  // counts as a micro-pause, and in seconds it is far beyond 32 bits, so max_unbroken_sec has to
  // be clamped.
  signals_.unbroken_active_ms = std::numeric_limits<int64_t>::max();
  signals_.micro_pause_latched = false;
  ContextTick t = tick(kNoon, ActivityState::Active, 10 * kSecond, 3000);
  t.app_switched = true;
  run(t);
  const ContextSlotAggregate& r = data_.context.slots[0];
  EXPECT_EQ(r.active_sec, kU32Max);
  EXPECT_EQ(r.micro_pause_count, kU32Max);
  EXPECT_EQ(r.bucket_other_sec, kU32Max);
  EXPECT_EQ(r.app_switches, kU32Max);
  EXPECT_EQ(r.max_unbroken_sec, kU32Max);
  // The running sums stop at the top too.
  signals_.active_ms = std::numeric_limits<int64_t>::max();
  // One more second on top of the largest int64_t would overflow, which is undefined for signed
  // integers, so the sum must stop there.
  run(tick(kNoon + kSecond));
  EXPECT_EQ(signals_.active_ms, std::numeric_limits<int64_t>::max());
}

// --- load vector, cue and hint -----------------------------------------------

TEST_F(ContextStep, RestingLoadsAtNoon) {
  // These readings are the baseline that the tests below build on: visual 0.195, cognitive 0.16,
  // body 0.111 and openness 0.42.
  run(moment(kNoon));
  // Nothing known of the machine: the external-display and not-on-mains terms.
  EXPECT_NEAR(signals_.vector.visual_load, 0.16f + 0.035f, kEps);
  EXPECT_NEAR(signals_.vector.cognitive_load, 0.08f + 0.08f, kEps);
  EXPECT_NEAR(signals_.vector.body_load, 0.063f + 0.048f, kEps);
  EXPECT_NEAR(signals_.vector.window_openness, 0.42f, kEps);
  EXPECT_NEAR(signals_.vector.rhythm_drift, 0.0f, kEps);
  EXPECT_EQ(signals_.timing_cue, "steady");
  EXPECT_EQ(signals_.rest_hint, "stretch");
  EXPECT_FALSE(signals_.mobile_mode);
  EXPECT_FALSE(signals_.after_sunset);
}

// Three disabled items whose interval has run out fully, 60 of 60 minutes. Each load is its
// resting value plus what the empty items add: 0.18 visual, 0.06 cognitive and 0.26 body.
TEST_F(ContextStep, CareNeedsRaiseTheLoadsWhetherOrNotTheTypeIsOn) {
  CareItemState empty;
  empty.interval_min = 60;
  empty.elapsed_ms = 60 * kMinute;  // level 0
  empty.enabled = false;
  data_.care.items = {{CareType::Water, empty}, {CareType::Eyes, empty}, {CareType::Movement, empty}};
  run(moment(kNoon));
  EXPECT_NEAR(signals_.vector.visual_load, 0.195f + 0.18f, kEps);
  EXPECT_NEAR(signals_.vector.cognitive_load, 0.16f + 0.06f, kEps);
  EXPECT_NEAR(signals_.vector.body_load, 0.111f + 0.26f, kEps);
}

// Each snooze of the last hour takes 0.12 off the openness, and together they take at most 0.3.
// Two give 0.42 - 0.24 = 0.18; three would take 0.36, so the cap leaves 0.12, and a fourth changes
// nothing.
TEST_F(ContextStep, SnoozesOfTheLastHourCloseTheWindowUpToPointThree) {
  struct Case {
    std::vector<int64_t> snoozed_ago;
    float openness;
  };
  const Case cases[] = {
      {{}, 0.42f},
      {{kMinute}, 0.30f},
      {{kMinute, 3600000}, 0.18f},  // exactly an hour ago still counts
      {{kMinute, 2 * kMinute, 3 * kMinute}, 0.12f},
      {{kMinute, 2 * kMinute, 3 * kMinute, 4 * kMinute}, 0.12f},
      {{3600001}, 0.42f},
  };
  for (const Case& c : cases) {
    data_.ai.prompt_outcomes.clear();
    for (const int64_t ago : c.snoozed_ago) {
      data_.ai.prompt_outcomes.push_back(PromptOutcome{.at = kNoon - ago, .action = "snoozed"});
    }
    // A recent outcome of another kind is present in each case and must not lower the openness;
    // with no snoozes it stays at 0.42.
    data_.ai.prompt_outcomes.push_back(PromptOutcome{.at = kNoon - kMinute, .action = "dismissed"});
    run(moment(kNoon));
    EXPECT_NEAR(signals_.vector.window_openness, c.openness, kEps) << c.snoozed_ago.size();
  }
}

// Every expected value is the base plus the shift of 0.3: free is 0.42 + 0.3 = 0.72, a meeting is
// -0.28 + 0.3 = 0.02. The shift is added before the result is held to 0, or the meeting would read
// 0.3.
TEST_F(ContextStep, WindowOpennessByWhatHoldsTheUser) {
  // A shift lifts the readings off the floor so that the negative bases show.
  set_policy(ContextPolicyBias{.openness_shift = 0.3f}, kNoon + kMinute);
  struct Case {
    const char* what;
    bool meeting, fullscreen, quiet, mic, saver;
    AppClass app;
    int64_t unbroken;
    std::optional<uint64_t> idle;
    float openness;
  };
  // Being deep in work costs 0.16 and needs three things together: a create or comm app, 8 minutes
  // unbroken, and input less than 2 s ago. Unknown idle counts as input; 2000 ms no longer does.
  const Case cases[] = {
      {"free", false, false, false, false, false, AppClass::Other, 0, 0, 0.72f},
      {"microphone", false, false, false, true, false, AppClass::Other, 0, 0, 0.27f},
      {"meeting", true, false, false, false, false, AppClass::Other, 0, 0, 0.02f},
      {"fullscreen", false, true, false, false, false, AppClass::Other, 0, 0, 0.02f},
      {"quiet time", false, false, true, false, false, AppClass::Other, 0, 0, 0.02f},
      {"battery saver", false, false, false, false, true, AppClass::Other, 0, 0, 0.64f},
      {"deep in code", false, false, false, false, false, AppClass::Create, 8 * kMinute, 1999, 0.56f},
      {"deep in chat, idle unknown", false, false, false, false, false, AppClass::Comm, 8 * kMinute,
       std::nullopt, 0.56f},
      {"code, but 2 s idle", false, false, false, false, false, AppClass::Create, 8 * kMinute, 2000, 0.72f},
      {"reading for long", false, false, false, false, false, AppClass::Read, 8 * kMinute, 0, 0.72f},
  };
  for (const Case& c : cases) {
    signals_ = default_context_signals();
    signals_.unbroken_active_ms = c.unbroken;
    data_.runtime.meeting = c.meeting;
    // A tick of zero length keeps the unbroken time at exactly the 8 minutes the case sets.
    ContextTick t = tick(kNoon, ActivityState::Active, c.idle, 0);
    t.fullscreen = c.fullscreen;
    t.sample.os_quiet_time = c.quiet;
    t.sample.mic_in_use = c.mic;
    t.sample.battery_saver = c.saver;
    t.sample.app_class = c.app;
    run(t);
    EXPECT_NEAR(signals_.vector.window_openness, c.openness, kEps) << c.what;
  }
}

TEST_F(ContextStep, TimingCueStrongestWinsAndEveryCandidateOpensTheWindow) {
  // One bit per candidate, so a case can name any mix of them.
  enum : unsigned { Post = 1, Cpu = 2, Micro = 4, App = 8 };
  struct Case {
    unsigned present;
    const char* cue;
    float sum;
  };
  // With every weight 0: post_meeting 0.42, cpu_gap 0.34, micro_pause 0.30,
  // app_switch 0.24.
  const Case cases[] = {
      {Post | Cpu | Micro | App, "post_meeting", 1.30f},
      {Cpu | Micro | App, "cpu_gap", 0.88f},
      {Micro | App, "micro_pause", 0.54f},
      {App, "app_switch", 0.24f},
      {Post | App, "post_meeting", 0.66f},
      {0, "steady", 0.0f},
  };
  for (const Case& c : cases) {
    signals_ = default_context_signals();
    // One minute lies inside the post-meeting window, while the 12 s and 8 s below are the last
    // moments at which those two cues still count.
    if (c.present & Post) signals_.post_meeting_at = kNoon - kMinute;
    if (c.present & Cpu) signals_.cpu_gap_at = kNoon - 12 * kSecond;
    if (c.present & App) signals_.last_app_switch_at = kNoon - 8 * kSecond;
    // Full screen and battery saver bring the base down to −0.36 so that
    // the sum stays inside 0..1.
    ContextTick t = tick(kNoon, ActivityState::Active, (c.present & Micro) ? 15000 : 5999, 0);
    t.fullscreen = true;
    t.sample.battery_saver = true;
    run(t);
    EXPECT_EQ(signals_.timing_cue, c.cue) << c.present;
    // The cue names only the strongest candidate, but the bases of all present ones are added:
    // 1.30 - 0.36 = 0.94 for all four. A lone switch gives 0.24 - 0.36, which is held at 0.
    EXPECT_NEAR(signals_.vector.window_openness, std::max(0.0f, c.sum - 0.36f), kEps) << c.present;
  }
}

// Half of a learned weight is added to the base of its candidate before they are compared. A liked
// switch reaches 0.24 + 0.175 = 0.415 and beats the pause at 0.30; a disliked gap drops to 0.34 -
// 0.1 = 0.24 and loses to it.
TEST_F(ContextStep, TimingCueWindowsAndLearnedWeights) {
  struct Case {
    const char* what;
    std::optional<int64_t> cpu_gap_ago, app_switch_ago;
    std::optional<uint64_t> idle;
    FeedbackWeights weights;
    const char* cue;
  };
  // The pause cue depends on idle time alone, 6 to 15 s: the signals start from defaults here,
  // without the 3 unbroken minutes that counting a micro-pause requires.
  const Case cases[] = {
      {"cpu gap 12 s ago", 12000, std::nullopt, 0, {}, "cpu_gap"},
      {"cpu gap 12.001 s ago", 12001, std::nullopt, 0, {}, "steady"},
      {"switch 8 s ago", std::nullopt, 8000, 0, {}, "app_switch"},
      {"switch 8.001 s ago", std::nullopt, 8001, 0, {}, "steady"},
      {"idle 6 s", std::nullopt, std::nullopt, 6000, {}, "micro_pause"},
      {"idle 15.001 s", std::nullopt, std::nullopt, 15001, {}, "steady"},
      {"idle unknown", std::nullopt, std::nullopt, std::nullopt, {}, "steady"},
      {"a liked switch beats a pause", std::nullopt, 0, 7000, {.on_app_switch = 0.35f}, "app_switch"},
      {"a disliked gap loses to a pause", 0, std::nullopt, 7000, {.on_cpu_gap = -0.2f}, "micro_pause"},
  };
  for (const Case& c : cases) {
    signals_ = default_context_signals();
    data_.context.weights = c.weights;
    if (c.cpu_gap_ago) signals_.cpu_gap_at = kNoon - *c.cpu_gap_ago;
    if (c.app_switch_ago) signals_.last_app_switch_at = kNoon - *c.app_switch_ago;
    run(tick(kNoon, ActivityState::Active, c.idle, 0));
    EXPECT_EQ(signals_.timing_cue, c.cue) << c.what;
  }

  // Ties keep the earlier candidate. The weight lifts the later one to the
  // earlier one's base exactly: the difference of two such close floats is
  // exact, and so is halving it.
  struct Tie {
    FeedbackWeights weights;
    std::optional<int64_t> post_meeting_ago, cpu_gap_ago;
    uint64_t idle;
    const char* cue;
  };
  // The order that settles a tie is post_meeting, cpu_gap, micro_pause. In the first case the
  // weight of 0.16 adds 0.08 and lifts the gap from 0.34 to 0.42, level with post_meeting.
  const Tie ties[] = {
      {{.on_cpu_gap = 2.0f * (0.42f - 0.34f)}, kMinute, 0, 0, "post_meeting"},
      {{.on_micro_pause = 2.0f * (0.34f - 0.3f)}, std::nullopt, 0, 7000, "cpu_gap"},
  };
  for (const Tie& c : ties) {
    signals_ = default_context_signals();
    data_.context.weights = c.weights;
    if (c.post_meeting_ago) signals_.post_meeting_at = kNoon - *c.post_meeting_ago;
    if (c.cpu_gap_ago) signals_.cpu_gap_at = kNoon - *c.cpu_gap_ago;
    run(tick(kNoon, ActivityState::Active, c.idle, 0));
    EXPECT_EQ(signals_.timing_cue, c.cue);
  }
  // Weights live in the store, which the loops do not reset, so they are cleared before the next
  // check.
  data_.context.weights = {};

  // A latched wait offers the cue however long ago it began.
  signals_ = default_context_signals();
  signals_.cpu_gap_latched = true;
  signals_.cpu_gap_at = kNoon - kMinute;
  ContextTick t = tick(kNoon, ActivityState::Active, 30 * kSecond, 0);
  // The latch holds only while the processor is busy. The 30 s of idle keep it up and also lie
  // beyond the pause band, so no other cue competes.
  t.sample.cpu_busy = true;
  run(t);
  EXPECT_EQ(signals_.timing_cue, "cpu_gap");
}

// Mobile mode needs battery power for certain, while the built-in screen only must not be ruled
// out: an unknown reading there still counts, unknown power does not.
TEST_F(ContextStep, MobileModeLeansTowardSeatedMovement) {
  data_.context.weights.mobile_movement_bias = 0.3f;
  struct Case {
    uint8_t power, builtin;
    bool mobile;
  };
  const Case cases[] = {
      {kPowerBattery, kReadingYes, true},
      {kPowerBattery, kReadingUnknown, true},
      {kPowerBattery, kReadingNo, false},
      {kPowerMains, kReadingYes, false},
      {kPowerUnknown, kReadingYes, false},
  };
  for (const Case& c : cases) {
    ContextTick t = moment(kNoon);
    t.sample.power = c.power;
    t.sample.builtin_only = c.builtin;
    run(t);
    EXPECT_EQ(signals_.mobile_mode, c.mobile) << int{c.power} << int{c.builtin};
    EXPECT_EQ(signals_.rest_hint, c.mobile ? "seated_micro" : "stretch") << int{c.power} << int{c.builtin};
  }

  // The learned bias lands on the body load only in mobile mode.
  ContextTick t = moment(kNoon);
  t.sample.power = kPowerBattery;
  t.sample.builtin_only = kReadingYes;
  run(t);
  // Mobile mode replaces the 0.063 term with 0.18, and the bias adds 0.3 of its value: 0.3 * 0.3 =
  // 0.09.
  EXPECT_NEAR(signals_.vector.body_load, 0.18f + 0.048f + 0.09f, kEps);
  data_.context.weights.mobile_movement_bias = 0;
  run(t);
  EXPECT_NEAR(signals_.vector.body_load, 0.18f + 0.048f, kEps);
  data_.context.weights.mobile_movement_bias = 0.3f;
  t.sample.builtin_only = kReadingNo;
  run(t);
  // Once the built-in screen is ruled out, the body load returns to its resting value although the
  // bias is still 0.3.
  EXPECT_NEAR(signals_.vector.body_load, 0.063f + 0.048f, kEps);
}

// Gathers the causes of drift at once: 23:00, a light theme after sunset and three high days in a
// row, for a sum of 0.9625.
TEST_F(ContextStep, LateLightEveningDrift) {
  const int64_t late = utc_ms(2025, 3, 22, 23);
  data_.rhythm.high_days = {"2025-03-20", "2025-03-21", "2025-03-22"};
  ContextTick t = moment(late);
  t.sample.dark_theme = kReadingNo;
  run(t);
  EXPECT_TRUE(signals_.after_sunset);
  EXPECT_NEAR(signals_.vector.rhythm_drift, 0.35f + 0.2125f + 0.2f + 0.2f, kEps);
  EXPECT_EQ(signals_.rest_hint, "eyes_dim");

  // Gentle rest wins when the mind is loaded enough.
  set_policy(ContextPolicyBias{.cognitive_bias = 0.4f, .prefer_gentle_rest = true}, late + kMinute);
  run(t);
  // The tick is the same as before, so only the policy turns eyes_dim into breathe: the
  // gentle-rest rule is tried ahead of the one for tired eyes.
  EXPECT_EQ(signals_.rest_hint, "breathe");
}

// The first term climbs by thirds of 0.35 per hour, from 0 at 20:00 to two thirds at 22:00. The
// 0.07 is there whenever it is dark and the theme unknown, so noon has no drift and 04:00 has only
// that.
TEST_F(ContextStep, DriftByHour) {
  struct Case {
    int hour;
    float drift;
  };
  // Dark theme unknown, no high days; the sun sets at 18:00 and rises at 06:00.
  const Case cases[] = {
      {12, 0.0f},
      {20, 0.07f},
      {21, 0.35f / 3 + 0.1f + 0.07f},
      {22, 0.35f * 2 / 3 + 0.2125f + 0.07f},
      {3, 0.2125f + 0.07f},
      {4, 0.07f},
  };
  for (const Case& c : cases) {
    run(moment(utc_ms(2025, 3, 22, c.hour)));
    EXPECT_NEAR(signals_.vector.rhythm_drift, c.drift, kEps) << c.hour;
  }
}

// Each case adds its biases to the resting loads. Gentle rest shows where the rule turns: 0.16 +
// 0.4 = 0.56 gives breathe, 0.16 + 0.3 = 0.46 does not. A loaded body, 0.111 + 0.6, turns breathe
// into a movement hint, seated when mobile or wished for.
TEST_F(ContextStep, RestHintRules) {
  struct Case {
    const char* what;
    int hour;
    ContextPolicyBias policy;
    bool mobile;
    const char* hint;
  };
  // At noon with nothing known the loads are visual 0.195, cognitive 0.16 and
  // body 0.111; the policy's biases move them from there.
  const Case cases[] = {
      {"gentle rest", 12, {.cognitive_bias = 0.4f, .prefer_gentle_rest = true}, false, "breathe"},
      {"gentle rest, calm mind", 12, {.cognitive_bias = 0.3f, .prefer_gentle_rest = true}, false, "stretch"},
      {"tired eyes after dark", 19, {.visual_bias = 0.36f}, false, "eyes_dim"},
      {"loaded mind", 12, {.cognitive_bias = 0.6f}, false, "breathe"},
      {"loaded mind and body, mobile", 12, {.cognitive_bias = 0.6f, .body_bias = 0.6f}, true, "seated_micro"},
      {"loaded mind and body, seated wish", 12,
       {.cognitive_bias = 0.6f, .body_bias = 0.6f, .prefer_seated_micro = true}, false, "seated_micro"},
      {"loaded mind and body", 12, {.cognitive_bias = 0.6f, .body_bias = 0.6f}, false, "stretch"},
      {"seated wish", 12, {.prefer_seated_micro = true}, false, "seated_micro"},
      {"eyes over body", 12, {.visual_bias = 0.02f}, false, "eyes_dim"},
      {"body over eyes", 12, {.body_bias = 0.2f}, false, "stretch"},
  };
  for (const Case& c : cases) {
    const int64_t now = utc_ms(2025, 3, 22, c.hour);
    // The policy is replaced whole for each case and runs out a minute after that case's own time,
    // so it always applies and no bias leaks into the next one.
    set_policy(c.policy, now + kMinute);
    ContextTick t = moment(now);
    if (c.mobile) {
      t.sample.power = kPowerBattery;
      // An unknown screen reading is enough for mobile mode as long as the power is battery.
      t.sample.builtin_only = kReadingUnknown;
    }
    run(t);
    EXPECT_EQ(signals_.rest_hint, c.hint) << c.what;
  }
}

// Runs the same zero-length tick three times, so the policy is the only thing that can make the
// results differ.
TEST_F(ContextStep, ExpiredPolicyAppliesNothing) {
  ContextTick t = moment(kNoon);
  t.sample.mic_in_use = true;
  run(t);
  const LoadVector plain = signals_.vector;
  const std::string plain_hint = signals_.rest_hint;

  set_policy(ContextPolicyBias{.visual_bias = 0.3f,
                               .cognitive_bias = 0.3f,
                               .body_bias = 0.3f,
                               .openness_shift = 0.3f,
                               .prefer_seated_micro = true,
                               .prefer_gentle_rest = true},
             kNoon);  // expires at this very moment
  run(t);
  // Exact equality is right here: the same input gives the same floats, and a policy whose expiry
  // equals the tick's time already counts as expired.
  EXPECT_EQ(signals_.vector, plain);
  EXPECT_EQ(signals_.rest_hint, plain_hint);

  // One millisecond later than the tick is enough for the policy to apply in full.
  data_.context.policy_bias->expires_at = kNoon + 1;
  run(t);
  EXPECT_NE(signals_.vector, plain);
  // Both wishes are set, but the mind is not loaded enough for gentle rest, so the seated one
  // decides the hint.
  EXPECT_EQ(signals_.rest_hint, "seated_micro");
}

}  // namespace
}  // namespace vemora
