// The rhythm, discovery, journey, reflection, goal and session records: their
// stored form against hand-written fixtures, and the reading cases that
// depend on how each record declares its keys.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "store/discoveries.h"
#include "store/goals.h"
#include "store/journeys.h"
#include "store/reflections.h"
#include "store/rhythm.h"
#include "store/sessions.h"

namespace vemora {
namespace journey_records_test {

// The value each store section holds.
enum class Section { Rhythm, Discoveries, Journeys, Reflections, Goals, Away, Guide };

// Binary mode keeps line ends as stored, which the byte comparison of the round trip relies on. A
// file that cannot be opened marks the test as failed and yields an empty string, since EXPECT
// does not leave the function.
std::string read_fixture(const std::string& name) {
  const std::string path = std::string(VEMORA_TEST_DATA_DIR) + "/records/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A default Outcome, not ok and with empty text, marks input that never reached the section
// readers. It cannot pass for an expected error, because the cases name a non-empty message.
struct Outcome {
  bool ok = false;
  std::string text;  // the written form on success, the value reader's error otherwise
};

// Reads `text` as a section through the section's own text and value
// readers, checks that both agree, and writes the result back pretty.
template <class T, class TextReader, class ValueReader>
Outcome read_and_write(std::string_view text, TextReader by_text_reader, ValueReader by_value_reader) {
  // The value reader needs a parsed tree while the text reader takes the raw text, so the input
  // has to be valid JSON even in cases that expect an error. A syntax error is reported here as a
  // broken case and not as a reader's result.
  auto tree = json::parse(text);
  if (!tree) {
    ADD_FAILURE() << "not JSON: " << text;
    return {};
  }
  std::expected<T, std::string> by_text = by_text_reader(text);
  std::expected<T, std::string> by_value = by_value_reader(*tree);
  // This only records a disagreement; the function goes on so that the caller still gets an
  // outcome to print.
  EXPECT_EQ(by_text.has_value(), by_value.has_value()) << text;
  if (by_text && by_value) {
    EXPECT_TRUE(*by_text == *by_value) << text;
    return {true, json::to_pretty(*by_value)};
  }
  // The value reader's message has to be the exact start of the text reader's, followed by a
  // position. Only the part without the position is returned, so the expected errors in the case
  // table stay free of line and column.
  if (!by_text && !by_value) {
    // The text reader says the same and adds where.
    EXPECT_TRUE(by_text.error().starts_with(by_value.error() + " at line ")) << by_text.error();
    return {false, by_value.error()};
  }
  // Exactly one reader failed, and the check above has already failed the test. The error returned
  // is that of the reader that refused.
  return {false, by_text ? by_value.error() : by_text.error()};
}

// Picks the record type and its pair of readers. For the two session sections the type is itself
// an optional, so there are two layers: a JSON null is a successful read that holds no session,
// while a bad record is an error in the expected around it. A new section needs a case here, or it
// falls through to the empty Outcome and its tests fail.
Outcome read_section(Section section, std::string_view text) {
  switch (section) {
    case Section::Rhythm:
      return read_and_write<RhythmState>(text, read_rhythm_state, read_rhythm_state_value);
    case Section::Discoveries:
      return read_and_write<std::vector<Discovery>>(text, read_discoveries, read_discoveries_value);
    case Section::Journeys:
      return read_and_write<std::vector<JourneyState>>(text, read_journeys, read_journeys_value);
    case Section::Reflections:
      return read_and_write<std::vector<Reflection>>(text, read_reflections, read_reflections_value);
    case Section::Goals:
      return read_and_write<std::vector<Goal>>(text, read_goals, read_goals_value);
    case Section::Away:
      return read_and_write<std::optional<AwaySession>>(text, read_away_session, read_away_session_value);
    case Section::Guide:
      return read_and_write<std::optional<GuideSession>>(text, read_guide_session, read_guide_session_value);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Fixtures: every record filled, every optional value both present and null
// across the files of a section, list elements in no sorted order.

struct FixtureCase {
  const char* file;
  Section section;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FixtureCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class StoredForm : public ::testing::TestWithParam<FixtureCase> {};

// Since the comparison is exact, a fixture has to be laid out just as the pretty writer does it:
// same key order, same indentation, every optional key written out, and no newline after the last
// bracket.
TEST_P(StoredForm, ReadsAndWritesBackByteForByte) {
  const std::string text = read_fixture(GetParam().file);
  // Stops here when the fixture is missing, before the parser adds a second, misleading failure
  // about invalid JSON.
  ASSERT_FALSE(text.empty());
  Outcome out = read_section(GetParam().section, text);
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, text);
}

INSTANTIATE_TEST_SUITE_P(JourneyRecords, StoredForm,
                         ::testing::Values(FixtureCase{"rhythm.json", Section::Rhythm},
                                         FixtureCase{"rhythm_quiet.json", Section::Rhythm},
                                         FixtureCase{"discoveries.json", Section::Discoveries},
                                         FixtureCase{"journeys.json", Section::Journeys},
                                         FixtureCase{"reflections.json", Section::Reflections},
                                         FixtureCase{"goals.json", Section::Goals},
                                         FixtureCase{"away.json", Section::Away},
                                         FixtureCase{"away_running.json", Section::Away},
                                         FixtureCase{"guide.json", Section::Guide},
                                         FixtureCase{"guide_plain.json", Section::Guide}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           // Turns the file name into a test name, which GoogleTest limits to
                           // letters, digits and underscores and wants unique: rhythm_quiet.json
                           // becomes rhythmquiet. Because the underscore is dropped, two files
                           // that differ only by underscores would clash.
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '_');
                           return name;
                         });

TEST(JourneyRecords, FixturesReadAsTheirValues) {
  // Spot checks that the fixtures mean what the round trip carries through.
  auto journeys = read_journeys(read_fixture("journeys.json"));
  // The round trip alone would not notice a value that is misread and then written back the same
  // wrong way, so the following checks compare decoded fields. The assertion has to come first
  // because the lines after it dereference the result.
  ASSERT_TRUE(journeys) << journeys.error();
  ASSERT_EQ(journeys->size(), 4u);
  EXPECT_EQ((*journeys)[0].choices, (std::vector<uint64_t>{0, 2}));
  // This is 2^64 - 1, the largest uint64_t. It comes through intact only if the number passes
  // through neither a signed integer nor a double.
  EXPECT_EQ((*journeys)[1].step, 18446744073709551615ull);
  EXPECT_EQ((*journeys)[3].id, "special_forest");
  EXPECT_FALSE((*journeys)[3].unlocked_at.has_value());

  auto guide = read_guide_session(read_fixture("guide.json"));
  // The first test asks whether the read succeeded, the second whether a session is present. Both
  // are needed before the double dereference below.
  ASSERT_TRUE(guide && *guide);
  EXPECT_EQ((*guide)->type, CareType::Movement);
  EXPECT_EQ((*guide)->step, GuideStep::Awaiting);
  EXPECT_EQ((*guide)->suggestion, "站起来伸个懒腰");

  auto away = read_away_session(read_fixture("away.json"));
  ASSERT_TRUE(away && *away);
  EXPECT_EQ((*away)->end, 1709721800000);
  EXPECT_TRUE((*away)->manual);

  auto discoveries = read_discoveries(read_fixture("discoveries.json"));
  ASSERT_TRUE(discoveries);
  // The quotes and the line break are compared in decoded form, which shows that JSON escapes are
  // resolved on reading and not just carried through.
  EXPECT_EQ((*discoveries)[0].text, "水里有一块会\"唱歌\"的石头。\n它一直在等风。");
  // The time is a signed number, so a value before zero is kept as it is.
  EXPECT_EQ((*discoveries)[2].at, -1);
}

// ---------------------------------------------------------------------------
// Reading cases: what a missing, null or odd value does to each record.

struct ReadCase {
  // Becomes the test's name through the generator at the end of the table, so it has to be unique
  // and made of letters, digits or underscores.
  const char* name;
  Section section;
  // Has to be well-formed JSON, including in cases that expect a refusal.
  const char* text;
  bool ok;
  const char* result;  // the written form, or the value reader's error
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.text; }

class Reading : public ::testing::TestWithParam<ReadCase> {};

// Both checks are non-fatal on purpose of the message: if the outcome has the wrong sign, the text
// printed with it shows the unexpected error or the unexpected record.
TEST_P(Reading, GivesTheWrittenFormOrTheError) {
  const ReadCase& c = GetParam();
  Outcome out = read_section(c.section, c.text);
  EXPECT_EQ(out.ok, c.ok) << out.text;
  EXPECT_EQ(out.text, c.result);
}

// The expected forms below are compared byte for byte, so key order and the two-space indentation
// belong to the expectation. This one serves both the empty object and the empty array.
constexpr const char* kEmptyRhythm = R"({
  "fired": [],
  "highDays": [],
  "lastNotifyAt": null,
  "lastEveningKey": null
})";

// A missing sourceId and one given as null both end here, so the written form does not keep that
// difference.
constexpr const char* kEmptyDiscovery = R"([
  {
    "id": "",
    "kind": "",
    "title": "",
    "text": "",
    "at": 0,
    "sourceId": null
  }
])";

// Shows what each kind of field becomes when its key is missing: plain text is empty, a plain
// number is 0, a list is empty and an optional value is null.
constexpr const char* kEmptyJourney = R"([
  {
    "id": "",
    "kind": "",
    "unlockedAt": null,
    "startedAt": null,
    "step": 0,
    "choices": [],
    "completedAt": null
  }
])";

// The mood is optional and so null, while the date is plain text and so an empty string; a reader
// of the stored form has to expect both kinds of absence.
constexpr const char* kEmptyReflection = R"([
  {
    "id": "",
    "date": "",
    "text": "",
    "mood": null,
    "createdAt": 0,
    "updatedAt": 0
  }
])";

// Also the result for a goal with an unknown note key, which is dropped on reading and therefore
// does not come back when the record is written.
constexpr const char* kEmptyGoal = R"([
  {
    "id": "",
    "text": "",
    "createdAt": 0,
    "updatedAt": 0,
    "dueDate": null,
    "scope": "",
    "doneAt": null,
    "skippedAt": null,
    "archivedAt": null
  }
])";

// Three inputs lead here: an object with only id, start and asked, one that adds nulls and an
// unknown key, and an array that stops after asked. A missing manual reads as false, but a manual
// given as null is refused.
constexpr const char* kBareAway = R"({
  "id": "a",
  "start": 5,
  "end": null,
  "inferredEventId": null,
  "asked": false,
  "kind": null,
  "manual": false
})";

// Shared by the plain object, the object whose type and step are written as {"eyes": null} and
// {"cancelled": null}, and the array of six elements that leaves out the suggestion.
constexpr const char* kGuideWithoutSuggestion = R"({
  "id": "g",
  "type": "eyes",
  "step": "cancelled",
  "startedAt": 1,
  "endsAt": 2,
  "durationMs": 1,
  "suggestion": null
})";

// Used for a whole guide record and for the bare word reader, so both have to give the same
// message with the words in this order.
constexpr const char* kStepWords = "unknown variant `paused`, expected one of `ready`, `running`, `awaiting`, `cancelled`";

// Arrays fill keys by position: ["stage_1", "stage", 7, null, 2] sets id, kind, unlockedAt,
// startedAt and step. Seven elements for the six discovery keys are too many, and two for an away
// session stop before the required asked. The number 9223372036854775808 is 2^63, one past the
// largest i64. Values such as 1e3 and 5.0 are refused although they are whole, because their
// spelling makes them floating point. With type, step and startedAt all missing, the error names
// type, the first in the record's order and not in the text's.
INSTANTIATE_TEST_SUITE_P(
    JourneyRecords, Reading,
    ::testing::Values(
        // Every key of these records may be missing; all of them are written.
        ReadCase{"EmptyRhythm", Section::Rhythm, "{}", true, kEmptyRhythm},
        ReadCase{"EmptyRhythmArray", Section::Rhythm, "[]", true, kEmptyRhythm},
        ReadCase{"EmptyDiscovery", Section::Discoveries, "[{}]", true, kEmptyDiscovery},
        ReadCase{"NullSourceIsNoSource", Section::Discoveries, R"([{"sourceId": null}])", true, kEmptyDiscovery},
        ReadCase{"EmptyJourney", Section::Journeys, "[{}]", true, kEmptyJourney},
        ReadCase{"EmptyReflection", Section::Reflections, "[{}]", true, kEmptyReflection},
        ReadCase{"EmptyGoal", Section::Goals, "[{}]", true, kEmptyGoal},
        ReadCase{"OpenGoal", Section::Goals, R"([{"doneAt": null, "note": "x"}])", true, kEmptyGoal},
        ReadCase{"UnknownKeySkipped", Section::Journeys, R"([{"note": {"kind": "trip"}, "choices": [0, 1]}])", true,
                 R"([
  {
    "id": "",
    "kind": "",
    "unlockedAt": null,
    "startedAt": null,
    "step": 0,
    "choices": [
      0,
      1
    ],
    "completedAt": null
  }
])"},
        // A short array form keeps the remaining keys at their missing values.
        ReadCase{"ShortJourneyArray", Section::Journeys, R"([["stage_1", "stage", 7, null, 2]])", true,
                 R"([
  {
    "id": "stage_1",
    "kind": "stage",
    "unlockedAt": 7,
    "startedAt": null,
    "step": 2,
    "choices": [],
    "completedAt": null
  }
])"},
        ReadCase{"LongDiscoveryArray", Section::Discoveries, R"([["d", "k", "t", "x", 0, null, 1]])", false,
                 "invalid length 7, expected fewer elements in array"},
        // Texts whose form the commands check are read as they stand.
        ReadCase{"OddMoodAndDate", Section::Reflections, R"([{"mood": "sleepy", "date": "6.3.2024"}])", true,
                 R"([
  {
    "id": "",
    "date": "6.3.2024",
    "text": "",
    "mood": "sleepy",
    "createdAt": 0,
    "updatedAt": 0
  }
])"},
        // Null only where the record allows it.
        ReadCase{"NullRhythm", Section::Rhythm, "null", false, "invalid type: null, expected struct RhythmState"},
        ReadCase{"NullFired", Section::Rhythm, R"({"fired": null})", false, "invalid type: null, expected a sequence"},
        ReadCase{"NullDiscoveries", Section::Discoveries, "null", false, "invalid type: null, expected a sequence"},
        ReadCase{"NullDiscovery", Section::Discoveries, "[null]", false,
                 "invalid type: null, expected struct Discovery"},
        ReadCase{"NullChoices", Section::Journeys, R"([{"choices": null}])", false,
                 "invalid type: null, expected a sequence"},
        ReadCase{"NullTitle", Section::Discoveries, R"([{"title": null}])", false,
                 "invalid type: null, expected a string"},
        ReadCase{"NullGoals", Section::Goals, "null", false, "invalid type: null, expected a sequence"},
        ReadCase{"StringReflection", Section::Reflections, R"(["x"])", false,
                 "invalid type: string \"x\", expected struct Reflection"},
        ReadCase{"GoalAsNumber", Section::Goals, "[1]", false, "invalid type: integer `1`, expected struct Goal"},
        // Whole numbers of the field's width only.
        ReadCase{"NegativeStep", Section::Journeys, R"([{"step": -1}])", false,
                 "invalid value: integer `-1`, expected u64"},
        ReadCase{"FractionalStep", Section::Journeys, R"([{"step": 1.5}])", false,
                 "invalid type: floating point `1.5`, expected u64"},
        ReadCase{"NegativeChoice", Section::Journeys, R"([{"choices": [0, -1]}])", false,
                 "invalid value: integer `-1`, expected u64"},
        ReadCase{"StartedAtBeyondI64", Section::Journeys, R"([{"startedAt": 9223372036854775808}])", false,
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"ExponentAt", Section::Discoveries, R"([{"at": 1e3}])", false,
                 "invalid type: floating point `1000.0`, expected i64"},
        ReadCase{"FractionalNotifyAt", Section::Rhythm, R"({"lastNotifyAt": 1.5})", false,
                 "invalid type: floating point `1.5`, expected i64"},
        ReadCase{"FractionalCreatedAt", Section::Reflections, R"([{"createdAt": 1.5}])", false,
                 "invalid type: floating point `1.5`, expected i64"},
        ReadCase{"DoneAtBeyondI64", Section::Goals, R"([{"doneAt": 9223372036854775808}])", false,
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"NumberInHighDays", Section::Rhythm, R"({"highDays": [20240306]})", false,
                 "invalid type: integer `20240306`, expected a string"},
        // Sessions: null is no session; present ones need their required keys.
        ReadCase{"NoAway", Section::Away, "null", true, "null"},
        ReadCase{"NoGuide", Section::Guide, "null", true, "null"},
        ReadCase{"EmptyAway", Section::Away, "{}", false, "missing field `id`"},
        ReadCase{"BareAway", Section::Away, R"({"id": "a", "start": 5, "asked": false})", true, kBareAway},
        ReadCase{"AwayNullEnd", Section::Away,
                 R"({"id": "a", "start": 5, "end": null, "asked": false, "kind": null, "note": 1})", true, kBareAway},
        ReadCase{"AwayWithoutStart", Section::Away, R"({"id": "a", "asked": true})", false, "missing field `start`"},
        ReadCase{"AwayWithoutAsked", Section::Away, R"({"id": "a", "start": 5, "manual": true})", false,
                 "missing field `asked`"},
        ReadCase{"AwayNullAsked", Section::Away, R"({"id": "a", "start": 5, "asked": null})", false,
                 "invalid type: null, expected a boolean"},
        ReadCase{"AwayNullManual", Section::Away, R"({"id": "a", "start": 5, "asked": true, "manual": null})", false,
                 "invalid type: null, expected a boolean"},
        ReadCase{"AwayFractionalStart", Section::Away, R"({"id": "a", "start": 5.0, "asked": true})", false,
                 "invalid type: floating point `5.0`, expected i64"},
        ReadCase{"AwayAsNumber", Section::Away, "5", false, "invalid type: integer `5`, expected struct AwaySession"},
        ReadCase{"AwayArrayToAsked", Section::Away, R"(["a", 5, null, null, false])", true, kBareAway},
        ReadCase{"AwayArrayWithoutEnd", Section::Away, R"(["a", 5])", false,
                 "invalid length 2, expected struct AwaySession with 7 elements"},
        ReadCase{"EmptyGuide", Section::Guide, "{}", false, "missing field `id`"},
        ReadCase{"GuideFirstMissingInTableOrder", Section::Guide, R"({"durationMs": 1, "id": "g", "endsAt": 2})",
                 false, "missing field `type`"},
        ReadCase{"GuideWithoutDuration", Section::Guide,
                 R"({"id": "g", "type": "eyes", "step": "running", "startedAt": 1, "endsAt": 2})", false,
                 "missing field `durationMs`"},
        ReadCase{"GuideCancelled", Section::Guide,
                 R"({"id": "g", "type": "eyes", "step": "cancelled", "startedAt": 1, "endsAt": 2, "durationMs": 1})",
                 true, kGuideWithoutSuggestion},
        ReadCase{"GuideStepAsUnitObject", Section::Guide,
                 R"({"id": "g", "type": {"eyes": null}, "step": {"cancelled": null}, "startedAt": 1, "endsAt": 2,
                     "durationMs": 1, "suggestion": null})",
                 true, kGuideWithoutSuggestion},
        ReadCase{"GuideArrayToDuration", Section::Guide, R"(["g", "eyes", "cancelled", 1, 2, 1])", true,
                 kGuideWithoutSuggestion},
        ReadCase{"GuideShortArray", Section::Guide, R"(["g", "eyes", "cancelled", 1, 2])", false,
                 "invalid length 5, expected struct GuideSession with 7 elements"},
        ReadCase{"GuideUnknownStep", Section::Guide,
                 R"({"id": "g", "type": "eyes", "step": "paused", "startedAt": 1, "endsAt": 2, "durationMs": 1})",
                 false, kStepWords},
        ReadCase{"GuideUnknownType", Section::Guide,
                 R"({"id": "g", "type": "tea", "step": "running", "startedAt": 1, "endsAt": 2, "durationMs": 1})",
                 false, "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Calls the readers directly because read_and_write requires them to agree, and on a repeated key
// they differ by design of the two inputs: one sees both keys, the other only what the parser
// kept.
TEST(JourneyRecords, KeyGivenTwice) {
  // The text reader refuses a repeated record key; a parsed value has
  // already kept the last one.
  struct Case {
    Section section;
    const char* text;
    // The column counts from 1 and points at the closing quote of the second key. In the first
    // text the second "kind" opens at column 19 and closes at 24.
    const char* text_error;
    // Searched for as a substring, so it leaves out the indentation and any comma that follows.
    const char* kept;  // a line of the written form from the value reader
  };
  const Case cases[] = {
      {Section::Journeys, R"([{"kind": "trip", "kind": "home"}])", "duplicate field `kind` at line 1 column 24",
       R"("kind": "home")"},
      {Section::Away, R"({"id": "a", "start": 1, "start": 2, "asked": true})",
       "duplicate field `start` at line 1 column 31", R"("start": 2)"},
      {Section::Reflections, R"([{"text": "a", "text": "b"}])", "duplicate field `text` at line 1 column 21",
       R"("text": "b")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = json::parse(c.text);
    ASSERT_TRUE(tree);
    std::string by_text_error;
    std::string written;
    // Handles just the sections the table uses; a row for another section needs its own case, or
    // FAIL ends the test there.
    switch (c.section) {
      case Section::Journeys:
        by_text_error = read_journeys(c.text).error();
        written = json::to_pretty(*read_journeys_value(*tree));
        break;
      case Section::Away:
        by_text_error = read_away_session(c.text).error();
        written = json::to_pretty(*read_away_session_value(*tree));
        break;
      case Section::Reflections:
        by_text_error = read_reflections(c.text).error();
        written = json::to_pretty(*read_reflections_value(*tree));
        break;
      default:
        FAIL();
    }
    EXPECT_EQ(by_text_error, c.text_error);
    EXPECT_NE(written.find(c.kept), std::string::npos) << written;
  }
}

// The entry writers share one Writer and each adds a key with its value, so they have to run
// between begin_object and end_object. The output follows the order of the calls, and the expected
// text below has to change along with them.
TEST(JourneyRecords, SectionWritersAlwaysWriteTheirKey) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_rhythm_entry(w, default_rhythm_state());
  write_goals_entry(w, {});
  // Fields not named here keep their defaults, so the output shows an empty date and text and zero
  // times next to the two given values.
  write_reflections_entry(w, {Reflection{.id = "r", .mood = "ok"}});
  write_journeys_entry(w, {});
  write_discoveries_entry(w, {});
  // An absent session is written as null and an empty list as [], so the key is there even when
  // the section holds nothing.
  write_guide_entry(w, std::nullopt);
  write_away_entry(w, AwaySession{.id = "a", .start = 3, .asked = true, .manual = true});
  w.end_object();
  EXPECT_EQ(out, R"({
  "rhythm": {
    "fired": [],
    "highDays": [],
    "lastNotifyAt": null,
    "lastEveningKey": null
  },
  "goals": [],
  "reflections": [
    {
      "id": "r",
      "date": "",
      "text": "",
      "mood": "ok",
      "createdAt": 0,
      "updatedAt": 0
    }
  ],
  "journeys": [],
  "discoveries": [],
  "guide": null,
  "away": {
    "id": "a",
    "start": 3,
    "end": null,
    "inferredEventId": null,
    "asked": true,
    "kind": null,
    "manual": true
  }
})");
}

// Reaches the same enum by three routes: the bare word, a JSON string, and a parsed object with
// the word as its key and null as its value. The bare word reader has no text position to report,
// so its error is the plain list of words.
TEST(JourneyRecords, GuideStepWords) {
  EXPECT_EQ(guide_step_variant("awaiting").value(), GuideStep::Awaiting);
  EXPECT_EQ(guide_step_variant("paused").error(), kStepWords);
  EXPECT_EQ(read_guide_step(R"("ready")").value(), GuideStep::Ready);
  auto tree = json::parse(R"({"running": null})");
  ASSERT_TRUE(tree);
  EXPECT_EQ(read_guide_step_value(*tree).value(), GuideStep::Running);
  // The choices stay in the order given; 3 before 0 would show any sorting.
  EXPECT_EQ(read_journey_choices("[3, 0]").value(), (std::vector<uint64_t>{3, 0}));
}

}  // namespace
}  // namespace vemora
