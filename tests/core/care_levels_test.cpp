/*
 * Checks how the elapsed time of reminder timers becomes levels from 100 down to 0, and how those
 * levels, the runtime state and the settings become a recommendation, a mode and one view. Small
 * builders at the top make timers, settings and runtime states, and table-driven tests feed them
 * to the functions under test. The tests start with a single level, go on to stepping through
 * enabled types, averaging and ranking, and end with the mode rules, working time and the exact
 * JSON text. Calls take the current time as an argument, so results don't depend on when the tests
 * run; the schedule test also fixes the time zone.
 */
#include "core/care_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/scoped_time_zone.h"

namespace vemora {
namespace care_levels_test {

using testing::ScopedTimeZone;

// Milliseconds, held in 64 bits so that products with large minute counts stay in range:
// 4294967295 minutes is about 2.6e14 ms.
constexpr int64_t kMinute = 60000;

// The units differ: the interval is in minutes, the elapsed time in milliseconds. Start and
// confirmation times keep their defaults, so an item built here counts as never confirmed until a
// test sets last_confirmed_at.
CareItemState timer(uint32_t interval_min, int64_t elapsed_ms, bool enabled = true) {
  CareItemState item;
  item.enabled = enabled;
  item.interval_min = interval_min;
  item.elapsed_ms = elapsed_ms;
  return item;
}

// A timer of interval 5 (grace 150000 ms, full 300000 ms) at an exact level:
// the level falls by one per 1500 ms after the grace.
CareItemState at_level(double level, bool enabled = true) {
  // Works back from the due time: level 50.5 is 75750 ms before due, so 224250 ms have elapsed.
  // Rounding matters because a product such as 99.6 * 1500 may land just under a whole number, and
  // plain truncation would then lose a millisecond. Level 100 gives 150000, the last moment of the
  // grace. Levels are meant to stay within 0 to 100, since the result is flat beyond both ends.
  return timer(5, 300000 - std::llround(level * 1500), enabled);
}

// Takes the map by value and moves it into the state, so a braced list can be passed directly
// while a caller's named map is left unchanged.
CareState care_of(CareMap<CareItemState> items) {
  CareState care;
  care.items = std::move(items);
  return care;
}

// Reminders that run at any hour, so only the flags under test decide.
Settings always_at_work() {
  // Tests that use these settings can pass 0 as the current time, because no schedule is consulted
  // to decide whether it is working time.
  Settings settings = default_settings();
  settings.work.mode = WorkMode::Unlimited;
  return settings;
}

// Active is the activity under which the timers count; Idle still gives the normal mode but stops
// the counting, so tests that expect counting start from here.
RuntimeState active_runtime() {
  RuntimeState runtime = default_runtime_state();
  runtime.activity = ActivityState::Active;
  return runtime;
}

// The expected values follow 100 * (full - elapsed) / (full - grace), where the grace is the
// smaller of five minutes and half the interval. For interval 5 at 225000 ms that is 100 * 75000 /
// 150000 = 50. Both formulas for the grace meet at interval 10, which is why 9 and 10 are both
// listed.
TEST(CareLevel, GraceThenStraightLineToDue) {
  struct Case {
    uint32_t interval_min;
    int64_t elapsed_ms;
    double expected;
  };
  // Two rows guard the ends of the arithmetic. Interval 0 has no span to divide by, and at elapsed
  // 0 it must read full rather than due, so the grace bound includes its end point. The smallest
  // int64 value must be caught before it is subtracted from anything, since that subtraction would
  // overflow.
  const Case cases[] = {
      // Interval 60: five minutes of grace, then 100 over 55 minutes.
      {60, 0, 100},
      {60, 5 * kMinute, 100},
      {60, 5 * kMinute + 1, 100.0 * (55 * kMinute - 1) / (55 * kMinute)},
      {60, 30 * kMinute, 30.0 * 100 / 55},
      {60, 60 * kMinute - 1, 100.0 / (55 * kMinute)},
      {60, 60 * kMinute, 0},
      {60, 600 * kMinute, 0},
      // An elapsed time behind zero (a clock set back) is still full.
      {60, -5 * kMinute, 100},
      {60, std::numeric_limits<int64_t>::min(), 100},
      // Short intervals get half a minute of grace per minute.
      {5, 150000, 100},
      {5, 225000, 50},
      {9, 270000, 100},
      {9, 270001, 100.0 * (540000 - 270001) / 270000},
      {10, 300000, 100},
      {10, 450000, 50},
      // Interval 0 is due as soon as any time has passed.
      {0, 0, 100},
      {0, 1, 0},
      // Intervals past 2^32 ms: the arithmetic must not wrap in 32 bits.
      {1000000, 30000150000, 50},
      {4294967295u, int64_t{4294967295} * kMinute - 1, 100.0 / (int64_t{4294967295} * kMinute - 300000)},
  };
  for (const Case& c : cases) {
    const CareMap<CareItemState> items{{CareType::Eyes, timer(c.interval_min, c.elapsed_ms)}};
    // Compares within a few units in the last place rather than with a loose tolerance, so the
    // rows one millisecond from an edge still tell a value just under 100, or just above 0, from
    // the edge itself.
    EXPECT_DOUBLE_EQ(care_level(items, CareType::Eyes), c.expected)
        << "interval " << c.interval_min << " elapsed " << c.elapsed_ms;
  }
}

// The level is purely a matter of time: switching an item off doesn't change its number, so
// callers that summarize must filter by enabled themselves. A missing type reads 100, which keeps
// it from looking due.
TEST(CareLevel, IgnoresEnabledAndIsFullWhenMissing) {
  const CareMap<CareItemState> items{{CareType::Water, timer(60, 30 * kMinute, false)}};
  EXPECT_DOUBLE_EQ(care_level(items, CareType::Water), 30.0 * 100 / 55);
  EXPECT_DOUBLE_EQ(care_level(items, CareType::Eyes), 100);
  EXPECT_DOUBLE_EQ(care_level({}, CareType::Movement), 100);
}

// The result follows the order water, eyes, movement, whatever order the items were listed in; the
// third row lists movement first to show this. A type has to be both present and enabled to
// appear.
TEST(EnabledCareKinds, PresentAndOnInCareTypeOrder) {
  struct Case {
    CareMap<CareItemState> items;
    std::vector<CareType> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{{CareType::Water, timer(60, 0, false)}}, {}},
      {{{CareType::Movement, timer(60, 0)}, {CareType::Water, timer(60, 0)}},
       {CareType::Water, CareType::Movement}},
      {{{CareType::Water, timer(60, 0)}, {CareType::Eyes, timer(30, 0, false)}, {CareType::Movement, timer(60, 0)}},
       {CareType::Water, CareType::Movement}},
      {{{CareType::Water, timer(60, 0)}, {CareType::Eyes, timer(30, 0)}, {CareType::Movement, timer(60, 0)}},
       {CareType::Water, CareType::Eyes, CareType::Movement}},
  };
  for (const Case& c : cases) {
    const CareState care = care_of(c.items);
    EXPECT_EQ(enabled_care_kinds(care), c.expected);

    // Stepping by hand visits the same types and then stays at the end.
    std::vector<CareType> stepped;
    // The position is a cursor that next_enabled_kind advances through a reference. It starts at 0
    // and must be carried from call to call, since resetting it would visit the first type again
    // and the loop would not end.
    size_t position = 0;
    while (const auto type = next_enabled_kind(position, care)) stepped.push_back(*type);
    EXPECT_EQ(stepped, c.expected);
    // Asks once more after the loop has already received an empty result, so a cursor that ran
    // past the end or wrapped round to the start would show up here.
    EXPECT_EQ(next_enabled_kind(position, care), std::nullopt);
  }
}

// The summary values follow the levels of the enabled types only; a disabled
// type at level 0 changes none of them.
TEST(CareView, SummaryOfEnabledLevels) {
  struct Case {
    const char* name;
    CareMap<CareItemState> items;
    double aggregate;
    uint32_t display_percent;
    bool is_full;
    std::optional<CareType> recommendation;
    std::vector<CareType> due;
  };
  // The shown percent is the mean rounded to a whole number, but capped at 99 until every enabled
  // type is full. Levels 100, 100 and 99.6 average 99.87, which would round to 100 and yet must
  // show 99. With nothing enabled the mean is 0 and the state is not full, so an empty set is
  // neither a division by zero nor a success.
  const Case cases[] = {
      {"nothing enabled", {{CareType::Water, timer(60, 600 * kMinute, false)}}, 0, 0, false, std::nullopt, {}},
      {"all full",
       {{CareType::Water, at_level(100)}, {CareType::Eyes, at_level(100)}, {CareType::Movement, at_level(100)}},
       100, 100, true, std::nullopt, {}},
      {"one just below full shows 99, not 100",
       {{CareType::Water, at_level(100)}, {CareType::Eyes, at_level(100)}, {CareType::Movement, at_level(99.6)}},
       (200 + 99.6) / 3, 99, false, CareType::Movement, {}},
      {"disabled type at 0 is left out",
       {{CareType::Water, at_level(100)}, {CareType::Eyes, timer(60, 600 * kMinute, false)}},
       100, 100, true, std::nullopt, {}},
      {"half rounds away from zero", {{CareType::Water, at_level(50.5)}}, 50.5, 51, false, CareType::Water, {}},
      {"lower half rounds up too", {{CareType::Water, at_level(49.5)}}, 49.5, 50, false, CareType::Water, {}},
      {"below a half rounds down", {{CareType::Water, at_level(49.4)}}, 49.4, 49, false, CareType::Water, {}},
      {"99.5 stays below full", {{CareType::Water, at_level(99.5)}}, 99.5, 99, false, CareType::Water, {}},
      {"due types in care type order",
       {{CareType::Water, timer(60, 60 * kMinute)}, {CareType::Eyes, at_level(40)},
        {CareType::Movement, timer(60, 90 * kMinute)}},
       40.0 / 3, 13, false, CareType::Water, {CareType::Water, CareType::Movement}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CareState care = care_of(c.items);
    // A small tolerance is needed because the mean sums and divides doubles, so (200 + 99.6) / 3
    // may differ in its last digits from the value computed in the table.
    EXPECT_NEAR(mean_care_level(care), c.aggregate, 1e-9);
    EXPECT_EQ(all_care_full(care), c.is_full);
    EXPECT_EQ(recommended_care_kind(care), c.recommendation);

    // The same figures are read again through the view, so the standalone functions and the view
    // can't drift apart. The trailing arguments are the current time, the recorded types, the
    // first-record flag and the guide flag.
    const CareView view = care_view(care, active_runtime(), always_at_work(), 0, {}, false, false);
    EXPECT_NEAR(view.aggregate, c.aggregate, 1e-9);
    EXPECT_EQ(view.display_percent, c.display_percent);
    EXPECT_EQ(view.is_full, c.is_full);
    EXPECT_EQ(view.recommendation, c.recommendation);
    EXPECT_EQ(view.due_types, c.due);
    EXPECT_EQ(view.enabled_count, enabled_care_kinds(care).size());
  }
}

TEST(CareView, NothingEnabledIsAllOff) {
  // The runtime is active and any hour is working time, so the missing items alone must produce
  // the all-off mode.
  const CareView view = care_view(CareState{}, active_runtime(), always_at_work(), 0, {}, true, false);
  EXPECT_EQ(view.enabled_count, 0u);
  EXPECT_EQ(view.aggregate, 0);
  EXPECT_EQ(view.display_percent, 0u);
  EXPECT_FALSE(view.is_full);
  EXPECT_EQ(view.mode, CareMode::AllOff);
  EXPECT_EQ(view.mode_label, "尚未启用提醒");
  EXPECT_EQ(view.recommendation, std::nullopt);
  EXPECT_TRUE(view.due_types.empty());
}

// The recorded types and the first-record flag come from the caller and are passed through, not
// worked out from the timers. Eyes is therefore recorded although it has no timer, and movement
// although it is disabled.
TEST(CareView, ItemsShowEveryTypeAndCopyTheCallersFlags) {
  CareItemState water = timer(45, 20 * kMinute);
  water.last_confirmed_at = 1700000000000;
  const CareState care = care_of({{CareType::Water, water}, {CareType::Movement, timer(90, 0, false)}});
  RuntimeState runtime = active_runtime();
  runtime.last_counted_at = 1700000123000;

  const CareView view =
      care_view(care, runtime, always_at_work(), 0, {CareType::Eyes, CareType::Movement}, true, false);

  ASSERT_EQ(view.items.size(), 3u);
  // Water's percent is taken from care_level, so this row checks that the view agrees with that
  // function: 45 minutes with 20 elapsed gives 100 * 25 / 40 = 62.5. The other fields are compared
  // in declaration order, so reordering CareItemView would change what these braces mean.
  EXPECT_EQ(view.items.at(CareType::Water),
            (CareItemView{true, care_level(care.items, CareType::Water), 45, 1700000000000, 20 * kMinute, false}));
  // A type the timers lack shows off, full, hourly, never confirmed.
  EXPECT_EQ(view.items.at(CareType::Eyes), (CareItemView{false, 100, 60, std::nullopt, 0, true}));
  EXPECT_EQ(view.items.at(CareType::Movement), (CareItemView{false, 100, 90, std::nullopt, 0, true}));
  EXPECT_TRUE(view.first_record);
  EXPECT_EQ(view.last_counted_at, 1700000123000);
  EXPECT_EQ(view.enabled_count, 1u);
}

// Ranking uses three keys in turn: the lower level, then the older time of care, then the type
// order. The time of care is the last confirmation or, when there is none, the start of the timer;
// a start time is ignored once a confirmation exists, as with water started at 5000 but confirmed
// at 2000.
TEST(RecommendedCareKind, LowestLevelThenOldestCareThenTypeOrder) {
  auto item = [](double level, int64_t started_at, std::optional<int64_t> confirmed) {
    CareItemState s = at_level(level);
    s.started_at = started_at;
    s.last_confirmed_at = confirmed;
    return s;
  };
  struct Case {
    const char* name;
    CareMap<CareItemState> items;
    std::optional<CareType> expected;
  };
  // The signed row pairs 0 with -1: movement leads because -1 is earlier, while an unsigned
  // comparison would turn it into the largest value and put water first. The last row shows that a
  // leader which is itself full yields no suggestion, because then nothing else enabled is lower.
  const Case cases[] = {
      {"lowest level wins over type order",
       {{CareType::Water, item(60, 0, 0)}, {CareType::Eyes, item(50, 0, 0)}, {CareType::Movement, item(55, 0, 0)}},
       CareType::Eyes},
      {"equal levels: older confirmation first",
       {{CareType::Water, item(40, 0, 2000)}, {CareType::Eyes, item(40, 0, 1000)}}, CareType::Eyes},
      {"never confirmed counts from the timer's start",
       {{CareType::Water, item(40, 0, 2000)}, {CareType::Eyes, item(40, 3000, std::nullopt)}}, CareType::Water},
      {"a start older than the other's confirmation",
       {{CareType::Water, item(40, 5000, 2000)}, {CareType::Eyes, item(40, 1500, std::nullopt)}}, CareType::Eyes},
      {"times compare signed",
       {{CareType::Water, item(40, 0, 0)}, {CareType::Movement, item(40, -1, std::nullopt)}}, CareType::Movement},
      {"equal times: water before eyes",
       {{CareType::Eyes, item(40, 0, 1000)}, {CareType::Water, item(40, 0, 1000)}}, CareType::Water},
      {"equal times: eyes before movement",
       {{CareType::Movement, item(40, 0, 1000)}, {CareType::Eyes, item(40, 0, 1000)}}, CareType::Eyes},
      {"a disabled type never leads",
       {{CareType::Water, [&] { auto s = item(0, 0, 0); s.enabled = false; return s; }()},
        {CareType::Eyes, item(70, 0, 0)}},
       CareType::Eyes},
      {"full at the top: nothing to suggest",
       {{CareType::Water, item(100, 0, 0)}, {CareType::Eyes, item(100, 0, std::nullopt)}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recommended_care_kind(care_of(c.items)), c.expected);
  }
}

// The list limits the candidates but does not rank them. Being named in it doesn't override the
// enabled flag, and an empty list means no candidates rather than no limit.
TEST(RecommendedCareKind, AmongGivenTypesOnlyTheyMayLead) {
  using enum CareType;
  // Water is the neediest at 0, and movement at 10 is lower than eyes at 15 but gets disabled.
  // Choosing eyes from movement and eyes therefore proves that the flag is checked before the
  // levels are compared.
  CareState care = care_of({{Water, at_level(0)}, {Eyes, at_level(15)}, {Movement, at_level(10)}});
  care.items.at(Movement).enabled = false;
  struct Case {
    const char* name;
    std::vector<CareType> among;
    std::optional<CareType> expected;
  };
  const Case cases[] = {
      {"the neediest left out", {Eyes}, Eyes},
      {"order of the list does not matter", {Eyes, Water}, Water},
      {"a disabled type never leads", {Movement, Eyes}, Eyes},
      {"only disabled types", {Movement}, std::nullopt},
      {"nothing given", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recommended_care_kind(care, c.among), c.expected);
  }
  // Water is still enabled at level 0 here, so an empty result also shows that the search doesn't
  // fall back to types outside the list.
  care.items.at(Eyes) = at_level(100);
  EXPECT_EQ(recommended_care_kind(care, {Eyes}), std::nullopt) << "a full type is nothing to suggest";
}

// Both items tie on level and times, so type order alone decides. An item must not come before
// itself, and two items must not each come before the other; standard sorting and minimum
// algorithms require both of a comparison.
TEST(CompareCareKinds, IsAStrictOrder) {
  const CareState care = care_of({{CareType::Water, at_level(40)}, {CareType::Eyes, at_level(40)}});
  EXPECT_TRUE(compare_care_kinds(care, CareType::Water, CareType::Eyes));
  EXPECT_FALSE(compare_care_kinds(care, CareType::Eyes, CareType::Water));
  EXPECT_FALSE(compare_care_kinds(care, CareType::Water, CareType::Water));
}

// The rules rank as all off, paused, unknown, away, outside, meeting, muted, snoozed, guide, and
// normal when none holds. Most rows with several conditions set two that compete, so moving a rule
// changes a result here.
TEST(CareMode, FirstRuleThatHoldsWins) {
  constexpr int64_t kNow = 1700000000000;
  // The defaults describe a user at work with nothing special going on, and each row names just
  // what differs. Designated initializers must follow the declaration order, so a new field has to
  // be placed where the existing rows still compile. A row that omits expected gets the enum's
  // zero value, not an error.
  struct Case {
    const char* name;
    bool any_enabled = true;
    bool paused = false;
    ActivityState activity = ActivityState::Active;
    bool detection = true;
    bool at_work = true;
    bool meeting = false;
    bool auto_meeting = false;
    bool meeting_mute = true;
    std::optional<int64_t> mute_until;
    std::optional<int64_t> snooze_until;
    bool guide = false;
    CareMode expected;
  };
  // Mute and snooze hold while the current time is strictly before their end: kNow + 1 is still in
  // force, kNow is already over. A detected meeting counts as one only with meeting_mute on,
  // whereas a meeting set by hand needs no such setting in the rows above it.
  const Case cases[] = {
      {.name = "plain", .expected = CareMode::Normal},
      {.name = "idle is still present", .activity = ActivityState::Idle, .expected = CareMode::Normal},
      {.name = "nothing enabled beats pause", .any_enabled = false, .paused = true, .expected = CareMode::AllOff},
      {.name = "paused in a meeting", .paused = true, .meeting = true, .expected = CareMode::Paused},
      {.name = "unknown presence while paused", .paused = true, .activity = ActivityState::Unknown,
       .expected = CareMode::Paused},
      {.name = "unknown presence", .activity = ActivityState::Unknown, .expected = CareMode::Unknown},
      {.name = "detection off while away", .activity = ActivityState::Away, .detection = false,
       .expected = CareMode::Unknown},
      {.name = "away outside work", .activity = ActivityState::Away, .at_work = false, .expected = CareMode::Away},
      {.name = "locked", .activity = ActivityState::Locked, .expected = CareMode::Away},
      {.name = "sleeping", .activity = ActivityState::Sleeping, .expected = CareMode::Away},
      {.name = "meeting outside work", .at_work = false, .meeting = true, .expected = CareMode::Outside},
      {.name = "meeting before mute", .meeting = true, .mute_until = kNow + 1, .expected = CareMode::Meeting},
      {.name = "detected meeting with meeting mute", .auto_meeting = true, .expected = CareMode::Meeting},
      {.name = "detected meeting without meeting mute falls through", .auto_meeting = true,
       .meeting_mute = false, .snooze_until = kNow + 1, .expected = CareMode::Snoozed},
      {.name = "detected meeting without meeting mute, nothing else", .auto_meeting = true,
       .meeting_mute = false, .guide = true, .expected = CareMode::Guide},
      {.name = "muted before snoozed", .mute_until = kNow + 1, .snooze_until = kNow + 1,
       .expected = CareMode::Muted},
      {.name = "mute ends at its time", .mute_until = kNow, .expected = CareMode::Normal},
      {.name = "snoozed", .snooze_until = kNow + 1, .guide = true, .expected = CareMode::Snoozed},
      {.name = "snooze ends at its time", .snooze_until = kNow, .expected = CareMode::Normal},
      {.name = "guide", .guide = true, .expected = CareMode::Guide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeState runtime = default_runtime_state();
    runtime.paused = c.paused;
    runtime.activity = c.activity;
    runtime.meeting = c.meeting;
    runtime.auto_meeting = c.auto_meeting;
    runtime.mute_until = c.mute_until;
    runtime.snooze_until = c.snooze_until;
    // Work time here is a manual session: on exactly while one runs.
    if (c.at_work) runtime.manual_session_start = kNow - 1000;
    Settings settings = default_settings();
    // Manual mode ties working time to the session start set above, so kNow can be any instant
    // without a weekday or local hour affecting the rows.
    settings.work.mode = WorkMode::Manual;
    // With detection off the reported activity can't be relied on, so even Away must give the
    // unknown mode.
    settings.privacy.detection_enabled = c.detection;
    settings.notify.meeting_mute = c.meeting_mute;
    EXPECT_EQ(care_mode(runtime, settings, kNow, c.any_enabled, c.guide), c.expected);
  }
}

// Codes 1 to 9 follow the precedence of the mode rules, and 0 is the fallback. The words must
// survive a round trip through care_mode_variant, so a renamed word has to change in both
// directions. The labels are display text and have no reverse lookup here.
TEST(CareMode, WordsCodesAndLabels) {
  struct Case {
    CareMode mode;
    uint8_t code;
    std::string_view word;
    std::string_view label;
  };
  const Case cases[] = {
      {CareMode::Normal, 0, "normal", "关怀中"},          {CareMode::AllOff, 1, "allOff", "尚未启用提醒"},
      {CareMode::Paused, 2, "paused", "已暂停"},          {CareMode::Unknown, 3, "unknown", "手动模式"},
      {CareMode::Away, 4, "away", "离开中"},              {CareMode::Outside, 5, "outside", "工作时间外"},
      {CareMode::Meeting, 6, "meeting", "会议中"},        {CareMode::Muted, 7, "muted", "今天已静音"},
      {CareMode::Snoozed, 8, "snoozed", "稍后提醒"},      {CareMode::Guide, 9, "guide", "引导中"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(care_mode_code(c.mode), c.code);
    EXPECT_EQ(care_mode_word(c.mode), c.word);
    EXPECT_EQ(care_mode_label(c.mode), c.label);
    EXPECT_EQ(care_mode_variant(c.word), c.mode);
  }
}

// Unix ms of a wall-clock reading in Shanghai (UTC+8 all year), through the C
// library rather than the code under test.
int64_t shanghai_ms(int day_of_march_2025, int hour, int minute) {
  std::tm fields{};
  // The tm structure counts years from 1900 and months from 0, so month 2 is March.
  fields.tm_year = 2025 - 1900;
  fields.tm_mon = 2;
  fields.tm_mday = day_of_march_2025;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  // timegm reads the fields as UTC, so the eight hours are taken off to get the real instant:
  // 10:00 on 10 March in Shanghai is 02:00 UTC, or 1741572000000 ms. The cast comes before the
  // multiplication so that the product is computed in 64 bits.
  return (static_cast<int64_t>(timegm(&fields)) - 8 * 3600) * 1000;
}

// The timers count only while the user is at the computer in working time;
// a schedule is read on the local clock at the moment given.
TEST(CareView, CountingAndModeFollowWorkTime) {
  // Held in a named variable so that it lasts for the whole test; an unnamed temporary would end
  // with this statement. The zone matters to the results: on a UTC clock, Monday 10:00 in Shanghai
  // reads as 02:00 and would fall outside the schedule.
  const ScopedTimeZone zone("Asia/Shanghai");
  const CareState care = care_of({{CareType::Water, at_level(60)}});
  Settings settings = default_settings();  // Monday to Friday, 09:00 to 18:00
  struct Case {
    const char* name;
    int64_t now;
    bool paused;
    ActivityState activity;
    bool counting;
    CareMode mode;
  };
  // Counting is stricter than the mode. The idle row keeps the normal mode but doesn't count, so
  // neither value can be derived from the other. In March 2025 the 10th is a Monday and the 9th a
  // Sunday.
  const Case cases[] = {
      {"Monday morning", shanghai_ms(10, 10, 0), false, ActivityState::Active, true, CareMode::Normal},
      {"Monday night", shanghai_ms(10, 20, 0), false, ActivityState::Active, false, CareMode::Outside},
      {"Sunday morning", shanghai_ms(9, 10, 0), false, ActivityState::Active, false, CareMode::Outside},
      {"idle in working time", shanghai_ms(10, 10, 0), false, ActivityState::Idle, false, CareMode::Normal},
      {"away in working time", shanghai_ms(10, 10, 0), false, ActivityState::Away, false, CareMode::Away},
      {"paused in working time", shanghai_ms(10, 10, 0), true, ActivityState::Active, false, CareMode::Paused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeState runtime = default_runtime_state();
    runtime.paused = c.paused;
    runtime.activity = c.activity;
    const CareView view = care_view(care, runtime, settings, c.now, {}, false, false);
    EXPECT_EQ(view.counting, c.counting);
    EXPECT_EQ(view.mode, c.mode);
    EXPECT_EQ(view.mode_label, care_mode_label(c.mode));
  }

  // A manual session makes any hour working time.
  settings.work.mode = WorkMode::Manual;
  RuntimeState runtime = active_runtime();
  // Sunday at 23:00 is far outside the weekday schedule, and manual mode alone isn't enough:
  // without a session start, the same moment doesn't count.
  EXPECT_FALSE(care_view(care, runtime, settings, shanghai_ms(9, 23, 0), {}, false, false).counting);
  runtime.manual_session_start = shanghai_ms(9, 22, 0);
  // The session began an hour before the moment asked about. Passing the guide flag as well shows
  // that guiding the user doesn't stop the timers.
  const CareView view = care_view(care, runtime, settings, shanghai_ms(9, 23, 0), {}, false, true);
  EXPECT_TRUE(view.counting);
  EXPECT_EQ(view.mode, CareMode::Guide);
}

// Pins the serialized text exactly, including key names, key order and number format, so any
// change to the view's fields shows up here. Absent times are written as null rather than left
// out, and movement gets a full entry although it has no timer.
TEST(CareView, WritesTheSnapshotForm) {
  CareItemState water = timer(60, 30 * kMinute);
  water.last_confirmed_at = 1000;
  const CareState care = care_of({{CareType::Water, water}, {CareType::Eyes, timer(5, 0)}});
  const CareView view = care_view(care, active_runtime(), always_at_work(), 0, {CareType::Water}, false, false);
  // Water at 30 of 60 minutes gives 30 * 100 / 55 = 54.55, and eyes is still full, so the mean is
  // 77.27 and the shown percent 77. Movement is not enabled and stays out of both the mean and the
  // count of 2.
  EXPECT_EQ(json::to_compact(view),
            R"({"items":{"water":{"enabled":true,"percent":54.54545454545455,"intervalMin":60,)"
            R"("lastConfirmedAt":1000,"elapsedMs":1800000,"recorded":true},)"
            R"("eyes":{"enabled":true,"percent":100.0,"intervalMin":5,"lastConfirmedAt":null,"elapsedMs":0,)"
            R"("recorded":false},)"
            R"("movement":{"enabled":false,"percent":100.0,"intervalMin":60,"lastConfirmedAt":null,"elapsedMs":0,)"
            R"("recorded":false}},)"
            R"("aggregate":77.27272727272728,"displayPercent":77,"enabledCount":2,"counting":true,)"
            R"("modeLabel":"关怀中","mode":"normal","recommendation":"water","dueTypes":[],"firstRecord":false,)"
            R"("isFull":false,"lastCountedAt":null})");
}

}  // namespace
}  // namespace vemora
