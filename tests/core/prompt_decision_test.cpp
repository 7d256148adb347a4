/*
 * Checks how falling care levels become prompts and how a prompt is settled. Crossing a mark sets
 * a flag on the type and can put it on the runtime's pending list; once nothing quiets it, a
 * prompt names the types, empties the list and stamps last_proactive_at, which spaces the next
 * one. Plain, scored and catch-up prompts share these fields. Afterwards a prompt is matched
 * against the history, whose stored records have to be set aside before new ones are added, and
 * unanswered or dismissed types can go back on the list.
 */
#include "core/prompt_decision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemora {
namespace prompt_decision_test {

using Types = std::vector<CareType>;
using Kinds = std::vector<std::string>;

constexpr CareType W = CareType::Water;
constexpr CareType E = CareType::Eyes;
constexpr CareType M = CareType::Movement;

// Passed in as the current time instead of reading a clock, so that limits such as 899'999 against
// 900'000 ms can be hit to the millisecond.
constexpr int64_t kNow = 1'700'000'000'000;

// A timer of interval 5 (grace 150000 ms, full 300000 ms) at an exact level:
// the level falls by one per 1500 ms after the grace.
CareItemState at_level(double level, bool enabled = true) {
  CareItemState item;
  item.enabled = enabled;
  item.interval_min = 5;
  // Level 20 gives 270'000 ms, level 0 gives 300'000 and level -1 gives 301'500, past full.
  // Rounding to whole milliseconds keeps a level such as 20.5 (269'250) on its intended side of a
  // mark.
  item.elapsed_ms = 300000 - std::llround(level * 1500);
  return item;
}

// No item gets a start or confirmation time, so the types tie on how long they went uncared for
// unless a test sets one.
CareState levels(double water, double eyes, double movement) {
  CareState care;
  care.items = {{W, at_level(water)}, {E, at_level(eyes)}, {M, at_level(movement)}};
  return care;
}

void disable(CareState& care, CareType type) { care.items.at(type).enabled = false; }

// Holds both marks of an item so that one comparison checks them together; Flags{} stands for a
// type that has not been announced.
struct Flags {
  bool low = false;
  bool due = false;
  bool operator==(const Flags&) const = default;
};

Flags flags_of(const CareState& care, CareType type) {
  const CareItemState& item = care.items.at(type);
  return {item.low_notified, item.due_notified};
}

// Leaves busy as the one quieting argument, which lets a test hold a prompt back while the
// crossing itself is still recorded.
PromptDecision decide(const CareState& before, const CareState& after, const RuntimeState& runtime,
                      bool busy = false) {
  return decide_care_prompt(before, after, runtime, kNow, /*may_prompt=*/true, /*guide_active=*/false, busy);
}

// The runtime keeps its defaults, so no quiet mode, pending type or earlier prompt stands in the
// way until a test adds one.
StoreData store_with(const CareState& care) {
  StoreData data;
  data.care = care;
  return data;
}

// A crossing needs the level before above the mark and the level after at or below it: 21 to 20
// crosses low, 20 to 10 does not. A low crossing also makes the type pending. Due after an earlier
// low only adds its flag, so one fall does not ask twice.
TEST(PromptEdges, CrossingsSetFlagsAndPendOnceInOrder) {
  struct Case {
    const char* name;
    double before_water;
    double after_water;
    Flags start;
    Types pending;
    Flags flags;
    Types pending_after;
    Kinds kinds;  // of the prompt the same tick may make
  };
  // In the row from 10 to -1 with no flags, the due crossing sets the low flag along with its own
  // and makes water pending, yet the kinds hold due alone, since the low mark was not crossed in
  // this tick.
  const Case cases[] = {
      {"low", 21, 20, {}, {}, {true, false}, {W}, {"low"}},
      {"low and due in one tick", 50, 0, {}, {}, {true, true}, {W}, {"low", "due"}},
      {"due after an earlier low", 10, 0, {true, false}, {}, {true, true}, {}, {}},
      {"due without an earlier low", 10, -1, {}, {}, {true, true}, {W}, {"due"}},
      {"no crossing", 20, 10, {}, {}, {}, {}, {}},
      {"already flagged", 30, 10, {true, false}, {}, {true, false}, {}, {}},
      {"joins behind earlier crossings", 30, 10, {}, {M}, {true, false}, {M, W}, {"low"}},
      {"never twice in the list", 30, 10, {}, {W, M}, {true, false}, {W, M}, {"low"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CareState before = levels(c.before_water, 100, 100);
    CareState after = levels(c.after_water, 100, 100);
    after.items.at(W).low_notified = c.start.low;
    after.items.at(W).due_notified = c.start.due;
    RuntimeState runtime;
    runtime.pending_types = c.pending;

    // Busy holds back only the prompt. Flags and list must move all the same, because the crossing
    // is visible in this one tick and would otherwise be lost.
    const PromptDecision held = decide(before, after, runtime, /*busy=*/true);
    EXPECT_EQ(flags_of(held.care, W), c.flags);
    EXPECT_EQ(held.runtime.pending_types, c.pending_after);
    EXPECT_FALSE(held.prompt);
    EXPECT_EQ(flags_of(after, W), c.start) << "the input is left as it was";

    // The same input is decided again without the hold. A low level alone asks for nothing: from
    // 20 to 10 with an empty list no prompt comes.
    const PromptDecision free = decide(before, after, runtime);
    if (c.pending_after.empty()) {
      EXPECT_FALSE(free.prompt);
    } else {
      ASSERT_TRUE(free.prompt);
      EXPECT_EQ(free.prompt->kinds, c.kinds);
    }
  }
}

// Water and movement cross both marks, eyes only the low one. The kinds are gathered over all
// types without repeats, so they cannot be matched one to one with the types.
TEST(PromptEdges, KindsJoinOnceAcrossTypes) {
  const CareState before = levels(50, 50, 30);
  const CareState after = levels(0, 10, 0);
  const PromptDecision d = decide(before, after, {});
  EXPECT_EQ(d.runtime.pending_types, Types{});
  ASSERT_TRUE(d.prompt);
  EXPECT_EQ(d.prompt->kinds, (Kinds{"low", "due"}));
  EXPECT_EQ(d.prompt->types, (Types{W, E, M}));
  for (const CareType t : {W, M}) EXPECT_EQ(flags_of(d.care, t), (Flags{true, true}));
  EXPECT_EQ(flags_of(d.care, E), (Flags{true, false}));
}

// Eyes fall from 50 to 0 while switched off, and movement has no item in the new state at all.
// Neither may be flagged or named, although both are present and enabled in the state before.
TEST(PromptEdges, DisabledTypesTakeNoPart) {
  const CareState before = levels(50, 50, 50);
  CareState after = levels(0, 0, 100);
  disable(after, E);
  after.items.erase(M);

  const PromptDecision d = decide(before, after, {});
  EXPECT_EQ(flags_of(d.care, E), Flags{});
  ASSERT_TRUE(d.prompt);
  EXPECT_EQ(d.prompt->types, Types{W});

  // A disabled type left in the list from before is not asked for, and a
  // list of only such types is dropped without a prompt.
  RuntimeState runtime;
  runtime.pending_types = {E, W};
  // Water is pending at level 100, so there is no low type to name and the prompt falls back on
  // the pending types that are enabled.
  CareState calm = levels(100, 0, 100);
  disable(calm, E);
  // Passing one state as both before and after rules out a crossing, so the outcome comes from the
  // list.
  const PromptDecision rest = decide(calm, calm, runtime);
  ASSERT_TRUE(rest.prompt);
  EXPECT_EQ(rest.prompt->types, Types{W});

  runtime.pending_types = {E};
  const PromptDecision none = decide(calm, calm, runtime);
  EXPECT_FALSE(none.prompt);
  EXPECT_EQ(none.runtime.pending_types, Types{});
  // Dropping the list does not count as a prompt; a stamp here would hold back real ones for 15
  // minutes.
  EXPECT_EQ(none.runtime.last_proactive_at, std::nullopt);

  // The same holds on the scored path and for the catch-up prompt.
  StoreData data = store_with(after);
  ContextSignals signals;
  // An openness of 1 lets the scored path speak at once. That path is selected by signals_computed
  // in the flags below.
  signals.vector.window_openness = 1;
  const PromptOutcomeOfTick scored =
      care_prompt_step(before, data, signals, kNow, {.may_prompt = true, .signals_computed = true});
  ASSERT_TRUE(scored.prompt);
  EXPECT_EQ(scored.prompt->types, Types{W});
  EXPECT_EQ(flags_of(data.care, E), Flags{});

  // Built afresh, since the scored step has already set flags and a prompt time in its own store.
  StoreData catch_up = store_with(after);
  const CatchUpOutcome first = try_catch_up_prompt(catch_up, kNow);
  ASSERT_TRUE(first.prompt);
  EXPECT_EQ(first.prompt->types, Types{W});
}

// Each row holds back the same two crossings, water 30 to 10 and movement 30 to 15, for a
// different reason. A later tick without any crossing must then prompt from the list that was
// kept.
TEST(PromptSuppression, HeldCrossingsMakeAPlainPromptLater) {
  struct Case {
    const char* name;
    void (*quiet)(RuntimeState&);
    bool may_prompt = true;
    bool guide_active = false;
    bool busy = false;
  };
  const Case cases[] = {
      {"paused", [](RuntimeState& r) { r.paused = true; }},
      {"meeting", [](RuntimeState& r) { r.meeting = true; }},
      {"automatic meeting", [](RuntimeState& r) { r.auto_meeting = true; }},
      {"muted", [](RuntimeState& r) { r.mute_until = kNow + 1; }},
      {"snoozed", [](RuntimeState& r) { r.snooze_until = kNow + 1; }},
      {"spaced", [](RuntimeState& r) { r.last_proactive_at = kNow - 1; }},
      {"not counting", [](RuntimeState&) {}, false},
      {"guide", [](RuntimeState&) {}, true, true},
      {"busy", [](RuntimeState&) {}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeState runtime;
    c.quiet(runtime);
    const PromptDecision held = decide_care_prompt(levels(30, 100, 30), levels(10, 100, 15), runtime, kNow,
                                                   c.may_prompt, c.guide_active, c.busy);
    EXPECT_FALSE(held.prompt);
    EXPECT_EQ(held.runtime.pending_types, (Types{W, M}));
    EXPECT_EQ(flags_of(held.care, W), (Flags{true, false}));

    // Later the quiet mode is over; water is cared for meanwhile (level 100,
    // flags cleared, still pending until a prompt) and eyes dropped to 20
    // without a crossing this tick.
    RuntimeState later = default_runtime_state();
    later.pending_types = held.runtime.pending_types;
    CareState care = held.care;
    care.items.at(W) = at_level(100);
    care.items.at(E) = at_level(20);
    care.items.at(M) = at_level(5);
    care.items.at(M).low_notified = true;
    const int64_t then = kNow + 1'000'000;
    // Before equals after, so nothing crosses in this tick, hence the empty kinds.
    const PromptDecision made = decide_care_prompt(care, care, later, then, true, false, false);
    ASSERT_TRUE(made.prompt);
    EXPECT_EQ(made.prompt->kinds, Kinds{});
    // The list says water and movement, the prompt names eyes and movement: when something is low,
    // the present levels replace the list. Water at 100 drops out and eyes at 20 join.
    EXPECT_EQ(made.prompt->types, (Types{E, M}));
    EXPECT_EQ(made.prompt->id, "prompt_" + std::to_string(then));
    EXPECT_EQ(made.prompt->at, then);
    EXPECT_EQ(made.prompt->timing_cue, std::optional<std::string>("steady"));
    EXPECT_EQ(made.prompt->rest_hint, std::nullopt);
    EXPECT_EQ(made.prompt->message, std::nullopt);
    // Movement at level 5 is needier than eyes at 20, so it leads although eyes are named first.
    EXPECT_EQ(made.prompt->recommended, M);
    EXPECT_EQ(made.runtime.pending_types, Types{});
    EXPECT_EQ(made.runtime.last_proactive_at, then);
    // The prompt itself sets the low flag on eyes, so a type named without a crossing also counts
    // as announced.
    EXPECT_EQ(flags_of(made.care, E), (Flags{true, false}));
  }
}

// Quiet lasts while the end time is later than now: kNow + 1 holds a prompt back in the test
// before, kNow no longer does.
TEST(PromptSuppression, QuietModesEndAtTheirTime) {
  RuntimeState runtime;
  runtime.pending_types = {W};
  runtime.mute_until = kNow;
  runtime.snooze_until = kNow;
  const CareState care = levels(10, 100, 100);
  EXPECT_TRUE(decide(care, care, runtime).prompt);
}

// A distance of 899'999 ms is still too short and 900'000 is enough. The -1 row has the last
// prompt stamped after now, as when the clock was set back; that counts as too soon as well.
TEST(PromptSuppression, FifteenMinutesBetweenPrompts) {
  struct Case {
    int64_t since_last;
    bool prompt;
  };
  const Case cases[] = {{899'999, false}, {900'000, true}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since_last);
    RuntimeState runtime;
    runtime.last_proactive_at = kNow - c.since_last;
    runtime.pending_types = {W};
    const CareState care = levels(10, 100, 100);
    EXPECT_EQ(decide(care, care, runtime).prompt.has_value(), c.prompt);

    StoreData data = store_with(care);
    data.runtime = runtime;
    // The catch-up obeys the same spacing, but while held it keeps its one chance, so it can be
    // tried again on a later tick.
    const CatchUpOutcome catch_up = try_catch_up_prompt(data, kNow);
    EXPECT_EQ(catch_up.prompt.has_value(), c.prompt);
    EXPECT_EQ(catch_up.changed, c.prompt);
    EXPECT_EQ(catch_up.spent, c.prompt) << "the chance waits out the spacing";
  }
}

TEST(PlainPrompt, RecommendsTheNeediestElseTheLongestUncared) {
  struct Case {
    const char* name;
    CareState care;
    Types pending;
    Types types;
    CareType recommended;
  };
  // Only water is pending, yet all three types are low and so all are named; eyes lead with the
  // lowest level, 5.
  CareState low = levels(15, 5, 10);
  // Everything full again (say the timers were reset) while still pending:
  // the type cared for longest ago leads, ties keep the pending order.
  CareState full = levels(100, 100, 100);
  // Water was confirmed at 500, while eyes and movement have only a start at 400 and so went
  // without care longer. Their tie goes to movement because the pending list W, M, E has it before
  // eyes.
  full.items.at(W).last_confirmed_at = 500;
  full.items.at(E).started_at = 400;
  full.items.at(M).started_at = 400;
  CareState tie = levels(100, 100, 100);
  const Case cases[] = {
      {"lowest level", low, {W}, {W, E, M}, E},
      {"oldest confirmation", full, {W, M, E}, {W, M, E}, M},
      {"tie keeps list order", tie, {M, W}, {M, W}, M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeState runtime;
    runtime.pending_types = c.pending;
    const PromptDecision d = decide(c.care, c.care, runtime);
    ASSERT_TRUE(d.prompt);
    EXPECT_EQ(d.prompt->types, c.types);
    EXPECT_EQ(d.prompt->recommended, c.recommended);
  }
}

// Water counts from its confirmation at 300 and not from its start at 100; eyes have no
// confirmation and count from 200, so they come first. With starts alone the order would turn
// round. The comparison is strict: a type is not earlier than itself.
TEST(ConfirmedEarlier, ConfirmationElseStart) {
  CareState care = levels(50, 50, 50);
  care.items.at(W).started_at = 100;
  care.items.at(W).last_confirmed_at = 300;
  care.items.at(E).started_at = 200;
  EXPECT_TRUE(confirmed_earlier(care, E, W));
  EXPECT_FALSE(confirmed_earlier(care, W, E));
  EXPECT_FALSE(confirmed_earlier(care, E, E));
}

// The low mark is inclusive: 20 is low and 20.5 is not. Collecting lists water before movement,
// while filtering keeps the order it was given. A disabled type is not low, whatever its level.
TEST(LowKinds, CollectAndFilterKeepOrder) {
  CareState care = levels(20, 20.5, 0);
  EXPECT_EQ(collect_low_kinds(care), (Types{W, M}));
  EXPECT_EQ(filter_low_kinds({M, E, W}, care), (Types{M, W}));
  disable(care, W);
  EXPECT_EQ(collect_low_kinds(care), Types{M});

  // The position is the caller's cursor and ends one past the type found. Eyes at 20.5 and the
  // disabled water are passed over, so the first call stops at index 2 and leaves 3. The repeated
  // movement is returned again, and with nothing left the cursor rests at the list's size, 4.
  size_t position = 0;
  const Types list{E, W, M, M};
  EXPECT_EQ(next_low_kind(position, list, care), M);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(next_low_kind(position, list, care), M);
  EXPECT_EQ(next_low_kind(position, list, care), std::nullopt);
  EXPECT_EQ(position, 4u);
}

// A held catch-up may not touch the store. If it set the low flags or cleared the pending water,
// the announcement would be used up without the user having seen a prompt.
TEST(CatchUpPrompt, QuietRuntimeLeavesEverythingAndTheChance) {
  struct Case {
    const char* name;
    void (*quiet)(RuntimeState&);
  };
  const Case cases[] = {
      {"paused", [](RuntimeState& r) { r.paused = true; }},
      {"meeting", [](RuntimeState& r) { r.meeting = true; }},
      {"automatic meeting", [](RuntimeState& r) { r.auto_meeting = true; }},
      {"muted", [](RuntimeState& r) { r.mute_until = kNow + 1; }},
      {"snoozed", [](RuntimeState& r) { r.snooze_until = kNow + 1; }},
      // The last run's prompt, a few minutes before a quick restart.
      {"spaced", [](RuntimeState& r) { r.last_proactive_at = kNow - 8 * 60'000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData data = store_with(levels(10, 0, 100));
    c.quiet(data.runtime);
    data.runtime.pending_types = {W};
    // A copy of the whole store, so the comparison is not limited to the fields that a prompt
    // usually writes.
    const StoreData before = data;
    const CatchUpOutcome out = try_catch_up_prompt(data, kNow);
    EXPECT_FALSE(out.prompt);
    EXPECT_FALSE(out.changed);
    EXPECT_FALSE(out.spent);
    EXPECT_EQ(data, before);
  }
}

// The catch-up asks the levels and not the list: pending movement at 100 is left out, while water
// at 10 and eyes at 0 are named without a crossing. Eyes get both flags because level 0 is at the
// due mark too.
TEST(CatchUpPrompt, PromptsForWhatIsLowAlready) {
  StoreData data = store_with(levels(10, 0, 100));
  data.runtime.pending_types = {M};
  const CatchUpOutcome out = try_catch_up_prompt(data, kNow);
  ASSERT_TRUE(out.prompt);
  EXPECT_TRUE(out.changed);
  EXPECT_TRUE(out.spent);
  EXPECT_EQ(out.prompt->kinds, Kinds{"catch_up"});
  EXPECT_EQ(out.prompt->types, (Types{W, E}));
  EXPECT_EQ(out.prompt->recommended, E);
  EXPECT_EQ(out.prompt->timing_cue, std::optional<std::string>("steady"));
  EXPECT_EQ(out.prompt->id, "prompt_" + std::to_string(kNow));
  EXPECT_EQ(flags_of(data.care, W), (Flags{true, false}));
  EXPECT_EQ(flags_of(data.care, E), (Flags{true, true}));
  EXPECT_EQ(flags_of(data.care, M), Flags{});
  EXPECT_EQ(data.runtime.pending_types, Types{});
  EXPECT_EQ(data.runtime.last_proactive_at, kNow);

  // With nothing low the old pending entry is dropped, so the store has changed, but no time is
  // stamped and the spacing does not begin.
  StoreData nothing_low = store_with(levels(50, 60, 100));
  nothing_low.runtime.pending_types = {M};
  const CatchUpOutcome none = try_catch_up_prompt(nothing_low, kNow);
  EXPECT_FALSE(none.prompt);
  EXPECT_TRUE(none.changed);
  EXPECT_TRUE(none.spent) << "spent even when nothing is low";
  EXPECT_EQ(nothing_low.runtime.pending_types, Types{});
  EXPECT_EQ(nothing_low.runtime.last_proactive_at, std::nullopt);
}

// All three types sit at level 10, so the differences come from the signals and the context. A
// later candidate must score strictly higher to win, which lets the candidate order decide ties:
// E, M gives eyes and M, E gives movement.
TEST(ScoreCareKinds, FirstStrictlyHighestWins) {
  struct Case {
    const char* name;
    Types candidates;
    void (*setup)(ContextSignals&, ContextState&);
    CareType best;
  };
  const auto nothing = [](ContextSignals&, ContextState&) {};
  const Case cases[] = {
      {"equal scores: water first", {W, E, M}, nothing, W},
      {"equal scores: eyes before movement", {E, M}, nothing, E},
      {"equal scores: candidate order", {M, E}, nothing, M},
      {"after a meeting", {E, W}, [](ContextSignals& s, ContextState&) { s.timing_cue = "post_meeting"; }, W},
      {"after sunset", {W, E}, [](ContextSignals& s, ContextState&) { s.after_sunset = true; }, E},
      {"body load", {W, E, M}, [](ContextSignals& s, ContextState&) { s.vector.body_load = 0.1f; }, M},
      {"mobile lowers movement",
       {W, M},
       [](ContextSignals& s, ContextState&) {
         // A body load of 0.6 would put movement ahead, as the row with the expired bias shows;
         // mobile mode takes that lead away.
         s.vector.body_load = 0.6f;
         s.mobile_mode = true;
       },
       W},
      {"seated micro-breaks asked",
       {W, M},
       [](ContextSignals& s, ContextState& c) {
         s.vector.body_load = 0.6f;
         // The bias is in force while expires_at is later than now, so kNow + 1 still works and
         // kNow, in the next row, is already over.
         c.policy_bias = ContextPolicyBias{.prefer_seated_micro = true, .expires_at = kNow + 1};
       },
       W},
      {"an expired bias asks nothing",
       {W, M},
       [](ContextSignals& s, ContextState& c) {
         s.vector.body_load = 0.6f;
         c.policy_bias = ContextPolicyBias{.prefer_seated_micro = true, .expires_at = kNow};
       },
       M},
      {"late drift lowers movement",
       {W, M},
       [](ContextSignals& s, ContextState&) {
         // A load of 0.1 is enough for movement in an earlier row. Here even 0.2 loses to water,
         // with a rhythm drift of 0.6 and the sunset flag set beside it.
         s.vector.body_load = 0.2f;
         s.vector.rhythm_drift = 0.6f;
         s.after_sunset = true;
       },
       W},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, since scoring also writes to the signals: it starts or ends the wait
    // kept in them.
    ContextSignals signals;
    ContextState context;
    c.setup(signals, context);
    const CareScore score = score_care_kinds(signals, levels(10, 10, 10), c.candidates, context, kNow);
    EXPECT_EQ(score.best, c.best);
  }
}

// Water stands first among the candidates and would win a tie, so eyes at 5 can lead only through
// a higher score.
TEST(ScoreCareKinds, LowerLevelScoresHigher) {
  ContextSignals signals;
  const CareScore score = score_care_kinds(signals, levels(10, 5, 20), {W, E, M}, {}, kNow);
  EXPECT_EQ(score.best, E);
}

// An openness of 0.4 is enough at once; 0.39 is not. With a closed window the prompt waits 480'000
// ms, or 240'000 when eyes are at level 0. A wait whose start lies after now, from a clock set
// back, has a negative age and is not over.
TEST(ScoreCareKinds, WaitsForAnOpenMomentOrLongEnough) {
  struct Case {
    const char* name;
    float openness;
    double eyes_level;
    int64_t waited;  // since the wait began; -1: no wait yet
    bool ready;
  };
  const Case cases[] = {
      {"open at once", 0.4f, 10, -1, true},
      {"closed at once", 0.39f, 10, -1, false},
      {"just short", 0.0f, 10, 479'999, false},
      {"long enough", 0.0f, 10, 480'000, true},
      {"due: just short", 0.0f, 0, 239'999, false},
      {"due: long enough", 0.0f, 0, 240'000, true},
      {"a clock set back", 0.0f, 0, -5'000'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContextSignals signals;
    signals.vector.window_openness = c.openness;
    signals.timing_cue = "micro_pause";
    signals.rest_hint = "breathe";
    // Since -1 stands for no wait, the row with the clock set back uses a different negative
    // number.
    if (c.waited != -1) signals.prompt_waiting_since = kNow - c.waited;
    const CareScore score = score_care_kinds(signals, levels(10, c.eyes_level, 100), {W, E}, {}, kNow);
    EXPECT_EQ(score.ready, c.ready);
    EXPECT_EQ(score.timing_cue, "micro_pause");
    EXPECT_EQ(score.rest_hint, "breathe");
    EXPECT_FLOAT_EQ(score.window_openness, c.openness);
    // Being ready ends the wait. Otherwise a new wait starts at now and a running one keeps its
    // start; starting it again on each tick would put the limit out of reach.
    if (c.ready) {
      EXPECT_EQ(signals.prompt_waiting_since, std::nullopt);
    } else {
      EXPECT_EQ(signals.prompt_waiting_since, c.waited == -1 ? kNow : kNow - c.waited);
    }
  }
}

// Follows water through the scored path at openness 0.1, too closed to speak at once: the wait
// starts, keeps its start and ends at exactly 240'000 ms, the shorter limit, because water is at
// level 0.
TEST(CarePromptStep, ScoredPromptWaitsThenGoesOut) {
  const CareState before = levels(25, 100, 100);
  StoreData data = store_with(levels(0, 100, 100));
  data.care.items.at(W).low_notified = true;  // only the due mark is crossed now
  ContextSignals signals;
  signals.vector.window_openness = 0.1f;
  signals.timing_cue = "app_switch";
  signals.rest_hint = "eyes_dim";
  const PromptTickFlags flags{.may_prompt = true, .signals_computed = true};

  // The crossing makes nothing pending (water was low already), so nothing
  // waits.
  signals.prompt_waiting_since = kNow - 10;
  PromptOutcomeOfTick out = care_prompt_step(before, data, signals, kNow, flags);
  EXPECT_FALSE(out.prompt);
  // The new due flag is the change; the wait that was cleared does not belong to the store.
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(flags_of(data.care, W), (Flags{true, true}));
  EXPECT_EQ(signals.prompt_waiting_since, std::nullopt);

  // Put on the list by hand, as if the earlier low crossing had not led to a prompt yet.
  data.runtime.pending_types = {W};
  out = care_prompt_step(data.care, data, signals, kNow, flags);
  EXPECT_FALSE(out.prompt);
  // The wait is kept in the signals, so starting it is no change to the store.
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(signals.prompt_waiting_since, kNow);

  out = care_prompt_step(data.care, data, signals, kNow + 239'999, flags);
  EXPECT_FALSE(out.prompt);
  out = care_prompt_step(data.care, data, signals, kNow + 240'000, flags);
  ASSERT_TRUE(out.prompt);
  EXPECT_TRUE(out.changed);
  // No crossing happens in this tick, so the kind is read from the level at the time of the
  // prompt: level 0 gives due, without low beside it.
  EXPECT_EQ(out.prompt->kinds, Kinds{"due"});
  EXPECT_EQ(out.prompt->types, Types{W});
  // The scored path passes on the cue and the hint from the signals, where the plain path says
  // steady and gives no hint.
  EXPECT_EQ(out.prompt->timing_cue, std::optional<std::string>("app_switch"));
  EXPECT_EQ(out.prompt->rest_hint, std::optional<std::string>("eyes_dim"));
  EXPECT_EQ(out.prompt->recommended, W);
  EXPECT_EQ(out.prompt->id, "prompt_" + std::to_string(kNow + 240'000));
  EXPECT_EQ(signals.prompt_waiting_since, std::nullopt);
  EXPECT_EQ(data.runtime.pending_types, Types{});
  EXPECT_EQ(data.runtime.last_proactive_at, kNow + 240'000);
}

TEST(CarePromptStep, ScoredPathKeepsTheSameQuietRules) {
  const CareState before = levels(30, 100, 100);
  const CareState after = levels(10, 100, 100);
  // With the window fully open a prompt would go out at once, so what holds it in this test can
  // only be a quiet rule.
  ContextSignals open;
  open.vector.window_openness = 1;

  // Busy: the crossing is recorded, nothing goes out and the wait is kept.
  StoreData data = store_with(after);
  ContextSignals signals = open;
  signals.prompt_waiting_since = kNow - 5;
  PromptOutcomeOfTick out = care_prompt_step(
      before, data, signals, kNow, {.may_prompt = true, .busy = true, .signals_computed = true});
  EXPECT_FALSE(out.prompt);
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(data.runtime.pending_types, Types{W});
  // A busy moment neither ends the wait nor restarts it, so the time already waited still counts
  // afterwards.
  EXPECT_EQ(signals.prompt_waiting_since, kNow - 5);

  // Snoozed likewise.
  data.runtime.snooze_until = kNow + 1;
  // The stored state serves as the state before, so the crossing does not happen a second time;
  // water is still pending from the busy tick.
  out = care_prompt_step(data.care, data, signals, kNow, {.may_prompt = true, .signals_computed = true});
  EXPECT_FALSE(out.prompt);
  EXPECT_FALSE(out.changed);

  // Once free, the low type goes out with kinds "low" although it crossed
  // earlier.
  data.runtime.snooze_until.reset();
  out = care_prompt_step(data.care, data, signals, kNow, {.may_prompt = true, .signals_computed = true});
  ASSERT_TRUE(out.prompt);
  EXPECT_EQ(out.prompt->kinds, Kinds{"low"});
}

// Eyes are pending but switched off, which leaves no candidate to score. The list is emptied and
// the wait ended; if the old start stayed, the next type to wait would be taken to have waited
// longer than it had.
TEST(CarePromptStep, ScoredPathWithNoCandidateDropsTheList) {
  CareState care = levels(100, 100, 100);
  disable(care, E);
  StoreData data = store_with(care);
  data.runtime.pending_types = {E};
  ContextSignals signals;
  signals.prompt_waiting_since = kNow - 5;
  const PromptOutcomeOfTick out =
      care_prompt_step(care, data, signals, kNow, {.may_prompt = true, .signals_computed = true});
  EXPECT_FALSE(out.prompt);
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(data.runtime.pending_types, Types{});
  EXPECT_EQ(signals.prompt_waiting_since, std::nullopt);
}

TEST(CarePromptStep, PlainPathClearsTheWaitAndWritesBack) {
  const CareState before = levels(50, 100, 100);
  StoreData data = store_with(levels(0, 100, 100));
  data.runtime.paused = false;
  // The decision has no use for this field. It is set to show that writing the runtime back does
  // not lose what was there.
  data.runtime.expression = "calm";
  ContextSignals signals;
  signals.prompt_waiting_since = kNow - 5;

  // Without signals_computed the step takes the plain path, which does not wait for an open
  // moment, so a wait left in the signals is cleared.
  const PromptOutcomeOfTick out = care_prompt_step(before, data, signals, kNow, {.may_prompt = true});
  ASSERT_TRUE(out.prompt);
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(out.prompt->kinds, (Kinds{"low", "due"}));
  EXPECT_EQ(out.prompt->rest_hint, std::nullopt);
  EXPECT_EQ(signals.prompt_waiting_since, std::nullopt);
  EXPECT_EQ(flags_of(data.care, W), (Flags{true, true}));
  EXPECT_EQ(data.runtime.last_proactive_at, kNow);
  EXPECT_EQ(data.runtime.expression, "calm");

  // A tick with nothing to do changes nothing.
  const StoreData settled = data;
  // One second on, the list is empty and no mark is crossed. Reporting a change here would make an
  // idle tick look like one with something to store.
  const PromptOutcomeOfTick quiet = care_prompt_step(data.care, data, signals, kNow + 1000, {.may_prompt = true});
  EXPECT_FALSE(quiet.prompt);
  EXPECT_FALSE(quiet.changed);
  EXPECT_EQ(data, settled);
}

// Start and end are the same moment, and confirmation is on unless a test turns it off, so by
// default only types and time decide whether the event answers.
CareEvent confirmed(Types types, int64_t start, bool by_user = true, std::string id = "evt") {
  CareEvent event;
  event.id = std::move(id);
  event.types = std::move(types);
  event.start_time = start;
  event.end_time = start;
  event.confirmed_by_user = by_user;
  return event;
}

// A prompt is answered only by care taken for it: added since it was made,
// confirmed, started between its time and now. A confirmation stored when
// it was made (the morning's after the clock was set back, a merged
// backup's from a clock ahead) never answers it, however the clock passes
// its stamp.
TEST(PromptAnswered, EveryNamedTypeConfirmedForThePrompt) {
  // The window runs from the prompt's time to now, one minute here, with both ends included.
  const int64_t now = kNow + 60'000;
  struct Case {
    const char* name;
    std::vector<CareEvent> added;  // after the prompt was made
    bool answered;
  };
  // The named types may be covered by one event or by several, and an extra type such as eyes does
  // no harm. Each named type needs a confirmed event inside the window: kNow - 1 and now + 1 are
  // both outside.
  const Case cases[] = {
      {"none", {}, false},
      {"one event for both", {confirmed({M, W}, kNow)}, true},
      {"one event each", {confirmed({W}, kNow + 5), confirmed({M, E}, kNow + 9)}, true},
      {"one event each, the last one now", {confirmed({W}, kNow), confirmed({M}, now)}, true},
      {"one type missing", {confirmed({W, E}, kNow)}, false},
      {"before the prompt", {confirmed({W}, kNow), confirmed({M}, kNow - 1)}, false},
      {"not confirmed by the user", {confirmed({W}, kNow), confirmed({M}, kNow, false)}, false},
      {"one stamped ahead of now", {confirmed({W}, kNow), confirmed({M}, now + 1)}, false},
      {"both stamped ahead of now", {confirmed({M, W}, now + 2 * 3'600'000)}, false},
      {"movement only from the one stored ahead when it was made, the clock since past it",
       {confirmed({W}, kNow)}, false},
      {"the type confirmed again since", {confirmed({M, W}, kNow + 40'000, true, "evt_now")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Confirmed, for movement and 30 s into the window: only having been stored before the prompt
    // keeps this record from counting.
    TrackedList<CareEvent> events = {confirmed({M}, kNow + 30'000, true, "evt_morning")};
    CarePrompt prompt;
    prompt.at = kNow;
    prompt.types = {W, M};
    // Has to come between the stored records and the added ones. What the list holds at this call
    // is set aside; what is added afterwards can answer.
    set_aside_stored_records(prompt, events);
    for (const CareEvent& event : c.added) events.push_back(event);
    EXPECT_EQ(prompt_answered(prompt, events, now), c.answered);
  }

  // A notice has a message and names no types. Asking whether all of no types are confirmed would
  // give true at once, so it needs a rule of its own and stays unanswered even when all three are
  // confirmed.
  CarePrompt notice;
  notice.at = kNow;
  notice.message = "休息一下";
  TrackedList<CareEvent> events;
  set_aside_stored_records(notice, events);
  events.push_back(confirmed({W, E, M}, kNow));
  EXPECT_FALSE(prompt_answered(notice, events, now));
}

// Made at 09:20 on a clock set back two hours after a morning of answers:
// as the clock passes the stamps of the morning's confirmations none of
// them answers it; care taken at 10:00 does.
TEST(PromptAnswered, TheMorningsConfirmationsNeverAnswerAPromptMadeBeforeTheirStamps) {
  constexpr int64_t kMin = 60'000;
  const int64_t nine_twenty = kNow;
  // The 09:20 record covers both types at the prompt's very time, so only being stored earlier
  // rules it out. The last record is unconfirmed and would not count in any case.
  const TrackedList<CareEvent> morning = {
      confirmed({W}, nine_twenty - 20 * kMin, true, "evt_0900"),
      confirmed({W, M}, nine_twenty, true, "evt_0920"),
      confirmed({M}, nine_twenty + 27 * kMin, true, "evt_0947"),
      confirmed({E}, nine_twenty + 51 * kMin, true, "evt_1011"),
      confirmed({W}, nine_twenty + 67 * kMin, true, "evt_1027"),
      confirmed({W}, nine_twenty + 80 * kMin, false, "evt_1040"),
  };
  CarePrompt prompt;
  prompt.at = nine_twenty;
  prompt.types = {W, M};
  set_aside_stored_records(prompt, morning);
  // Each moment passes further stamps: at 28 minutes movement at 27, at 68 water at 67 as well, at
  // 120 the whole list. Without the setting aside, each of these questions would be answered yes.
  for (const int64_t later : {0 * kMin, 28 * kMin, 68 * kMin, 120 * kMin}) {
    SCOPED_TRACE(later / kMin);
    EXPECT_FALSE(prompt_answered(prompt, morning, nine_twenty + later));
  }

  // The prompt was set up with the original list and is now asked about a copy of it: the six
  // copied records stay set aside, and only the appended one can count.
  TrackedList<CareEvent> cared = morning;
  cared.push_back(confirmed({M, W}, nine_twenty + 40 * kMin, true, "evt_1000"));
  EXPECT_FALSE(prompt_answered(prompt, cared, nine_twenty + 39 * kMin)) << "not before its own stamp";
  EXPECT_TRUE(prompt_answered(prompt, cared, nine_twenty + 40 * kMin));
}

// What the history goes through while a prompt for movement is up, and
// whether that answers it. The prompt follows the list's writes: a record
// inserted anywhere is care added since, one removed is gone, the records
// around them keep what they were; a record stored before it and rewritten
// in place, or a list rewritten whole (an import), brings no answer. Asked
// after every write (`asked`), or only once after all of them.
TEST(PromptAnswered, FollowsInsertionsRemovalsAndRewritesOfTheHistory) {
  constexpr int64_t kMin = 60'000;
  const int64_t now = kNow + 30 * kMin;
  using Events = TrackedList<CareEvent>;
  using Asked = std::function<void()>;
  // Movement confirmed ten minutes after the prompt, inside the window of 30, so it answers
  // whenever it counts as added since.
  const auto answer = [&] { return confirmed({M}, kNow + 10 * kMin, true, "evt_answer"); };
  struct Case {
    const char* name;
    // The second argument lets a case put the question between two of its own writes.
    std::function<void(Events&, const Asked&)> meanwhile;
    bool answered;
  };
  const Case cases[] = {
      {"an answer added at the end", [&](Events& e, const Asked&) { e.push_back(answer()); }, true},
      {"an answer inserted before the records stored ahead",
       [&](Events& e, const Asked&) { e.insert(e.cbegin() + 1, answer()); }, true},
      {"another type inserted first: the record stored ahead moves, still set aside",
       [&](Events& e, const Asked&) { e.insert(e.cbegin(), confirmed({W}, kNow + 5 * kMin, true, "evt_water")); },
       false},
      {"an answer added, then an earlier record removed",
       [&](Events& e, const Asked& asked) {
         e.push_back(answer());
         asked();
         // Removing the first record shifts the answer from place 3 to 2, and it must still be
         // known as added since.
         e.erase(e.cbegin());
       },
       true},
      {"an answer added, then taken back",
       [&](Events& e, const Asked& asked) {
         e.push_back(answer());
         asked();
         e.erase(e.cend() - 1);
       },
       false},
      {"an answer added, a record inserted before it, the record stored ahead removed",
       [&](Events& e, const Asked& asked) {
         e.push_back(answer());
         asked();
         e.insert(e.cbegin(), confirmed({W}, kNow - kMin, true, "evt_early"));
         asked();
         // By now the order is early, inferred, stored ahead, eyes, answer, so place 2 is the
         // record stored ahead. Removing it must not take the answer's standing away.
         e.erase(e.cbegin() + 2);
       },
       true},
      {"an answer added, then rewritten in place",
       [&](Events& e, const Asked& asked) {
         e.push_back(answer());
         asked();
         // This changes the record in place. Since it was added after the prompt, a rewrite leaves
         // it an answer.
         e.back().note = "走了一圈";
       },
       true},
      {"an old unconfirmed record rewritten into an answer",
       [&](Events& e, const Asked&) {
         // After these writes the record is confirmed and inside the window, but it was stored
         // before the prompt and so stays set aside.
         CareEvent& inferred = e[0];
         inferred.confirmed_by_user = true;
         inferred.start_time = kNow + 10 * kMin;
       },
       false},
      {"the list rewritten whole around a record brought in",
       [&](Events& e, const Asked&) {
         // Assigning the whole list counts as a rewrite and not as an addition, so even the new
         // record at its end does not answer.
         std::vector<CareEvent> merged = e.items();
         merged.push_back(answer());
         e = std::move(merged);
       },
       false},
  };
  // Questions asked along the way must not alter the outcome, so each case runs both ways and
  // expects the same result.
  for (const bool each_write : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (each_write ? ", asked after each write" : ""));
      // The record stored ahead is for movement at 5 minutes, inside the window, and would answer
      // if it were not set aside. The inferred one is unconfirmed, and eyes are not asked for.
      Events events = {
          confirmed({M}, kNow - 2 * kMin, false, "evt_inferred"),
          confirmed({M}, kNow + 5 * kMin, true, "evt_stored_ahead"),
          confirmed({E}, kNow + 8 * kMin, true, "evt_eyes"),
      };
      CarePrompt prompt;
      prompt.at = kNow;
      prompt.types = {M};
      set_aside_stored_records(prompt, events);
      // Only the act of asking matters here, so the result is dropped; the final question below is
      // the one checked.
      const Asked asked = [&] {
        if (each_write) prompt_answered(prompt, events, now);
      };
      c.meanwhile(events, asked);
      EXPECT_EQ(prompt_answered(prompt, events, now), c.answered);
    }
  }
}

// A record stored before the prompt (a back-fill at the wrong time) that the
// user then revises answers it as care added since would, wherever the
// history's writes carry it; its own stamp still has to lie in the window.
// The same record rewritten by the program alone answers nothing (above).
TEST(PromptAnswered, ARecordTheUserRevisedAnswersLikeOneAddedSince) {
  constexpr int64_t kMin = 60'000;
  const int64_t now = kNow + 30 * kMin;
  using Events = TrackedList<CareEvent>;
  // The user moves the stored back-fill (place 1) to `start`, with `types`,
  // as revise_event writes it and then tells the prompt.
  const auto revise = [](CarePrompt& prompt, Events& events, int64_t start, Types types) {
    CareEvent& wrong = events[1];
    wrong.start_time = wrong.end_time = start;
    wrong.types = std::move(types);
    // Comes after the record has its new values and names the place it has at that moment. Without
    // this call the write would count as the program's own and the record would stay set aside.
    note_user_revision(prompt, events, 1);
  };
  struct Case {
    const char* name;
    std::function<void(CarePrompt&, Events&)> meanwhile;
    bool answered;
  };
  // Being revised is not enough: the new time must lie between kNow and now, both included, and
  // both types must be there. Moved to kNow - 1, or to now with water alone, the record does not
  // answer.
  const Case cases[] = {
      {"moved to now", [&](CarePrompt& p, Events& e) { revise(p, e, now, {W, M}); }, true},
      {"moved to the prompt's own time", [&](CarePrompt& p, Events& e) { revise(p, e, kNow, {W, M}); }, true},
      {"moved to now with one type only", [&](CarePrompt& p, Events& e) { revise(p, e, now, {W}); }, false},
      {"moved, but still before the prompt", [&](CarePrompt& p, Events& e) { revise(p, e, kNow - 1, {W, M}); },
       false},
      {"moved to now, then a record inserted before it",
       [&](CarePrompt& p, Events& e) {
         revise(p, e, now, {W, M});
         // The insertion pushes the revised record from place 1 to 2, and its standing as an
         // answer has to move with it.
         e.insert(e.cbegin(), confirmed({E}, kNow - 9 * kMin, true, "evt_first"));
       },
       true},
      {"a record removed before it, then moved to now",
       [&](CarePrompt& p, Events& e) {
         e.erase(e.cbegin());
         // With the first record gone the back-fill stands at place 0, so this case writes and
         // reports that place instead of using revise.
         CareEvent& wrong = e[0];
         wrong.start_time = wrong.end_time = now;
         wrong.types = {W, M};
         note_user_revision(p, e, 0);
       },
       true},
      {"moved to now, then deleted",
       [&](CarePrompt& p, Events& e) {
         revise(p, e, now, {W, M});
         // The answer goes with the record: once the revised one is deleted, the prompt is open
         // again.
         e.erase(e.cbegin() + 1);
       },
       false},
  };
  for (const bool asked_first : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asked_first ? ", asked before the revision" : ""));
      Events events = {
          confirmed({E}, kNow - 20 * kMin, true, "evt_eyes"),
          confirmed({W, M}, kNow - 80 * kMin, true, "evt_wrong_time"),
      };
      CarePrompt prompt;
      prompt.at = kNow;
      prompt.types = {W, M};
      set_aside_stored_records(prompt, events);
      // Added since the prompt, but for eyes, which the prompt does not name, so it cannot answer.
      // It puts a new record behind the stored ones while these are being revised and moved.
      events.push_back(confirmed({E}, kNow + kMin, true, "evt_eyes_since"));
      if (asked_first) EXPECT_FALSE(prompt_answered(prompt, events, now));
      c.meanwhile(prompt, events);
      EXPECT_EQ(prompt_answered(prompt, events, now), c.answered);
    }
  }
}

// 30,000 confirmations of every type stored ahead of the clock when the
// prompt is made (a backup from a clock a year ahead): a month on, the
// clock past thousands of them, none answers; care taken then does.
TEST(PromptAnswered, ThirtyThousandRecordsStoredAheadAreAllSetAside) {
  constexpr int64_t kMin = 60'000;
  TrackedList<CareEvent> events;
  // One record every five minutes: the month used below is 43'200 minutes and so passes the stamps
  // of 8640 records, each of which covers all the types asked for.
  for (int n = 0; n < 30'000; ++n) {
    events.push_back(confirmed({W, E, M}, kNow + (1 + n) * 5 * kMin, true, "evt_ahead_" + std::to_string(n)));
  }
  CarePrompt prompt;
  prompt.at = kNow;
  prompt.types = {W, E, M};
  set_aside_stored_records(prompt, events);
  const int64_t month_on = kNow + 30LL * 24 * 60 * kMin;
  EXPECT_FALSE(prompt_answered(prompt, events, month_on));
  // Stamped at the very time asked about, which the window includes, and the only record added
  // after the others were set aside.
  events.push_back(confirmed({W, E, M}, month_on, true, "evt_now"));
  EXPECT_TRUE(prompt_answered(prompt, events, month_on));
}

// A prompt's id is "prompt_" and its time (a notice's "prompt_rhythm_" and
// its time) unless a record already holds it, or the bubble's answer to it
// ("cloud_" and it): stored before the clock was set back, or brought in
// from a computer whose clock ran ahead. Then it takes the first form of
// its own.
TEST(OwnPromptId, ThePlainIdUnlessARecordHoldsItOrItsAnswer) {
  const std::string plain = "prompt_" + std::to_string(kNow);
  const std::string notice = "prompt_rhythm_" + std::to_string(kNow);
  struct Case {
    const char* name;
    std::string made;
    std::vector<std::string> stored;
    std::string id;
  };
  // The first free form is taken, starting from the plain id, so a stored second form alone leaves
  // the plain one in use. An id counts as taken by itself or with cloud_ in front, but not with
  // evt_ in front.
  const Case cases[] = {
      {"nothing stored", plain, {}, plain},
      {"an answer to another prompt", plain, {"cloud_prompt_" + std::to_string(kNow - 1000)}, plain},
      {"the bubble's answer to the same id", plain, {"cloud_" + plain}, plain + "_2"},
      {"a record under the same id", plain, {plain}, plain + "_2"},
      {"the second form taken too", plain, {"cloud_" + plain, "cloud_" + plain + "_2"}, plain + "_3"},
      {"only a second form taken", plain, {"cloud_" + plain + "_2"}, plain},
      {"another prefix before it", plain, {"evt_" + plain}, plain},
      {"a notice's answer", notice, {"cloud_" + notice}, notice + "_2"},
      {"a care prompt's answer beside a notice", notice, {"cloud_" + plain}, notice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedList<CareEvent> events;
    // The records share one type and one time, so only their ids can make a difference.
    for (const std::string& id : c.stored) events.push_back(confirmed({W}, kNow + 7'200'000, true, id));
    EXPECT_EQ(own_prompt_id(events, c.made), c.id);
  }
}

// The same answer while the history changes between two prompts: an answer
// added, moved by an insertion before it, rewritten in place, removed, or
// the whole list rewritten (an import).
TEST(OwnPromptId, FollowsTheHistoryBetweenTwoPrompts) {
  const std::string plain = "prompt_" + std::to_string(kNow);
  const auto record = [](std::string id) { return confirmed({W}, kNow, true, std::move(id)); };
  TrackedList<CareEvent> events;
  // Unrelated records fill the list first, so the ones that matter lie far from the front and are
  // moved by an insertion there.
  for (int n = 0; n < 200; ++n) events.push_back(record("evt_" + std::to_string(n)));
  EXPECT_EQ(own_prompt_id(events, plain), plain);

  events.push_back(record("cloud_" + plain));
  EXPECT_EQ(own_prompt_id(events, plain), plain + "_2") << "an answer added";
  events.insert(events.cbegin(), record("evt_first"));
  events.push_back(record("cloud_" + plain + "_2"));
  EXPECT_EQ(own_prompt_id(events, plain), plain + "_3") << "moved by an insertion, its second form added";
  // The last two records are the two answers, so both forms become free again and the plain id
  // returns.
  events.erase(events.cend() - 2, events.cend());
  EXPECT_EQ(own_prompt_id(events, plain), plain) << "both removed";
  // The list keeps its length and order here; a change of id in place has to be noticed all the
  // same.
  events[7].id = plain;
  EXPECT_EQ(own_prompt_id(events, plain), plain + "_2") << "a record rewritten under it";
  std::vector<CareEvent> imported = events.items();
  // Place 7 is the record just given the plain id, so the imported list leaves that id free. The
  // notice's answer appended after it takes the notice's plain form instead.
  imported.erase(imported.begin() + 7);
  imported.push_back(record("cloud_prompt_rhythm_" + std::to_string(kNow)));
  events = std::move(imported);
  EXPECT_EQ(own_prompt_id(events, plain), plain) << "the list rewritten whole";
  EXPECT_EQ(own_prompt_id(events, "prompt_rhythm_" + std::to_string(kNow)),
            "prompt_rhythm_" + std::to_string(kNow) + "_2");
}

// The mark is compared with the counted time and is reached on equality. Level 15 means 277'500 ms
// elapsed, so a mark of 277'501 still holds and one of 277'500 is over. It is then cleared, and a
// type that is still low joins the end of the list.
TEST(RecallDismissedTypes, ADismissedTypeComesBackAfterItsMarkOfCountedTime) {
  struct Case {
    const char* name;
    double level;
    bool enabled;
    int64_t mark_from_elapsed;  // the mark, relative to the counted time
    Types pending_after;
    Flags flags_after;
    bool mark_kept;
  };
  // At level 50 the type is not listed; its flags are cleared instead, so that the next fall
  // through a mark is a new crossing. A switched-off type keeps its mark and its flags even when
  // the mark has been reached.
  const Case cases[] = {
      {"not yet", 15, true, 1, Types{M}, {true, false}, true},
      {"reached, still low: waits with its flags", 15, true, 0, Types{M, E}, {true, false}, false},
      {"reached, due", -5, true, -1, Types{M, E}, {true, true}, false},
      {"reached above the low mark: announced afresh", 50, true, 0, Types{M}, {false, false}, false},
      {"switched off", 15, false, 0, Types{M}, {true, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CareState care = levels(100, c.level, 100);
    CareItemState& eyes = care.items.at(E);
    eyes.enabled = c.enabled;
    // The state after an announcement: low is set, and due as well when the level is at or below
    // 0.
    eyes.low_notified = true;
    eyes.due_notified = c.level <= 0;
    eyes.dismissed_until_elapsed_ms = eyes.elapsed_ms + c.mark_from_elapsed;
    RuntimeState runtime;
    runtime.pending_types = {M};

    const bool changed = recall_dismissed_types(care, runtime);

    // The return value goes with the mark: true when it was cleared, false when it was kept.
    EXPECT_EQ(changed, !c.mark_kept);
    EXPECT_EQ(runtime.pending_types, c.pending_after);
    EXPECT_EQ(flags_of(care, E), c.flags_after);
    EXPECT_EQ(care.items.at(E).dismissed_until_elapsed_ms.has_value(), c.mark_kept);
  }
}

// Water (due) and movement were dismissed together with eyes; eyes' mark was
// reached and it waits again. Whatever makes the prompt, it names eyes alone
// and leads with it, and the held types keep their flags and marks.
TEST(DismissedTypes, NamedByNoPromptUntilTheirOwnMark) {
  CareState care = levels(0, 15, 10);
  for (const CareType type : {W, M}) {
    CareItemState& item = care.items.at(type);
    item.low_notified = true;
    item.due_notified = item.elapsed_ms >= 300'000;
    // The mark lies one millisecond of counted time ahead, and no timer advances in this test, so
    // water and movement stay held throughout.
    item.dismissed_until_elapsed_ms = item.elapsed_ms + 1;
  }
  care.items.at(E).low_notified = true;
  RuntimeState runtime;
  runtime.pending_types = {E};

  struct Case {
    const char* name;
    std::function<std::optional<CarePrompt>(StoreData&)> make;
  };
  const Case cases[] = {
      {"plain",
       [](StoreData& d) {
         // Deciding leaves its input alone, so the returned care is put into the store, where the
         // checks below look for changes to the held types.
         PromptDecision out = decide(d.care, d.care, d.runtime);
         d.care = out.care;
         return out.prompt;
       }},
      {"scored",
       [](StoreData& d) {
         ContextSignals open;
         open.vector.window_openness = 1;
         // The step writes flags into d.care, so the state before is taken as a copy that those
         // writes cannot reach.
         const CareState before = d.care;
         return care_prompt_step(before, d, open, kNow, {.may_prompt = true, .signals_computed = true}).prompt;
       }},
      {"catch-up", [](StoreData& d) { return try_catch_up_prompt(d, kNow).prompt; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each way of making the prompt starts from the same state, since the one before has already
    // changed its store.
    StoreData data = store_with(care);
    data.runtime = runtime;
    const std::optional<CarePrompt> prompt = c.make(data);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->types, Types{E});
    EXPECT_EQ(prompt->recommended, E) << "a held water never leads";
    // Whole items are compared, because a prompt for eyes may touch neither the flags nor the mark
    // of a held type. Water is at level 0 and would lead if it were not held.
    EXPECT_EQ(data.care.items.at(W), care.items.at(W));
    EXPECT_EQ(data.care.items.at(M), care.items.at(M));
  }

  // Waiting from an earlier crossing while not low any more: the held type
  // is not named in its place, and a list of only held types goes without
  // a prompt.
  CareState calm = levels(50, 50, 50);
  // At level 50 nothing is low, so the names come from the pending list, and there too water's
  // mark takes it out.
  calm.items.at(W).dismissed_until_elapsed_ms = calm.items.at(W).elapsed_ms + 1;
  RuntimeState both;
  both.pending_types = {W, E};
  const PromptDecision fallback = decide(calm, calm, both);
  ASSERT_TRUE(fallback.prompt);
  EXPECT_EQ(fallback.prompt->types, Types{E});
  EXPECT_EQ(fallback.prompt->recommended, E);
  RuntimeState held_only;
  held_only.pending_types = {W};
  const PromptDecision none = decide(calm, calm, held_only);
  EXPECT_FALSE(none.prompt);
  EXPECT_EQ(none.runtime.pending_types, Types{});

  // All three held: the catch-up has nothing to name, and its chance is
  // spent all the same.
  StoreData all_held = store_with(care);
  // Now eyes are held as well. All three levels are low, yet collecting and filtering both come
  // out empty, because a held type does not count as low for them.
  all_held.care.items.at(E).dismissed_until_elapsed_ms = all_held.care.items.at(E).elapsed_ms + 1;
  const CatchUpOutcome nothing = try_catch_up_prompt(all_held, kNow);
  EXPECT_FALSE(nothing.prompt);
  EXPECT_TRUE(nothing.spent);
  EXPECT_EQ(collect_low_kinds(all_held.care), Types{});
  EXPECT_EQ(filter_low_kinds({W, E, M}, all_held.care), Types{});
}

// A type is owed again if the prompt named it, it is enabled and its low flag is still set.
// Movement is at level 10 but its flag is clear, so the flag decides here and not the level.
TEST(ReturnUnansweredTypes, OnlyTypesStillNamedAndOnAreOwed) {
  CareState care = levels(10, 10, 10);
  care.items.at(W).low_notified = true;
  care.items.at(E).low_notified = true;
  care.items.at(M).low_notified = false;  // cared for since the prompt
  RuntimeState runtime;
  runtime.pending_types = {E};
  const CarePrompt prompt{.id = "prompt_1", .types = {W, E, M}, .at = kNow};
  EXPECT_TRUE(return_unanswered_types(runtime, care, prompt));
  // Eyes were already waiting and keep their place; water is added behind them.
  EXPECT_EQ(runtime.pending_types, (Types{E, W}));
  EXPECT_FALSE(return_unanswered_types(runtime, care, prompt)) << "nothing twice";

  // Water's low flag is still set, so being switched off is what leaves it out this time.
  disable(care, W);
  runtime.pending_types.clear();
  EXPECT_TRUE(return_unanswered_types(runtime, care, prompt));
  EXPECT_EQ(runtime.pending_types, Types{E});
  EXPECT_FALSE(return_unanswered_types(runtime, care, CarePrompt{.id = "notice"})) << "a notice names no type";
}

// A message replaces the whole text, even when types are named, as in the last row. Otherwise the
// types are joined in the prompt's order, and with neither a general line is used, so the body is
// not left blank.
TEST(CareNotificationBody, MessageElseTypesElseGap) {
  struct Case {
    std::optional<std::string> message;
    Types types;
    std::string body;
  };
  const Case cases[] = {
      {std::nullopt, {W, M}, "喝水、活动 · 来补充一点吧"},
      {std::nullopt, {E}, "远眺 · 来补充一点吧"},
      {std::nullopt, {}, "来给自己留一点空档吧"},
      {"已经连续工作两小时了", {W}, "已经连续工作两小时了"},
  };
  for (const Case& c : cases) {
    CarePrompt prompt;
    prompt.message = c.message;
    prompt.types = c.types;
    EXPECT_EQ(care_notification_body(prompt), c.body);
  }
}

}  // namespace
}  // namespace vemora
