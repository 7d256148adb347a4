/*
 * Pins down what one care confirmation does to the stored document and to the marks derived from
 * it. Most tests build a StoreData, run apply_care_confirmation on it and compare both the changed
 * document and the returned ConfirmOutcome. That outcome is then the input of
 * set_confirmation_marks and note_live_confirmation, so its live, types and full flags steer the
 * later steps. The remaining tests call the pure helpers for rewards, percentages, diary texts,
 * recomputed timers and record ids directly. Time is passed in as a parameter, mostly as an offset
 * from one fixed instant, which lets limits be tested to the millisecond.
 */
#include "core/care_confirmation.h"
#include "core/history_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/care_levels.h"

namespace vemora {
namespace care_confirmation_test {

using ::testing::ElementsAre;

// The event id tests spell this value out inside their expected strings, so changing it means
// changing those literals too.
constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kMinute = 60'000;
constexpr CareType W = CareType::Water;
constexpr CareType E = CareType::Eyes;
constexpr CareType M = CareType::Movement;

// An hourly timer whose level is 100 for the first five minutes and falls to
// 0 at sixty: 3270000 ms elapsed is level 10.
CareItemState hourly(int64_t elapsed_ms, bool enabled = true) {
  CareItemState item;
  item.enabled = enabled;
  item.interval_min = 60;
  // Past the first five minutes the level is (3600000 - elapsed) / 33000, because the fall from
  // 100 to 0 is spread over 55 minutes. With 3270000 elapsed, 330000 remain, which gives 10.
  item.elapsed_ms = elapsed_ms;
  // Set well before kNow so that a test can tell a start time that was kept from one that was
  // reset.
  item.started_at = kNow - 5 * 3'600'000;
  // Both flags begin as true so that a restart which forgets to clear them shows up in a
  // comparison.
  item.low_notified = true;
  item.due_notified = true;
  return item;
}

// Every type enabled and half way down, so each confirmation shows a rise.
StoreData store_with_timers() {
  StoreData data;
  // Thirty minutes elapsed leaves 1800000 / 33000, a level of about 54.5, so there is room to rise
  // without being empty.
  for (CareType type : kCareTypes) data.care.items[type] = hourly(30 * kMinute);
  return data;
}

// The id ends in ":energy" even when a Bond entry is asked for. The source carries the event id
// and the type, as in "old:water", and is what ties an entry to a care type.
RewardEntry ledger_entry(std::string source, int64_t created_at, RewardKind kind = RewardKind::Energy) {
  return RewardEntry{
      .id = source + ":energy", .kind = kind, .amount = 4, .source_event_id = source, .created_at = created_at};
}

// Runs a confirmation with no pending prompt and with the document's own guide and away sessions
// as the prior ones. The fresh id is used when the request names neither an existing event nor an
// id of its own. Since a stored id is refused, tests that create several events in one document
// must pass different fresh ids.
std::expected<ConfirmOutcome, std::string> confirm(StoreData& data, std::vector<CareType> types, int64_t now,
                                                   const CareConfirmRequest& request = {},
                                                   std::string_view fresh = "evt_fresh") {
  return apply_care_confirmation(data, types, confirmation_text(request), now, request, fresh, std::nullopt, data.guide,
                                 data.away);
}

// An entry's id is the event id, the type and the kind joined by colons, while its source leaves
// the kind out. The two entries of one type therefore share a source such as "evt_1:water".
// Movement pays 6 and 2, water and eyes pay 4 and 1.
TEST(GrantCareRewards, WaterAndMovementEarnInEventOrderEnergyFirst) {
  CareEvent event{.id = "evt_1", .types = {W, M}, .confirmed_by_user = true};
  EXPECT_THAT(grant_care_rewards(event, {}, kNow),
              ElementsAre(RewardEntry{"evt_1:water:energy", RewardKind::Energy, 4, "evt_1:water", kNow},
                          RewardEntry{"evt_1:water:bond", RewardKind::Bond, 1, "evt_1:water", kNow},
                          RewardEntry{"evt_1:movement:energy", RewardKind::Energy, 6, "evt_1:movement", kNow},
                          RewardEntry{"evt_1:movement:bond", RewardKind::Bond, 2, "evt_1:movement", kNow}));

  CareEvent eyes{.id = "e", .types = {E}, .confirmed_by_user = true};
  EXPECT_THAT(grant_care_rewards(eyes, {}, kNow),
              ElementsAre(RewardEntry{"e:eyes:energy", RewardKind::Energy, 4, "e:eyes", kNow},
                          RewardEntry{"e:eyes:bond", RewardKind::Bond, 1, "e:eyes", kNow}));
}

// Two separate rules can block a reward: an entry of the same type less than ten minutes old, from
// whichever event, and an entry of any age that this same event already earned for that type.
TEST(GrantCareRewards, OncePerTypeInTenMinutes) {
  struct Case {
    const char* name;
    std::vector<CareType> types;
    bool confirmed;
    std::vector<RewardEntry> ledger;
    std::vector<std::string> expected_ids;
  };
  // The window is open again at exactly 600000 ms; 599999 still blocks. A future entry has a
  // negative age, which is below the limit, so it blocks as well. The last row guards the
  // arithmetic: kNow minus the smallest int64_t does not fit in an int64_t, so the age can't be
  // found by plain subtraction.
  const std::vector<Case> cases = {
      {"nine minutes after water", {W}, true, {ledger_entry("old:water", kNow - 9 * kMinute)}, {}},
      {"one ms short of ten minutes", {W}, true, {ledger_entry("old:water", kNow - 599'999)}, {}},
      {"exactly ten minutes",
       {W},
       true,
       {ledger_entry("old:water", kNow - 600'000)},
       {"e:water:energy", "e:water:bond"}},
      {"a ledger time in the future blocks", {W}, true, {ledger_entry("old:water", kNow + 3'600'000)}, {}},
      {"the newest entry decides, not the last",
       {W},
       true,
       {ledger_entry("a:water", kNow - kMinute), ledger_entry("b:water", kNow - 3'600'000)},
       {}},
      {"another type's entry does not block",
       {W, E},
       true,
       {ledger_entry("old:eyes", kNow - kMinute, RewardKind::Bond)},
       {"e:water:energy", "e:water:bond"}},
      {"only the type suffix counts",
       {W},
       true,
       {ledger_entry("old:water:x", kNow)},
       {"e:water:energy", "e:water:bond"}},
      {"not confirmed by the user", {W}, false, {}, {}},
      {"no types", {}, true, {}, {}},
      {"a type listed twice earns once", {M, M}, true, {}, {"e:movement:energy", "e:movement:bond"}},
      {"a type this record already earned for earns nothing again", {W}, true, {ledger_entry("e:water", kNow - 60 * kMinute)}, {}},
      {"the record's other types still earn",
       {W, E},
       true,
       {ledger_entry("e:water", kNow - 60 * kMinute)},
       {"e:eyes:energy", "e:eyes:bond"}},
      {"far past ledger time",
       {W},
       true,
       {ledger_entry("old:water", std::numeric_limits<int64_t>::min())},
       {"e:water:energy", "e:water:bond"}},
  };
  for (const Case& c : cases) {
    // The event id is fixed as "e", so rows whose ledger source is "e:water" stand for a record
    // that has already earned, while "old:water" is another event's entry.
    CareEvent event{.id = "e", .types = c.types, .confirmed_by_user = c.confirmed};
    std::vector<std::string> ids;
    // Comparing ids is enough here, as they show which types and kinds were paid and in what
    // order; amounts and times are checked by the test before.
    for (const RewardEntry& entry : grant_care_rewards(event, c.ledger, kNow)) ids.push_back(entry.id);
    EXPECT_EQ(ids, c.expected_ids) << c.name;
  }
}

// The optional last argument names a record whose own entries are skipped, which answers what the
// newest reward would be if that record did not exist.
TEST(NewestRewardOfType, NewestOfTypeLeavingOutTheRecord) {
  // The entries are deliberately out of time order. The last water entry is at 200, so taking the
  // last match would give the wrong answer; the newest is 500, from evt_2.
  const TrackedList<RewardEntry> ledger = {ledger_entry("evt_1:water", 300), ledger_entry("evt_2:water", 500),
                                           ledger_entry("evt_3:eyes", 900), ledger_entry("evt_2:movement", 100),
                                           ledger_entry("evt_4:water", 200)};
  EXPECT_EQ(newest_reward_of_type(ledger, W, std::nullopt), 500);
  // Without evt_2 the water entries left are 300 and 200, so the answer falls back to 300.
  EXPECT_EQ(newest_reward_of_type(ledger, W, "evt_2"), 300);
  EXPECT_EQ(newest_reward_of_type(ledger, E, std::nullopt), 900);
  EXPECT_EQ(newest_reward_of_type(ledger, E, "evt_3"), std::nullopt);
  // The one movement entry belongs to evt_2, so leaving that record out gives no value rather than
  // zero.
  EXPECT_EQ(newest_reward_of_type(ledger, M, "evt_2"), std::nullopt);
  EXPECT_EQ(newest_reward_of_type({}, W, std::nullopt), std::nullopt);
}

TEST(ApplyCareConfirmation, NewEventFromRequestAndDefaults) {
  StoreData data = store_with_timers();
  // The given duration of 42 ms disagrees with the one-minute span from start to end on purpose:
  // it must be stored as given, not worked out from the two times.
  const CareConfirmRequest request{.amount_ml = 250,
                                   .note = std::string("温水"),
                                   .start_time = kNow - kMinute,
                                   .duration_ms = 42,
                                   .confirmation = std::string("tray"),
                                   .session_id = std::string("g1")};
  auto outcome = confirm(data, {W}, kNow, request);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();

  ASSERT_EQ(data.events.size(), 1u);
  const CareEvent& event = data.events[0];
  // The whole event is compared, so a field that is set by accident fails too. The end time is the
  // moment of confirming, whatever start or duration the request holds.
  EXPECT_EQ(event, (CareEvent{.id = "evt_fresh",
                              .types = {W},
                              .source = EventSource::User,
                              .confirmed_by_user = true,
                              .confirmation = "tray",
                              .start_time = kNow - kMinute,
                              .end_time = kNow,
                              .duration_ms = 42,
                              .amount_ml = 250,
                              .note = "温水",
                              .reward_granted = true,
                              .created_at = kNow,
                              .session_id = "g1"}));
  EXPECT_EQ(outcome->event_id, "evt_fresh");
  // An empty prior event marks the record as newly made; after an edit the undo entry holds the
  // old copy instead.
  EXPECT_EQ(outcome->undo.prior_event, std::nullopt);

  // A client-chosen id names the event; without a confirmation text it is manual.
  StoreData second = store_with_timers();
  ASSERT_TRUE(confirm(second, {E}, kNow, {.event_id = std::string("evt_client")}).has_value());
  EXPECT_EQ(second.events[0].id, "evt_client");
  EXPECT_EQ(second.events[0].confirmation, "manual");
  // With no start time in the request, the event starts at the moment of confirming, the same as
  // its end.
  EXPECT_EQ(second.events[0].start_time, kNow);
}

// A refusal must be decided before anything is written, because a half-applied confirmation could
// leave a ledger entry or a restarted timer with no event behind it.
TEST(ApplyCareConfirmation, RefusalsLeaveTheDocumentUntouched) {
  struct Case {
    const char* name;
    std::vector<CareType> types;
    CareConfirmRequest request;
    // No value means the row is expected to be accepted, which lets the allowed limits 1 and 2000
    // sit beside the refused 0 and 2001.
    std::optional<std::string> error;
    std::string fresh = "evt_new";
  };
  // The order of the checks matters when several things are wrong. The row that has no types, an
  // unknown event and an amount of 0 must report the amount. The duplicate rule holds for an id
  // chosen by the client and for the generated one alike.
  const std::vector<Case> cases = {
      {"no types and no event", {}, {}, "没有选择任何关怀项目"},
      {"amount 0", {W}, {.amount_ml = 0u}, "单次水量需在 1—2000 毫升之间"},
      {"amount 1", {W}, {.amount_ml = 1u}, std::nullopt},
      {"amount 2000", {W}, {.amount_ml = 2000u}, std::nullopt},
      {"amount 2001", {W}, {.amount_ml = 2001u}, "单次水量需在 1—2000 毫升之间"},
      {"largest amount", {W}, {.amount_ml = UINT32_MAX}, "单次水量需在 1—2000 毫升之间"},
      {"amount checked before the event",
       {},
       {.existing_event_id = std::string("nope"), .amount_ml = 0u},
       "单次水量需在 1—2000 毫升之间"},
      {"unknown event to edit", {W}, {.existing_event_id = std::string("nope")}, "找不到要确认的记录"},
      {"client id already stored", {W}, {.event_id = std::string("evt_old")}, "这条记录编号已存在，未重复记录"},
      {"fresh id already stored", {W}, {}, "这条记录编号已存在，未重复记录", "evt_old"},
  };
  for (const Case& c : cases) {
    StoreData data = store_with_timers();
    // Gives the two duplicate rows an id to collide with. It also means that an accepted
    // confirmation is the second event, hence the use of back() below.
    data.events.push_back(CareEvent{.id = "evt_old", .types = {E}, .confirmed_by_user = true});
    // The snapshot covers the whole document, so a change to timers, ledger, diary or events on a
    // refused path is caught.
    const StoreData before = clone_store_data(data);
    auto outcome = confirm(data, c.types, kNow, c.request, c.fresh);
    if (c.error) {
      ASSERT_FALSE(outcome.has_value()) << c.name;
      EXPECT_EQ(outcome.error(), *c.error) << c.name;
      EXPECT_EQ(data, before) << c.name;
    } else {
      ASSERT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error();
      EXPECT_EQ(data.events.back().amount_ml, c.request.amount_ml) << c.name;
    }
  }
}

TEST(ApplyCareConfirmation, WaterAndMovementFillLedgerAndSums) {
  StoreData data = store_with_timers();
  auto outcome = confirm(data, {W, M}, kNow);
  ASSERT_TRUE(outcome.has_value());
  std::vector<std::string> ids;
  for (const RewardEntry& entry : data.ledger) ids.push_back(entry.id);
  EXPECT_THAT(ids, ElementsAre("evt_fresh:water:energy", "evt_fresh:water:bond", "evt_fresh:movement:energy",
                               "evt_fresh:movement:bond"));
  EXPECT_TRUE(data.events[0].reward_granted);
  // Energy is 4 for water plus 6 for movement, bond is 1 plus 2. The sums cover what this
  // confirmation earned, not the ledger's total.
  EXPECT_EQ(outcome->rewards, (RewardSums{.energy = 10, .xp = 0, .bond = 3}));
  EXPECT_TRUE(outcome->granted);
}

TEST(ApplyCareConfirmation, SecondWaterEarnsOnlyAfterTenMinutes) {
  StoreData data = store_with_timers();
  ASSERT_TRUE(confirm(data, {W}, kNow, {}, "evt_a").has_value());

  // The care itself is still recorded when the window blocks the reward: evt_b becomes an event
  // with reward_granted false and the ledger keeps its two entries.
  auto nine = confirm(data, {W}, kNow + 9 * kMinute, {}, "evt_b");
  ASSERT_TRUE(nine.has_value());
  EXPECT_FALSE(nine->granted);
  EXPECT_EQ(nine->rewards, RewardSums{});
  EXPECT_FALSE(data.events[1].reward_granted);
  EXPECT_EQ(data.ledger.size(), 2u);

  // The ten minutes count from evt_a, the last confirmation that was paid. The unpaid evt_b one
  // minute earlier left no ledger entry and so does not extend the wait.
  auto ten = confirm(data, {W}, kNow + 10 * kMinute, {}, "evt_c");
  ASSERT_TRUE(ten.has_value());
  EXPECT_TRUE(ten->granted);
  EXPECT_EQ(ten->rewards, (RewardSums{.energy = 4, .xp = 0, .bond = 1}));
  EXPECT_EQ(data.ledger.size(), 4u);

  // Editing an event that once earned shows it as granted even when nothing
  // new is earned.
  auto again = confirm(data, {W}, kNow + 11 * kMinute, {.existing_event_id = std::string("evt_c")});
  ASSERT_TRUE(again.has_value());
  // The two results answer different questions: granted says whether the event has ever earned,
  // rewards holds what this call added.
  EXPECT_TRUE(again->granted);
  EXPECT_EQ(again->rewards, RewardSums{});
  EXPECT_EQ(data.ledger.size(), 4u);
}

// The ledger ids are derived from the event id and the type, so paying a record again for the same
// type would store a second entry under an id already in use.
TEST(ApplyCareConfirmation, ReconfirmingARecordNeverEarnsTwiceUnderTheSameIds) {
  StoreData data = store_with_timers();
  ASSERT_TRUE(confirm(data, {W}, kNow, {.amount_ml = 250u}, "evt_cup").has_value());

  // Eleven minutes is past the ten-minute window, so the time rule would allow this reward; the
  // rule of one payment per record and type is what stops it.
  auto again = confirm(data, {W}, kNow + 11 * kMinute, {.existing_event_id = std::string("evt_cup")});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->rewards, RewardSums{});
  EXPECT_TRUE(again->granted);

  // Adding a type the record has not earned for yet pays for that type only.
  auto widened = confirm(data, {W, E}, kNow + 22 * kMinute, {.existing_event_id = std::string("evt_cup")});
  ASSERT_TRUE(widened.has_value());
  // These are the eyes amounts alone. Water adds nothing, although its entry is 22 minutes old by
  // now.
  EXPECT_EQ(widened->rewards, (RewardSums{.energy = 4, .xp = 0, .bond = 1}));

  std::vector<std::string> ids;
  for (const RewardEntry& entry : data.ledger) ids.push_back(entry.id);
  EXPECT_THAT(ids, ElementsAre("evt_cup:water:energy", "evt_cup:water:bond", "evt_cup:eyes:energy",
                               "evt_cup:eyes:bond"));
}

TEST(ApplyCareConfirmation, TimersOfConfirmedEnabledTypesRestartNow) {
  StoreData data;
  data.care.items[W] = hourly(50 * kMinute);
  // A disabled timer must stay as it was even though its type is among those confirmed.
  data.care.items[E] = hourly(50 * kMinute, /*enabled=*/false);
  data.care.items[M] = hourly(50 * kMinute);
  const CareItemState water_before = data.care.items[W];
  const CareItemState eyes_before = data.care.items[E];
  const CareItemState movement_before = data.care.items[M];

  // Care dated two hours back restarts the timers now all the same.
  ASSERT_TRUE(confirm(data, {W, E}, kNow, {.start_time = kNow - 2 * 3'600'000}).has_value());

  // The expected state starts from the old one, so the interval, the enabled flag and started_at
  // are required to survive the restart.
  CareItemState water_after = water_before;
  water_after.elapsed_ms = 0;
  water_after.last_confirmed_at = kNow;
  water_after.low_notified = false;
  water_after.due_notified = false;
  EXPECT_EQ(data.care.items[W], water_after);
  EXPECT_EQ(data.care.items[E], eyes_before);
  EXPECT_EQ(data.care.items[M], movement_before);

  // Confirming a type that has no timer must not create one, as indexing the map by that type
  // would do.
  StoreData sparse;
  ASSERT_TRUE(confirm(sparse, {W}, kNow).has_value());
  EXPECT_TRUE(sparse.care.items.empty());
}

// Live decides whether the marks and reminder clocks react later on; it has no bearing on whether
// the care is stored or paid.
TEST(ApplyCareConfirmation, LiveOnlyForRecentNonBackfilledCare) {
  struct Case {
    const char* name;
    CareConfirmRequest request;
    bool live;
  };
  // The limit is inclusive: 300000 ms back is live, 300001 is not. A start ahead of now has a
  // negative age and counts as live. The backfill flag rules live out by itself, even with no
  // start time, which would otherwise mean now.
  const std::vector<Case> cases = {
      {"no start time", {}, true},
      {"five minutes ago", {.start_time = kNow - 300'000}, true},
      {"just over five minutes ago", {.start_time = kNow - 300'001}, false},
      {"two hours ago", {.start_time = kNow - 2 * 3'600'000}, false},
      {"in the future", {.start_time = kNow + kMinute}, true},
      {"entered after the fact", {.backfill = true}, false},
  };
  for (const Case& c : cases) {
    StoreData data = store_with_timers();
    auto outcome = confirm(data, {W}, kNow, c.request);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome->live, c.live) << c.name;
    // Past care is recorded and rewarded like any other.
    EXPECT_TRUE(outcome->granted) << c.name;
    EXPECT_EQ(data.events[0].backfill, c.request.backfill) << c.name;
  }
}

TEST(ApplyCareConfirmation, EditingKeepsHistoryAndOnlyGivenFields) {
  StoreData data = store_with_timers();
  // Nearly every field gets a value that differs from what a new confirmation would write, so an
  // edit that resets a field not named in the request is noticed.
  const CareEvent stored{.id = "evt_away",
                         .types = {},
                         .source = EventSource::SystemInferred,
                         .confirmed_by_user = false,
                         .start_time = kNow - 20 * kMinute,
                         .end_time = kNow - 5 * kMinute,
                         .duration_ms = 900'000,
                         .activity_kind = "away",
                         .note = "old",
                         .created_at = kNow - 5 * kMinute,
                         .session_id = "away_1",
                         .backfill = true};
  // The record to edit sits between another event and a second one with the same id, which checks
  // both the lookup and that the list keeps its order.
  data.events = {CareEvent{.id = "evt_other"}, stored, CareEvent{.id = "evt_away", .note = "second copy"}};

  auto outcome = confirm(data, {M}, kNow,
                         {.existing_event_id = std::string("evt_away"),
                          .amount_ml = 300u,
                          .start_time = kNow - 15 * kMinute,
                          .confirmation = std::string("away")});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_EQ(data.events.size(), 3u);

  // Fields the request leaves out keep their stored values: the end time, the 900000 ms duration
  // although the start moves, the note, the source and the backfill flag, even though the
  // request's own flag is unset.
  CareEvent expected = stored;
  // A revision holds the types and times as they were before the edit, stamped with the time of
  // the edit.
  expected.revisions = {
      Revision{.at = kNow, .types = {}, .start_time = kNow - 20 * kMinute, .end_time = kNow - 5 * kMinute}};
  expected.types = {M};
  expected.confirmed_by_user = true;
  expected.confirmation = "away";
  expected.start_time = kNow - 15 * kMinute;
  expected.amount_ml = 300;
  expected.reward_granted = true;  // earned now, so set by the reward step
  EXPECT_EQ(data.events[1], expected);
  EXPECT_EQ(data.events[2].note, "second copy");  // only the first of that id is edited
  // The undo entry needs the complete earlier record, since a revision keeps only the types and
  // times and could not bring back the note or the amount.
  EXPECT_EQ(outcome->undo.prior_event, stored);
  EXPECT_EQ(outcome->event_id, "evt_away");
  // The two entries are movement's energy and bond. The record had no types before, so nothing had
  // been earned under its id.
  EXPECT_EQ(data.ledger.size(), 2u);
  EXPECT_EQ(data.ledger[0].source_event_id, "evt_away:movement");
}

TEST(ApplyCareConfirmation, EmptyTypesOnExistingEventMakesItCareFree) {
  StoreData data = store_with_timers();
  ASSERT_TRUE(confirm(data, {W, E}, kNow, {}, "evt_1").has_value());
  ASSERT_EQ(data.pet.daily.size(), 1u);
  const CareState care_before = data.care;
  const size_t ledger_before = data.ledger.size();

  // An empty type list is accepted here because the request names an existing event; the same list
  // without one is refused.
  auto outcome = confirm(data, {}, kNow + kMinute, {.existing_event_id = std::string("evt_1")});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_TRUE(data.events[0].types.empty());
  // Both old times are kNow because the first confirmation gave no start time.
  EXPECT_THAT(data.events[0].revisions, ElementsAre(Revision{kNow + kMinute, {W, E}, kNow, kNow}));
  EXPECT_TRUE(data.pet.daily.empty());
  EXPECT_EQ(outcome->undo.label, "已记录离开");
  // Taking the types away does not wind back the timers or take back the ledger entries.
  EXPECT_EQ(data.care, care_before);
  EXPECT_EQ(data.ledger.size(), ledger_before);
  EXPECT_TRUE(outcome->granted);  // the event keeps what it once earned
}

// One event owns at most one diary line, found by the id "care_" plus the event id.
TEST(ApplyCareConfirmation, DiaryLineReplacedOnReconfirmAndCappedAtForty) {
  StoreData data = store_with_timers();
  for (int i = 0; i < 45; ++i) {
    data.pet.daily.push_back(DailyEvent{.id = "life_" + std::to_string(i), .at = i, .text = "t", .kind = "life"});
  }
  ASSERT_TRUE(confirm(data, {W}, kNow, {}, "evt_1").has_value());
  ASSERT_EQ(data.pet.daily.size(), 40u);
  // The 45 lines plus the new one make 46, so the six oldest, life_0 to life_5, are dropped and
  // life_6 comes first.
  EXPECT_EQ(data.pet.daily.front().id, "life_6");
  EXPECT_EQ(data.pet.daily.back(),
            (DailyEvent{.id = "care_evt_1", .at = kNow, .text = "你喝了口水，伙伴也给自己倒了杯水。", .kind = "care"}));

  ASSERT_TRUE(confirm(data, {E, M}, kNow + kMinute, {.existing_event_id = std::string("evt_1")}).has_value());
  ASSERT_EQ(data.pet.daily.size(), 40u);
  // The old line has to go before the cap is applied. That leaves 39 lines, and the new one makes
  // 40 again; trimming at 41 first would have lost life_6 for nothing.
  EXPECT_EQ(data.pet.daily.front().id, "life_6");
  EXPECT_EQ(std::count_if(data.pet.daily.begin(), data.pet.daily.end(),
                          [](const DailyEvent& d) { return d.id == "care_evt_1"; }),
            1);
  EXPECT_EQ(data.pet.daily.back().text, "你完成了远眺、活动，伙伴也趴到窗边望了望。");
  EXPECT_EQ(data.pet.daily.back().at, kNow + kMinute);
}

TEST(ApplyCareConfirmation, UndoEntryHoldsEverythingReplaced) {
  StoreData data = store_with_timers();
  data.guide =
      GuideSession{.id = "g1", .type = E, .started_at = kNow - kMinute, .ends_at = kNow, .duration_ms = kMinute};
  data.away = AwaySession{.id = "a1", .start = kNow - 10 * kMinute};
  const CarePrompt prompt{.id = "prompt_1", .kinds = {"low"}, .types = {E}, .at = kNow - kMinute};
  // Copies are taken before the call because the confirmation clears the guide in the document,
  // and the undo entry must still show it.
  const auto guide = data.guide;
  const auto away = data.away;

  // Called directly rather than through confirm(), which can't pass a prompt.
  auto outcome = apply_care_confirmation(data, {W, E}, "manual", kNow, {}, "evt_u", prompt, guide, away);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->undo, (UndoEntry{.prior_event = std::nullopt,
                                      .prior_away = away,
                                      .event_id = "evt_u",
                                      .types = {W, E},
                                      .label = "已记录喝水、远眺",
                                      .at = kNow,
                                      .from = outcome->from,
                                      .to = outcome->to,
                                      .prior_prompt = prompt,
                                      .prior_guide = guide}));
  EXPECT_LT(outcome->from, outcome->to);
  // The guide's own type was confirmed, so the guide is over; the away
  // session is the away resolution's to end.
  EXPECT_EQ(data.guide, std::nullopt);
  EXPECT_EQ(data.away, away);

  // The guide is for eyes while movement is confirmed, so it must keep running.
  StoreData other = store_with_timers();
  other.guide = guide;
  ASSERT_TRUE(confirm(other, {M}, kNow).has_value());
  EXPECT_EQ(other.guide, guide);
}

TEST(ApplyCareConfirmation, ConfirmingTheLastLowTypeMakesAllFull) {
  // The percentage before is the mean of 100, 100 and 10, which is 70. Restarting movement brings
  // all three to 100.
  StoreData data;
  data.care.items[W] = hourly(0);
  data.care.items[E] = hourly(0);
  data.care.items[M] = hourly(3'270'000);
  ASSERT_DOUBLE_EQ(care_level(data.care.items, M), 10.0);

  auto outcome = confirm(data, {M}, kNow);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->from, 70u);
  EXPECT_EQ(outcome->to, 100u);
  EXPECT_FALSE(outcome->full_before);
  EXPECT_TRUE(outcome->full_after);

  std::optional<ChargeRecord> charge;
  std::optional<CelebrationRecord> celebration;
  std::optional<UndoEntry> undo;
  std::optional<CarePrompt> prompt;
  // The braces tie the four locals to the call, which writes its results into them. The delta
  // checked below is 100 - 70 = 30.
  set_confirmation_marks({charge, celebration, undo, prompt}, *outcome, kNow);
  EXPECT_EQ(charge, (ChargeRecord{.event_id = "evt_fresh",
                                  .types = {M},
                                  .at = kNow,
                                  .rewards = {.energy = 6, .xp = 0, .bond = 2},
                                  .from = 70,
                                  .to = 100,
                                  .delta = 30,
                                  .granted = true}));
  EXPECT_EQ(celebration, (CelebrationRecord{"evt_fresh", kNow}));
  EXPECT_EQ(undo, outcome->undo);

  // The same event celebrates once.
  set_confirmation_marks({charge, celebration, undo, prompt}, *outcome, kNow + 5);
  EXPECT_EQ(celebration, (CelebrationRecord{"evt_fresh", kNow}));
  // Unlike the celebration, the charge is written again on the second call and takes the new time.
  EXPECT_EQ(charge->at, kNow + 5);
}

TEST(ConfirmationPercent, RoundedMeanBelowFullNeverShowsHundred) {
  // An interval of 5 minutes: level = (300000 - elapsed) / 1500 past the grace.
  const auto level_timer = [](double level, bool enabled = true) {
    CareItemState item;
    item.enabled = enabled;
    item.interval_min = 5;
    // Solves the level formula for the elapsed time: level 50.5 gives 300000 - 75750 = 224250 ms.
    // Level 100 gives 150000, the last moment before the fall begins.
    item.elapsed_ms = 300'000 - static_cast<int64_t>(level * 1500);
    return item;
  };
  struct Case {
    CareMap<CareItemState> items;
    uint32_t expected;
  };
  // Plain rounding would turn 99.6 into 100 and claim that care is complete, so a mean below 100
  // is held at 99. A disabled timer is left out of the mean: 100 beside a disabled 0 stays 100,
  // not 50. With nothing enabled the result is 0, with no division by a count of zero.
  const std::vector<Case> cases = {
      {{{W, level_timer(100)}, {E, level_timer(100)}}, 100},
      {{{W, level_timer(99.6)}}, 99},
      {{{W, level_timer(99.5)}}, 99},
      {{{W, level_timer(50.5)}}, 51},  // halves away from zero
      {{{W, level_timer(50.4)}}, 50},
      {{{W, level_timer(0.5)}}, 1},
      {{{W, level_timer(0)}}, 0},
      {{{W, level_timer(100)}, {E, level_timer(0, false)}}, 100},  // disabled types do not count
      {{{W, level_timer(0, false)}}, 0},                           // nothing enabled
  };
  for (const Case& c : cases) {
    CareState care;
    care.items = c.items;
    EXPECT_EQ(confirmation_percent(care), c.expected) << mean_care_level(care);
  }
}

TEST(SetConfirmationMarks, ChargeAndCelebrationOnlyWhenLiveWithTypes) {
  struct Case {
    const char* name;
    bool live;
    std::vector<CareType> types;
    bool full_before;
    bool full_after;
    bool charge_set;
    bool celebration_set;
  };
  // A celebration needs the change from not full to full, while a charge needs just a live
  // confirmation with types.
  const std::vector<Case> cases = {
      {"live, becomes full", true, {W}, false, true, true, true},
      {"live, already full", true, {W}, true, true, true, false},
      {"live, not full", true, {W}, false, false, true, false},
      {"not live", false, {W}, false, true, false, false},
      {"no types", true, {}, false, true, false, false},
  };
  // Seeding old marks separates a mark left alone, which still reads "old", from one that was
  // cleared or replaced.
  const ChargeRecord old_charge{.event_id = "old"};
  const CelebrationRecord old_celebration{.event_id = "old", .at = 1};
  for (const Case& c : cases) {
    ConfirmOutcome outcome;
    outcome.event_id = "evt_x";
    outcome.types = c.types;
    outcome.live = c.live;
    outcome.full_before = c.full_before;
    outcome.full_after = c.full_after;
    outcome.from = 90;
    outcome.to = 60;  // an edit can leave the level lower than before
    outcome.undo.label = c.name;
    std::optional<ChargeRecord> charge = old_charge;
    std::optional<CelebrationRecord> celebration = old_celebration;
    std::optional<UndoEntry> undo;
    std::optional<CarePrompt> prompt;
    set_confirmation_marks({charge, celebration, undo, prompt}, outcome, kNow);
    EXPECT_EQ(charge->event_id, c.charge_set ? "evt_x" : "old") << c.name;
    if (c.charge_set) {
      // The delta has to be signed: 60 - 90 must come out as -30 and not wrap around.
      EXPECT_EQ(charge->delta, -30) << c.name;
    }
    EXPECT_EQ(celebration->event_id, c.celebration_set ? "evt_x" : "old") << c.name;
    // The undo entry is set in all five rows, since care that is not live, or has no types, can be
    // undone too.
    ASSERT_TRUE(undo.has_value()) << c.name;
    EXPECT_EQ(undo->label, c.name);
  }
}

TEST(SetConfirmationMarks, PromptClearedWhenItsTypesWereConfirmed) {
  struct Case {
    std::vector<CareType> asked;
    std::vector<CareType> confirmed;
    bool cleared;
  };
  // One shared type is enough to clear the prompt: water and eyes asked, movement and eyes
  // confirmed. With no types asked, it clears only if none were confirmed either.
  const std::vector<Case> cases = {
      {{W}, {W}, true},  {{W, E}, {M, E}, true},
      {{W}, {E}, false}, {{}, {}, true},  // a notice answered by a care-free confirmation
      {{}, {W}, false},  {{W}, {}, false},
  };
  for (const Case& c : cases) {
    ConfirmOutcome outcome;
    outcome.types = c.confirmed;
    std::optional<ChargeRecord> charge;
    std::optional<CelebrationRecord> celebration;
    std::optional<UndoEntry> undo;
    std::optional<CarePrompt> prompt = CarePrompt{.id = "p", .types = c.asked};
    set_confirmation_marks({charge, celebration, undo, prompt}, outcome, kNow);
    EXPECT_EQ(prompt.has_value(), !c.cleared) << c.asked.size() << " asked, " << c.confirmed.size() << " confirmed";
  }
}

// A live confirmation counts as contact with the user, so the two reminder clocks move to now
// along with the clean-up of the pending types.
TEST(NoteLiveConfirmation, RestartsClocksAndDropsConfirmedPendingTypes) {
  ConfirmOutcome outcome;
  outcome.types = {E, W};
  outcome.live = true;
  StoreData data;
  // Movement is listed twice to show that the clean-up removes confirmed types only: it neither
  // merges repeats nor changes the order of what stays.
  data.runtime.pending_types = {M, W, E, M};
  note_live_confirmation(data, outcome, kNow);
  EXPECT_EQ(data.runtime.pending_types, (std::vector<CareType>{M, M}));
  EXPECT_EQ(data.runtime.last_proactive_at, kNow);
  EXPECT_EQ(data.rhythm.last_notify_at, kNow);

  // Either condition alone, not live or without types, must leave the whole document as it was,
  // clocks included.
  for (const auto& [live, types] :
       {std::pair{false, std::vector<CareType>{W}}, std::pair{true, std::vector<CareType>{}}}) {
    StoreData untouched;
    untouched.runtime.pending_types = {W};
    const StoreData before = clone_store_data(untouched);
    outcome.live = live;
    outcome.types = types;
    note_live_confirmation(untouched, outcome, kNow);
    EXPECT_EQ(untouched, before);
  }
}

TEST(CareDailyLine, TextsByTypes) {
  struct Case {
    std::vector<CareType> types;
    std::string line;
    std::string label;
  };
  // A single type has a sentence of its own. Several types are joined in the order given, and the
  // first one picks the closing half: movement then water ends with the stretch, water first ends
  // with the glass of water.
  const std::vector<Case> cases = {
      {{}, "伙伴在旁边安静待了会儿。", "已记录离开"},
      {{W}, "你喝了口水，伙伴也给自己倒了杯水。", "已记录喝水"},
      {{E}, "你看了看远处，伙伴也趴到窗边望了望。", "已记录远眺"},
      {{M}, "你起身活动了，伙伴也跟着伸了个懒腰。", "已记录活动"},
      {{M, W}, "你完成了活动、喝水，伙伴也跟着伸了个懒腰。", "已记录活动、喝水"},
      {{W, E, M}, "你完成了喝水、远眺、活动，伙伴也给自己倒了杯水。", "已记录喝水、远眺、活动"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(care_daily_line(c.types), c.line);
    EXPECT_EQ(confirmation_label(c.types), c.label);
  }
}

TEST(PetDaily, UpsertAndRemoveKeepOtherLinesInOrder) {
  PetState pet;
  pet.line = "hi";
  // The id care_evt_10 begins with care_evt_1, so a match by prefix instead of the whole id would
  // take away the wrong line.
  pet.daily = {{"life_1", 1, "a", "life"}, {"care_evt_1", 2, "b", "care"}, {"care_evt_10", 3, "c", "care"}};
  const PetState original = pet;

  // The replaced line moves to the end rather than keeping its place, and the state passed in is
  // not changed; the result is a new one.
  const PetState upserted = upsert_pet_daily(pet, {"care_evt_1", 9, "new", "care"});
  EXPECT_EQ(pet, original);
  EXPECT_EQ(upserted.line, "hi");
  EXPECT_THAT(upserted.daily,
              ElementsAre(DailyEvent{"life_1", 1, "a", "life"}, DailyEvent{"care_evt_10", 3, "c", "care"},
                          DailyEvent{"care_evt_1", 9, "new", "care"}));

  // Takes the bare event id, not the diary line's id, and removes the line named "care_evt_1".
  const PetState removed = remove_pet_daily_for(pet, "evt_1");
  EXPECT_THAT(removed.daily,
              ElementsAre(DailyEvent{"life_1", 1, "a", "life"}, DailyEvent{"care_evt_10", 3, "c", "care"}));
}

TEST(RecomputeLastCare, LatestConfirmedEndOrStartPerListedType) {
  CareState care;
  care.items[W] = hourly(5);
  care.items[E] = hourly(5, /*enabled=*/false);
  care.items[M] = hourly(5);
  // For water, "a" gives 40 seconds ago. Record "b" ends before it starts, so the later of its two
  // times counts, 10 seconds ago, and wins. Record "c" is newer but was not confirmed. For eyes,
  // "d" is skipped because its start is still ahead, though its end equals now, which leaves "b".
  const std::vector<CareEvent> events = {
      {.id = "a", .types = {W}, .confirmed_by_user = true, .start_time = kNow - 50'000, .end_time = kNow - 40'000},
      {.id = "b", .types = {W, E}, .confirmed_by_user = true, .start_time = kNow - 10'000, .end_time = kNow - 30'000},
      {.id = "c", .types = {W}, .confirmed_by_user = false, .start_time = kNow - 1, .end_time = kNow - 1},
      {.id = "d", .types = {E}, .confirmed_by_user = true, .start_time = kNow + 5'000, .end_time = kNow},
  };
  const CareState out = recompute_last_care(care, events, {W, E}, kNow);
  EXPECT_EQ(out.items.at(W).last_confirmed_at, kNow - 10'000);
  EXPECT_EQ(out.items.at(W).elapsed_ms, 10'000);
  // Disabled still recomputed; the record stamped ahead of now is not yet
  // care taken.
  EXPECT_EQ(out.items.at(E).last_confirmed_at, kNow - 10'000);
  EXPECT_EQ(out.items.at(E).elapsed_ms, 10'000);
  EXPECT_FALSE(out.items.at(W).low_notified);
  EXPECT_FALSE(out.items.at(E).due_notified);
  EXPECT_EQ(out.items.at(M), care.items.at(M));  // not listed

  // With no confirmed care left, the last time is cleared and the elapsed time becomes 0, while
  // started_at stays as it was.
  const CareState none = recompute_last_care(care, {}, {M, W}, kNow);
  EXPECT_EQ(none.items.at(M).last_confirmed_at, std::nullopt);
  EXPECT_EQ(none.items.at(M).elapsed_ms, 0);
  EXPECT_EQ(none.items.at(M).started_at, care.items.at(M).started_at);

  // A listed type with no timer is passed over, so no entry appears in the map.
  CareState sparse;
  EXPECT_EQ(recompute_last_care(sparse, events, {W}, kNow), sparse);
}

// After the clock was set back two hours, the morning's confirmations lie
// ahead of it: a back-fill, a revision or a deletion takes the latest care
// that has happened by now, so water back-filled 40 minutes ago reads 40
// minutes counted, not full.
TEST(RecomputeLastCare, TheLatestCareNotLaterThanNow) {
  constexpr int64_t kMin = 60'000;
  struct Case {
    const char* name;
    std::vector<CareEvent> events;
    std::optional<int64_t> last;
    int64_t elapsed;
  };
  const auto water = [](const char* id, int64_t start, int64_t end) {
    return CareEvent{.id = id, .types = {W}, .confirmed_by_user = true, .start_time = start, .end_time = end};
  };
  // A record that starts after now is skipped, which leaves only the back-filled one in the first
  // row: 40 minutes, or 2400000 ms. A record that has started but ends later is held at now, so
  // the walk from 10 minutes ago to 5 minutes ahead gives an elapsed time of 0, not a negative
  // one.
  const Case cases[] = {
      {"back-filled beside the morning's, ahead of now",
       {water("m1", kNow + 30 * kMin, kNow + 30 * kMin), water("m2", kNow + 90 * kMin, kNow + 90 * kMin),
        water("fill", kNow - 40 * kMin, kNow - 40 * kMin)},
       kNow - 40 * kMin,
       40 * kMin},
      {"only records ahead of now", {water("m1", kNow + 1, kNow + 1)}, std::nullopt, 0},
      {"one taken exactly now", {water("a", kNow - kMin, kNow - kMin), water("b", kNow, kNow)}, kNow, 0},
      {"one started before now that ends after", {water("walk", kNow - 10 * kMin, kNow + 5 * kMin)}, kNow, 0},
      {"one ended before now", {water("walk", kNow - 10 * kMin, kNow - 5 * kMin)}, kNow - 5 * kMin, 5 * kMin},
  };
  CareState care;
  care.items[W] = hourly(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CareState out = recompute_last_care(care, c.events, {W}, kNow);
    EXPECT_EQ(out.items.at(W).last_confirmed_at, c.last);
    EXPECT_EQ(out.items.at(W).elapsed_ms, c.elapsed);
  }
}

// The prefix has to be compared together with its colon, because evt_10:water also begins with
// evt_1 and belongs to another event.
TEST(RemoveEntriesWithPrefix, OnlyTheEventsOwnEntries) {
  TrackedList<RewardEntry> ledger = {ledger_entry("evt_1:water", 1), ledger_entry("evt_10:water", 2),
                                      ledger_entry("evt_1:eyes", 3), ledger_entry("evt_2:water", 4)};
  remove_entries_with_prefix(ledger, "evt_1");
  std::vector<std::string> left;
  for (const RewardEntry& entry : ledger) left.push_back(entry.source_event_id);
  EXPECT_THAT(left, ElementsAre("evt_10:water", "evt_2:water"));
}

TEST(EventIds, CounterIncrementsBeforeUse) {
  uint64_t counter = 0;
  // The counter starts at 0 and is raised first, so the first id ends in _1. An optional suffix
  // follows after a dot.
  EXPECT_EQ(next_event_id(counter, kNow, std::nullopt), "evt_1700000000000_1");
  EXPECT_EQ(next_event_id(counter, kNow, "k3f9a2qz"), "evt_1700000000000_2.k3f9a2qz");
  EXPECT_EQ(counter, 2u);
}

// The run's counter starts over and a backup from a clock ahead brings ids
// this clock has yet to make: an id already held takes the first free form
// of its own. Without an answer prefix, the bubble's answers do not count.
TEST(EventIds, AnIdAlreadyHeldTakesTheFirstFreeFormOfItsOwn) {
  const std::string plain = "evt_1700000000000_1";
  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::string prefix;
    std::string id;
  };
  // The numbering of free forms starts at _2. With a prefix given, a form is free only if it is
  // stored neither plain nor with that prefix: in the last row the plain id is held, its _2 form
  // is held under "cloud_", so _3 is taken.
  const Case cases[] = {
      {"nothing stored", {}, "", plain},
      {"another id", {"evt_1700000000000_2"}, "", plain},
      {"held", {plain}, "", plain + "_2"},
      {"held, and its second form", {plain + "_2", plain}, "", plain + "_3"},
      {"held with a prefix not asked about", {"cloud_" + plain}, "", plain},
      {"held with the prefix asked about", {"cloud_" + plain}, "cloud_", plain + "_2"},
      {"held plain and with the prefix", {plain, "cloud_" + plain + "_2"}, "cloud_", plain + "_3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedList<CareEvent> events;
    for (const std::string& id : c.stored) events.push_back(CareEvent{.id = id});
    EXPECT_EQ(unused_record_id(events, plain, c.prefix), c.id);
  }
}

TEST(RecentOpIds, NewestKeptOldestDroppedRepeatsIgnored) {
  std::deque<std::string> recent;
  // The limit is 3. The repeated b is ignored and keeps its old place, then d pushes out a. Had
  // the repeat been moved to the end, the list would read c, b, d.
  for (const char* id : {"a", "b", "c", "b", "d"}) remember_recent_op_id(recent, id, 3);
  EXPECT_THAT(recent, ElementsAre("b", "c", "d"));
}

TEST(JsonStringArray, TextsInOrder) {
  EXPECT_EQ(json_string_array({"water", "eyes"}).dump(), R"(["water","eyes"])");
  // An empty list must still be written as an array, not as null.
  EXPECT_EQ(json_string_array({}).dump(), "[]");
}

}  // namespace
}  // namespace vemora
