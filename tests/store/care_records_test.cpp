// The care timers, care events and reward ledger as declared: their keys,
// required keys, array forms and care-keyed maps. The record mechanism itself
// is covered by record_test.cpp.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "store/care_events.h"
#include "store/care_timers.h"
#include "store/reward_ledger.h"
#include "store/record_checks.h"

namespace vemora {
namespace {

using test::expect_read_error;
using test::Members;
using test::object_of;
using test::parsed;
using test::read_both;
using test::with;

// ---------------------------------------------------------------------------
// Care timers

TEST(CareState, MissingKeysAreZeroValues) {
  // Neither key of the section is required. With both absent the map stays empty instead of being
  // filled with the three care types; filling it is the work of care_state_from_settings, tested
  // below.
  auto empty = read_both<CareState>("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->items.empty());
  EXPECT_FALSE(empty->repaired_elapsed);

  // Unlike a care setting, a timer written as {} is off with interval 0.
  auto item = read_both<CareState>(R"({"items": {"eyes": {}}})");
  ASSERT_TRUE(item) << item.error();
  ASSERT_EQ(item->items.size(), 1u);
  // The seven values follow member order: enabled, interval, elapsed time, last confirmation,
  // start time and the two notified flags. The dismissal mark comes after them and is left to its
  // own default, so the comparison covers it too.
  EXPECT_EQ(item->items.at(CareType::Eyes), (CareItemState{false, 0, 0, std::nullopt, 0, false, false}));
}

TEST(CareState, ItemsMapIsKeyedByCareType) {
  // Written in care type order whatever the order read.
  auto reordered = read_both<CareState>(
      R"({"items": {"movement": {"intervalMin": 90}, "water": {"intervalMin": 45}}, "repairedElapsed": true})");
  ASSERT_TRUE(reordered) << reordered.error();
  // The text names movement before water, yet water is written first, so the order comes from the
  // map's keys and not from the input. Keys the input left out are written with their zero values,
  // or null for the two nullable members, so both timers come out with all eight keys.
  EXPECT_EQ(json::to_compact(*reordered),
            R"({"items":{"water":{"enabled":false,"intervalMin":45,"elapsedMs":0,"lastConfirmedAt":null,)"
            R"("startedAt":0,"lowNotified":false,"dueNotified":false,"dismissedUntilElapsedMs":null},)"
            R"("movement":{"enabled":false,"intervalMin":90,"elapsedMs":0,"lastConfirmedAt":null,)"
            R"("startedAt":0,"lowNotified":false,"dueNotified":false,"dismissedUntilElapsedMs":null}},)"
            R"("repairedElapsed":true})");
  // An empty map is written as {} and the flag as false; neither key is dropped for holding its
  // default.
  EXPECT_EQ(json::to_compact(CareState{}), R"({"items":{},"repairedElapsed":false})");

  // A care type given twice keeps its later timer, in both readers.
  auto repeated = read_both<CareState>(R"({"items": {"water": {"intervalMin": 10}, "water": {"intervalMin": 20}}})");
  ASSERT_TRUE(repeated) << repeated.error();
  // The second water entry replaces the first instead of adding to it, which leaves one timer with
  // interval 20.
  ASSERT_EQ(repeated->items.size(), 1u);
  EXPECT_EQ(repeated->items.at(CareType::Water).interval_min, 20u);
}

TEST(CareState, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A whole number outside the member's range is an invalid value, while a value of the wrong kind
  // is an invalid type. 4294967296 is 2^32, one above the largest u32, and 9223372036854775808 is
  // 2^63, one above the largest i64. 60.0 is refused although it is a whole number, because a
  // number written with a fraction counts as floating point. Care type names are matched by case,
  // so `Water` is unknown.
  const Case cases[] = {
      {R"({"items": {"tea": {}}})", "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
      {R"({"items": {"Water": {}}})", "unknown variant `Water`, expected one of `water`, `eyes`, `movement`"},
      {R"({"items": []})", "invalid type: sequence, expected a map"},
      {R"({"items": {"water": null}})", "invalid type: null, expected struct CareItemState"},
      {"null", "invalid type: null, expected struct CareState"},
      {R"({"items": {"water": {"intervalMin": -1}}})", "invalid value: integer `-1`, expected u32"},
      {R"({"items": {"water": {"intervalMin": 4294967296}}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"items": {"water": {"intervalMin": 60.0}}})", "invalid type: floating point `60.0`, expected u32"},
      {R"({"items": {"water": {"elapsedMs": 1.5}}})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"items": {"water": {"startedAt": 9223372036854775808}}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"items": {"water": {"enabled": 1}}})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) expect_read_error<CareState>(c.text, c.error);
}

TEST(CareStateFromSettings, BuildsAFreshTimerForEveryType) {
  const int64_t now = 1767225600000;
  // A fresh timer starts counting at now: elapsed time 0, no confirmation and both notified flags
  // down. Only the enabled flag and the interval differ between the cases, so they are the
  // parameters.
  auto fresh = [&](bool enabled, uint32_t interval) {
    return CareItemState{enabled, interval, 0, std::nullopt, now, false, false};
  };
  struct Case {
    const char* name;
    CareMap<CareItemSetting> settings;
    CareMap<CareItemState> expected;
  };
  // A care type without a setting still gets a timer, enabled and with interval 60. So the
  // WaterOnly case expects water at 45 and off, as set, with eyes and movement at the default. The
  // intervals 0 and 4294967295 in the last case are carried over unchanged: nothing is clamped
  // here.
  const Case cases[] = {
      {"EmptySettings", {}, {{CareType::Water, fresh(true, 60)}, {CareType::Eyes, fresh(true, 60)},
                             {CareType::Movement, fresh(true, 60)}}},
      {"WaterOnly",
       {{CareType::Water, CareItemSetting{false, 45, 250, 1700}}},
       {{CareType::Water, fresh(false, 45)}, {CareType::Eyes, fresh(true, 60)}, {CareType::Movement, fresh(true, 60)}}},
      // Cup and daily amounts stay in the settings.
      {"AllTypes",
       {{CareType::Water, CareItemSetting{true, 1, 500, 3000}},
        {CareType::Eyes, CareItemSetting{false, 0, 0, 0}},
        {CareType::Movement, CareItemSetting{true, 4294967295u, 1, 1}}},
       {{CareType::Water, fresh(true, 1)}, {CareType::Eyes, fresh(false, 0)},
        {CareType::Movement, fresh(true, 4294967295u)}}},
  };
  for (const Case& c : cases) {
    CareState state = care_state_from_settings(now, c.settings);
    EXPECT_EQ(state.items, c.expected) << c.name;
    // The flag stays false for timers built from settings, since they have had no elapsed time to
    // repair.
    EXPECT_FALSE(state.repaired_elapsed) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Care events

const Members kEvent = {
    {"id", R"("evt_1")"},       {"types", R"(["water"])"}, {"source", R"("user")"}, {"confirmedByUser", "true"},
    {"startTime", "100"},       {"endTime", "200"},        {"rewardGranted", "false"}, {"createdAt", "300"},
    {"revisions", "[]"},
};

TEST(CareEvent, OptionalKeysMayBeLeftOutOfAnObject) {
  auto event = read_both<CareEvent>(object_of(kEvent));
  ASSERT_TRUE(event) << event.error();
  // Only the keys given in kEvent are set here, apart from rewardGranted and revisions, whose
  // given values equal the defaults. The members left alone must therefore read as the defaults of
  // a new CareEvent.
  CareEvent expected;
  expected.id = "evt_1";
  expected.types = {CareType::Water};
  expected.source = EventSource::User;
  expected.confirmed_by_user = true;
  expected.start_time = 100;
  expected.end_time = 200;
  expected.created_at = 300;
  EXPECT_EQ(*event, expected);

  // And they read alike when given as null.
  Members with_nulls = kEvent;
  // kEvent holds none of these keys, so adding them creates no repeated key. `backfill` and
  // `timeFromClock` are not in the list, because they are plain booleans that may be absent but
  // refuse null, as later cases show.
  for (const char* key : {"confirmation", "durationMs", "amountMl", "activityKind", "note", "sessionId"}) {
    with_nulls.emplace_back(key, "null");
  }
  // Both sides are read results. The one on the right was asserted to hold a value, so a failed
  // read on the left compares unequal and fails the test.
  EXPECT_EQ(read_both<CareEvent>(object_of(with_nulls)), event);
}

TEST(CareEvent, EveryRequiredKeyMustBePresent) {
  for (const char* key : {"id", "types", "source", "confirmedByUser", "startTime", "endTime", "rewardGranted",
                          "createdAt", "revisions"}) {
    // The second argument of object_of names the keys to leave out, so each pass reads an event
    // that lacks one required key and is otherwise complete.
    expect_read_error<CareEvent>(object_of(kEvent, {key}), "missing field `" + std::string(key) + "`");
  }
  // The first missing one in declaration order is named, whatever the order
  // of the text.
  expect_read_error<CareEvent>(object_of(kEvent, {"revisions", "createdAt", "types"}), "missing field `types`");
  // With nothing given, the first required key in declaration order is the one named.
  expect_read_error<CareEvent>("{}", "missing field `id`");
}

TEST(CareEvent, ValueForms) {
  // Reads the same event with only its types value changed, so a failure can come from nothing
  // else.
  auto types = [](const char* value) { return read_both<CareEvent>(object_of(with(kEvent, "types", value))); };
  ASSERT_TRUE(types("[]"));
  EXPECT_TRUE(types("[]")->types.empty());
  ASSERT_TRUE(types(R"(["eyes", "eyes", "water"])"));
  // The list is kept as given, in order and with the repeated eyes. Code that needs each type once
  // has to remove repeats itself.
  EXPECT_EQ(types(R"(["eyes", "eyes", "water"])")->types,
            (std::vector<CareType>{CareType::Eyes, CareType::Eyes, CareType::Water}));

  struct Case {
    const char* key;
    const char* value;
    const char* error;
  };
  // 1e3 is refused for an i64 although its value is 1000: an exponent makes it floating point, and
  // the message shows it as `1000.0`. The last two rows show that a key which may be absent need
  // not accept null (`backfill`), and that a required list does not take null for an empty one.
  const Case cases[] = {
      {"amountMl", "-5", "invalid value: integer `-5`, expected u32"},
      {"amountMl", "250.0", "invalid type: floating point `250.0`, expected u32"},
      {"source", R"("system")", "unknown variant `system`, expected one of `user`, `systemInferred`, `import`"},
      {"types", R"(["water", "tea"])", "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
      {"types", R"("water")", "invalid type: string \"water\", expected a sequence"},
      {"durationMs", "1e3", "invalid type: floating point `1000.0`, expected i64"},
      {"backfill", "null", "invalid type: null, expected a boolean"},
      {"revisions", "null", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) expect_read_error<CareEvent>(object_of(with(kEvent, c.key, c.value)), c.error);

  // An enum value may also be given as an object with the variant's name as its one key and null
  // as the value. It reads the same as the plain string.
  auto imported = read_both<CareEvent>(object_of(with(kEvent, "source", R"({"import": null})")));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->source, EventSource::Import);
}

TEST(CareEvent, ArrayForm) {
  // Fourteen values end with the revisions; the last three take their
  // defaults.
  auto fourteen = read_both<CareEvent>(
      R"(["e", ["eyes"], "systemInferred", false, null, 1, 2, null, 250, "walk", null, true, 3, []])");
  ASSERT_TRUE(fourteen) << fourteen.error();
  EXPECT_EQ(fourteen->source, EventSource::SystemInferred);
  EXPECT_EQ(fourteen->amount_ml, 250u);
  EXPECT_EQ(fourteen->activity_kind, "walk");
  EXPECT_FALSE(fourteen->session_id.has_value());
  EXPECT_FALSE(fourteen->backfill);

  // Sixteen values reach as far as backfill. The clock flag would be the seventeenth, so it takes
  // its default of false.
  auto sixteen = read_both<CareEvent>(
      R"(["e", [], "user", true, "away", 1, 2, 1, null, null, "n", true, 3, [], "away_1", true])");
  ASSERT_TRUE(sixteen) << sixteen.error();
  EXPECT_EQ(sixteen->session_id, "away_1");
  EXPECT_TRUE(sixteen->backfill);
  EXPECT_FALSE(sixteen->time_from_clock);

  // The seventeenth value is the clock flag. The session before it has to be given as null, since
  // a position in the middle of an array cannot be skipped.
  auto seventeen = read_both<CareEvent>(
      R"(["e", ["water"], "user", true, "backfill", 1, 1, null, 250, null, null, true, 3, [], null, true, true])");
  ASSERT_TRUE(seventeen) << seventeen.error();
  EXPECT_TRUE(seventeen->time_from_clock);

  struct Case {
    const char* text;
    const char* error;
  };
  // The length in the message is the zero-based index of the first value that could not be left
  // out. Four values give 5, not 4: the confirmation at index 4 may be absent, so the start time
  // at index 5 is the first one missed. Seven values give 7, because the duration at index 7 is
  // needed in an array although an object may omit it. Twenty values are one more than the record
  // has.
  const Case cases[] = {
      {R"(["e", [], "user", true, null, 1, 2, null, null, null, null, true, 3, [], null, false, false, null, 0, 0])",
       "invalid length 20, expected fewer elements in array"},
      // The revisions list may not be left out, nor the optional values
      // before it; confirmation alone may be.
      {R"(["e", [], "user", true, null, 1, 2, null, null, null, null, true, 3])",
       "invalid length 13, expected struct CareEvent with 19 elements"},
      {R"(["e", [], "user", true, null, 1, 2])", "invalid length 7, expected struct CareEvent with 19 elements"},
      {R"(["e", [], "user", true])", "invalid length 5, expected struct CareEvent with 19 elements"},
      {"[]", "invalid length 0, expected struct CareEvent with 19 elements"},
  };
  for (const Case& c : cases) expect_read_error<CareEvent>(c.text, c.error);
}

// Whether a back-fill's time came from the clock came after events were
// stored: written only while true, so every other record keeps its bytes,
// and a record without it reads as typed.
TEST(CareEvent, TimeFromClockIsWrittenOnlyWhileSet) {
  auto typed = read_both<CareEvent>(object_of(with(kEvent, "backfill", "true")));
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_FALSE(typed->time_from_clock);
  const std::string typed_text = json::to_compact(*typed);
  // The text has to end right after backfill, which shows that the false clock flag was left out
  // entirely and not written as false.
  EXPECT_TRUE(typed_text.ends_with(R"("backfill":true})")) << typed_text;

  CareEvent quick = *typed;
  quick.time_from_clock = true;
  const std::string quick_text = json::to_compact(quick);
  EXPECT_TRUE(quick_text.ends_with(R"("backfill":true,"timeFromClock":true})")) << quick_text;
  // An event with the flag set has to survive both layouts, compact and indented, since the key
  // appears only in this state.
  EXPECT_EQ(read_both<CareEvent>(quick_text), quick);
  EXPECT_EQ(read_both<CareEvent>(json::to_pretty(quick)), quick);

  // The key may be absent, but once present it must hold a boolean.
  expect_read_error<CareEvent>(object_of(with(kEvent, "timeFromClock", "null")),
                               "invalid type: null, expected a boolean");
}

TEST(CareEvent, BadRevisionFailsItsEventAndTheList) {
  // Builds a list of two events in which the first is good and the second holds the given
  // revision. One bad revision then has to fail the whole list; the good event is not returned on
  // its own.
  auto events_with = [](const char* revision) {
    return "[" + object_of(kEvent) + ", " + object_of(with(kEvent, "revisions", std::string("[") + revision + "]")) +
           "]";
  };
  struct Case {
    const char* revision;
    const char* error;
  };
  // The second case lacks both `at` and `endTime`, and `at` is named because it is declared first.
  // The array of three values stops before the end time at index 3, hence length 3.
  const Case cases[] = {
      {R"({"at": 1, "types": [], "startTime": 2})", "missing field `endTime`"},
      {R"({"types": [], "startTime": 2})", "missing field `at`"},
      {R"([1, ["water"], 2])", "invalid length 3, expected struct Revision with 6 elements"},
      {R"({"at": 1, "types": ["tea"], "startTime": 2, "endTime": 3})",
       "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
      {"null", "invalid type: null, expected struct Revision"},
  };
  for (const Case& c : cases) {
    const std::string text = events_with(c.revision);
    auto by_value = read_care_events_value(parsed(text));
    ASSERT_FALSE(by_value) << text;
    EXPECT_EQ(by_value.error(), c.error);
    auto by_text = read_care_events(text);
    ASSERT_FALSE(by_text) << text;
    // Only the start is compared, because the text reader puts the position in the text after the
    // same message.
    EXPECT_TRUE(by_text.error().starts_with(c.error)) << by_text.error();
  }

  // Four values are enough for a revision, though the record has six elements: the last two fall
  // back to their defaults.
  auto good = read_care_events_value(parsed(events_with(R"([1, ["water", "eyes"], 2, 3])")));
  ASSERT_TRUE(good) << good.error();
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ((*good)[1].revisions, (std::vector<Revision>{{1, {CareType::Water, CareType::Eyes}, 2, 3}}));
}

// ---------------------------------------------------------------------------
// Reward ledger

const Members kReward = {
    {"id", R"("evt_1:water:energy")"}, {"kind", R"("energy")"}, {"amount", "4"},
    {"sourceEventId", R"("evt_1:water")"}, {"createdAt", "300"},
};

TEST(RewardEntry, Reading) {
  for (const char* key : {"id", "kind", "amount", "sourceEventId", "createdAt"}) {
    expect_read_error<RewardEntry>(object_of(kReward, {key}), "missing field `" + std::string(key) + "`");
  }
  // The amount is named although createdAt is missing too, because it is declared earlier.
  expect_read_error<RewardEntry>(object_of(kReward, {"createdAt", "amount"}), "missing field `amount`");
  expect_read_error<RewardEntry>(R"(["evt_1:water:xp", "xp", 1, "evt_1:water"])",
                                 "invalid length 4, expected struct RewardEntry with 7 elements");
  // This entry also lacks its id, yet the unknown kind is what gets reported: a value is checked
  // as it is read, and missing keys only once the object has ended. The fractional amount below
  // fails in the same way.
  expect_read_error<RewardEntry>(R"({"kind": "coins"})",
                                 "unknown variant `coins`, expected one of `energy`, `xp`, `bond`");
  expect_read_error<RewardEntry>(R"({"amount": 4.5})", "invalid type: floating point `4.5`, expected i64");

  // Five values are enough for an entry. The negative amount is accepted, so reading sets no lower
  // limit on a reward.
  auto negative = read_both<RewardEntry>(R"(["evt_1:water:xp", "xp", -2, "evt_1:water", 300])");
  ASSERT_TRUE(negative) << negative.error();
  EXPECT_EQ(*negative, (RewardEntry{"evt_1:water:xp", RewardKind::Xp, -2, "evt_1:water", 300}));

  EXPECT_EQ(read_ledger_value(parsed("[]")), std::vector<RewardEntry>{});
  // A single entry outside a list is refused and not taken as a list of one.
  auto not_list = read_ledger_value(parsed(object_of(kReward)));
  ASSERT_FALSE(not_list);
  EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence");
}

// ---------------------------------------------------------------------------
// The three sections written into a document and read back, byte for byte.

TEST(CareRecords, GoldenRoundTrip) {
  // The timers are added out of care type order on purpose, so the bytes match only if the map
  // sorts them. Movement has used up its interval, 90 minutes being 5400000 ms, and has both flags
  // set. Water stands at 21 of its 45 minutes.
  CareState care;
  care.items[CareType::Movement] = {true, 90, 5400000, std::nullopt, 1767225600000, true, true};
  care.items[CareType::Water] = {true, 45, 1260000, 1767232800000, 1767225600000, true, false};
  care.items[CareType::Eyes] = {false, 30, 0, std::nullopt, 1767225600000, false, false};
  care.repaired_elapsed = true;

  // The optional members are filled in here, and the note mixes non-ASCII text with quotes that
  // must be escaped. The duration agrees with the times: 1767231600000 - 1767231000000 = 600000.
  // The clock flag stays false, so its key must not appear in the golden text.
  CareEvent full;
  full.id = "evt_1767232800000";
  full.types = {CareType::Water, CareType::Movement};
  full.source = EventSource::User;
  full.confirmed_by_user = true;
  full.confirmation = "backfill";
  full.start_time = 1767231000000;
  full.end_time = 1767231600000;
  full.duration_ms = 600000;
  full.amount_ml = 250;
  full.activity_kind = "walk";
  full.note = "午饭后\"散步\"";
  full.reward_granted = true;
  full.created_at = 1767232800000;
  // The second revision has no types and a start time of -1; times are signed and are stored
  // without a range check.
  full.revisions = {{1767232900000, {CareType::Water}, 1767231300000, 1767231400000}, {1767233000000, {}, -1, 0}};
  full.session_id = "away_1767231000000";
  full.backfill = true;
  // The opposite of the full event: only the id, the source and the times are set, so this one
  // shows how empty lists and absent values are written.
  CareEvent bare;
  bare.id = "evt_1767236400000";
  bare.source = EventSource::SystemInferred;
  bare.start_time = bare.end_time = bare.created_at = 1767236400000;
  const std::vector<CareEvent> events{full, bare};

  // The largest i64 as a creation time would lose digits if it passed through a double on the way,
  // so it guards the exactness of large integers.
  const std::vector<RewardEntry> ledger{
      {"evt_1767232800000:movement:energy", RewardKind::Energy, 6, "evt_1767232800000:movement", 1767232800000},
      {"evt_1767232800000:movement:xp", RewardKind::Xp, -3, "evt_1767232800000:movement", 1767232800000},
      {"evt_1767232800000:movement:bond", RewardKind::Bond, 2, "evt_1767232800000:movement",
       std::numeric_limits<int64_t>::max()},
  };

  const std::string golden = test::read_data_file("care_records.json");
  std::string written;
  // The writer appends to the string it was given. The entry writers each add a key with its
  // section, so they need an open object around them, and the order of the calls is the order in
  // the text.
  json::Writer w(written);
  w.begin_object();
  write_care_entry(w, care);
  write_events_entry(w, events);
  write_ledger_entry(w, ledger);
  w.end_object();
  EXPECT_EQ(written, golden);

  // Reading starts from the golden text and not from what was just written, so the two directions
  // are tested apart and a fault in one cannot hide a matching fault in the other.
  json::Node doc = parsed(golden);
  EXPECT_EQ(read_care_state_value(test::member_value(doc, "care")), care);
  EXPECT_EQ(read_care_events_value(test::member_value(doc, "events")), events);
  EXPECT_EQ(read_ledger_value(test::member_value(doc, "ledger")), ledger);
}

}  // namespace
}  // namespace vemora
