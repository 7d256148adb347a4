// The travel section and the records inside it: a full stored section read
// and written back to the same bytes, and the reading rules these records
// add to the shared mechanism (widths, nullability, present-but-empty
// records, defaults that are not zero).

#include <gtest/gtest.h>

#include <limits>
#include <fstream>
#include <functional>
#include <sstream>

#include "store/places.h"
#include "store/travel_state.h"
#include "store/trip.h"
#include "store/trip_receipt.h"

namespace vemora {
namespace travel_records_test {

// Binary mode keeps the line endings as stored, so a caller can compare bytes. A file that can't
// be opened adds a test failure with its path and gives back an empty string. EXPECT is used
// because ASSERT needs a function that returns void.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Text that doesn't parse adds a failure and yields a default node, so the caller goes on to its
// own checks instead of reading through an empty result.
json::Node parsed(std::string_view text) {
  auto node = json::parse(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? std::move(*node) : json::Node();
}

// Reads through the text reader and the value reader, which must agree.
std::expected<TravelState, std::string> read_both(std::string_view text) {
  auto by_text = read_travel_state(text);
  auto by_value = read_travel_state_value(parsed(text));
  // Only success or failure is compared here. The messages differ, since the text reader puts a
  // position after the error.
  EXPECT_EQ(by_text.has_value(), by_value.has_value()) << text;
  // Values are compared only when both readers succeeded, as reading through a failed
  // std::expected is undefined.
  if (by_text && by_value) {
    EXPECT_EQ(*by_text, *by_value) << text;
  }
  // The value reader's result goes back, so an error a caller prints from it has no position.
  return by_value;
}

// ---------------------------------------------------------------------------
// The stored section.

class TravelFixture : public ::testing::Test {
 protected:
  // The path is joined by the compiler from two adjacent literals, so VEMORA_TEST_DATA_DIR has to
  // expand to a string literal. Each call reads the file again.
  static std::string text() { return read_file(VEMORA_TEST_DATA_DIR "/records/travel.json"); }
};

// The output must match the stored file in key order, indentation, number form and written nulls.
// The pretty writer ends at the closing brace, as the default section further down shows, so the
// stored file must end there too, with no final newline.
TEST_F(TravelFixture, ReadsAndWritesBackByteForByte) {
  const std::string stored = text();
  auto by_text = read_travel_state(stored);
  ASSERT_TRUE(by_text) << by_text.error();
  auto by_value = read_travel_state_value(parsed(stored));
  ASSERT_TRUE(by_value) << by_value.error();
  EXPECT_EQ(*by_text, *by_value);
  EXPECT_EQ(json::to_pretty(*by_text), stored);
  EXPECT_EQ(json::to_pretty(*by_value), stored);
  // Writing out the clone as well shows a field that copying lost, even when both readers filled
  // it.
  EXPECT_EQ(json::to_pretty(clone_travel_state(*by_text)), stored);
}

// A byte-exact round trip cannot tell two keys of the same type apart if
// they were swapped in a declaration; these values can.
TEST_F(TravelFixture, KeysLandOnTheirOwnFields) {
  auto s = read_travel_state(text());
  ASSERT_TRUE(s) << s.error();

  // ASSERT stops the test here if home is missing, since the lines below read through the
  // optional.
  ASSERT_TRUE(s->home);
  EXPECT_EQ(s->home->label, "家");
  EXPECT_EQ(s->home->city, "上海市");
  EXPECT_EQ(s->home->region, "上海");
  EXPECT_EQ(s->home->country, std::nullopt);
  // Doubles are compared exactly, so the parser has to turn the stored decimal into the same
  // double the compiler makes of 31.23.
  EXPECT_EQ(s->home->lat, 31.23);
  EXPECT_EQ(s->home->lon, 121.47);
  EXPECT_EQ(s->home->source, "system");
  EXPECT_EQ(s->home->updated_at, 1765584000000);

  ASSERT_TRUE(s->active);
  const Trip& away = *s->active;
  EXPECT_EQ(away.status, "away");
  EXPECT_EQ(away.distance_m, 2650u);
  EXPECT_EQ(away.bearing_deg, 57u);
  EXPECT_EQ(away.band, 2u);
  EXPECT_EQ(away.started_at, 1765600000000);
  // The end lies 1800000 after the start, so the two time keys can't be swapped unnoticed.
  EXPECT_EQ(away.ends_at, 1765601800000);
  EXPECT_EQ(away.cost, 12);
  // Two optionals are compared, which would also hold if both were empty. The check on home above
  // rules that out.
  EXPECT_EQ(away.origin, s->home);

  // The size is asserted before indexing because operator[] on a vector doesn't check its range.
  ASSERT_EQ(s->trips.size(), 3u);
  const Trip& settled = s->trips[0];
  EXPECT_EQ(settled.place.provider, "overture");
  EXPECT_EQ(settled.place.provider_id, "overture/8812");
  EXPECT_EQ(settled.place.name, "西湖");
  EXPECT_EQ(settled.place.category, "water");
  EXPECT_EQ(settled.place.admin, "浙江省杭州市");
  EXPECT_EQ(settled.place.country, "中国");
  ASSERT_TRUE(settled.origin);
  // Here the region is missing and the country is set, the reverse of home above, so an exchange
  // of these two optional keys fails in both places.
  EXPECT_EQ(settled.origin->region, std::nullopt);
  EXPECT_EQ(settled.origin->country, "中国");
  EXPECT_EQ(settled.today_left_at_return, 35);
  EXPECT_EQ(settled.growth_at_return, 420);
  ASSERT_TRUE(settled.experience);
  EXPECT_EQ(settled.experience->template_version, "travel_v1");
  EXPECT_EQ(settled.experience->inputs, "water|6|164210|1");
  ASSERT_TRUE(settled.collectible);
  EXPECT_EQ(settled.collectible->id, "col_overture_overture_8812");
  // In this data the place id is provider, colon, provider id: overture and overture/8812 give
  // overture:overture/8812.
  EXPECT_EQ(settled.collectible->place_id, "overture:overture/8812");
  EXPECT_EQ(settled.collectible->name, "湖边的小石头");
  EXPECT_EQ(settled.collectible->family, "water");
  EXPECT_EQ(settled.collectible->first_at, settled.ends_at);

  ASSERT_TRUE(settled.receipt);
  EXPECT_EQ(settled.receipt->no, 1u);
  EXPECT_EQ(settled.receipt->printed_at, 1765407260000);
  // Torn 40000 after it was printed, so the receipt's two optional times stay distinguishable.
  EXPECT_EQ(settled.receipt->torn_at, 1765407300000);
  const ReceiptSnapshot& paper = settled.receipt->snapshot;
  // The snapshot has its own place, times and totals under its own keys. They are compared with
  // the trip's values, so the two sets must have been read alike.
  EXPECT_EQ(paper.place, settled.place);
  EXPECT_EQ(paper.today_left, 35);
  EXPECT_EQ(paper.growth, 420);
  EXPECT_EQ(paper.started_at, settled.started_at);
  EXPECT_EQ(paper.ends_at, settled.ends_at);
  // Both times were matched to the trip just above, so the stored duration is checked as their
  // difference instead of as one more literal.
  EXPECT_EQ(paper.duration_ms, paper.ends_at - paper.started_at);
  EXPECT_EQ(paper.origin_label, "公司");
  EXPECT_EQ(paper.origin_source, "manual");
  // On the paper the experience is a plain list of lines, while the trip holds a record with the
  // lines inside it. The two shapes are not interchangeable: a record in the paper's place is an
  // error.
  EXPECT_EQ(paper.experience, settled.experience->lines);
  EXPECT_EQ(paper.lines.size(), 3u);
  EXPECT_EQ(paper.visit_no, 1u);
  EXPECT_EQ(paper.band, 6u);
  EXPECT_EQ(paper.weather, "小雨");

  ASSERT_TRUE(settled.route);
  EXPECT_EQ(settled.route->provider, "amap");
  EXPECT_EQ(settled.route->distance_m, 171000u);
  EXPECT_EQ(settled.route->duration_s, 7200u);
  ASSERT_EQ(settled.route->points.size(), 3u);
  // The outer parentheses stop the preprocessor from splitting the braced value at its comma into
  // more macro arguments.
  EXPECT_EQ(settled.route->points[1], (RoutePoint{30.7539, 120.7622}));
  ASSERT_EQ(settled.route->landmarks.size(), 1u);
  EXPECT_EQ(settled.route->landmarks[0], (RouteLandmark{"嘉兴南湖", "water", 30.7539, 120.7622}));

  const Trip& canceled = s->trips[1];
  EXPECT_EQ(canceled.status, "canceled");
  EXPECT_EQ(canceled.canceled_at, 1765452000000);
  // A negative longitude shows that the sign survives reading.
  EXPECT_EQ(canceled.place.lon, -0.1246);

  const Trip& no_origin = s->trips[2];
  // This trip has no origin, yet its receipt still names one. The snapshot's label and source are
  // fields of their own and don't depend on the trip's origin.
  EXPECT_FALSE(no_origin.origin);
  EXPECT_EQ(no_origin.receipt->snapshot.origin_label, "上次的出发地");
  EXPECT_EQ(no_origin.receipt->snapshot.origin_source, "manual");

  ASSERT_EQ(s->spends.size(), 4u);
  // The spend id is "spend_" followed by the trip id, so reading either key into the other field
  // would fail.
  EXPECT_EQ(s->spends[1].id, "spend_trip_1765450000000");
  EXPECT_EQ(s->spends[1].trip_id, "trip_1765450000000");
  EXPECT_EQ(s->spends[1].amount, 80);
  EXPECT_EQ(s->spends[1].at, 1765450000000);
  // The refund carries the time at which the trip in trips[1] was canceled, which ties the two
  // lists together.
  EXPECT_EQ(s->spends[1].refunded_at, canceled.canceled_at);

  ASSERT_EQ(s->candidates.size(), 3u);  // the repeated place stays repeated
  EXPECT_EQ(s->candidates[1], s->candidates[2]);
  ASSERT_EQ(s->collectibles.size(), 2u);
  // Empty text stays an empty string and is no error.
  EXPECT_EQ(s->collectibles[1].text, "");
  // 4294967295 is the largest value 32 unsigned bits can hold.
  EXPECT_EQ(s->collectibles[1].visit_count, 4294967295u);

  EXPECT_EQ(s->max_stage, 3u);
  EXPECT_EQ(s->next_receipt_no, 3u);
  // Four of these five values differ from the default {true, true, false, false, "local"}, so a
  // key that was skipped would show.
  EXPECT_EQ(s->settings, (TravelSettings{true, false, true, true, "city"}));
}

// ---------------------------------------------------------------------------
// Documents that read.

struct ReadCase {
  // The name becomes the last part of the test's name, so it has to be unique in the table and
  // made of letters, digits or underscores.
  const char* name;
  const char* text;
  // Gets the value reader's result. A failing ASSERT inside a check leaves only that check.
  std::function<void(const TravelState&)> check;
};

class TravelReads : public ::testing::TestWithParam<ReadCase> {};

// read_both compares the two readers first. Its comparisons don't stop the test, so the case's own
// check still runs after a mismatch, provided the value reader succeeded.
TEST_P(TravelReads, BothReadersAgree) {
  const ReadCase& c = GetParam();
  auto s = read_both(c.text);
  ASSERT_TRUE(s) << s.error();
  c.check(*s);
}

// An active trip that exists, with its fields at their defaults.
const Trip& active_of(const TravelState& s) {
  // The trip is static so that the returned reference stays valid after the call. When there is no
  // active trip, the check below records a failure and the caller gets this default one, not a
  // read through an empty optional.
  static const Trip none;
  EXPECT_TRUE(s.active.has_value());
  return s.active ? *s.active : none;
}

// The lambda at the end names each test after its case. A record can be given as an object, by
// key, or as an array, by position, and whatever is left out takes its default in both forms.
INSTANTIATE_TEST_SUITE_P(
    Travel, TravelReads,
    ::testing::Values(
        ReadCase{"EmptyObjectIsTheDefaultSection", "{}",
                 [](const TravelState& s) {
                   // Comparing with default_travel_state alone would miss a default changed there
                   // and in the reader alike, so the lines below state the values themselves.
                   EXPECT_EQ(s, default_travel_state());
                   EXPECT_FALSE(s.home);
                   EXPECT_FALSE(s.active);
                   EXPECT_TRUE(s.trips.empty() && s.spends.empty() && s.candidates.empty() && s.collectibles.empty());
                   EXPECT_EQ(s.max_stage, 0u);
                   EXPECT_EQ(s.next_receipt_no, 0u);
                   EXPECT_EQ(s.settings, (TravelSettings{true, true, false, false, "local"}));
                 }},
        ReadCase{"EmptyArrayIsTheDefaultSection", "[]",
                 [](const TravelState& s) { EXPECT_EQ(s, default_travel_state()); }},
        ReadCase{"ShortArrayKeepsTheRestDefault", "[null, null, [], [], [], [], 4]",
                 [](const TravelState& s) {
                   // Array elements go by position in the order the keys are written: home,
                   // active, trips, spends, candidates, collectibles, maxStage. The seventh
                   // element, 4, is therefore max_stage, and settings lies past the end and keeps
                   // its default.
                   EXPECT_EQ(s.max_stage, 4u);
                   EXPECT_EQ(s.settings, default_travel_settings());
                 }},
        ReadCase{"SettingsTakeMissingKeysFromTheirOwnDefault", R"({"settings": {"sound": true}})",
                 [](const TravelState& s) {
                   // The missing flags come from the default settings and not from a zero value:
                   // the first two stay true although only sound was given.
                   EXPECT_EQ(s.settings, (TravelSettings{true, true, true, false, "local"}));
                 }},
        ReadCase{"ScopeReadsAnyText", R"({"settings": {"scope": "galaxy"}})",
                 [](const TravelState& s) {
                   // Scope isn't held to a list of known words, so a value this code has no use
                   // for still reads.
                   EXPECT_EQ(s.settings, (TravelSettings{true, true, false, false, "galaxy"}));
                 }},
        ReadCase{"EmptySettingsAreTheDefault", R"({"settings": {}})",
                 [](const TravelState& s) { EXPECT_EQ(s.settings, default_travel_settings()); }},
        ReadCase{"CountersAtTheirWidestValues", R"({"maxStage": 18446744073709551615, "nextReceiptNo": 4294967295})",
                 [](const TravelState& s) {
                   // This is 2^64 - 1. It fits neither a signed 64-bit integer nor, exactly, a
                   // double, so the parser must keep large integers unsigned all the way.
                   EXPECT_EQ(s.max_stage, 18446744073709551615ull);
                   EXPECT_EQ(s.next_receipt_no, 4294967295u);
                 }},
        ReadCase{"NullHomeAndTripAreAbsent", R"({"home": null, "active": null})",
                 [](const TravelState& s) {
                   EXPECT_FALSE(s.home);
                   EXPECT_FALSE(s.active);
                 }},
        ReadCase{"EmptyNullableRecordsArePresent",
                 R"({"home": {}, "active": {"origin": [], "experience": {}, "collectible": {},
                     "receipt": {}, "route": {}}})",
                 [](const TravelState& s) {
                   // An optional equals a plain value only when it holds one, so each of these
                   // lines checks presence as well as content. An empty object makes a nullable
                   // record present, and so does an empty array, as for origin; only null or a
                   // missing key leaves it out.
                   EXPECT_EQ(s.home, default_home_fix());
                   const Trip& t = active_of(s);
                   EXPECT_EQ(t.origin, default_home_fix());
                   EXPECT_EQ(t.experience, default_experience());
                   EXPECT_EQ(t.collectible, default_collectible());
                   EXPECT_EQ(t.receipt, default_receipt());
                   EXPECT_EQ(t.route, default_route_info());
                 }},
        ReadCase{"EmptyTripHasEveryFieldAtItsDefault", R"({"active": {}})",
                 [](const TravelState& s) {
                   const Trip& t = active_of(s);
                   EXPECT_EQ(t, default_trip());
                   // The place isn't nullable, so a trip that doesn't mention it still has one, at
                   // its defaults.
                   EXPECT_EQ(t.place, default_place_snapshot());
                   EXPECT_TRUE(t.id.empty() && t.status.empty());
                   // Testing an optional asks whether a value is there. A field wrongly read as
                   // zero, such as growth_at_return, would count as present and fail here.
                   EXPECT_FALSE(t.origin || t.canceled_at || t.experience || t.collectible || t.receipt ||
                                t.today_left_at_return || t.growth_at_return || t.route || t.weather);
                 }},
        ReadCase{"ShortTripArray", R"({"active": ["trip_1", {"name": "外滩"}]})",
                 [](const TravelState& s) {
                   const Trip& t = active_of(s);
                   // The two forms can be mixed: the trip is read by position, id first and place
                   // second, while the place inside it is read by key.
                   EXPECT_EQ(t.id, "trip_1");
                   EXPECT_EQ(t.place.name, "外滩");
                   EXPECT_EQ(t.visit_no, 0u);
                 }},
        ReadCase{"WidestTripNumbers", R"({"active": {"bearingDeg": 65535, "band": 255, "distanceM": 4294967295,
                     "cost": -9223372036854775808}})",
                 [](const TravelState& s) {
                   const Trip& t = active_of(s);
                   // The limits follow each field's width: 65535 for 16 bits, 255 for 8 and
                   // 4294967295 for 32.
                   EXPECT_EQ(t.bearing_deg, 65535u);
                   EXPECT_EQ(t.band, 255u);
                   EXPECT_EQ(t.distance_m, 4294967295u);
                   // Taken from numeric_limits because C++ has no negative literals:
                   // 9223372036854775808 would have to fit a signed type before the minus applied,
                   // and it doesn't.
                   EXPECT_EQ(t.cost, std::numeric_limits<int64_t>::min());
                 }},
        ReadCase{"IntegerCoordinatesReadAsFloats",
                 R"({"home": {"lat": 31, "lon": -120}, "candidates": [{"lat": 0, "lon": 18446744073709551615}]})",
                 [](const TravelState& s) {
                   EXPECT_EQ(s.home->lat, 31.0);
                   EXPECT_EQ(s.home->lon, -120.0);
                   // A double can't hold 2^64 - 1, so both sides round to 2^64 and compare equal.
                   // at() throws on an empty list, which fails the test cleanly instead of reading
                   // out of range.
                   EXPECT_EQ(s.candidates.at(0).lon, 18446744073709551615.0);
                 }},
        ReadCase{"PlaceWithoutAdminOrCountry", R"({"candidates": [{"provider": "osm", "providerId": "node/1"}]})",
                 [](const TravelState& s) {
                   ASSERT_EQ(s.candidates.size(), 1u);
                   EXPECT_EQ(s.candidates[0].admin, std::nullopt);
                   EXPECT_EQ(s.candidates[0].country, std::nullopt);
                 }},
        ReadCase{"SpendWithAndWithoutRefund",
                 R"({"spends": [{"id": "a"}, {"id": "b", "refundedAt": 17}, {"id": "c", "refundedAt": null}]})",
                 [](const TravelState& s) {
                   // A refund that is missing and one that is null read the same; only a number
                   // sets it.
                   ASSERT_EQ(s.spends.size(), 3u);
                   EXPECT_EQ(s.spends[0].refunded_at, std::nullopt);
                   EXPECT_EQ(s.spends[1].refunded_at, 17);
                   EXPECT_EQ(s.spends[2].refunded_at, std::nullopt);
                 }},
        ReadCase{"WidestReceiptNumber", R"({"active": {"receipt": {"no": 4294967295}}})",
                 [](const TravelState& s) { EXPECT_EQ(active_of(s).receipt->no, 4294967295u); }},
        ReadCase{"EmptyRoutePoint", R"({"active": {"route": {"points": [{}, []], "landmarks": [{"name": "桥"}]}}})",
                 [](const TravelState& s) {
                   const Trip& t = active_of(s);
                   ASSERT_TRUE(t.route);
                   // Both an empty object and an empty array count as a point, so two points at
                   // zero come out and neither is dropped.
                   EXPECT_EQ(t.route->points, (std::vector<RoutePoint>{{0.0, 0.0}, {0.0, 0.0}}));
                   EXPECT_EQ(t.route->landmarks, (std::vector<RouteLandmark>{{"桥", "", 0.0, 0.0}}));
                 }},
        ReadCase{"KeysOutsideTheTablesAreSkipped",
                 R"({"note": {"x": [1, null]}, "home": {"note": 1}, "active": {"note": "x", "place": {"note": []},
                     "experience": {"note": null}, "receipt": {"note": 1, "snapshot": {"note": 2}}},
                     "settings": {"note": false}})",
                 [](const TravelState& s) {
                   // An unknown key is skipped whatever its value is, but the record around it
                   // still counts as present. So home, active, experience and receipt are set to
                   // their defaults here, while place and settings need no line because they are
                   // there already.
                   TravelState expected = default_travel_state();
                   expected.home = default_home_fix();
                   expected.active = default_trip();
                   expected.active->experience = default_experience();
                   expected.active->receipt = default_receipt();
                   EXPECT_EQ(s, expected);
                 }}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Documents that fail.

struct ErrorCase {
  const char* name;
  const char* text;
  const char* error;  // as the value reader gives it; the text reader adds the position
};

class TravelErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TravelErrors, BothReadersFail) {
  const ErrorCase& c = GetParam();
  auto by_value = read_travel_state_value(parsed(c.text));
  // Asking a successful std::expected for its error is undefined, so the test stops here if the
  // read went through.
  ASSERT_FALSE(by_value);
  EXPECT_EQ(by_value.error(), c.error);
  auto by_text = read_travel_state(c.text);
  ASSERT_FALSE(by_text);
  // The text reader's message must be the same words followed by " at line ". The position itself
  // isn't checked.
  EXPECT_TRUE(by_text.error().starts_with(std::string(c.error) + " at line ")) << by_text.error();
}

// A value of the wrong kind gives "invalid type", and an integer outside the field's range gives
// "invalid value". So 65536 for a u16 is a bad value, while 2.0 for an integer is a bad type
// although it is whole. An exponent also makes a number floating point: 1e3 is reported as 1000.0.
// Null is accepted only by nullable fields. The section has nine fields, so an array of ten
// elements fails by its length.
INSTANTIATE_TEST_SUITE_P(
    Travel, TravelErrors,
    ::testing::Values(
        ErrorCase{"SectionNotARecord", R"("travel")", "invalid type: string \"travel\", expected struct TravelState"},
        ErrorCase{"SectionArrayTooLong", "[null, null, [], [], [], [], 0, 0, {}, 1]",
                  "invalid length 10, expected fewer elements in array"},
        ErrorCase{"NullSettings", R"({"settings": null})", "invalid type: null, expected struct TravelSettings"},
        ErrorCase{"NullFlag", R"({"settings": {"introSeen": null}})", "invalid type: null, expected a boolean"},
        ErrorCase{"NegativeMaxStage", R"({"maxStage": -1})", "invalid value: integer `-1`, expected u64"},
        ErrorCase{"FractionalMaxStage", R"({"maxStage": 2.0})", "invalid type: floating point `2.0`, expected u64"},
        ErrorCase{"ReceiptNumberBeyondU32", R"({"nextReceiptNo": 4294967296})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{"ListAsObject", R"({"trips": {}})", "invalid type: map, expected a sequence"},
        ErrorCase{"NullListElement", R"({"candidates": [{}, null]})",
                  "invalid type: null, expected struct PlaceSnapshot"},
        ErrorCase{"HomeAsText", R"({"home": "家"})", "invalid type: string \"家\", expected struct HomeFix"},
        ErrorCase{"NullCoordinate", R"({"home": {"lat": null}})", "invalid type: null, expected f64"},
        ErrorCase{"CoordinateAsText", R"({"candidates": [{"lon": "121.4"}]})",
                  "invalid type: string \"121.4\", expected f64"},
        ErrorCase{"NullTripId", R"({"active": {"id": null}})", "invalid type: null, expected a string"},
        ErrorCase{"NullPlace", R"({"active": {"place": null}})", "invalid type: null, expected struct PlaceSnapshot"},
        ErrorCase{"BearingBeyondU16", R"({"active": {"bearingDeg": 65536}})",
                  "invalid value: integer `65536`, expected u16"},
        ErrorCase{"NegativeBearing", R"({"active": {"bearingDeg": -1}})", "invalid value: integer `-1`, expected u16"},
        ErrorCase{"FractionalBearing", R"({"active": {"bearingDeg": 12.5}})",
                  "invalid type: floating point `12.5`, expected u16"},
        ErrorCase{"BandBeyondU8", R"({"active": {"band": 256}})", "invalid value: integer `256`, expected u8"},
        ErrorCase{"NegativeDistance", R"({"active": {"distanceM": -3}})", "invalid value: integer `-3`, expected u32"},
        ErrorCase{"VisitBeyondU32", R"({"trips": [{"visitNo": 4294967296}]})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{"ExponentInTime", R"({"active": {"startedAt": 1e3}})",
                  "invalid type: floating point `1000.0`, expected i64"},
        ErrorCase{"WeatherAsObject", R"({"active": {"weather": {}}})", "invalid type: map, expected a string"},
        ErrorCase{"InputsAsObject", R"({"active": {"experience": {"inputs": {"band": 2}}}})",
                  "invalid type: map, expected a string"},
        ErrorCase{"NullStoryLines", R"({"active": {"experience": {"lines": null}}})",
                  "invalid type: null, expected a sequence"},
        ErrorCase{"VisitCountBeyondU32", R"({"collectibles": [{"visitCount": 4294967296}]})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{"FractionalVisitCount", R"({"collectibles": [{"visitCount": 1.5}]})",
                  "invalid type: floating point `1.5`, expected u32"},
        ErrorCase{"FractionalSpend", R"({"spends": [{"amount": 10.0}]})",
                  "invalid type: floating point `10.0`, expected i64"},
        ErrorCase{"RefundBeyondI64", R"({"spends": [{"refundedAt": 9223372036854775808}]})",
                  "invalid value: integer `9223372036854775808`, expected i64"},
        ErrorCase{"ReceiptNumberTooBig", R"({"active": {"receipt": {"no": 4294967296}}})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{"NullReceiptSnapshot", R"({"active": {"receipt": {"snapshot": null}}})",
                  "invalid type: null, expected struct ReceiptSnapshot"},
        ErrorCase{"StoryObjectOnThePaper", R"({"active": {"receipt": {"snapshot": {"experience": {"lines": []}}}}})",
                  "invalid type: map, expected a sequence"},
        ErrorCase{"NullPaperPlace", R"({"active": {"receipt": {"snapshot": {"place": null}}}})",
                  "invalid type: null, expected struct PlaceSnapshot"},
        ErrorCase{"PaperBandBeyondU8", R"({"active": {"receipt": {"snapshot": {"band": 300}}}})",
                  "invalid value: integer `300`, expected u8"},
        ErrorCase{"NullRoutePoints", R"({"active": {"route": {"points": null}}})",
                  "invalid type: null, expected a sequence"},
        ErrorCase{"NullPointLatitude", R"({"active": {"route": {"points": [{"lat": null}]}}})",
                  "invalid type: null, expected f64"},
        ErrorCase{"LandmarkLongitudeAsText", R"({"active": {"route": {"landmarks": [{"lon": "1"}]}}})",
                  "invalid type: string \"1\", expected f64"},
        ErrorCase{"RouteDurationNegative", R"({"trips": [{"route": {"durationS": -60}}]})",
                  "invalid value: integer `-60`, expected u32"},
        ErrorCase{"PointAsNumber", R"({"active": {"route": {"points": [1]}}})",
                  "invalid type: integer `1`, expected struct RoutePoint"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// json::parse accepts a repeated key, so the value reader sees only the last one. The text reader
// meets both and refuses the document.
TEST(TravelReading, RepeatedKeyFailsOnlyFromText) {
  for (const char* text : {R"({"trips": [], "trips": [{"id": "t"}]})", R"({"active": {"id": "a", "id": "t"}})"}) {
    auto by_text = read_travel_state(text);
    ASSERT_FALSE(by_text) << text;
    EXPECT_TRUE(by_text.error().starts_with("duplicate field `")) << by_text.error();
    auto by_value = read_travel_state_value(parsed(text));
    ASSERT_TRUE(by_value) << by_value.error();
    // The first text has no active trip, so its trip comes from the list; the second has one. In
    // both, the later value replaced the earlier: [] gave way to the trip "t", and id "a" to "t".
    const Trip& kept = by_value->active ? *by_value->active : by_value->trips.at(0);
    EXPECT_EQ(kept.id, "t");
  }
}

// ---------------------------------------------------------------------------
// Writing.

TEST(TravelWriting, DefaultSectionWritesEveryKey) {
  auto s = read_both("{}");
  ASSERT_TRUE(s);
  // Absent records are written as null and empty lists as [], so the output has the same keys
  // whatever is set. The raw string opens right at the brace because a line break before it would
  // belong to the expected text.
  EXPECT_EQ(json::to_pretty(*s), R"({
  "home": null,
  "active": null,
  "trips": [],
  "spends": [],
  "candidates": [],
  "collectibles": [],
  "maxStage": 0,
  "nextReceiptNo": 0,
  "settings": {
    "enabled": true,
    "desktopReceipt": true,
    "sound": false,
    "introSeen": false,
    "scope": "local"
  }
})");
}

TEST(TravelWriting, WritesBackWhatItReadAndDropsUnknownKeys) {
  // The latitude 120 and the category "volcano" read without complaint: neither a range nor a word
  // list is applied at this level.
  auto s = read_both(
      R"({"note": 1, "home": {"lat": 120, "lon": 31.24, "source": "gps", "extra": true},
          "settings": {"scope": "galaxy"}, "candidates": [{"category": "volcano", "provider": "mine"}],
          "collectibles": [{"family": "shell"}]})");
  ASSERT_TRUE(s);
  const std::string written = json::to_compact(*s);
  // The integer 120 was stored as a double, so it's written back as 120.0.
  for (const char* part : {R"("lat":120.0,"lon":31.24,"source":"gps")", R"("scope":"galaxy")",
                           R"("provider":"mine")", R"("category":"volcano")", R"("family":"shell")"}) {
    EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
  }
  // Searching the whole text works because no key or value that is written contains these words.
  for (const char* gone : {"note", "extra"}) EXPECT_EQ(written.find(gone), std::string::npos) << gone;
  // Reading the output again has to give an equal state, so nothing the first read kept is lost in
  // writing.
  auto again = read_both(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *s);
}

TEST(TravelWriting, EmptyReceiptWritesAFullSnapshot) {
  auto s = read_both(R"({"active": {"receipt": {}}})");
  // The order matters: each test guards the dereference in the next one.
  ASSERT_TRUE(s && s->active && s->active->receipt);
  const std::string written = json::to_compact(*s->active->receipt);
  // The snapshot is a required record, so it is written in full even when the receipt was empty.
  // Plain fields appear as 0, 0.0, "" or [], and optional ones as null.
  EXPECT_EQ(written,
            R"({"no":0,"printedAt":null,"tornAt":null,"snapshot":{"lines":[],"place":{"provider":"","providerId":"",)"
            R"("name":"","category":"","lat":0.0,"lon":0.0,"admin":null,"country":null},"distanceM":0,"bearingDeg":0,)"
            R"("cost":0,"todayLeft":0,"growth":0,"startedAt":0,"endsAt":0,"originLabel":"","originSource":"",)"
            R"("experience":[],"collectible":null,"visitNo":0,"band":0,"durationMs":0,"weather":null}})");
}

// ---------------------------------------------------------------------------
// The snapshot's view of a souvenir.

TEST(CollectibleView, CopiesTheSouvenirAndAddsThePlaceName) {
  const Collectible stone{"col_osm_node_1", "osm:node/1", "湖边的小石头", "water",
                          "按那个地方画的小物，不声称是实物样本。", 1765407200000, 2};
  const CollectibleView view = collectible_view(stone, "西湖");
  // The souvenir has only a place id, so the place's name comes from the caller and is written
  // right after that id. The other keys keep the souvenir's values.
  EXPECT_EQ(json::to_compact(view),
            R"({"id":"col_osm_node_1","placeId":"osm:node/1","placeName":"西湖","name":"湖边的小石头",)"
            R"("family":"water","text":"按那个地方画的小物，不声称是实物样本。","firstAt":1765407200000,"visitCount":2})");
  // An empty name is passed on as it is, with nothing put in its place.
  EXPECT_EQ(collectible_view(default_collectible(), "").place_name, "");
}

}  // namespace
}  // namespace vemora
