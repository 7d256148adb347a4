// The union of the activity segments: held time, and the current stretch of
// use the rhythm section and the notices read from the union the day rows
// are counted from.

#include "core/activity_union.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/day_stats.h"
#include "core/scoped_time_zone.h"

namespace vemora {
namespace activity_union_test {

using testing::ScopedTimeZone;
using testing::utc_ms;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kMinute = 60'000;

// A reading of the clock in Shanghai (UTC+8 all year, no clock changes).
int64_t sh(int day, int hour, int minute = 0) { return utc_ms(2025, 3, day, hour, minute) - 8 * kHour; }

ActivitySegment seg(int64_t start, std::optional<int64_t> end, ActivityState state = ActivityState::Active,
                    std::optional<int64_t> held_from = std::nullopt) {
  return ActivitySegment{.id = "seg", .start = start, .end = end, .state = state, .held_from = held_from};
}

// Time a clock ahead stamped (held from some moment on) is nobody's: it
// counts neither while it lies ahead nor once the clock has passed it, and
// it takes no place from what lies under it.
TEST(ActivityTimeline, HeldTimeCountsNowhere) {
  const int64_t nine = sh(12, 9);
  const int64_t now = sh(12, 20);
  using P = TimePiece;
  constexpr TimeKind kActive = TimeKind::Active;
  constexpr TimeKind kRest = TimeKind::Rest;
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    std::vector<TimePiece> timeline;
  };
  const Case cases[] = {
      {"held from its start, the clock long past it", {seg(nine, nine + kHour, ActivityState::Active, nine)}, {}},
      {"held from its middle", {seg(nine, nine + kHour, ActivityState::Active, nine + 20 * kMinute)},
       {P{nine, nine + 20 * kMinute, kActive}}},
      {"held use over a lock: the lock is what counts",
       {seg(nine, nine + kHour, ActivityState::Locked),
        seg(nine + 10 * kMinute, nine + 2 * kHour, ActivityState::Active, nine + 10 * kMinute)},
       {P{nine, nine + kHour, kRest}}},
      {"held use between two stretches does not join them",
       {seg(nine, nine + kHour), seg(nine + kHour, nine + 3 * kHour, ActivityState::Active, nine + kHour),
        seg(nine + 3 * kHour, std::nullopt)},
       {P{nine, nine + kHour, kActive}, P{nine + 3 * kHour, now, kActive}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(activity_timeline(c.segments, sh(11, 4), now), c.timeline);
  }
}

ActivitySegment made_by(std::string id, int64_t start, std::optional<int64_t> end,
                        ActivityState state = ActivityState::Active) {
  return ActivitySegment{.id = std::move(id), .start = start, .end = end, .state = state};
}

// A restart leaves a moment unrecorded between two segments of the same
// computer's use; shorter than a sleep's gap it is that computer's use, so
// another computer's lock recorded under it neither breaks the stretch nor
// takes the moment. The computer is told by the tag the ids carry; what is
// not one computer's use on both sides, a gap of a sleep's length, and ids
// of the older form are read as they are.
TEST(ActivityTimeline, ARestartsGapBetweenOneComputersUseIsItsUse) {
  const int64_t nine = sh(12, 9);
  const int64_t now = sh(12, 20);
  const int64_t restart = nine + 30 * kMinute;
  using P = TimePiece;
  constexpr TimeKind kActive = TimeKind::Active;
  constexpr TimeKind kRest = TimeKind::Rest;
  const ActivitySegment lock = made_by("seg_1_1.laptop", nine - 10 * kMinute, nine + kHour, ActivityState::Locked);
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    std::vector<TimePiece> timeline;
    int64_t longest;
  };
  const Case cases[] = {
      {"a second after a quit",
       {made_by("seg_2_1.desk", nine, restart - 1000), lock, made_by("seg_3_1.desk", restart, nine + 2 * kHour)},
       {P{nine - 10 * kMinute, nine, kRest}, P{nine, nine + 2 * kHour, kActive}}, 2 * kHour},
      {"a minute after a kill",
       {made_by("seg_2_1.desk", nine, restart - kMinute), lock,
        made_by("seg_3_1.desk", restart, nine + 2 * kHour)},
       {P{nine - 10 * kMinute, nine, kRest}, P{nine, nine + 2 * kHour, kActive}}, 2 * kHour},
      {"a sleep's gap",
       {made_by("seg_2_1.desk", nine, restart - kSleepGapMs), lock,
        made_by("seg_3_1.desk", restart, nine + 2 * kHour)},
       {P{nine - 10 * kMinute, nine, kRest}, P{nine, restart - kSleepGapMs, kActive},
        P{restart - kSleepGapMs, restart, kRest}, P{restart, nine + 2 * kHour, kActive}}, 90 * kMinute},
      {"rest on one side",
       {made_by("seg_2_1.desk", nine, restart - 1000, ActivityState::Idle), lock,
        made_by("seg_3_1.desk", restart, nine + 2 * kHour)},
       {P{nine - 10 * kMinute, restart, kRest}, P{restart, nine + 2 * kHour, kActive}}, 90 * kMinute},
      {"two computers' use on either side",
       {made_by("seg_2_1.desk", nine, restart - 1000), lock, made_by("seg_3_1.other", restart, nine + 2 * kHour)},
       {P{nine - 10 * kMinute, nine, kRest}, P{nine, restart - 1000, kActive}, P{restart - 1000, restart, kRest},
        P{restart, nine + 2 * kHour, kActive}}, 90 * kMinute},
      {"ids of the older form",
       {made_by("seg_2_1", nine, restart - 1000), lock, made_by("seg_3_1", restart, nine + 2 * kHour)},
       {P{nine - 10 * kMinute, nine, kRest}, P{nine, restart - 1000, kActive}, P{restart - 1000, restart, kRest},
        P{restart, nine + 2 * kHour, kActive}}, 90 * kMinute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TimePiece> timeline = activity_timeline(c.segments, sh(11, 4), now);
    EXPECT_EQ(timeline, c.timeline);
    const SpanFigures day = span_figures(timeline, nine - kHour, now);
    EXPECT_EQ(day.longest_active_ms, c.longest);
  }
}

// The join reads whose a segment is only where the times leave a gap it
// could fill, and walks from there to the maker's next segment: the gap is
// found however the other computers' segments lie between, a tag that
// begins another names another computer, and a list of many computers
// interleaved is joined in one pass.
TEST(ActivityTimeline, ARestartsGapIsFoundAmongOtherComputersSegments) {
  const int64_t nine = sh(12, 9);
  const int64_t now = sh(12, 20);
  const int64_t restart = nine + 30 * kMinute;
  const ActivitySegment lock = made_by("seg_1_1.laptop", nine - 10 * kMinute, nine + kHour, ActivityState::Locked);
  const ActivitySegment before = made_by("seg_2_1.desk", nine, restart - kMinute);
  const ActivitySegment after = made_by("seg_3_1.desk_2", restart, nine + 2 * kHour);
  std::vector<ActivitySegment> many = {lock, before};
  for (int n = 0; n < 100; ++n) {
    const int64_t start = nine + kMinute + n * 2'000;
    many.push_back(made_by("seg_4_1.c" + std::to_string(n), start, start + 1'000));
  }
  many.push_back(after);
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
  };
  const Case cases[] = {
      {"behind two other computers' use begun before the restart",
       {lock, before, made_by("seg_5_1.phone", nine + 5 * kMinute, nine + 6 * kMinute),
        made_by("seg_6_1.tablet", nine + 12 * kMinute, nine + 13 * kMinute), after}},
      {"another computer's rest in the gap, its tag beginning with this one's",
       {lock, before, made_by("seg_5_1.desk2", restart - 50'000, restart - 40'000, ActivityState::Idle), after}},
      {"a hundred computers' use between", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(activity_timeline(c.segments, sh(11, 4), now),
              (std::vector<TimePiece>{{nine - 10 * kMinute, nine, TimeKind::Rest},
                                      {nine, nine + 2 * kHour, TimeKind::Active}}));
  }
}

// The current stretch is the last stretch of use in the union, joined by the
// rule the day's longest stretch is counted by, when it reaches now; it is
// read over the whole union, not cut at the day's start.
TEST(CurrentStretch, IsTheUnionsLastStretchOfUseThatReachesNow) {
  const ScopedTimeZone zone("Asia/Shanghai");
  const int64_t now = sh(12, 10);
  const int64_t nine = sh(12, 9);
  struct Case {
    const char* name;
    std::vector<ActivitySegment> segments;
    std::optional<Interval> stretch;
  };
  const Case cases[] = {
      {"no segments", {}, std::nullopt},
      {"in use since nine", {seg(nine, std::nullopt)}, Interval{nine, now}},
      {"in use since before the 04:00 rollover and midnight", {seg(sh(11, 23), std::nullopt)},
       Interval{sh(11, 23), now}},
      {"a quit and a start a millisecond short of a sleep gap apart",
       {seg(nine - kHour, nine), seg(nine + kSleepGapMs - 1, std::nullopt)}, Interval{nine - kHour, now}},
      {"a quit and a start a sleep gap apart", {seg(nine - kHour, nine), seg(nine + kSleepGapMs, std::nullopt)},
       Interval{nine + kSleepGapMs, now}},
      {"another computer's lock under this one's use",
       {seg(nine - kHour, nine), seg(nine - 30 * kMinute, nine + 30 * kMinute, ActivityState::Locked),
        seg(nine, std::nullopt)},
       Interval{nine - kHour, now}},
      {"another computer's use before this one's, overlapping it",
       {seg(nine - 90 * kMinute, nine + kMinute), seg(nine, std::nullopt)}, Interval{nine - 90 * kMinute, now}},
      {"a second of idle time", {seg(nine - kHour, nine), seg(nine, nine + 1000, ActivityState::Idle),
                                 seg(nine + 1000, std::nullopt)},
       Interval{nine + 1000, now}},
      {"a minute of unknown time", {seg(nine - kHour, nine), seg(nine, nine + kMinute, ActivityState::Unknown),
                                    seg(nine + kMinute, std::nullopt)},
       Interval{nine + kMinute, now}},
      {"rest now", {seg(nine - kHour, nine), seg(nine, std::nullopt, ActivityState::Away)}, std::nullopt},
      {"use that ended a millisecond short of a sleep gap ago", {seg(nine, now - kSleepGapMs + 1)},
       Interval{nine, now - kSleepGapMs + 1}},
      {"use that ended a sleep gap ago", {seg(nine, now - kSleepGapMs)}, std::nullopt},
      {"use ending after now counts up to now", {seg(nine, now + kHour)}, Interval{nine, now}},
      {"use stamped after now", {seg(nine - kHour, nine), seg(now + kMinute, std::nullopt)}, std::nullopt},
      // Held time is nobody's: it neither joins two stretches nor is one.
      {"held use between two stretches",
       {seg(sh(12, 7), sh(12, 8)), seg(sh(12, 8), now, ActivityState::Active, sh(12, 8)), seg(nine, std::nullopt)},
       Interval{nine, now}},
      {"held use up to now", {seg(nine - kHour, nine), seg(nine, now + kHour, ActivityState::Active, nine)},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecentActivity recent = recent_activity(c.segments, now, 7, 4);
    EXPECT_EQ(recent.current_stretch, c.stretch);
    ASSERT_EQ(recent.days.size(), 7u);
    // Today's longest stretch is counted by the same rule: a stretch that
    // began today is at most as long.
    if (c.stretch && c.stretch->start >= sh(12, 4)) {
      EXPECT_GE(recent.days.back().longest_active_ms, c.stretch->end - c.stretch->start);
    }
  }
}

}  // namespace activity_union_test
}  // namespace vemora
