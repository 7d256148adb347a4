// The activity segments, runtime marks and pet records as declared: their
// keys, required keys, array forms and defaults. The record mechanism itself
// is covered by record_test.cpp.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "store/activity.h"
#include "store/pet_state.h"
#include "store/record_checks.h"
#include "store/runtime_state.h"

namespace vemora {
namespace activity_pet_test {

using test::expect_read_error;
using test::Members;
using test::object_of;
using test::parsed;
using test::read_both;
using test::with;

// ---------------------------------------------------------------------------
// Activity segments

const Members kSegment = {{"id", R"("seg_1")"}, {"start", "100"}, {"end", "200"}, {"state", R"("away")"}};

// A segment may be read as an object by key or as an array by position. The two forms differ in
// what may be left out, which the error cases below pin down.
TEST(ActivitySegment, Reading) {
  // The second argument names members to leave out. Without "end" the segment reads as still open.
  auto open = read_both<ActivitySegment>(object_of(kSegment, {"end"}));
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(*open, (ActivitySegment{"seg_1", 100, std::nullopt, ActivityState::Away}));
  // Four values are enough although the record has seven members. The state may also be written as
  // an object with the variant as its only key and null as its value.
  auto closed = read_both<ActivitySegment>(R"(["seg_1", 100, 200, {"locked": null}])");
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, (ActivitySegment{"seg_1", 100, 200, ActivityState::Locked}));

  struct Case {
    std::string text;
    const char* error;
  };
  // When several keys are missing, the error names the first in declared order: without state and
  // start it is `start`. In an array the third value is always taken as the end, so "away" there
  // is a wrong type and not a state. Variant names are case-sensitive, and a variant's value must
  // be null.
  const Case cases[] = {
      {object_of(kSegment, {"id"}), "missing field `id`"},
      {object_of(kSegment, {"start"}), "missing field `start`"},
      {object_of(kSegment, {"state"}), "missing field `state`"},
      {object_of(kSegment, {"state", "start"}), "missing field `start`"},
      // "end" may be left out of an object but not out of the array form,
      // where the values are taken by position.
      {R"(["seg_1", 100, 200])", "invalid length 3, expected struct ActivitySegment with 7 elements"},
      {R"(["seg_1", 100, "away"])", "invalid type: string \"away\", expected i64"},
      {R"(["seg_1", 100, null, "away", null, null, 0, null])", "invalid length 8, expected fewer elements in array"},
      {object_of(with(kSegment, "state", R"("Away")")),
       "unknown variant `Away`, expected one of `active`, `idle`, `away`, `locked`, `sleeping`, `unknown`"},
      {object_of(with(kSegment, "state", R"({"away": 1})")), "invalid type: integer `1`, expected unit"},
      {object_of(with(kSegment, "end", "2.5")), "invalid type: floating point `2.5`, expected i64"},
  };
  for (const Case& c : cases) expect_read_error<ActivitySegment>(c.text, c.error);

  // One list may mix both forms.
  auto segments = read_segments_value(parsed(R"([["a", 1, 2, "active"], {"id": "b", "start": 2, "state": "idle"}])"));
  ASSERT_TRUE(segments) << segments.error();
  EXPECT_EQ(segments->size(), 2u);
  // One bad segment refuses the whole list instead of being dropped. Only the beginning of the
  // message is compared, so the text reader may add to it.
  auto one_bad = read_activity_segments(R"([["a", 1, 2, "active"], {"id": "b", "start": 2}])");
  ASSERT_FALSE(one_bad);
  EXPECT_TRUE(one_bad.error().starts_with("missing field `state`")) << one_bad.error();
}

// ---------------------------------------------------------------------------
// Runtime marks

TEST(RuntimeState, MissingKeysTakeTheFreshDefaults) {
  // An empty object is a valid state, so a key may be absent from stored data without making it
  // unreadable.
  auto empty = read_both<RuntimeState>("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, default_runtime_state());
  // Every key written, an absent time as null in its place.
  EXPECT_EQ(json::to_compact(*empty),
            R"({"activity":"unknown","paused":false,"meeting":false,"autoMeeting":false,"meetingUntil":null,)"
            R"("muteUntil":null,"snoozeUntil":null,"manualSessionStart":null,"lastProactiveAt":null,)"
            R"("lastCountedAt":null,"lastSeenAt":null,"pendingTypes":[],"expression":"","expressionSince":0})");

  // A single given key must change only its own member, so the expected state is a default one
  // with just the activity set.
  auto sleeping = read_both<RuntimeState>(R"({"activity": "sleeping"})");
  ASSERT_TRUE(sleeping) << sleeping.error();
  RuntimeState expected;
  expected.activity = ActivityState::Sleeping;
  EXPECT_EQ(*sleeping, expected);

  // Repeated types stay repeated and in order: the list is not treated as a set. A null time reads
  // the same as a missing one.
  auto pending = read_both<RuntimeState>(R"({"pendingTypes": ["water", "water"], "snoozeUntil": null})");
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(pending->pending_types, (std::vector<CareType>{CareType::Water, CareType::Water}));
}

TEST(RuntimeState, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing key takes its default, but null is accepted only where the member is optional:
  // muteUntil may be null, expressionSince and paused may not. A fraction is refused rather than
  // rounded.
  const Case cases[] = {
      {R"({"activity": "asleep"})",
       "unknown variant `asleep`, expected one of `active`, `idle`, `away`, `locked`, `sleeping`, `unknown`"},
      {R"({"pendingTypes": ["tea"]})", "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
      {R"({"muteUntil": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"expressionSince": null})", "invalid type: null, expected i64"},
      {R"({"paused": null})", "invalid type: null, expected a boolean"},
      {"7", "invalid type: integer `7`, expected struct RuntimeState"},
  };
  for (const Case& c : cases) expect_read_error<RuntimeState>(c.text, c.error);
}

// ---------------------------------------------------------------------------
// Pet

const Members kDaily = {{"id", R"("life_1")"}, {"at", "1"}, {"text", R"("看书")"}, {"kind", R"("life")"}};

TEST(PetState, EmptyObjectIsTheEmptyPet) {
  auto empty = read_both<PetState>("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, default_pet_state());
  // The empty array is accepted too, as every member has a default to fall back on.
  EXPECT_EQ(read_both<PetState>("[]"), default_pet_state());
  // Empty values are still written, and the nested life is written out in full with its own zeros
  // and null.
  EXPECT_EQ(json::to_compact(*empty),
            R"({"pose":"","line":"","daily":[],"wish":"","lastLifeTick":0,"wishDate":"","wishAnswered":null,)"
            R"("wishAnsweredAt":null,"life":{"version":0,"activity":"","startedAt":0,"endsAt":0,"cycleIndex":0,)"
            R"("lastReturnedTripId":null}})");

  // A life keeps the keys it has and ignores those it does not know.
  auto partial = read_both<PetState>(
      R"({"wishAnswered": null, "life": {"version": 1, "lastReturnedTripId": "trip_2", "mood": {"x": [1]}}})");
  ASSERT_TRUE(partial) << partial.error();
  // The unknown "mood" is skipped together with everything nested in it, while the life members
  // that were not given keep their defaults.
  PetState expected;
  expected.life.version = 1;
  expected.life.last_returned_trip_id = "trip_2";
  EXPECT_EQ(*partial, expected);
}

TEST(PetState, ReadErrors) {
  struct Case {
    std::string text;
    const char* error;
  };
  // A good entry is put before the one under test, so the errors must come from checking each
  // entry and not just the first.
  auto pet_with_entry = [](std::string entry) { return R"({"daily": [)" + object_of(kDaily) + ", " + entry + "]}"; };
  // 1.0 is refused for an integer even though it is a whole number. 4294967296 is one more than
  // the largest u32, and -1 is one less than the smallest, so neither may wrap round. A missing
  // life takes its defaults, but a null one is an error.
  const Case cases[] = {
      {pet_with_entry(object_of(kDaily, {"kind"})), "missing field `kind`"},
      {pet_with_entry(object_of(kDaily, {"text", "id"})), "missing field `id`"},
      {pet_with_entry(R"(["life_2", 2, "看书"])"), "invalid length 3, expected struct DailyEvent with 4 elements"},
      {pet_with_entry(object_of(with(kDaily, "at", "1.0"))), "invalid type: floating point `1.0`, expected i64"},
      {R"({"life": {"version": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"life": {"cycleIndex": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"life": null})", "invalid type: null, expected struct PetLife"},
      {R"({"wishAnswered": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"daily": {}})", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) expect_read_error<PetState>(c.text, c.error);
}

// Guards against a limit creeping into the reader or writer, where it would silently drop stored
// entries on the next load or save.
TEST(PetState, LongDiaryIsKeptWhole) {
  // Only whoever adds a diary entry trims the list; reading and writing do not.
  PetState pet;
  // The braces fill the entry by position: id, at, text, kind. The index serves as both id and
  // time, so a lost or moved entry shows in the comparison.
  for (int64_t i = 0; i < 45; ++i) pet.daily.push_back({"life_" + std::to_string(i), i, "日记", "life"});
  // Goes through the indented form, so reading must also accept line breaks and spaces between
  // values.
  auto back = read_both<PetState>(json::to_pretty(pet));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, pet);
}

// ---------------------------------------------------------------------------
// The three sections written into a document and read back, byte for byte.

TEST(ActivityPetRecords, GoldenRoundTrip) {
  // One closed and one open segment, so the text holds both a written end and an absent one.
  const std::vector<ActivitySegment> segments{
      {"seg_1767225600000", 1767225600000, 1767229200000, ActivityState::Locked},
      {"seg_1767229200000", 1767229200000, std::nullopt, ActivityState::Sleeping},
  };

  // meeting, snooze_until and last_seen_at are left at their defaults, so the golden text covers
  // false and null beside real values.
  RuntimeState runtime;
  runtime.activity = ActivityState::Idle;
  runtime.paused = true;
  runtime.auto_meeting = true;
  runtime.meeting_until = 1767236400000;
  runtime.mute_until = 1767233000000;
  runtime.manual_session_start = 1767225600000;
  runtime.last_proactive_at = 1767230000000;
  // The smallest int64 has no positive counterpart, so code that reads or writes the digits first
  // and negates afterwards would overflow here.
  runtime.last_counted_at = std::numeric_limits<int64_t>::min();
  // Eyes comes twice, so sorting or removing repeats on the way would be noticed.
  runtime.pending_types = {CareType::Eyes, CareType::Water, CareType::Eyes};
  runtime.expression = "eyes";
  runtime.expression_since = 1767230000000;

  PetState pet;
  pet.pose = "calm";
  pet.line = "今天也慢慢来。";
  pet.daily = {{"life_1767225600000", 1767225600000, "水獭翻了几页书。", "life"},
               {"care_evt_1767232800000", 1767232800000, "你喝了一杯水。", "care"}};
  pet.wish = "想和你一起看看窗外。";
  pet.last_life_tick = 1767232800000;
  pet.wish_date = "2026-01-01";
  pet.wish_answered = "responded";
  pet.wish_answered_at = 1767233000000;
  // Filled by position in the order version, activity, start, end, cycle index, last returned
  // trip. The end is 480'000 ms, or eight minutes, after the start.
  pet.life = {1, "gaze", 1767230880000, 1767231360000, 1, "trip_7"};

  // The expected bytes come from a data file, so a change to the written form means changing that
  // file as well.
  const std::string golden = test::read_data_file("activity_pet.json");
  std::string written;
  json::Writer w(written);
  w.begin_object();
  // The three entries must be written in this order inside one open object, since the text is
  // compared byte for byte. The runtime call is given its key; the other two supply their own,
  // read back below as "segments" and "pet".
  write_segments_entry(w, segments);
  write_runtime_state_entry(w, "runtime", runtime);
  write_pet_entry(w, pet);
  w.end_object();
  EXPECT_EQ(written, golden);

  // Reading starts from the golden text and not from what was just written, so a mistake made
  // alike in writer and reader cannot cancel itself out.
  json::Node doc = parsed(golden);
  EXPECT_EQ(read_segments_value(test::member_value(doc, "segments")), segments);
  EXPECT_EQ(read_runtime_state_value(test::member_value(doc, "runtime")), runtime);
  EXPECT_EQ(read_pet_state_value(test::member_value(doc, "pet")), pet);
}

}  // namespace
}  // namespace vemora
