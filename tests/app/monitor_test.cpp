#include "app/monitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "presence/presence_tick.h"
#include "base/calendar/local_time.h"
#include "store/pet_life.h"
#include "core/scoped_time_zone.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/fakes/scripted_probe.h"
#include "platform/temp_folder.h"
#include "store/store_file.h"

#include "monitor_fixture.h"
#include "page_calls.h"

namespace vemora {
namespace {

using testing::MonitorTest;
using testing::kMin;
using testing::kSec;
using testing::slurp;
using testing::TempFolder;
using testing::FsOp;

TEST_F(MonitorTest, ActiveIdleAwayAndBackGivesExactSegmentsTimersAndAwayEvent) {
  const auto at = [&](int64_t ms) { return std::to_string(t0 + ms); };
  input_at(t0 + kSec);  // the first tick: active, but counts no time
  EXPECT_EQ(water(data()).elapsed_ms, 0);

  run_until(t0 + 1'000 * kSec);  // no input: idle from 3 min on, away from 5
  {
    const StoreData d = data();
    EXPECT_EQ(d.runtime.activity, ActivityState::Away);
    ASSERT_TRUE(d.away);
    EXPECT_EQ(d.away->id, "away_" + at(306 * kSec) + "_4");
    EXPECT_EQ(d.away->start, t0 + 306 * kSec);
    // Counted from the second tick until idle took over.
    EXPECT_EQ(water(d).elapsed_ms, 184 * kSec);
  }

  input_at(t0 + 1'001 * kSec);  // back after 695 s away: asked, same day
  const StoreData d = data();
  const std::vector<ActivitySegment> expected{
      seg("seg_" + at(1 * kSec) + "_1", t0 + 1 * kSec, t0 + 186 * kSec, ActivityState::Active),
      seg("seg_" + at(186 * kSec) + "_2", t0 + 186 * kSec, t0 + 306 * kSec, ActivityState::Idle),
      seg("seg_" + at(306 * kSec) + "_3", t0 + 306 * kSec, t0 + 1'001 * kSec, ActivityState::Away),
      seg("seg_" + at(1'001 * kSec) + "_5", t0 + 1'001 * kSec, std::nullopt, ActivityState::Active),
  };
  EXPECT_EQ(d.segments, expected);
  ASSERT_FALSE(d.events.empty());
  const CareEvent& away = d.events.back();
  EXPECT_EQ(away.id, "evt_" + at(1'001 * kSec) + "_6");
  EXPECT_EQ(away.start_time, t0 + 306 * kSec);
  EXPECT_EQ(away.duration_ms, 695 * kSec);
  ASSERT_TRUE(d.away);
  EXPECT_TRUE(d.away->asked);
  EXPECT_EQ(d.away->end, t0 + 1'001 * kSec);
  EXPECT_EQ(d.away->inferred_event_id, away.id);
  // The return tick counts again: the away record is already closed by then.
  EXPECT_EQ(water(d).elapsed_ms, 185 * kSec);
  EXPECT_EQ(d.runtime.last_counted_at, t0 + 1'001 * kSec);
  EXPECT_GE(state().care.prompt_quiet_until, t0 + 1'001 * kSec + 600'000);
  EXPECT_EQ(state().tick_count, 1'001u);
  // Every tick published, changed or not.
  EXPECT_EQ(snapshots_published(), 1'001u);
}

TEST_F(MonitorTest, SleepGapClosesAtTheLastTickAndCountsAtMostAMinute) {
  struct Case {
    const char* name;
    int64_t gap;
    int64_t elapsed_after;  // water's elapsed time after the first tick awake
  };
  const Case cases[] = {
      // 9 s before the sleep, the minute a pause counts at most, kept.
      {"half an hour", 30 * kMin, 9 * kSec + kMin},
      // Two hours away reset the timers before the minute is counted.
      {"two hours", 120 * kMin, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    input_at(t0 + kSec);
    run_until(t0 + 10 * kSec);
    {
      auto s = host->lock_state();
      s->care.prompt = CarePrompt{};
    }
    const int64_t wake = t0 + 10 * kSec + c.gap;
    input_at(wake);  // the user types as the computer wakes

    const StoreData d = data();
    const std::string last = std::to_string(t0 + 10 * kSec);
    ASSERT_EQ(d.segments.size(), 3u);
    EXPECT_EQ(d.segments[0], seg("seg_" + std::to_string(t0 + kSec) + "_1", t0 + kSec, t0 + 10 * kSec,
                                 ActivityState::Active));
    EXPECT_EQ(d.segments[1], seg("seg_gap_" + last, t0 + 10 * kSec, wake, ActivityState::Sleeping));
    EXPECT_EQ(d.segments[2], seg("seg_" + std::to_string(wake) + "_2", wake, std::nullopt, ActivityState::Active));
    EXPECT_EQ(d.runtime.activity, ActivityState::Active);
    EXPECT_EQ(water(d).elapsed_ms, c.elapsed_after);
    EXPECT_FALSE(d.away) << "awake and typing: no away stretch opens";
    const HostState s = state();
    EXPECT_FALSE(s.care.prompt) << "a prompt from before the sleep is stale";
    EXPECT_GE(s.care.prompt_quiet_until, wake + 120'000);
    EXPECT_EQ(s.last_tick_at, wake);
  }
}

TEST_F(MonitorTest, AwayAroundMidnightAndTheCutoffHour) {
  change([](StoreData& d) { d.settings.work.day_cutoff_hour = 4; });
  const auto clock_time = [&](uint32_t d, uint32_t h, uint32_t m) {
    return local_ms_at(LocalDate{2026, 3, 10 + d}, h, m);
  };
  // Ticks a minute apart, close enough never to read as sleep: the user at
  // the desk, then the screen locked from `from` until they are back at `to`.
  const auto locked_between = [&](int64_t from, int64_t to) {
    while (clock.now_ms() + kMin < from) input_at(clock.now_ms() + kMin);
    set_locked(Tri::Yes);
    tick_at(from);
    run_until(to - kMin, kMin);
    set_locked(Tri::No);
    input_at(to);
  };

  clock.set_ms(clock_time(0, 23, 0));
  last_input = clock.now_ms();

  // 23:50 to 00:20 lies in one logical day when it begins at 04:00.
  locked_between(clock_time(0, 23, 50), clock_time(1, 0, 20));
  StoreData d = data();
  ASSERT_TRUE(d.away);
  EXPECT_TRUE(d.away->asked);
  EXPECT_EQ(d.away->start, clock_time(0, 23, 50));
  EXPECT_EQ(d.events.back().start_time, clock_time(0, 23, 50));
  EXPECT_EQ(d.events.back().end_time, clock_time(1, 0, 20));

  // The user answers (as the away card would) before leaving again.
  change([](StoreData& s) {
    s.away.reset();
    s.events.back().confirmed_by_user = true;
  });

  // 03:50 to 04:20 crosses into a new logical day: recorded, not asked, and
  // the record goes so later absences are recorded again.
  locked_between(clock_time(1, 3, 50), clock_time(1, 4, 20));
  d = data();
  EXPECT_FALSE(d.away);
  const CareEvent unanswered = d.events.back();
  EXPECT_EQ(unanswered.start_time, clock_time(1, 3, 50));
  EXPECT_FALSE(unanswered.confirmed_by_user);

  // The next absence does not stretch back over yesterday's unanswered event.
  locked_between(clock_time(1, 4, 30), clock_time(1, 4, 45));
  d = data();
  ASSERT_TRUE(d.away);
  EXPECT_EQ(d.away->start, clock_time(1, 4, 30));
  EXPECT_NE(d.away->id, unanswered.session_id);
  EXPECT_TRUE(d.away->asked);
  EXPECT_EQ(d.events.back().start_time, clock_time(1, 4, 30));
  EXPECT_EQ(d.events.back().duration_ms, 15 * kMin);
}

TEST_F(MonitorTest, ChangesAreSavedOnEveryFifthTickOnly) {
  // Paused, so only the presence change of the first tick and the lock of
  // the seventh change anything.
  change([](StoreData& d) { d.runtime.paused = true; });
  input_at(t0 + kSec);
  for (int n = 2; n <= 4; ++n) {
    tick_at(t0 + n * kSec);
    EXPECT_EQ(on_disk().runtime.activity, ActivityState::Unknown) << "tick " << n;
  }
  EXPECT_TRUE(is_store_dirty(*host->store));
  tick_at(t0 + 5 * kSec);
  EXPECT_EQ(on_disk().runtime.activity, ActivityState::Active);
  EXPECT_FALSE(is_store_dirty(*host->store));

  // A locked screen is written at once, not on the fifth tick.
  set_locked(Tri::Yes);
  tick_at(t0 + 6 * kSec);
  EXPECT_EQ(on_disk().runtime.activity, ActivityState::Locked);
  EXPECT_EQ(on_disk(), data());
  EXPECT_FALSE(is_store_dirty(*host->store));
}

// The user back from a lock or from ten minutes away: the tick that sees it
// writes the absence's end at once. Nothing was written while it lasted,
// and a start after a kill before the fifth tick would close the absence
// where it began, the whole break lost.
TEST_F(MonitorTest, TheEndOfAnAbsenceIsWrittenAtOnce) {
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "away");
    SetUp();
    for (int n = 1; n <= 30; ++n) input_at(t0 + n * kSec);
    if (locked) set_locked(Tri::Yes);
    run_until(clock.now_ms() + 10 * kMin, 10 * kSec);
    ASSERT_EQ(data().runtime.activity, locked ? ActivityState::Locked : ActivityState::Away);
    const StoreData during = on_disk();
    ASSERT_FALSE(during.segments[during.segments.size() - 1].end) << "the absence is open on disk";

    set_locked(Tri::No);
    const int64_t back_at = clock.now_ms() + kSec;
    input_at(back_at);
    for (int n = 0; n < 10 && data().runtime.activity != ActivityState::Active; ++n) input_at(clock.now_ms() + kSec);
    ASSERT_EQ(data().runtime.activity, ActivityState::Active);
    EXPECT_EQ(on_disk(), data());
    const StoreData saved = on_disk();
    const ActivitySegment& absence = saved.segments[saved.segments.size() - 2];
    EXPECT_EQ(absence.state, locked ? ActivityState::Locked : ActivityState::Away);
    ASSERT_TRUE(absence.end);
    EXPECT_GE(*absence.end, back_at - kSec) << "the absence ends where the user came back";
  }
}

// A clock set by hand and the sleep a wake files are written on the tick
// that sees them: a start after a kill could not learn the hand-set's size
// again, and could only call the sleep unknown.
TEST_F(MonitorTest, AClockStepAndAWakeAreWrittenAtOnce) {
  input_at(t0 + kSec);
  run_until(t0 + 5 * kSec);
  ASSERT_FALSE(is_store_dirty(*host->store));

  const StoreData before = on_disk();
  clock.step_to(t0 + 5 * kSec - 60 * kMin);  // set back an hour by hand
  input_at(clock.now_ms() + kSec);           // the sixth tick sees it
  // Read for its kind ten seconds, it is a hand-set on the tick after them.
  for (int second = 0; second < 10; ++second) input_at(clock.now_ms() + kSec);
  EXPECT_NE(data(), before) << "the step moved what lay ahead of the new now";
  EXPECT_EQ(on_disk(), data());

  const int64_t wake = clock.now_ms() + 30 * kMin;
  input_at(wake);  // the seventh tick, after half an hour asleep
  EXPECT_EQ(data().segments.back().state, ActivityState::Active);
  EXPECT_EQ(data().segments[data().segments.size() - 2].state, ActivityState::Sleeping);
  EXPECT_EQ(on_disk(), data());
}

// At the desk the care timers and the day's slot seconds change every
// second; alone they are written about once a minute, while any other
// change still goes out on the next fifth tick, and the screen lock and a
// suspend write everything at once.
TEST_F(MonitorTest, CountersAloneWaitAMinuteAndEverythingElseKeepsTheFifthTick) {
  const auto elapsed = [](const StoreData& d) { return water(d).elapsed_ms; };
  const auto at_desk_until = [&](int64_t until) {
    while (clock.now_ms() + kSec <= until) input_at(clock.now_ms() + kSec);
  };
  at_desk_until(t0 + 5 * kSec);  // the presence change of the first tick, saved on the fifth
  const int writes = fs.calls(FsOp::Write);
  const int64_t saved_at_5 = elapsed(on_disk());

  at_desk_until(t0 + 64 * kSec);
  EXPECT_EQ(fs.calls(FsOp::Write), writes) << "counters alone, for less than a minute";
  EXPECT_EQ(elapsed(on_disk()), saved_at_5);
  EXPECT_EQ(elapsed(data()), saved_at_5 + 59 * kSec);
  EXPECT_TRUE(is_store_dirty(*host->store));
  // First marked on tick 6: due 55 s later, on the fifth tick from then.
  at_desk_until(t0 + 65 * kSec);
  EXPECT_EQ(fs.calls(FsOp::Write), writes + 1);
  EXPECT_EQ(on_disk(), data());
  at_desk_until(t0 + 124 * kSec);
  EXPECT_EQ(fs.calls(FsOp::Write), writes + 1);

  // Any other change goes out on the next fifth tick, counters and all: a
  // pause of the user's...
  change([](StoreData& d) { d.settings.nickname = "獭獭"; });
  mark_store_dirty(*host->store);
  at_desk_until(t0 + 125 * kSec);
  EXPECT_EQ(fs.calls(FsOp::Write), writes + 2);
  EXPECT_EQ(on_disk(), data());
  // ...and the monitor's own, such as the user turning idle after three
  // minutes without input (and five seconds' hold).
  run_until(t0 + 309 * kSec);
  EXPECT_EQ(data().runtime.activity, ActivityState::Active);
  run_until(t0 + 310 * kSec);
  EXPECT_EQ(data().runtime.activity, ActivityState::Idle);
  EXPECT_EQ(on_disk(), data()) << "counters first marked on tick 306 would wait until tick 365";

  // Back at the desk, then the screen is locked: written on that tick.
  at_desk_until(t0 + 330 * kSec);
  EXPECT_NE(elapsed(on_disk()), elapsed(data()));
  set_locked(Tri::Yes);
  tick_at(t0 + 331 * kSec);
  EXPECT_EQ(data().runtime.activity, ActivityState::Locked);
  EXPECT_EQ(on_disk(), data());

  // A suspend announced by the system writes what waits, from the probe's
  // thread, without a tick.
  set_locked(Tri::No);
  save_before_sleep(host, probe.scripted);
  at_desk_until(t0 + 342 * kSec);
  ASSERT_NE(elapsed(on_disk()), elapsed(data()));
  probe.scripted.announce_sleep();
  EXPECT_EQ(on_disk(), data());
  EXPECT_FALSE(is_store_dirty(*host->store));
}

TEST_F(MonitorTest, AFailedSaveIsRetriedOnTheNextFifthTick) {
  change([](StoreData& d) { d.runtime.paused = true; });
  const std::string before = slurp(path());
  const int writes = fs.calls(FsOp::Write);
  fs.fail(FsOp::Write);
  for (int n = 1; n <= 5; ++n) tick_at(t0 + n * kSec);
  EXPECT_EQ(fs.calls(FsOp::Write), writes + 1);
  EXPECT_EQ(slurp(path()), before);
  EXPECT_TRUE(is_store_dirty(*host->store)) << "marked again for the retry";
  EXPECT_EQ(data().runtime.activity, ActivityState::Active) << "the change stays in memory";

  fs.heal_all();
  for (int n = 6; n <= 9; ++n) tick_at(t0 + n * kSec);
  EXPECT_EQ(fs.calls(FsOp::Write), writes + 1) << "no save between the fifth ticks";
  tick_at(t0 + 10 * kSec);
  EXPECT_EQ(on_disk().runtime.activity, ActivityState::Active);
  EXPECT_FALSE(is_store_dirty(*host->store));
}

TEST_F(MonitorTest, AThrowingTickIsLoggedAndTheNextTickRuns) {
  probe.throw_next = "idle query broke";
  ::testing::internal::CaptureStderr();
  tick_at(t0 + kSec);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[tova] monitor tick failed: idle query broke\n");
  EXPECT_EQ(snapshots_published(), 0u) << "the failed tick published nothing";

  // The locks were let go: the next tick runs in full.
  tick_at(t0 + 2 * kSec);
  EXPECT_EQ(data().runtime.activity, ActivityState::Active);
  EXPECT_EQ(state().tick_count, 2u);
  EXPECT_EQ(snapshots_published(), 1u);
}

TEST_F(MonitorTest, WithDetectionOffNothingIsAskedOpenedOrCounted) {
  change([](StoreData& d) {
    d.settings.privacy.detection_enabled = false;
    d.runtime.activity = ActivityState::Active;
  });
  input_at(t0 + kSec);
  run_until(t0 + 400 * kSec);
  const StoreData d = data();
  EXPECT_EQ(probe.presence_queries, 0);
  EXPECT_EQ(d.runtime.activity, ActivityState::Unknown);
  ASSERT_EQ(d.segments.size(), 1u) << "one stretch of unknown presence";
  EXPECT_EQ(d.segments[0].state, ActivityState::Unknown);
  EXPECT_FALSE(d.away);
  EXPECT_EQ(water(d).elapsed_ms, 0);
  EXPECT_EQ(state().tick_count, 400u) << "the monitor itself goes on";
}

TEST_F(MonitorTest, CareTimeCountsOnlyAtTheDeskInWorkTimeWithNoOpenAwayStretch) {
  struct Case {
    const char* name;
    std::function<void(StoreData&)> setup;
    int64_t water_elapsed;
    int64_t eyes_elapsed;
  };
  const Case cases[] = {
      {"counting", [](StoreData&) {}, 4 * kSec, 4 * kSec},
      {"paused", [](StoreData& d) { d.runtime.paused = true; }, 0, 0},
      {"outside the schedule",
       [](StoreData& d) {
         d.settings.work.mode = WorkMode::Schedule;
         d.settings.work.ranges = {WorkRange{"13:00", "18:00", false}};
       },
       0, 0},
      {"manual session running",
       [](StoreData& d) {
         d.settings.work.mode = WorkMode::Manual;
         d.runtime.manual_session_start = 0;
       },
       4 * kSec, 4 * kSec},
      {"no manual session", [](StoreData& d) { d.settings.work.mode = WorkMode::Manual; }, 0, 0},
      {"open away record started by hand",
       [](StoreData& d) {
         d.away = AwaySession{.id = "away_1_0", .start = 1, .manual = true};
       },
       0, 0},
      {"water switched off",
       [](StoreData& d) {
         d.care.items.at(CareType::Water).enabled = false;
         d.care.items.at(CareType::Water).elapsed_ms = 777;
       },
       777, 4 * kSec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    change([&](StoreData& d) {
      for (auto& [type, item] : d.care.items) item.enabled = true;
      c.setup(d);
    });
    input_at(t0 + kSec);
    for (int n = 2; n <= 5; ++n) input_at(t0 + n * kSec);
    const StoreData d = data();
    EXPECT_EQ(water(d).elapsed_ms, c.water_elapsed);
    EXPECT_EQ(d.care.items.at(CareType::Eyes).elapsed_ms, c.eyes_elapsed);
  }
}

TEST_F(MonitorTest, ClockJumpsCountNothingBackwardsAndAMinuteForwards) {
  input_at(t0 + kSec);
  input_at(t0 + 2 * kSec);
  input_at(t0 - 50 * kSec);  // set back
  EXPECT_EQ(water(data()).elapsed_ms, kSec);
  input_at(t0 + 40 * kSec);  // 90 s on: no sleep yet, but a minute at most
  EXPECT_EQ(water(data()).elapsed_ms, kSec + kMin);
}

TEST_F(MonitorTest, ATimedMeetingEndsOnTheFirstTickAtItsEnd) {
  const int64_t until = t0 + 30 * kMin;
  change([&](StoreData& d) {
    d.runtime.meeting = true;
    d.runtime.meeting_until = until;
  });
  input_at(until - kSec);
  EXPECT_TRUE(data().runtime.meeting);
  const int64_t quiet_before = state().care.prompt_quiet_until;
  input_at(until);
  const StoreData d = data();
  EXPECT_FALSE(d.runtime.meeting);
  EXPECT_FALSE(d.runtime.meeting_until);
  EXPECT_EQ(state().care.prompt_quiet_until, std::max(quiet_before, until + kMin));

  // A meeting without an end stays on.
  change([](StoreData& s) { s.runtime.meeting = true; });
  input_at(until + kSec);
  EXPECT_TRUE(data().runtime.meeting);
}

TEST_F(MonitorTest, AFinishedGuideWaitsKeysTheBubbleAndIsForgottenAfterHalfAnHour) {
  const int64_t ends = t0 + 20 * kSec;
  change([&](StoreData& d) {
    d.settings.notify.cloud_position = CloudPosition::TopLeft;
    d.guide = GuideSession{.id = "guide_1", .type = CareType::Eyes, .step = GuideStep::Running,
                           .started_at = t0, .ends_at = ends, .duration_ms = 20 * kSec};
  });
  input_at(ends - kSec);
  EXPECT_EQ(data().guide->step, GuideStep::Running);
  EXPECT_FALSE(state().care.guide_key);

  input_at(ends);  // no main window: the bubble asks to finish the guide
  EXPECT_EQ(data().guide->step, GuideStep::Awaiting);
  EXPECT_EQ(state().care.guide_key, "guide_1");
  EXPECT_EQ(state().desktop.cloud_corner, CloudPosition::TopLeft);

  input_at(ends + 30 * kMin - kSec);
  EXPECT_TRUE(data().guide);
  input_at(ends + 30 * kMin);
  EXPECT_FALSE(data().guide);
}

TEST_F(MonitorTest, ThePetsLifeFollowsTheClockAndKeepsItsReturnedTrip) {
  change([](StoreData& d) { d.pet.life.last_returned_trip_id = "trip_9"; });
  const int64_t night = local_ms_at(LocalDate{2026, 3, 10}, 22, 31);
  input_at(night);
  const PetLife life = data().pet.life;
  EXPECT_EQ(life, pet_life_at(night, std::string("trip_9")));
  EXPECT_EQ(life.activity, "nap");
}

}  // namespace
}  // namespace vemora
