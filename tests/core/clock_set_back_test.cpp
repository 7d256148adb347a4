#include "core/clock_set_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scoped_time_zone.h"
#include "host/host_state.h"
#include "presence/clock_step_tick.h"

namespace vemora {
namespace clock_set_back_test {

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kNow = 1'741'600'800'000;  // Monday 2025-03-10 10:00 UTC
constexpr int64_t kAhead = kNow + 8 * kHour;
constexpr int64_t kGuideMs = 20'000;

// The clock set back by hand by `step` to `now`, seen by the running
// program: the step the monitor applies, walking the table of time fields.
// Returns whether the store changed.
bool hand_set_back(StoreData& data, int64_t now, int64_t step) {
  HostState state = make_host_state(now - 24 * kHour);
  const ClockStep hand_set{.before = now + step, .after = now, .span_from = now - 24 * kHour};
  return apply_clock_step(state, data, hand_set).changed;
}

struct StartCase {
  const char* name;
  std::optional<int64_t> snooze_until;
  std::optional<int64_t> meeting_until;
  std::optional<int64_t> stamp;  // lastProactiveAt and lastNotifyAt alike
  std::optional<int64_t> want_snooze;
  std::optional<int64_t> want_meeting;
  std::optional<int64_t> want_proactive;
  std::optional<int64_t> want_notify;
};

TEST(ClockSetBackAtStart, CapsHoldsAndStampsAtTheirLongestFromNow) {
  const std::vector<StartCase> cases = {
      {"a snooze ahead lasts at most an hour and keeps its lead", kAhead + 10 * kMinute, std::nullopt,
       kAhead - 5 * kMinute, kNow + kHour, std::nullopt, kNow + 45 * kMinute, kNow + kHour},
      {"a meeting ahead lasts at most two hours", std::nullopt, kAhead + 30 * kMinute, std::nullopt, std::nullopt,
       kNow + 2 * kHour, std::nullopt, std::nullopt},
      {"stamps ahead without a snooze come back to now", std::nullopt, std::nullopt, kNow + 2 * kHour, std::nullopt,
       std::nullopt, kNow, kNow},
      {"an ended snooze leaves the stamps at now", kNow - kMinute, std::nullopt, kNow + kHour, kNow - kMinute,
       std::nullopt, kNow, kNow},
      {"holds within their length stay", kNow + 20 * kMinute, kNow + 90 * kMinute, kNow + 5 * kMinute,
       kNow + 20 * kMinute, kNow + 90 * kMinute, kNow + 5 * kMinute, kNow + 5 * kMinute},
      {"stamps in the past stay", std::nullopt, std::nullopt, kNow - kHour, std::nullopt, std::nullopt, kNow - kHour,
       kNow - kHour},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    data.runtime.snooze_until = c.snooze_until;
    data.runtime.meeting = c.meeting_until.has_value();
    data.runtime.meeting_until = c.meeting_until;
    data.runtime.last_proactive_at = c.stamp;
    data.rhythm.last_notify_at = c.stamp;
    data.runtime.last_seen_at = c.stamp;
    const StoreData before = clone_store_data(data);

    const bool changed = cap_stored_times_at_start(data, kNow);
    EXPECT_EQ(data.runtime.last_seen_at, c.stamp ? std::optional<int64_t>(std::min(*c.stamp, kNow)) : std::nullopt)
        << "the last-seen stamp, read by the gap handling already, comes back to now";
    EXPECT_EQ(data.runtime.snooze_until, c.want_snooze);
    EXPECT_EQ(data.runtime.meeting_until, c.want_meeting);
    EXPECT_EQ(data.runtime.last_proactive_at, c.want_proactive);
    EXPECT_EQ(data.rhythm.last_notify_at, c.want_notify);
    EXPECT_EQ(changed, data != before);
  }
}

struct MuteCase {
  const char* name;
  WorkMode mode;
  std::optional<int64_t> mute_until;
  std::optional<int64_t> want;
};

// 今日静音 pressed while the clock ran ahead lasts no longer than a mute
// pressed now would.
TEST(ClockSetBackAtStart, CapsAMuteAtTheEndOfAMuteFromNow) {
  testing::ScopedTimeZone zone("UTC");
  const int64_t midnight = kNow + 14 * kHour;       // Tuesday 00:00
  const int64_t tuesday_nine = kNow + 23 * kHour;  // the next work start
  const std::vector<MuteCase> cases = {
      {"pressed the next day on a clock ahead", WorkMode::Unlimited, midnight + 24 * kHour, midnight},
      {"by the schedule, the next work start", WorkMode::Schedule, tuesday_nine + 24 * kHour, tuesday_nine},
      {"a mute that ends by then stays", WorkMode::Unlimited, kNow + 2 * kHour, kNow + 2 * kHour},
      {"an ended mute stays", WorkMode::Unlimited, kNow - kHour, kNow - kHour},
      {"no mute", WorkMode::Unlimited, std::nullopt, std::nullopt},
  };
  for (const MuteCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    data.settings.work.mode = c.mode;
    data.settings.work.days = {1, 2, 3, 4, 5};
    data.settings.work.ranges = {WorkRange{.start = "09:00", .end = "18:00"}};
    data.runtime.mute_until = c.mute_until;
    const StoreData before = clone_store_data(data);

    const bool changed = cap_stored_times_at_start(data, kNow);
    EXPECT_EQ(data.runtime.mute_until, c.want);
    EXPECT_EQ(changed, data != before);
  }
}

struct GuideCase {
  const char* name;
  GuideStep step;
  int64_t started_at;
  int64_t want_started_at;
};

TEST(ClockSetBackAtStart, AGuideRunsAtMostItsOwnLengthFromNow) {
  const std::vector<GuideCase> cases = {
      {"started on a clock hours ahead: runs its length from now", GuideStep::Running, kAhead, kNow},
      {"waiting on a clock hours ahead: waits from now", GuideStep::Awaiting, kAhead - kMinute, kNow},
      {"ending a moment later than its length from now", GuideStep::Running, kNow + 1, kNow},
      {"started a moment ago: keeps its time", GuideStep::Running, kNow - 5'000, kNow - 5'000},
      {"started just now", GuideStep::Running, kNow, kNow},
      {"ended long ago", GuideStep::Awaiting, kNow - kHour, kNow - kHour},
  };
  for (const GuideCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    data.guide = GuideSession{.id = "guide_1",
                              .type = CareType::Eyes,
                              .step = c.step,
                              .started_at = c.started_at,
                              .ends_at = c.started_at + kGuideMs,
                              .duration_ms = kGuideMs};
    const StoreData before = clone_store_data(data);

    const bool changed = cap_stored_times_at_start(data, kNow);
    ASSERT_TRUE(data.guide);
    EXPECT_EQ(data.guide->started_at, c.want_started_at);
    EXPECT_EQ(data.guide->ends_at, c.want_started_at + kGuideMs);
    EXPECT_EQ(data.guide->step, c.step);
    EXPECT_EQ(changed, data != before);
  }
}

struct TripCase {
  const char* name;
  uint8_t band;
  int64_t started_at;
  int64_t ends_at;
  int64_t want_started_at;
  int64_t want_ends_at;
};

// A trip keeps at most its band's length from now, whether the store was the
// program's own at start or a backup's at import: a trip sent out on a clock
// eight hours ahead would stay away the eight hours on top, and one whose end
// alone lies far ahead would never come back if its length were read from its
// own two stamps. Where only its end is wrong it keeps its start, so it
// comes back its length after it really left, not after the start.
TEST(ClockSetBackAtStartAndImport, ATripAwayComesBackWithinItsBandsLengthFromNow) {
  constexpr int64_t kSecond = 1'000;
  constexpr int64_t kBandOneMs = 25 * kMinute;
  constexpr int64_t kLastBandMs = 150 * kMinute;
  constexpr int64_t kYear9999 = 253'402'300'799'000;  // 9999-12-31 23:59:59 UTC
  constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
  const std::vector<TripCase> cases = {
      {"sent out on a clock hours ahead", 1, kAhead - 5 * kMinute, kAhead + 20 * kMinute, kNow, kNow + kBandOneMs},
      {"ending a moment later than its length from now", 1, kNow + 1, kNow + 1 + kBandOneMs, kNow,
       kNow + kBandOneMs},
      {"its end alone in year 9999: runs its length from its start", 1, kNow - 5 * kMinute, kYear9999,
       kNow - 5 * kMinute, kNow + kBandOneMs - 5 * kMinute},
      {"its end alone at the latest time there is", 1, kNow - 5 * kMinute, kLatest, kNow - 5 * kMinute,
       kNow + kBandOneMs - 5 * kMinute},
      {"its end alone ahead, started a second before now", 1, kNow - kSecond, kYear9999, kNow - kSecond,
       kNow - kSecond + kBandOneMs},
      {"its end alone ahead, started longer ago than its length: back already", 1, kNow - kHour, kYear9999,
       kNow - kHour, kNow - kHour + kBandOneMs},
      {"both stamps at the latest time there is", 1, kLatest, kLatest, kNow, kNow + kBandOneMs},
      {"ending before it started, on a clock ahead", 1, kAhead + kHour, kAhead, kNow, kNow + kBandOneMs},
      {"a band the table does not hold is timed as the last", 0, kNow - 5 * kMinute, kYear9999,
       kNow - 5 * kMinute, kNow + kLastBandMs - 5 * kMinute},
      {"a band past the table's end is timed as the last", 42, kAhead, kAhead + kLastBandMs, kNow,
       kNow + kLastBandMs},
      {"the last band, sent out a moment ago", 9, kNow - 5 * kMinute, kNow + kLastBandMs - 5 * kMinute,
       kNow - 5 * kMinute, kNow + kLastBandMs - 5 * kMinute},
      {"sent out a moment ago", 1, kNow - 5 * kMinute, kNow + 20 * kMinute, kNow - 5 * kMinute, kNow + 20 * kMinute},
      {"sent out just now", 1, kNow, kNow + kBandOneMs, kNow, kNow + kBandOneMs},
      {"back already, waiting to be settled", 1, kNow - kHour, kNow - 35 * kMinute, kNow - kHour,
       kNow - 35 * kMinute},
  };
  for (const bool import : {false, true}) {
    for (const TripCase& c : cases) {
      SCOPED_TRACE(std::string(import ? "import: " : "start: ") + c.name);
      StoreData data = fresh_store_data(kNow - 24 * kHour);
      Trip trip;
      trip.id = "trip_1";
      trip.status = "away";
      trip.band = c.band;
      trip.started_at = c.started_at;
      trip.ends_at = c.ends_at;
      trip.cost = 4;
      data.travel.active = trip;
      const StoreData before = clone_store_data(data);

      const bool changed = import ? cap_imported_times(data, kNow) : cap_stored_times_at_start(data, kNow);
      ASSERT_TRUE(data.travel.active);
      EXPECT_EQ(data.travel.active->started_at, c.want_started_at);
      EXPECT_EQ(data.travel.active->ends_at, c.want_ends_at);
      EXPECT_EQ(data.travel.active->status, "away");
      EXPECT_EQ(data.travel.active->band, c.band) << "the band is the trip's own";
      EXPECT_EQ(changed, data != before);
    }
  }
}

Goal goal_made_at(const std::string& id, int64_t created_at) {
  Goal goal;
  goal.id = id;
  goal.text = "读完一章书";
  goal.scope = "day";
  goal.created_at = created_at;
  goal.updated_at = created_at;
  return goal;
}

// A goal pays half an hour after it was made: where the step is not known,
// one made on a clock ahead counts as made now, at start and at import. The
// list's order by making stays, and a list with nothing ahead is not written
// at all.
TEST(ClockSetBackGoals, AGoalMadeLaterThanNowCountsAsMadeNow) {
  enum class When { Start, Import };
  for (const When when : {When::Start, When::Import}) {
    SCOPED_TRACE(static_cast<int>(when));
    const auto run = [&](StoreData& data) {
      switch (when) {
        case When::Start: return cap_stored_times_at_start(data, kNow);
        case When::Import: return cap_imported_times(data, kNow);
      }
      return false;
    };
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    data.goals = {goal_made_at("goal_past", kNow - kHour), goal_made_at("goal_now", kNow),
                  goal_made_at("goal_ahead", kAhead - 10 * kMinute), goal_made_at("goal_far", kAhead)};
    Goal done = goal_made_at("goal_done_ahead", kAhead + kMinute);
    done.done_at = kAhead + 2 * kMinute;
    data.goals.push_back(done);

    EXPECT_TRUE(run(data));
    std::vector<int64_t> made;
    for (const Goal& goal : std::as_const(data.goals)) made.push_back(goal.created_at);
    EXPECT_EQ(made, (std::vector<int64_t>{kNow - kHour, kNow, kNow, kNow, kNow}));
    EXPECT_EQ(data.goals.back().updated_at, kAhead + kMinute) << "only the making moves";
    EXPECT_EQ(data.goals.back().done_at, kAhead + 2 * kMinute);

    const uint64_t stamp = data.goals.stamp();
    EXPECT_FALSE(run(data)) << "nothing is ahead any more";
    EXPECT_EQ(data.goals.stamp(), stamp) << "the goals were not rewritten";
  }
}

// Where the step is known a goal made on the clock ahead was made the step
// earlier, and pays half an hour after that; none comes out later than now.
TEST(ClockSetBackGoals, OnAStepAGoalMadeAheadMovesBackByTheStep) {
  constexpr int64_t kStep = 8 * kHour;
  StoreData data = fresh_store_data(kNow - 24 * kHour);
  data.goals = {goal_made_at("goal_past", kNow - kHour), goal_made_at("goal_now", kNow),
                goal_made_at("goal_ahead", kAhead - 20 * kMinute), goal_made_at("goal_at_step", kAhead),
                goal_made_at("goal_beyond", kAhead + kMinute)};

  EXPECT_TRUE(hand_set_back(data, kNow, kStep));
  std::vector<int64_t> made;
  for (const Goal& goal : std::as_const(data.goals)) made.push_back(goal.created_at);
  EXPECT_EQ(made, (std::vector<int64_t>{kNow - kHour, kNow, kNow - 20 * kMinute, kNow, kNow}));
  EXPECT_EQ(std::as_const(data.goals)[2].updated_at, kAhead - 20 * kMinute) << "only the making moves";

  const uint64_t stamp = data.goals.stamp();
  EXPECT_FALSE(hand_set_back(data, kNow, kStep)) << "nothing is ahead any more";
  EXPECT_EQ(data.goals.stamp(), stamp) << "the goals were not rewritten";
}

ActivitySegment segment(const std::string& id, int64_t start, std::optional<int64_t> end, ActivityState state,
                        std::optional<int64_t> held_from = std::nullopt) {
  return ActivitySegment{.id = id, .start = start, .end = end, .state = state, .held_from = held_from};
}

struct SegmentCase {
  const char* name;
  ActivitySegment stored;
  ActivitySegment want;
};

// The clock ran eight hours ahead until a step back to now, seen while
// running. What it stamped ahead moves back whole; stamps before now and
// holds beyond what the clock read before the step stay.
TEST(ClockSetBackStepStore, MovesTheSegmentsTheClockStampedAheadBackWhole) {
  constexpr int64_t kStep = 8 * kHour;
  constexpr ActivityState kActive = ActivityState::Active;
  constexpr ActivityState kLocked = ActivityState::Locked;
  const std::vector<SegmentCase> cases = {
      {"closed, wholly ahead", segment("s", kAhead - kHour, kAhead - 30 * kMinute, kActive),
       segment("s", kNow - kHour, kNow - 30 * kMinute, kActive)},
      {"closed, begun before now and ending ahead", segment("s", kNow - kHour, kNow + kHour, kLocked),
       segment("s", kNow - kHour - kStep, kNow + kHour - kStep, kLocked)},
      {"closed at the step", segment("s", kAhead - 5 * kMinute, kAhead, kActive),
       segment("s", kNow - 5 * kMinute, kNow, kActive)},
      {"held, moving with its hold", segment("s", kAhead - kHour, kAhead, kActive, kAhead - 10 * kMinute),
       segment("s", kNow - kHour, kNow, kActive, kNow - 10 * kMinute)},
      {"open, begun ahead", segment("s", kAhead - 25 * kMinute, std::nullopt, kActive),
       segment("s", kNow - 25 * kMinute, std::nullopt, kActive)},
      {"open, begun before now: goes on", segment("s", kNow - kMinute, std::nullopt, kActive),
       segment("s", kNow - kMinute, std::nullopt, kActive)},
      {"closed before now", segment("s", kNow - kHour, kNow, kActive), segment("s", kNow - kHour, kNow, kActive)},
      {"ending beyond what the clock read: not this clock's stamp",
       segment("s", kAhead, kAhead + kHour, kActive, kNow), segment("s", kAhead, kAhead + kHour, kActive, kNow)},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    data.segments = {c.stored};
    const StoreData before = clone_store_data(data);

    const bool changed = hand_set_back(data, kNow, kStep);
    EXPECT_EQ(std::as_const(data.segments).back(), c.want);
    EXPECT_EQ(changed, data != before);
  }
}

TEST(ClockSetBackStepStore, MovesTheLastSeenStampLikeTheOthers) {
  StoreData data = fresh_store_data(kNow - 24 * kHour);
  data.runtime.last_seen_at = kAhead - kMinute;
  EXPECT_TRUE(hand_set_back(data, kNow, 8 * kHour));
  EXPECT_EQ(data.runtime.last_seen_at, kNow - kMinute);
  data.runtime.last_seen_at = kNow - kMinute;
  EXPECT_FALSE(hand_set_back(data, kNow, 8 * kHour));
}

// An away record from `start` to `end` (none while still away) and where its
// times should be after the repair.
struct AwayCase {
  const char* name;
  int64_t start;
  std::optional<int64_t> end;
  int64_t want_start;
  std::optional<int64_t> want_end;
};

// A store holding the away record of `c`, asked about once it has an end,
// and the away event inferred for it.
StoreData with_away(const AwayCase& c) {
  StoreData data = fresh_store_data(kNow - 24 * kHour);
  CareEvent inferred;
  inferred.id = "evt_away";
  inferred.start_time = c.start;
  inferred.end_time = c.end.value_or(c.start);
  inferred.created_at = inferred.end_time;
  inferred.activity_kind = "away";
  data.events.push_back(inferred);
  data.away = AwaySession{
      .id = "away_1", .start = c.start, .end = c.end, .inferred_event_id = "evt_away", .asked = c.end.has_value()};
  return data;
}

// Seen by the running program: the trip and the away record ahead of now
// move back whole by the step, so they keep their length.
TEST(ClockSetBackStepStore, MovesATripAndAnAwayRecordAheadBackWhole) {
  constexpr int64_t kStep = 8 * kHour;
  const std::vector<AwayCase> cases = {
      {"asked on a clock ahead, after twenty minutes away", kAhead - 21 * kMinute, kAhead - kMinute,
       kNow - 21 * kMinute, kNow - kMinute},
      {"still away, left on a clock ahead", kAhead - 5 * kMinute, std::nullopt, kNow - 5 * kMinute, std::nullopt},
      {"away nine hours, back on a clock ahead", kAhead - 9 * kHour, kAhead - kMinute, kNow - 9 * kHour,
       kNow - kMinute},
      {"in the past", kNow - kHour, kNow - 30 * kMinute, kNow - kHour, kNow - 30 * kMinute},
      {"still away, left before now", kNow - kHour, std::nullopt, kNow - kHour - kStep, std::nullopt},
  };
  for (const AwayCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = with_away(c);
    // A trip sent out as long before the record's last time as it has
    // left.
    Trip trip;
    trip.id = "trip_1";
    trip.status = "away";
    trip.started_at = c.end.value_or(c.start) - 5 * kMinute;
    trip.ends_at = c.end.value_or(c.start) + 20 * kMinute;
    data.travel.active = trip;
    const bool ahead = trip.ends_at > kNow;
    const StoreData before = clone_store_data(data);

    const bool changed = hand_set_back(data, kNow, kStep);
    ASSERT_TRUE(data.away);
    EXPECT_EQ(data.away->start, c.want_start);
    EXPECT_EQ(data.away->end, c.want_end);
    EXPECT_EQ(data.events, before.events) << "the away event keeps its stamps";
    ASSERT_TRUE(data.travel.active);
    EXPECT_EQ(data.travel.active->started_at, ahead ? trip.started_at - kStep : trip.started_at);
    EXPECT_EQ(data.travel.active->ends_at, ahead ? trip.ends_at - kStep : trip.ends_at);
    EXPECT_EQ(changed, data != before);
  }
}

struct AbsenceCase {
  const char* name;
  int64_t step;
  // The absence began at 10:00 on the clock: locked, or away after two
  // minutes idle (09:53 to 09:55 idle, away from 09:55, the record with it).
  bool after_idle;
  std::vector<ActivitySegment> want;
};

// At the desk from 09:00, gone at 10:00 on the clock; the clock set back by
// the step at 10:25 on it. The open record moves back whole, and its
// absence segment with it; the segments before end where it now starts.
TEST(ClockSetBackStepStore, AnOpenAwayRecordTakesItsAbsenceSegmentBackWithIt) {
  testing::ScopedTimeZone zone("UTC");
  const int64_t nine = kNow - kHour;  // kNow is 10:00
  const int64_t ten = kNow;
  const int64_t step_at = ten + 25 * kMinute;
  constexpr ActivityState kActive = ActivityState::Active;
  constexpr ActivityState kIdle = ActivityState::Idle;
  constexpr ActivityState kLocked = ActivityState::Locked;
  constexpr ActivityState kAway = ActivityState::Away;
  const std::vector<AbsenceCase> cases = {
      {"locked, fifteen minutes back", 15 * kMinute, false,
       {segment("use", nine, ten - 15 * kMinute, kActive), segment("gone", ten - 15 * kMinute, std::nullopt, kLocked)}},
      {"locked, twenty minutes back", 20 * kMinute, false,
       {segment("use", nine, ten - 20 * kMinute, kActive), segment("gone", ten - 20 * kMinute, std::nullopt, kLocked)}},
      {"locked, thirty minutes back: past the lock, all moves", 30 * kMinute, false,
       {segment("use", nine - 30 * kMinute, ten - 30 * kMinute, kActive),
        segment("gone", ten - 30 * kMinute, std::nullopt, kLocked)}},
      {"away after idle, fifteen minutes back", 15 * kMinute, true,
       {segment("use", nine, ten - 20 * kMinute, kActive),
        segment("idle", ten - 7 * kMinute, ten - 7 * kMinute, kIdle),
        segment("gone", ten - 20 * kMinute, std::nullopt, kAway)}},
  };
  for (const AbsenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    // With idle first, the record opens with the away segment at 09:55.
    const int64_t gone = c.after_idle ? ten - 5 * kMinute : ten;
    if (c.after_idle) {
      data.segments = {segment("use", nine, ten - 7 * kMinute, kActive),
                       segment("idle", ten - 7 * kMinute, gone, kIdle),
                       segment("gone", gone, std::nullopt, kAway)};
    } else {
      data.segments = {segment("use", nine, ten, kActive), segment("gone", ten, std::nullopt, kLocked)};
    }
    data.away = AwaySession{.id = "away_1", .start = gone};
    const int64_t now = step_at - c.step;

    EXPECT_TRUE(hand_set_back(data, now, c.step));
    ASSERT_TRUE(data.away);
    EXPECT_EQ(data.away->start, gone - c.step);
    EXPECT_FALSE(data.away->end);
    EXPECT_EQ(data.segments.items(), c.want);
  }
}

// At start the step is not known: an away record with a time ahead of now
// comes from a clock that ran ahead, so it is stale and goes, asking
// nothing and holding nothing (brought to now, its question would wait half
// an hour and hold every prompt meanwhile). Its away event stays as it was.
TEST(ClockSetBackAtStart, AnAwayRecordStampedAheadIsStale) {
  const std::vector<AwayCase> cases = {
      {"asked on a clock ahead", kAhead - 25 * kMinute, kAhead, 0, std::nullopt},
      {"left before the step, back after it", kNow - 20 * kMinute, kAhead, 0, std::nullopt},
      {"still away, left on a clock ahead", kAhead, std::nullopt, 0, std::nullopt},
      {"in the past", kNow - kHour, kNow - 30 * kMinute, kNow - kHour, kNow - 30 * kMinute},
      {"still away, left in the past", kNow - kHour, std::nullopt, kNow - kHour, std::nullopt},
  };
  for (const AwayCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = with_away(c);
    const StoreData before = clone_store_data(data);
    const bool stale = c.start > kNow || c.end.value_or(c.start) > kNow;

    const bool changed = cap_stored_times_at_start(data, kNow);
    ASSERT_EQ(data.away.has_value(), !stale);
    if (!stale) {
      EXPECT_EQ(data.away->start, c.want_start);
      EXPECT_EQ(data.away->end, c.want_end);
    }
    EXPECT_EQ(data.events, before.events) << "the away event keeps its stamps";
    EXPECT_EQ(changed, data != before);
  }
}

struct MarkCase {
  const char* mark;
  bool cleared;
};

// Today is 2025-03-10. Marks are compared as the days they name, and text
// that names no day is not the clock's business.
TEST(ClockSetBackMarks, ClearsTheEveningMarkOnlyWhenItNamesALaterDay) {
  testing::ScopedTimeZone zone("UTC");
  const std::vector<MarkCase> cases = {
      {"evening_2020-01-01", false}, {"evening_2025-03-10", false}, {"evening_2025-03-11", true},
      {"2025-03-10", false},         {"2025-03-11", true},          {"day_high_2025-03-12", true},
      {"10000-01-01", true},         {"evening_2025-3-11", false},  {"evening_", false},
      {"late", false},               {"", false},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.mark);
    StoreData data = fresh_store_data(kNow - 24 * kHour);
    data.rhythm.last_evening_key = c.mark;

    EXPECT_EQ(clear_marks_after_today(data, kNow), c.cleared);
    EXPECT_EQ(data.rhythm.last_evening_key, c.cleared ? std::nullopt : std::optional<std::string>(c.mark));
  }
}

}  // namespace clock_set_back_test
}  // namespace vemora
