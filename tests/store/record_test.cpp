// The record mechanism over small records declared here; the real records
// only declare their fields and rely on what these tests pin down.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/json/record.h"

namespace vemora::test_records {

namespace json = ::vemora::json;

// Pins down how records described by a table of fields are read from JSON and written to it, using
// small records declared for the purpose. Enumerations get word lists and structs get field tables
// by specializing Enum and Record, ahead of the tests that use them. A document takes two routes,
// straight from its text or parsed to a Node first, and both must agree on success and value;
// where their errors or their handling of repeated keys differ, separate tests say how. The
// remaining tests write records, read them back, replace non-finite floats and read command
// arguments.
enum class Care : uint8_t { Water, Eyes, Movement };
enum class State : uint8_t { Active, Idle, Away };
enum class Pair : uint8_t { Left, Right };

}  // namespace vemora::test_records

namespace vemora::json {
using namespace vemora::test_records;
template <>
struct Enum<Care> {
  // The position of a word is the value of its enumerator, so "eyes" at index 1 is Care::Eyes.
  // Reordering either list alone would change what documents mean, and the order also shows in the
  // "expected one of" error text.
  static constexpr std::array<std::string_view, 3> words{"water", "eyes", "movement"};
};
template <>
struct Enum<State> {
  static constexpr std::array<std::string_view, 3> words{"active", "idle", "away"};
};
template <>
struct Enum<Pair> {
  // With two words the error reads "expected `left` or `right`"; with three, as for Care and
  // State, it reads "expected one of" and a list. This enumeration exists to reach the two-word
  // form.
  static constexpr std::array<std::string_view, 2> words{"left", "right"};
};
}  // namespace vemora::json

namespace vemora::test_records {

struct Access {
  uint32_t font_scale = 100;
  bool reduced_motion = false;
  bool text_labels = true;
  bool operator==(const Access&) const = default;
};

struct Segment {
  std::string id;
  int64_t start = 0;
  // Empty means null in JSON. Although the field is declared required below, an object may leave
  // it out and still read.
  std::optional<int64_t> end;
  State state = State::Active;
  bool operator==(const Segment&) const = default;
};

struct Event {
  std::string id;
  std::vector<Care> types;
  std::optional<std::string> confirmation;
  int64_t start = 0;
  std::optional<uint32_t> amount;
  bool backfill = false;
  bool operator==(const Event&) const = default;
};

struct Item {
  bool enabled = true;
  // A map entry that leaves out its interval gets this 60, even for a key to which the default
  // Holder gives 30.
  uint32_t interval = 60;
  bool operator==(const Item&) const = default;
};

// Carries one member for each kind of value the tests exercise: maps keyed by enumeration and by
// text, lists, integers of several widths, floats, optionals, raw JSON and nested records.
struct Holder {
  std::map<Care, Item> care;
  std::map<std::string, double> weights;
  std::vector<uint8_t> days{1, 2, 3};
  uint16_t bearing = 0;
  uint64_t big = 0;
  // This default and the one below are not zero, so the repair test can tell a restored field
  // default from a plain zero. Both are exact in binary, so comparing them with EXPECT_EQ is
  // sound.
  float f32 = 0.5f;
  double f64 = 0.25;
  std::optional<double> maybe;
  std::string text = "otter";
  Pair side = Pair::Left;
  // Holds whatever JSON value the document gives, including null, which is also its starting
  // value.
  nlohmann::json patch;
  Access access;
  std::optional<Access> extra;
  std::vector<Segment> segments;
  // Compares member by member. A NaN makes two holders unequal, while 0.0 and -0.0 count as equal.
  bool operator==(const Holder&) const = default;
};

}  // namespace vemora::test_records

namespace vemora::json {
template <>
struct Record<Access> {
  static constexpr std::string_view name = "AccessSettings";
  // The order of this tuple fixes the order in which keys are written and the order of elements in
  // the array form. The key is the JSON name and may differ from the member's name.
  static constexpr auto fields = std::tuple{field("fontScale", &Access::font_scale),
                                            field("reducedMotion", &Access::reduced_motion),
                                            field("textLabels", &Access::text_labels)};
  static Access make_default() { return Access{}; }
};
template <>
struct Record<Segment> {
  static constexpr std::string_view name = "ActivitySegment";
  // All four fields are required and there is no make_default, so {} fails here where it succeeds
  // for Access. The first missing field in this order is the one the error names.
  static constexpr auto fields = std::tuple{required("id", &Segment::id), required("start", &Segment::start),
                                            required("end", &Segment::end), required("state", &Segment::state)};
};
template <>
struct Record<Event> {
  static constexpr std::string_view name = "CareEvent";
  // Mixes both kinds of field without a make_default: confirmation and backfill may be left out,
  // the others are required. In the array form this order decides which elements can be missing.
  static constexpr auto fields =
      std::tuple{required("id", &Event::id),         required("types", &Event::types),
                 field("confirmation", &Event::confirmation), required("startTime", &Event::start),
                 required("amountMl", &Event::amount), field("backfill", &Event::backfill)};
};
template <>
struct Record<Item> {
  static constexpr std::string_view name = "CareItemSetting";
  static constexpr auto fields = std::tuple{field("enabled", &Item::enabled), field("intervalMin", &Item::interval)};
  static Item make_default() { return Item{}; }
};
template <>
struct Record<Holder> {
  static constexpr std::string_view name = "Holder";
  // Tests depend on this order: "f64" is expected at index 6, counting from care at 0, and the
  // repair test expects its paths in the same sequence.
  static constexpr auto fields = std::tuple{
      field("care", &Holder::care),     field("weights", &Holder::weights),   field("days", &Holder::days),
      field("bearing", &Holder::bearing), field("big", &Holder::big),         field("f32", &Holder::f32),
      field("f64", &Holder::f64),       field("maybe", &Holder::maybe),       field("text", &Holder::text),
      field("side", &Holder::side),     field("patch", &Holder::patch),       field("access", &Holder::access),
      field("extra", &Holder::extra),   field("segments", &Holder::segments)};
  static Holder make_default() {
    Holder h;
    // Differs from a plain Holder{}, whose care map is empty. The map applies when the care key is
    // missing altogether; a document with {"care": {"eyes": {}}} gets one entry with interval 60,
    // not this 30.
    h.care = {{Care::Water, Item{}}, {Care::Eyes, Item{true, 30}}};
    return h;
  }
};
}  // namespace vemora::json

namespace vemora::test_records {
namespace record_test {

using json::Node;

Node parsed(std::string_view text) {
  // A parse failure is recorded with EXPECT and a default Node is returned, because the fatal
  // ASSERT macros work only in functions that return void. The caller then carries on with that
  // empty node.
  auto n = json::parse(text);
  EXPECT_TRUE(n.has_value()) << text;
  return n ? std::move(*n) : Node();
}

// Reads a document through the text reader and the value reader and checks
// they agree on success; returns the value reader's outcome.
template <class T>
std::expected<T, std::string> read_both(std::string_view text) {
  auto by_text = json::read_text<T>(text);
  auto by_value = json::read_value<T>(parsed(text));
  // Only success is compared here, not the wording of errors, since the text reader adds a
  // position. Tests that care about the message check it on the returned result.
  EXPECT_EQ(by_text.has_value(), by_value.has_value()) << text;
  if (by_text && by_value) {
    EXPECT_TRUE(*by_text == *by_value) << text;
  }
  return by_value;
}

struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // characters gtest accepts, such as letters and digits.
  const char* name;
  // Must be well-formed JSON, since it passes through parsed() before the value reader sees it.
  // The errors under test concern kinds, ranges and shape, not syntax.
  const char* text;
  const char* value_error;  // from the value reader (no position)
};

class HolderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(HolderErrors, ValueAndTextReadersFailAlike) {
  const ErrorCase& c = GetParam();
  auto by_value = json::read_value<Holder>(parsed(c.text));
  ASSERT_FALSE(by_value.has_value());
  EXPECT_EQ(by_value.error(), c.value_error);
  auto by_text = json::read_text<Holder>(c.text);
  ASSERT_FALSE(by_text.has_value());
  // The text reader is expected to give the same message followed by a position, hence the prefix
  // check here and the search for " at line " below.
  EXPECT_TRUE(by_text.error().starts_with(c.value_error)) << by_text.error();
  EXPECT_NE(by_text.error().find(" at line "), std::string::npos) << by_text.error();
}

// Several cases sit right at a limit: 256 is one more than u8 holds, 9223372036854775808 is 2^63,
// one more than i64 holds, and 18446744073709551616 is 2^64, which no longer parses as an integer
// and is reported as a float. Whole-valued floats such as 60.0 and 6e1 are refused for integer
// fields too. The array form cases use Segment's four fields: three elements leave state missing,
// five are too many.
INSTANTIATE_TEST_SUITE_P(
    Record, HolderErrors,
    ::testing::Values(
        ErrorCase{"NotAnObject", R"("x")", "invalid type: string \"x\", expected struct Holder"},
        ErrorCase{"NullRecord", "null", "invalid type: null, expected struct Holder"},
        ErrorCase{"NullForNonOptional", R"({"f32": null})", "invalid type: null, expected f32"},
        ErrorCase{"DayOutOfRange", R"({"days": [1, 2, 256]})", "invalid value: integer `256`, expected u8"},
        ErrorCase{"NegativeUnsigned", R"({"bearing": -1})", "invalid value: integer `-1`, expected u16"},
        ErrorCase{"FloatForInteger", R"({"bearing": 60.0})", "invalid type: floating point `60.0`, expected u16"},
        ErrorCase{"ExponentForInteger", R"({"big": 6e1})", "invalid type: floating point `60.0`, expected u64"},
        ErrorCase{"BeyondU64IsFloat", R"({"big": 18446744073709551616})",
                  "invalid type: floating point `18446744073709551616.0`, expected u64"},
        ErrorCase{"StringForFlag", R"({"access": {"reducedMotion": "yes"}})",
                  "invalid type: string \"yes\", expected a boolean"},
        ErrorCase{"FlagForString", R"({"text": true})", "invalid type: boolean `true`, expected a string"},
        ErrorCase{"NumberForString", R"({"text": 5})", "invalid type: integer `5`, expected a string"},
        ErrorCase{"ObjectForList", R"({"days": {}})", "invalid type: map, expected a sequence"},
        ErrorCase{"ListForMap", R"({"weights": []})", "invalid type: sequence, expected a map"},
        ErrorCase{"UnknownCareKey", R"({"care": {"tea": {}}})",
                  "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
        ErrorCase{"UnknownTwoWordEnum", R"({"side": "up"})", "unknown variant `up`, expected `left` or `right`"},
        ErrorCase{"EnumCaseMatters", R"({"segments": [{"id": "s", "start": 1, "state": "Away"}]})",
                  "unknown variant `Away`, expected one of `active`, `idle`, `away`"},
        ErrorCase{"EnumUnitNotNull", R"({"side": {"left": 1}})", "invalid type: integer `1`, expected unit"},
        ErrorCase{"EnumTwoKeys", R"({"side": {"left": null, "right": null}})",
                  "invalid value: map, expected map with a single key"},
        ErrorCase{"EnumEmptyObject", R"({"side": {}})", "invalid value: map, expected map with a single key"},
        ErrorCase{"MissingRequired", R"({"segments": [{"id": "s", "state": "idle"}]})", "missing field `start`"},
        ErrorCase{"ShortArrayForm", R"({"segments": [["s", 1, null]]})",
                  "invalid length 3, expected struct ActivitySegment with 4 elements"},
        ErrorCase{"LongArrayForm", R"({"segments": [["s", 1, null, "idle", 5]]})",
                  "invalid length 5, expected fewer elements in array"},
        ErrorCase{"NullEmbeddedRecord", R"({"access": null})", "invalid type: null, expected struct AccessSettings"},
        ErrorCase{"I64OutOfRange", R"({"segments": [{"id": "s", "start": 9223372036854775808, "state": "idle"}]})",
                  "invalid value: integer `9223372036854775808`, expected i64"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(Record, EnumOtherKindsDifferByReader) {
  // The text reader reports a non-string, non-object enumeration as a
  // missing value; the value readers name the kind they found.
  auto by_value = json::read_value<Holder>(parsed(R"({"side": 1})"));
  ASSERT_FALSE(by_value);
  EXPECT_EQ(by_value.error(), "invalid type: integer `1`, expected string or map");
  auto by_text = json::read_text<Holder>(R"({"side": 1})");
  ASSERT_FALSE(by_text);
  // Column 10 is where the 1 stands in {"side": 1}, counting columns from 1.
  EXPECT_EQ(by_text.error(), "expected value at line 1 column 10");
}

TEST(Record, MissingAndNullAndUnknownKeys) {
  // Extra members, whatever they hold, read exactly like their absence.
  auto plain = read_both<Access>(R"({"fontScale": 125})");
  auto extra = read_both<Access>(R"({"fontScale": 125, "colour": "red", "more": [{"x": [1]}], "n": null})");
  ASSERT_TRUE(plain && extra);
  EXPECT_EQ(*plain, *extra);
  EXPECT_EQ(plain->font_scale, 125u);
  EXPECT_TRUE(plain->text_labels);

  // {} and [] read as the default.
  EXPECT_EQ(*read_both<Holder>("{}"), json::Record<Holder>::make_default());
  EXPECT_EQ(*read_both<Holder>("[]"), json::Record<Holder>::make_default());

  // In a record without a default, {} names the first required key.
  auto empty_segment = read_both<Segment>("{}");
  ASSERT_FALSE(empty_segment);
  EXPECT_EQ(empty_segment.error(), "missing field `id`");

  // An optional left out is null even where every other key is required.
  auto no_end = read_both<Segment>(R"({"id": "a", "start": 5, "state": "away"})");
  ASSERT_TRUE(no_end);
  EXPECT_FALSE(no_end->end.has_value());
  EXPECT_EQ(no_end->state, State::Away);

  // An enumeration also reads from a one-key object holding null.
  auto unit_form = read_both<Segment>(R"({"id": "a", "start": 5, "state": {"away": null}})");
  ASSERT_TRUE(unit_form);
  EXPECT_EQ(unit_form->state, State::Away);
}

TEST(Record, ArrayFormFillsDefaultedFieldsOnly) {
  // Fields up to amountMl must be there except the defaulted confirmation.
  auto full = read_both<Event>(R"(["e", ["water"], null, 10, 250])");
  // Five elements fill id through amountMl. The null leaves confirmation empty, and the absent
  // sixth element leaves backfill at false.
  ASSERT_TRUE(full);
  EXPECT_EQ(full->amount, 250u);
  EXPECT_FALSE(full->backfill);
  auto short_form = read_both<Event>(R"(["e", ["water"]])");
  ASSERT_FALSE(short_form);
  // The 3 is the position of the field that could not be filled, not the length of the array. The
  // two elements given fill id and types, confirmation at index 2 takes its default, and startTime
  // at index 3 has none.
  EXPECT_EQ(short_form.error(), "invalid length 3, expected struct CareEvent with 6 elements");
  auto object_form = read_both<Event>(R"({"id": "e", "types": [], "startTime": -3})");
  ASSERT_TRUE(object_form);
  // In the object form a required optional may be absent and reads as empty, unlike in the array
  // form above.
  EXPECT_FALSE(object_form->amount.has_value());
  EXPECT_EQ(object_form->start, -3);
}

TEST(Record, RepeatedKeys) {
  // A record key given twice fails in text; a parsed value keeps the last.
  const char* text = R"({"fontScale": 100, "fontScale": 125})";
  auto by_text = json::read_text<Access>(text);
  ASSERT_FALSE(by_text);
  // Column 30 is the closing quote of the second key, so the repeat is reported before its value
  // is read.
  EXPECT_EQ(by_text.error(), "duplicate field `fontScale` at line 1 column 30");
  auto by_value = json::read_value<Access>(parsed(text));
  ASSERT_TRUE(by_value);
  EXPECT_EQ(by_value->font_scale, 125u);

  // A map keeps the later of a repeated key in both readers.
  auto care = read_both<Holder>(R"({"care": {"water": {"intervalMin": 10}, "water": {"intervalMin": 20}}})");
  ASSERT_TRUE(care);
  ASSERT_EQ(care->care.size(), 1u);
  EXPECT_EQ(care->care.at(Care::Water).interval, 20u);

  // A present map holds exactly what it names; entries default field-wise.
  auto eyes_only = read_both<Holder>(R"({"care": {"eyes": {}}})");
  ASSERT_TRUE(eyes_only);
  ASSERT_EQ(eyes_only->care.size(), 1u);
  EXPECT_EQ(eyes_only->care.at(Care::Eyes).interval, 60u);
}

TEST(Record, ValueReaderReportsFirstErrorInKeyOrder) {
  const char* text = R"({"text": 1, "bearing": "x", "care": {"water": 1, "eyes": 2}})";
  auto by_value = json::read_value<Holder>(parsed(text));
  ASSERT_FALSE(by_value);
  EXPECT_EQ(by_value.error(), "invalid type: string \"x\", expected u16");  // "bearing" sorts first
  auto by_text = json::read_text<Holder>(text);
  ASSERT_FALSE(by_text);
  EXPECT_TRUE(by_text.error().starts_with("invalid type: integer `1`, expected a string")) << by_text.error();

  auto care = json::read_value<Holder>(parsed(R"({"care": {"water": 1, "eyes": 2}})"));
  ASSERT_FALSE(care);
  // The value 2 belongs to "eyes", which sorts before "water" although it comes later in the text.
  EXPECT_EQ(care.error(), "invalid type: integer `2`, expected struct CareItemSetting");
}

TEST(Record, TextErrorsCarryPositions) {
  auto bad = json::read_text<Holder>("{\n  \"access\": {\n    \"fontScale\": 300000000000\n  }\n}");
  ASSERT_FALSE(bad);
  // Twelve digits start at column 18, so column 29 is the last of them: a number out of range is
  // reported where it ends.
  EXPECT_EQ(bad.error(), "invalid value: integer `300000000000`, expected u32 at line 3 column 29");
  auto missing = json::read_text<Segment>("{\"id\": \"a\"}");
  ASSERT_FALSE(missing);
  // The position is that of the closing brace, where the object is known to be complete. Both
  // start and state are missing, and start is declared first.
  EXPECT_EQ(missing.error(), "missing field `start` at line 1 column 11");
  auto malformed = json::read_text<Access>("{\"fontScale\": }");
  ASSERT_FALSE(malformed);
  // Column 15 is the brace found where a value should begin. Only the position is pinned down
  // here, not the wording.
  EXPECT_TRUE(malformed.error().ends_with(" at line 1 column 15")) << malformed.error();
}

TEST(Record, NumbersAndAnyValues) {
  // Integers are accepted for floating point fields, so 3 and -2 read as 3.0 and -2.0. The value
  // for big is 2^64 - 1, the largest that u64 holds.
  auto h = read_both<Holder>(
      R"({"f32": 1e40, "f64": 3, "maybe": -2, "big": 18446744073709551615,
          "patch": {"b": [1, -1, 1.0, "x", null, true], "a": {"d": 1, "c": 2}}})");
  ASSERT_TRUE(h);
  EXPECT_TRUE(std::isinf(h->f32));  // beyond the 32-bit range: an infinity, read without complaint
  EXPECT_EQ(h->f64, 3.0);
  EXPECT_EQ(h->maybe, -2.0);
  EXPECT_EQ(h->big, 18446744073709551615ull);
  // Object keys inside the raw value come out sorted, while the list keeps its order and 1.0 keeps
  // its decimal point.
  EXPECT_EQ(json::to_compact(h->patch), R"({"a":{"c":2,"d":1},"b":[1,-1,1.0,"x",null,true]})");
  // The kind of number survives reading: non-negative integers are stored as unsigned and negative
  // ones as signed. nlohmann's is_number_integer also holds for unsigned values, so the narrower
  // check is the one needed here.
  EXPECT_TRUE(h->patch["b"][0].is_number_unsigned());
  EXPECT_TRUE(h->patch["b"][1].is_number_integer());
  EXPECT_TRUE(h->patch["b"][2].is_number_float());
}

TEST(Record, WritesEveryFieldInOrder) {
  Holder h = json::Record<Holder>::make_default();
  h.extra = Access{125, true, false};
  h.segments.push_back(Segment{"seg_1", 10, std::nullopt, State::Idle});
  // Inserted as b then a, but std::map sorts its keys, so "a" is written first. The care map is
  // ordered by enumerator value instead, which puts water before eyes.
  h.weights = {{"b", 1.0}, {"a", 0.1}};
  h.text = "say \"hi\"\\\n\x1f中";
  EXPECT_EQ(json::to_pretty(h),
            R"({
  "care": {
    "water": {
      "enabled": true,
      "intervalMin": 60
    },
    "eyes": {
      "enabled": true,
      "intervalMin": 30
    }
  },
  "weights": {
    "a": 0.1,
    "b": 1.0
  },
  "days": [
    1,
    2,
    3
  ],
  "bearing": 0,
  "big": 0,
  "f32": 0.5,
  "f64": 0.25,
  "maybe": null,
  "text": "say \"hi\"\\\n\u001f中",
  "side": "left",
  "patch": null,
  "access": {
    "fontScale": 100,
    "reducedMotion": false,
    "textLabels": true
  },
  "extra": {
    "fontScale": 125,
    "reducedMotion": true,
    "textLabels": false
  },
  "segments": [
    {
      "id": "seg_1",
      "start": 10,
      "end": null,
      "state": "idle"
    }
  ]
})");
}

TEST(Record, NonFiniteFloatsWriteNullAndDoNotReadBack) {
  Holder h;
  // JSON has no infinity or NaN, so both are written as null. A plain float refuses null on
  // reading, which makes the whole record fail, while an optional double takes it as empty.
  h.f32 = std::numeric_limits<float>::infinity();
  h.maybe = std::nan("");
  std::string text = json::to_pretty(h);
  EXPECT_NE(text.find("\"f32\": null"), std::string::npos);
  auto back = json::read_text<Holder>(text);
  ASSERT_FALSE(back);
  EXPECT_TRUE(back.error().starts_with("invalid type: null, expected f32")) << back.error();
  // With f32 finite again, the NaN in maybe is the only value lost: it returns as an empty
  // optional, not as an error.
  h.f32 = 1;
  auto optional_back = json::read_text<Holder>(json::to_pretty(h));
  ASSERT_TRUE(optional_back) << optional_back.error();
  EXPECT_FALSE(optional_back->maybe.has_value());
}

TEST(Record, Arguments) {
  Node args = parsed(R"({"minutes": "5", "care": "water", "amountMl": null, "extra": 1})");
  // The text "5" is not converted to a number. The reader's own message is kept and prefixed with
  // the argument and the command, so the caller can see which one was refused.
  auto minutes = json::read_arg<uint32_t>(args, "minutes", "snooze");
  ASSERT_FALSE(minutes);
  EXPECT_EQ(minutes.error(), "invalid args `minutes` for command `snooze`: invalid type: string \"5\", expected u32");
  auto missing = json::read_arg<uint32_t>(parsed("{}"), "minutes", "snooze");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `minutes` for command `snooze`: command snooze missing required key minutes");
  // The key is present and holds null, which an optional reads as empty.
  auto absent = json::read_arg<std::optional<uint32_t>>(args, "amountMl", "confirm_care");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  auto care = json::read_arg<Care>(args, "care", "start_guide");
  ASSERT_TRUE(care);
  EXPECT_EQ(*care, Care::Water);
  // Arguments that are not an object are reported as if the key were missing, with no message of
  // their own about the kind.
  auto not_object = json::read_arg<uint32_t>(parsed("[1]"), "minutes", "snooze");
  ASSERT_FALSE(not_object);
  EXPECT_TRUE(not_object.error().ends_with("missing required key minutes"));
}

TEST(Record, KeyAndWordMatchers) {
  EXPECT_EQ(json::field_index<Holder>("f64"), 6u);
  // Keys match exactly: neither a capital letter nor a leading space is forgiven. The same holds
  // for enumeration words below.
  EXPECT_EQ(json::field_index<Holder>("F64"), std::nullopt);
  EXPECT_EQ(json::field_index<Holder>(" f64"), std::nullopt);
  EXPECT_EQ(json::enum_variant<Care>("eyes").value(), Care::Eyes);
  EXPECT_EQ(json::enum_variant<Care>("Eyes").error(),
            "unknown variant `Eyes`, expected one of `water`, `eyes`, `movement`");
}

// Random records written, read back equal, written again to the same bytes.
Holder random_holder(std::mt19937_64& rng) {
  // Takes remainders of the raw generator output. The sequence of mt19937_64 is fixed by the C++
  // standard while the library distributions are not, so a seed gives the same records everywhere.
  auto pick = [&](uint64_t n) { return rng() % n; };
  auto random_double = [&] {
    for (;;) {
      // Random bits reach very small and very large doubles that a uniform range would hardly
      // touch. Patterns for infinity and NaN are drawn again, since they would be written as null
      // and not read back equal. One result in three is a whole number instead, which covers
      // values written with a bare ".0".
      uint64_t bits = rng();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return pick(3) == 0 ? static_cast<double>(static_cast<int64_t>(rng())) : d;
    }
  };
  auto random_text = [&] {
    static const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "中", "\xf0\x9f\xa6\xa6", "/", "\x7f", " "};
    std::string s;
    for (uint64_t i = pick(6); i > 0; --i) s += pieces[pick(std::size(pieces))];
    return s;
  };
  Holder h;
  for (int i = 0; i < 3; ++i) {
    // The values 0 to 2 are exactly the enumerators of Care. Braces evaluate their elements from
    // left to right, so the order of draws is fixed.
    if (pick(2)) h.care[static_cast<Care>(i)] = Item{pick(2) == 0, static_cast<uint32_t>(rng())};
  }
  // Two equal random keys leave one entry, so the map may end up smaller than the number drawn.
  for (uint64_t i = pick(4); i > 0; --i) h.weights[random_text()] = random_double();
  // A new Holder starts with the days 1, 2, 3. Without this the list could never be empty.
  h.days.clear();
  for (uint64_t i = pick(5); i > 0; --i) h.days.push_back(static_cast<uint8_t>(rng()));
  h.bearing = static_cast<uint16_t>(rng());
  h.big = rng();
  uint32_t fbits = static_cast<uint32_t>(rng());
  std::memcpy(&h.f32, &fbits, sizeof h.f32);
  // Since -0.0 and 0.0 compare equal, a sign lost in reading would show only when the written
  // bytes are compared.
  if (!std::isfinite(h.f32)) h.f32 = -0.0f;
  h.f64 = random_double();
  if (pick(2)) h.maybe = random_double();
  h.text = random_text();
  h.side = static_cast<Pair>(pick(2));
  switch (pick(4)) {
    case 0: h.patch = nullptr; break;
    // nlohmann reads a list of pairs that start with text as an object. None of the random pieces
    // contains a "k", so the two keys cannot collide.
    case 1: h.patch = {{random_text(), static_cast<int64_t>(rng())}, {"k", {1u, -2, 0.5, "x"}}}; break;
    case 2: h.patch = random_double(); break;
    default: h.patch = random_text(); break;
  }
  h.access = Access{static_cast<uint32_t>(rng()), pick(2) == 0, pick(2) == 0};
  if (pick(2)) h.extra = Access{};
  for (uint64_t i = pick(3); i > 0; --i) {
    Segment s{random_text(), static_cast<int64_t>(rng()), std::nullopt, static_cast<State>(pick(3))};
    if (pick(2)) s.end = static_cast<int64_t>(rng());
    h.segments.push_back(s);
  }
  return h;
}

TEST(Record, RandomRoundTrip) {
  // The fixed seed makes a failing round repeatable. With 2000 holders and two styles, 4000
  // documents are checked.
  std::mt19937_64 rng(20261213);
  for (int i = 0; i < 2000; ++i) {
    Holder h = random_holder(rng);
    for (json::Style style : {json::Style::Pretty, json::Style::Compact}) {
      std::string text;
      json::Writer w(text, style);
      json::write_value(w, h);
      auto back = json::read_text<Holder>(text);
      ASSERT_TRUE(back) << back.error() << "\n" << text;
      // The text is printed on failure because the record itself came from the generator and
      // appears nowhere in the source.
      ASSERT_EQ(*back, h) << text;
      auto by_value = json::read_value<Holder>(parsed(text));
      ASSERT_TRUE(by_value) << by_value.error();
      ASSERT_EQ(*by_value, h);
      std::string again;
      json::Writer w2(again, style);
      json::write_value(w2, *back);
      // Comparing bytes is stricter than comparing records: it catches a changed sign of zero or a
      // different spelling of a number that still compares equal.
      ASSERT_EQ(again, text);
    }
  }
}

}  // namespace
}  // namespace vemora::test_records

namespace vemora::test_records {
namespace record_test {

TEST(Record, RepairNonFiniteFloats) {
  Holder h = json::Record<Holder>::make_default();
  h.f32 = std::numeric_limits<float>::infinity();
  h.f64 = std::nan("");
  h.maybe = -std::numeric_limits<double>::infinity();
  h.weights = {{"a", 1.0}, {"b", std::nan("")}};
  // Changes the record in place and returns the paths it replaced, in the order of the field
  // table. A map entry is named by field and key, as in "weights.b"; the finite "a" is left alone
  // and not listed.
  auto repaired = json::repair_non_finite_floats(h);
  EXPECT_EQ(repaired, (std::vector<std::string>{"weights.b", "f32", "f64", "maybe"}));
  EXPECT_EQ(h.f32, 0.5f);  // the field's default
  EXPECT_EQ(h.f64, 0.25);
  EXPECT_FALSE(h.maybe.has_value());
  // A map entry has no field default of its own, so it becomes 0.0, while the optional becomes
  // empty.
  EXPECT_EQ(h.weights.at("b"), 0.0);
  // The repaired record saves and reads back.
  EXPECT_TRUE(json::read_text<Holder>(json::to_pretty(h)).has_value());
  // A second pass finds nothing left to replace, so repairing twice is harmless.
  EXPECT_TRUE(json::repair_non_finite_floats(h).empty());
}

}  // namespace
}  // namespace vemora::test_records

namespace vemora::test_records {
struct Delta {
  int32_t delta = 0;
  bool operator==(const Delta&) const = default;
};
}  // namespace vemora::test_records

// Written outside the namespaces, so every name is qualified. A specialization may be declared
// from an enclosing namespace this way, but it must come before the first use of Record<Delta>.
template <>
struct vemora::json::Record<vemora::test_records::Delta> {
  static constexpr std::string_view name = "Delta";
  static constexpr auto fields = std::tuple{field("delta", &vemora::test_records::Delta::delta)};
  static vemora::test_records::Delta make_default() { return {}; }
};

namespace vemora::test_records {
namespace record_test {

TEST(Record, SignedThirtyTwoBitField) {
  EXPECT_EQ(json::read_value<Delta>(parsed(R"({"delta": -2147483648})"))->delta, -2147483648);
  // 2147483648 is one above the largest i32, 2147483647, while the lowest value, -2147483648, is
  // accepted just above.
  EXPECT_EQ(json::read_value<Delta>(parsed(R"({"delta": 2147483648})")).error(),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(json::read_value<Delta>(parsed(R"({"delta": 1.5})")).error(),
            "invalid type: floating point `1.5`, expected i32");
  EXPECT_EQ(json::to_compact(Delta{-7}), R"({"delta":-7})");
}

}  // namespace
}  // namespace vemora::test_records
