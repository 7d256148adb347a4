#include "core/clock_set_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scoped_time_zone.h"

namespace vemora {
namespace clock_set_back_test {

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kNow = 1'741'600'800'000;  // Monday 2025-03-10 10:00 UTC
constexpr int64_t kAhead = kNow + 8 * kHour;
constexpr int64_t kGuideMs = 20'000;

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
  int64_t started_at;
  int64_t ends_at;
  int64_t want_started_at;
  int64_t want_ends_at;
};

// A trip keeps at most its own length from now, whether the store was the
// program's own at start or a backup's at import: a trip sent out on a
// clock eight hours ahead would stay away the eight hours on top.
TEST(ClockSetBackAtStartAndImport, ATripAwayComesBackWithinItsOwnLengthFromNow) {
  constexpr int64_t kTripMs = 25 * kMinute;
  const std::vector<TripCase> cases = {
      {"sent out on a clock hours ahead", kAhead - 5 * kMinute, kAhead + 20 * kMinute, kNow, kNow + kTripMs},
      {"ending a moment later than its length from now", kNow + 1, kNow + 1 + kTripMs, kNow, kNow + kTripMs},
      {"sent out a moment ago", kNow - 5 * kMinute, kNow + 20 * kMinute, kNow - 5 * kMinute, kNow + 20 * kMinute},
      {"sent out just now", kNow, kNow + kTripMs, kNow, kNow + kTripMs},
      {"back already, waiting to be settled", kNow - kHour, kNow - 35 * kMinute, kNow - kHour, kNow - 35 * kMinute},
      {"ending before it started, on a clock ahead", kAhead + kHour, kAhead, kNow, kNow},
  };
  for (const bool import : {false, true}) {
    for (const TripCase& c : cases) {
      SCOPED_TRACE(std::string(import ? "import: " : "start: ") + c.name);
      StoreData data = fresh_store_data(kNow - 24 * kHour);
      Trip trip;
      trip.id = "trip_1";
      trip.status = "away";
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

// A goal pays half an hour after it was made: one made on a clock ahead
// counts as made now, at start, at import and on a step. The list's order
// by making stays, and a list with nothing ahead is not written at all.
TEST(ClockSetBackGoals, AGoalMadeLaterThanNowCountsAsMadeNow) {
  enum class When { Start, Import, Step };
  for (const When when : {When::Start, When::Import, When::Step}) {
    SCOPED_TRACE(static_cast<int>(when));
    const auto run = [&](StoreData& data) {
      switch (when) {
        case When::Start: return cap_stored_times_at_start(data, kNow);
        case When::Import: return cap_imported_times(data, kNow);
        case When::Step: return move_stored_times_back(data, kNow, 8 * kHour);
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
      {"still away, left in the past", kNow - kHour, std::nullopt, kNow - kHour, std::nullopt},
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

    const bool changed = move_stored_times_back(data, kNow, kStep);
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
