// The context model and AI records: their stored form against hand-written
// fixtures (each a set of named section values, in the store's layout), and
// the reading cases that depend on how these records declare their keys.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "store/ai_caches.h"
#include "store/ai_state.h"
#include "store/context_state.h"

namespace vemora {
namespace context_ai_records_test {

// Opened in binary so that line endings arrive unchanged, which the byte comparisons rely on. A
// missing file is recorded as a failure and gives an empty string; the function returns a value,
// so it cannot stop the test with an ASSERT.
std::string read_fixture(const std::string& name) {
  const std::string path = std::string(VEMORA_TEST_DATA_DIR) + "/records/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Text that does not parse marks the test as failed and yields a default node, so the caller still
// has something to read from. Its own checks may then fail as well; the first failure is the one
// to look at.
json::Node parsed(std::string_view text) {
  auto tree = json::parse(text);
  EXPECT_TRUE(tree.has_value()) << text;
  return tree ? std::move(*tree) : json::Node();
}

// Reads through the text reader and the value reader, which must agree.
template <class T>
std::expected<T, std::string> read_both(std::string_view text) {
  // The readers agree when both succeed with equal values, or when both fail and the text reader's
  // message is the value reader's followed by " at line " and a position. The value reader's
  // result is returned, so callers compare messages without a position. Inputs on which the two
  // differ by design, such as a repeated record key, must call the named readers directly.
  auto by_text = json::read_text<T>(text);
  auto by_value = json::read_value<T>(parsed(text));
  EXPECT_EQ(by_text.has_value(), by_value.has_value()) << text;
  if (by_text && by_value) {
    EXPECT_TRUE(*by_text == *by_value) << text;
  }
  if (!by_text && !by_value) {
    EXPECT_TRUE(by_text.error().starts_with(by_value.error() + " at line ")) << by_text.error();
  }
  return by_value;
}

// A fixture holds named values of one section; read both ways, it must
// write back to exactly its own bytes.
template <class T>
std::map<std::string, T> expect_fixture_round_trip(const std::string& name) {
  // The outer object is read into a std::map, which writes its names in byte order. The entries of
  // a fixture must therefore be sorted by name, as in "empty", "full", "noBias", or the text would
  // not come back unchanged.
  const std::string text = read_fixture(name);
  auto by_text = json::read_text<std::map<std::string, T>>(text);
  EXPECT_TRUE(by_text.has_value()) << (by_text ? "" : by_text.error());
  auto by_value = json::read_value<std::map<std::string, T>>(parsed(text));
  EXPECT_TRUE(by_value.has_value()) << (by_value ? "" : by_value.error());
  // An empty map makes the caller's size assertion fail, which stops the test before it looks up a
  // name that is not there.
  if (!by_text || !by_value) return {};
  // Each result is written separately, so a reader that loses something shows up by itself. The
  // comparison covers every byte: key order, indentation and the form of each number.
  EXPECT_EQ(json::to_pretty(*by_text), text);
  EXPECT_EQ(json::to_pretty(*by_value), text);
  EXPECT_TRUE(*by_text == *by_value);
  return *by_value;
}

// ---------------------------------------------------------------------------
// Fixtures

TEST(ContextRecords, FixtureRoundTripsByteForByte) {
  auto cases = expect_fixture_round_trip<ContextState>("context.json");
  // This has to stop the test, because `at` throws for a missing name.
  ASSERT_EQ(cases.size(), 3u);

  EXPECT_EQ(cases.at("empty"), default_context_state());

  // Every counter distinct, so a key bound to the wrong member shows here and
  // not only after a round trip that would hide it.
  const ContextState& full = cases.at("full");
  ASSERT_EQ(full.slots.size(), 2u);
  EXPECT_EQ(full.slots[0].slot, "morning");
  // 4294967295 is the largest u32, so the first two counters and the last one show that the full
  // range is read without wrapping. Designated initializers must follow declaration order, so
  // moving a member means moving its line here too.
  EXPECT_EQ(full.slots[1], (ContextSlotAggregate{.date = "2025-03-03",
                                                  .slot = "night",
                                                  .active_sec = 4294967295,
                                                  .max_unbroken_sec = 4294967295,
                                                  .micro_pause_count = 1,
                                                  .bucket_create_sec = 2,
                                                  .bucket_read_sec = 3,
                                                  .bucket_comm_sec = 4,
                                                  .bucket_media_sec = 5,
                                                  .bucket_other_sec = 6,
                                                  .app_switches = 7,
                                                  .mic_sec = 8,
                                                  .cam_sec = 9,
                                                  .audio_out_sec = 10,
                                                  .meeting_sec = 11,
                                                  .long_meetings = 12,
                                                  .battery_sec = 13,
                                                  .builtin_only_sec = 14,
                                                  .dark_mode_sec = 15,
                                                  .light_mode_sec = 16,
                                                  .after_sunset_sec = 17,
                                                  .cpu_idle_gaps = 18,
                                                  .care_confirmed = 19,
                                                  .care_snoozed = 20,
                                                  .care_dismissed = 4294967295}));
  // The weights are compared exactly, with no tolerance: each must read as the very float that the
  // literal here gives.
  EXPECT_EQ(full.weights, (FeedbackWeights{.on_app_switch = 0.1f,
                                           .on_micro_pause = -0.2f,
                                           .on_post_meeting = 0.35f,
                                           .on_cpu_gap = -0.35f,
                                           .mobile_movement_bias = 0.025f,
                                           .evening_eyes_bias = -0.08f,
                                           .samples = 4294967295}));
  // The reason holds the characters most likely to be damaged by escaping: quotes, a line break, a
  // backslash, and a slash that needs no escape, among non-ASCII text. The two times lie 259200000
  // ms apart, which is three days.
  EXPECT_EQ(full.policy_bias, (ContextPolicyBias{.visual_bias = 0.25f,
                                                 .cognitive_bias = -0.25f,
                                                 .body_bias = 0.125f,
                                                 .openness_shift = -0.2f,
                                                 .prefer_seated_micro = true,
                                                 .prefer_gentle_rest = true,
                                                 .reason = "会议多，眼睛累了：先\"轻\"一点\n/明天再看\\",
                                                 .updated_at = 1741000000000,
                                                 .expires_at = 1741259200000}));

  const ContextState& no_bias = cases.at("noBias");
  EXPECT_FALSE(no_bias.policy_bias.has_value());
  // An equality check could not show this, since -0.0 == 0.0 holds.
  EXPECT_TRUE(std::signbit(no_bias.weights.on_app_switch));  // -0.0 keeps its sign
  EXPECT_EQ(no_bias.weights.on_micro_pause, 1.5e-7f);
}

TEST(AiRecords, FixtureRoundTripsByteForByte) {
  auto cases = expect_fixture_round_trip<AiState>("ai.json");
  ASSERT_EQ(cases.size(), 3u);

  // A section without an ambient pack is the same as the default state.
  EXPECT_EQ(cases.at("noPack"), default_ai_state());

  const AiState& full = cases.at("full");
  ASSERT_EQ(full.memories.size(), 2u);
  EXPECT_EQ(full.memories[1], (UserMemoryItem{.id = "mem_1741100000000",
                                              .category = "preference",
                                              .text = "喜欢用\"小口\"喝温水\\不加冰",
                                              .source = "user",
                                              .created_at = 1741100000000,
                                              .updated_at = 1741100000000}));
  ASSERT_EQ(full.suggestions.size(), 6u);
  // The nested braces become a JSON object and not an array of arrays, because each inner list is
  // a pair that starts with a string.
  EXPECT_EQ(full.suggestions[0], (RhythmSuggestion{.id = "sug_1741000000000_0",
                                                   .title = "把看远处的提醒改成 45 分钟",
                                                   .reason = "下午连续盯屏超过一小时的次数较多。",
                                                   .action_kind = "interval",
                                                   .patch = {{"care", "eyes"}, {"intervalMin", 45}},
                                                   .created_at = 1741000000000,
                                                   .dismissed = false,
                                                   .applied = true}));
  // Integers and floats of the patch stay apart, whatever their value.
  const nlohmann::json& numbers = full.suggestions[1].patch.at("a");
  // A non-negative integer is stored as unsigned, while is_number_integer further down accepts
  // signed and unsigned alike. The float check matters because 1 and 1.0 compare equal as JSON
  // values, so an equality test would miss a change of kind.
  EXPECT_TRUE(numbers[0].is_number_unsigned());
  EXPECT_TRUE(numbers[2].is_number_float());
  EXPECT_TRUE(full.suggestions[1].patch.at("A").is_number_integer());
  // A null patch is an ordinary value of the member, not a sign that the suggestion is broken.
  EXPECT_TRUE(full.suggestions[2].patch.is_null());
  // The smallest i64 has no positive counterpart, so code that read the digits first and negated
  // afterwards would overflow on it.
  EXPECT_EQ(full.suggestions[5].created_at, std::numeric_limits<int64_t>::min());

  ASSERT_EQ(full.prompt_outcomes.size(), 3u);
  EXPECT_EQ(full.prompt_outcomes[0], (PromptOutcome{.at = 1741003600000,
                                                    .care_type = CareType::Water,
                                                    .hour = 23,
                                                    .action = "confirmed",
                                                    .timing_cue = "micro_pause",
                                                    .mobile = true,
                                                    .after_sunset = true}));
  EXPECT_FALSE(full.prompt_outcomes[1].care_type.has_value());
  EXPECT_FALSE(full.prompt_outcomes[1].timing_cue.has_value());

  // The pack is optional, so this holds only if it is present and equal. The repeated eyes among
  // the reset types must stay, in the order given, and the empty movement list must come back
  // empty.
  EXPECT_EQ(full.ambient_cache, (AmbientCopyCache{
                                    .date = "2025-03-03",
                                    .slot = "evening",
                                    .water_lines = {"喝口水吧～", "杯子空啦"},
                                    .eyes_lines = {"看看窗外\t远处"},
                                    .movement_lines = {},
                                    .wish = "想听你说说今天",
                                    .rest_micro_action = AiRestAction{.title = "坐着伸展",
                                                                      .minutes = 3,
                                                                      .why = "已经连续坐了很久",
                                                                      .lead = "先把肩膀放松下来",
                                                                      .end_line = "好啦，继续加油！",
                                                                      .reset_types = {CareType::Eyes, CareType::Eyes,
                                                                                      CareType::Movement}},
                                    .generated_at = 1741000000000}));
  EXPECT_EQ(full.travel_drafts.at("trip_1"), (TravelAiDraft{.trip_id = "trip_1",
                                                            .lines = {"小水獭到了湖边。", "风有点大。"},
                                                            .collectible_text = "一片被风吹来的叶子",
                                                            .generated_at = 1741000000000}));
  EXPECT_EQ(full.travel_drafts.at("trip_10").trip_id, "trip_9");  // kept as read, not matched to the key
  EXPECT_FALSE(full.travel_drafts.at("trip_10").collectible_text.has_value());
  // A key with an empty list stays in the map; it is not dropped as if it had no entry.
  EXPECT_EQ(full.receipt_insights.at("weekly:2025-02-24"), std::vector<std::string>{});
  EXPECT_EQ(full.last_memory_refresh_at, 1741003600000);
  EXPECT_EQ(full.last_error, "AI 服务暂时连不上：\"timeout\"\r\n请稍后再试");

  // Here the pack exists but its own nullable members are null, unlike "noPack", where the pack
  // itself is absent. The two states must stay apart.
  const AiState& null_pack = cases.at("nullPack");
  ASSERT_TRUE(null_pack.ambient_cache.has_value());
  EXPECT_FALSE(null_pack.ambient_cache->wish.has_value());
  EXPECT_FALSE(null_pack.ambient_cache->rest_micro_action.has_value());
  // Zero is a stored time here. An absent value would not compare equal to 0, so this also proves
  // that the member is present.
  EXPECT_EQ(null_pack.last_memory_refresh_at, 0);
  EXPECT_EQ(null_pack.last_error, "");  // present and empty, not absent
}

// ---------------------------------------------------------------------------
// Reading failures

enum class Section { Context, Ai };

// The section selects the record type to read. The name becomes part of the test's name, so it
// must be unique in the list and made of letters and digits only.
struct ErrorCase {
  const char* name;
  Section section;
  const char* text;
  const char* error;  // the value reader's text; the text reader adds the position
};

class ContextAiReadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ContextAiReadErrors, BothReadersFail) {
  const ErrorCase& c = GetParam();
  std::string error;
  // The record type is a template argument and cannot be picked from a run-time value, hence one
  // branch for each section. read_both has already compared the two readers, so one message is
  // enough for the check at the end.
  if (c.section == Section::Context) {
    auto r = read_both<ContextState>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    error = r.error();
  } else {
    auto r = read_both<AiState>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    error = r.error();
  }
  EXPECT_EQ(error, c.error);
}

// The messages name the expected type but not the key that failed, so each case holds a single bad
// value. Several rows show that null is refused where the member has no "none" state, such as the
// weights, the lists and the maps; a null `policyBias` is valid and therefore not listed. The
// numeric rows sit just past the range: 256 for a u8, 4294967296 for a u32, 9223372036854775808
// for an i64. A float is refused for an integer even when it is whole, as in 1.0.
INSTANTIATE_TEST_SUITE_P(
    Records, ContextAiReadErrors,
    ::testing::Values(
        ErrorCase{"ContextNotAnObject", Section::Context, R"("context")",
                  "invalid type: string \"context\", expected struct ContextState"},
        ErrorCase{"NullWeight", Section::Context, R"({"weights": {"onCpuGap": null}})",
                  "invalid type: null, expected f32"},
        ErrorCase{"TextWeight", Section::Context, R"({"weights": {"onCpuGap": "0.2"}})",
                  "invalid type: string \"0.2\", expected f32"},
        ErrorCase{"NullBias", Section::Context, R"({"policyBias": {"opennessShift": null}})",
                  "invalid type: null, expected f32"},
        ErrorCase{"NullWeights", Section::Context, R"({"weights": null})",
                  "invalid type: null, expected struct FeedbackWeights"},
        ErrorCase{"BiasNotARecord", Section::Context, R"({"policyBias": true})",
                  "invalid type: boolean `true`, expected struct ContextPolicyBias"},
        ErrorCase{"NullSlots", Section::Context, R"({"slots": null})", "invalid type: null, expected a sequence"},
        ErrorCase{"SlotNotARecord", Section::Context, R"({"slots": [1]})",
                  "invalid type: integer `1`, expected struct ContextSlotAggregate"},
        ErrorCase{"CounterAboveU32", Section::Context, R"({"slots": [{"careDismissed": 4294967296}]})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{"NegativeCounter", Section::Context, R"({"slots": [{"micSec": -1}]})",
                  "invalid value: integer `-1`, expected u32"},
        ErrorCase{"SamplesAsFloat", Section::Context, R"({"weights": {"samples": 1.0}})",
                  "invalid type: floating point `1.0`, expected u32"},
        ErrorCase{"BiasTimeWithFraction", Section::Context, R"({"policyBias": {"expiresAt": 1.5}})",
                  "invalid type: floating point `1.5`, expected i64"},

        ErrorCase{"AiNotAnObject", Section::Ai, R"("ai")", "invalid type: string \"ai\", expected struct AiState"},
        ErrorCase{"NullMemories", Section::Ai, R"({"memories": null})", "invalid type: null, expected a sequence"},
        ErrorCase{"NullDrafts", Section::Ai, R"({"travelDrafts": null})", "invalid type: null, expected a map"},
        ErrorCase{"DraftsAsList", Section::Ai, R"({"travelDrafts": []})", "invalid type: sequence, expected a map"},
        ErrorCase{"NullInsights", Section::Ai, R"({"receiptInsights": null})", "invalid type: null, expected a map"},
        ErrorCase{"NullInsightEntry", Section::Ai, R"({"receiptInsights": {"weekly:2025-02-24": null}})",
                  "invalid type: null, expected a sequence"},
        ErrorCase{"NullInsightLine", Section::Ai, R"({"receiptInsights": {"weekly:2025-02-24": [null]}})",
                  "invalid type: null, expected a string"},
        ErrorCase{"NullDraftLine", Section::Ai, R"({"travelDrafts": {"trip_1": {"lines": ["a", null]}}})",
                  "invalid type: null, expected a string"},
        ErrorCase{"DraftNotARecord", Section::Ai, R"({"travelDrafts": {"trip_1": "story"}})",
                  "invalid type: string \"story\", expected struct TravelAiDraft"},
        ErrorCase{"NullPackLines", Section::Ai, R"({"ambientCache": {"waterLines": null}})",
                  "invalid type: null, expected a sequence"},
        ErrorCase{"HourAboveU8", Section::Ai, R"({"promptOutcomes": [{"hour": 256}]})",
                  "invalid value: integer `256`, expected u8"},
        ErrorCase{"NegativeHour", Section::Ai, R"({"promptOutcomes": [{"hour": -1}]})",
                  "invalid value: integer `-1`, expected u8"},
        ErrorCase{"FractionalHour", Section::Ai, R"({"promptOutcomes": [{"hour": 9.5}]})",
                  "invalid type: floating point `9.5`, expected u8"},
        ErrorCase{"UnknownCareType", Section::Ai, R"({"promptOutcomes": [{"careType": "tea"}]})",
                  "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
        ErrorCase{"TimingCueAsNumber", Section::Ai, R"({"promptOutcomes": [{"timingCue": 3}]})",
                  "invalid type: integer `3`, expected a string"},
        ErrorCase{"MinutesAboveU32", Section::Ai, R"({"ambientCache": {"restMicroAction": {"minutes": 4294967296}}})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{"NegativeMinutes", Section::Ai, R"({"ambientCache": {"restMicroAction": {"minutes": -1}}})",
                  "invalid value: integer `-1`, expected u32"},
        ErrorCase{"FractionalMinutes", Section::Ai, R"({"ambientCache": {"restMicroAction": {"minutes": 2.5}}})",
                  "invalid type: floating point `2.5`, expected u32"},
        ErrorCase{"UnknownResetType", Section::Ai,
                  R"({"ambientCache": {"restMicroAction": {"resetTypes": ["eyes", "tea"]}}})",
                  "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
        ErrorCase{"RefreshWithFraction", Section::Ai, R"({"lastMemoryRefreshAt": 1741003600000.5})",
                  "invalid type: floating point `1741003600000.5`, expected i64"},
        ErrorCase{"RefreshBeyondI64", Section::Ai, R"({"lastMemoryRefreshAt": 9223372036854775808})",
                  "invalid value: integer `9223372036854775808`, expected i64"},
        ErrorCase{"GeneratedAtAsText", Section::Ai, R"({"travelDrafts": {"t": {"generatedAt": "0"}}})",
                  "invalid type: string \"0\", expected i64"},
        ErrorCase{"ErrorAsNumber", Section::Ai, R"({"lastError": 5})", "invalid type: integer `5`, expected a string"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(AiRecords, NullAmongResetTypesFails) {
  // Null means "none" for `careType` only; in the list it is no care type.
  const char* text = R"({"ambientCache": {"restMicroAction": {"resetTypes": ["eyes", null]}}})";
  // read_both cannot be used here, because the two readers describe this null in different words
  // and it would report them as disagreeing.
  auto by_value = read_ai_state_value(parsed(text));
  ASSERT_FALSE(by_value);
  EXPECT_EQ(by_value.error(), "invalid type: null, expected string or map");
  auto by_text = read_ai_state(text);
  ASSERT_FALSE(by_text);
  // Column 65 is the last letter of null: the text reader consumes the word before it fails.
  EXPECT_EQ(by_text.error(), "expected value at line 1 column 65");
}

TEST(AiRecords, RepeatedRecordKeyFailsOnlyInText) {
  const char* text = R"({"promptOutcomes": [{"hour": 7, "hour": 8}]})";
  // Only the text reader sees both keys; column 38 is the closing quote of the second "hour". In
  // the parsed tree the later value has already replaced the earlier one, so the value reader
  // finds a single hour, 8. This holds for the keys of a record. Maps such as the travel drafts
  // accept repeated keys in both readers.
  auto by_text = read_ai_state(text);
  ASSERT_FALSE(by_text);
  EXPECT_EQ(by_text.error(), "duplicate field `hour` at line 1 column 38");
  auto by_value = read_ai_state_value(parsed(text));
  ASSERT_TRUE(by_value) << by_value.error();
  EXPECT_EQ(by_value->prompt_outcomes.at(0).hour, 8);
}

// ---------------------------------------------------------------------------
// Reading what is there

TEST(ContextRecords, WeightsTakeAnyNumber) {
  struct Case {
    const char* json;
    float want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // A weight takes integers as well as floats, unlike the integer members, which refuse 1.0.
  // 18446744073709551616 is 2^64 and exact as a float. Values out of range do not fail: 1e40 lies
  // above the largest float, about 3.4e38, and becomes infinity, while 1e-50 lies below the
  // smallest and becomes 0.
  const Case cases[] = {
      {"1", 1.0f},
      {"-0.2", -0.2f},
      {"-3", -3.0f},
      {"0.35", 0.35f},
      {"18446744073709551616", 18446744073709551616.0f},  // beyond u64: read as a float
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"1e40", inf},  // beyond the 32-bit range: an infinity of its sign
      {"-1e40", -inf},
      {"1e-50", 0.0f},
  };
  for (const Case& c : cases) {
    // The number is pasted into the text as it stands, so the reader meets the exact spelling in
    // the table and not one the compiler has already rounded.
    const std::string text = std::string(R"({"weights": {"onCpuGap": )") + c.json + "}}";
    auto state = read_both<ContextState>(text);
    ASSERT_TRUE(state) << text << ": " << state.error();
    EXPECT_EQ(state->weights.on_cpu_gap, c.want) << c.json;
    // The bias floats follow the same rule.
    const std::string bias = std::string(R"({"policyBias": {"bodyBias": )") + c.json + "}}";
    // The same number goes through a bias member, which is nested in an optional record and so
    // takes a different path to the same conversion.
    auto with_bias = read_both<ContextState>(bias);
    ASSERT_TRUE(with_bias) << bias;
    EXPECT_EQ(with_bias->policy_bias->body_bias, c.want) << c.json;
  }
}

TEST(ContextRecords, InfiniteWeightIsWrittenNullAndBlocksReadBack) {
  // Whoever learns the weights must keep them finite: the store checks its
  // own file by reading it back, and this is what that check would see.
  auto state = read_both<ContextState>(R"({"weights": {"onCpuGap": 1e40}})");
  // Reading accepts 1e40 without complaint, so the infinity is already in the state at this point.
  ASSERT_TRUE(state);
  const std::string written = json::to_pretty(*state);
  EXPECT_NE(written.find("\"onCpuGap\": null"), std::string::npos) << written;
  // JSON has no way to write infinity, so null stands in the text, and a weight does not accept
  // null. One infinite weight thus makes the whole section unreadable, including the slots and the
  // bias.
  auto back = read_context_state(written);
  ASSERT_FALSE(back);
  EXPECT_TRUE(back.error().starts_with("invalid type: null, expected f32 at line ")) << back.error();
}

TEST(ContextRecords, EmptyFormsReadAsDefaultsAndNullableBiasAsPresent) {
  struct Case {
    const char* text;
    ContextState want;
  };
  // A bias whose members are all default is still a bias, and the state that holds it differs from
  // one that has none. The cases below depend on this difference.
  ContextState with_default_bias;
  with_default_bias.policy_bias = ContextPolicyBias{};
  ContextState one_bare_row;
  one_bare_row.slots.push_back(ContextSlotAggregate{.date = "2025-03-03", .slot = "noon"});
  // An empty array is accepted as the array form with every value left out, which works because
  // these records have no required keys. An unknown key is skipped together with its value,
  // however deeply that is nested.
  const Case cases[] = {
      {"{}", ContextState{}},
      {"[]", ContextState{}},
      {R"({"policyBias": null})", ContextState{}},
      {R"({"weights": {}, "unknown": [1, {"x": null}]})", ContextState{}},
      {R"({"policyBias": {}})", with_default_bias},  // an empty object is a bias, not none
      {R"({"policyBias": []})", with_default_bias},
      {R"({"slots": [{"date": "2025-03-03", "slot": "noon"}]})", one_bare_row},
  };
  for (const Case& c : cases) {
    auto state = read_both<ContextState>(c.text);
    ASSERT_TRUE(state) << c.text << ": " << state.error();
    EXPECT_EQ(*state, c.want) << c.text;
  }
  // Written back, the present bias keeps all nine keys.
  const std::string written = json::to_pretty(with_default_bias);
  // The line breaks and spaces inside the raw string are part of what is searched for, so it must
  // not be indented to fit the code around it. Floats are written as 0.0 and integer times as 0.
  EXPECT_NE(written.find(R"("policyBias": {
    "visualBias": 0.0,
    "cognitiveBias": 0.0,
    "bodyBias": 0.0,
    "opennessShift": 0.0,
    "preferSeatedMicro": false,
    "preferGentleRest": false,
    "reason": "",
    "updatedAt": 0,
    "expiresAt": 0
  })"),
            std::string::npos)
      << written;
}

TEST(ContextRecords, ArrayFormFillsTheRestWithDefaults) {
  // The outer array holds the slots and then the weights, and ends before the bias. Inside, 5 is
  // the third value of a slot and so its active seconds, and 0.25 is the second weight. The values
  // not reached keep their defaults at each level.
  auto state = read_both<ContextState>(R"([[["2025-03-03", "noon", 5]], [0.5, 0.25]])");
  ASSERT_TRUE(state) << state.error();
  ASSERT_EQ(state->slots.size(), 1u);
  EXPECT_EQ(state->slots[0].active_sec, 5u);
  EXPECT_EQ(state->slots[0].care_dismissed, 0u);
  EXPECT_EQ(state->weights.on_micro_pause, 0.25f);
  EXPECT_EQ(state->weights.on_post_meeting, 0.0f);
  EXPECT_FALSE(state->policy_bias.has_value());
}

TEST(AiRecords, EmptyFormsReadAsDefaultsAndNullableRecordsAsPresent) {
  auto empty = read_both<AiState>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, default_ai_state());

  auto pack = read_both<AiState>(R"({"ambientCache": {}})");
  ASSERT_TRUE(pack);
  // The comparison is with a pack and not with "none", so an empty object has to produce a pack
  // that is present.
  EXPECT_EQ(pack->ambient_cache, AmbientCopyCache{});

  // The same rule one level deeper: {} makes a rest action that is present, while null leaves the
  // wish absent.
  auto rest = read_both<AiState>(R"({"ambientCache": {"restMicroAction": {}, "wish": null}})");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->ambient_cache->rest_micro_action, AiRestAction{});
  EXPECT_FALSE(rest->ambient_cache->wish.has_value());

  // Neither the empty card nor the one with an unknown key is dropped, so the list keeps its
  // length and order.
  auto card = read_both<AiState>(R"({"memories": [{}, {"id": "mem_1", "colour": "red"}]})");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->memories[0], UserMemoryItem{});
  EXPECT_EQ(card->memories[1], UserMemoryItem{.id = "mem_1"});
  // The unknown key is gone when written back.
  EXPECT_EQ(json::to_pretty(*card).find("colour"), std::string::npos);
}

TEST(AiRecords, OutcomesKeepWhatTheyHold) {
  // An hour of 255 is kept because only the u8 range is checked, not the hours of a day, and any
  // text is accepted as an action. The first care type uses the object form of an enum value. The
  // second entry gives null where the third gives a value.
  auto state = read_both<AiState>(R"({"promptOutcomes": [
      {"hour": 255, "action": "somethingNew", "careType": {"eyes": null}},
      {"careType": null, "timingCue": null},
      {"careType": "movement", "timingCue": "cpu_gap"}]})");
  ASSERT_TRUE(state) << state.error();
  const auto& o = state->prompt_outcomes;
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].hour, 255);
  EXPECT_EQ(o[0].action, "somethingNew");
  EXPECT_EQ(o[0].care_type, CareType::Eyes);
  EXPECT_FALSE(o[1].care_type.has_value());
  EXPECT_EQ(o[2].care_type, CareType::Movement);
  EXPECT_EQ(o[2].timing_cue, "cpu_gap");
  const std::string written = json::to_pretty(*state);
  // The object form is accepted on reading but not preserved: the care type is written back as a
  // plain string. An absent one is written as null, and its key stays.
  EXPECT_NE(written.find("\"careType\": \"eyes\""), std::string::npos);
  EXPECT_NE(written.find("\"careType\": null"), std::string::npos);
}

TEST(AiRecords, RestKeepsRepeatedCareTypesAndFullMinutes) {
  auto state =
      read_both<AiState>(R"({"ambientCache": {"restMicroAction": {"minutes": 4294967295, "resetTypes": ["eyes", "eyes"]}}})");
  ASSERT_TRUE(state) << state.error();
  const AiRestAction& rest = *state->ambient_cache->rest_micro_action;
  // The largest u32 passes unchanged; one more is refused in the MinutesAboveU32 case. Repeated
  // reset types are kept as well, so the list must not be treated as a set.
  EXPECT_EQ(rest.minutes, 4294967295u);
  EXPECT_EQ(rest.reset_types, (std::vector<CareType>{CareType::Eyes, CareType::Eyes}));
}

TEST(AiRecords, PatchKeepsAnyValueWithObjectsInByteOrder) {
  struct Case {
    const char* patch;
    const char* written;  // compact form of what is kept
  };
  // Object keys are sorted at every level by byte value, so "Z" (0x5A) comes before "z" (0x7A) and
  // the nested "a" before "b". Arrays keep their order and their repeats. A number keeps its kind:
  // 45 stays an integer, 45.0 a float, and 1e2 is written as 100.0. Repeated keys are allowed in a
  // patch even in text, unlike the keys of a record.
  const Case cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"45", "45"},
      {"-45", "-45"},
      {"45.0", "45.0"},
      {"1e2", "100.0"},
      {R"("offwork")", R"("offwork")"},
      {R"([1, 1, "x", "x"])", R"([1,1,"x","x"])"},
      {R"({"offworkHour": 19, "care": "water"})", R"({"care":"water","offworkHour":19})"},
      {R"({"z": {"b": 1, "a": {"d": [], "c": {}}}, "Z": 0})", R"({"Z":0,"z":{"a":{"c":{},"d":[]},"b":1}})"},
      {R"({"k": 1, "k": 2})", R"({"k":2})"},  // the later of a repeated key inside the patch wins
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"suggestions": [{"id": "sug_1", "patch": )") + c.patch + "}]}";
    auto state = read_both<AiState>(text);
    ASSERT_TRUE(state) << text << ": " << state.error();
    const nlohmann::json& patch = state->suggestions.at(0).patch;
    EXPECT_EQ(json::to_compact(patch), c.written) << c.patch;
    // What is written reads back to the same patch.
    auto again = read_ai_state(json::to_pretty(*state));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(json::to_compact(again->suggestions.at(0).patch), c.written);
  }
  auto missing = read_both<AiState>(R"({"suggestions": [{"id": "sug_1"}]})");
  ASSERT_TRUE(missing);
  // A patch left out and a patch given as null end up the same, so the difference cannot be
  // recovered later.
  EXPECT_TRUE(missing->suggestions[0].patch.is_null());
}

TEST(AiRecords, PatchNestingCountsFromTheDocumentRoot) {
  // The section object, "suggestions" and the suggestion take three levels,
  // so a patch may open 124 more before the 128th is refused.
  auto nested = [](int levels) {
    return std::string(R"({"suggestions": [{"patch": )") + std::string(levels, '[') + std::string(levels, ']') + "}]}";
  };
  // Three outer levels and 124 brackets make 127, the deepest nesting that still reads.
  auto deepest = read_both<AiState>(nested(124));
  ASSERT_TRUE(deepest) << deepest.error();
  // The state must also come back from its own output, since a patch that could be stored but not
  // read again would cost the whole section.
  auto again = read_ai_state(json::to_pretty(*deepest));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *deepest);

  // One more bracket makes 128 levels. Only the named text reader is called, because read_both
  // would first need a parsed tree of this text.
  auto too_deep = read_ai_state(nested(125));
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded")) << too_deep.error();
}

TEST(AiRecords, MapsKeepTheLastOfARepeatedKeyAndWriteInByteOrder) {
  auto state = read_both<AiState>(R"({
    "travelDrafts": {
      "trip_2": {"tripId": "trip_2", "lines": ["first"]},
      "trip_10": {"tripId": "other"},
      "trip_2": {"tripId": "trip_2", "lines": ["second"]}
    },
    "receiptInsights": {
      "yesterday:2025-03-02": ["y"],
      "offwork:2025-03-03": [],
      "weekly:2025-02-24": ["w"],
      "weekly:2025-02-2": ["short key first"]
    }})");
  ASSERT_TRUE(state) << state.error();
  // The two entries for "trip_2" count once, and the later one replaces the earlier as a whole:
  // the lines are "second", not both joined. "trip_10" keeps its differing trip id, because the
  // key is not checked against it.
  ASSERT_EQ(state->travel_drafts.size(), 2u);
  EXPECT_EQ(state->travel_drafts.at("trip_2").lines, std::vector<std::string>{"second"});
  EXPECT_EQ(state->travel_drafts.at("trip_10").trip_id, "other");

  std::string written;
  // The compact style puts everything on one line, so the order of the keys is easy to compare.
  // Keys are ordered as text and not as numbers: "trip_10" comes before "trip_2" because '1' is
  // less than '2'. A key that is the beginning of another comes first, as "weekly:2025-02-2" does
  // before "weekly:2025-02-24".
  json::Writer w(written, json::Style::Compact);
  w.begin_object();
  write_travel_drafts_entry(w, state->travel_drafts);
  write_receipt_insights_entry(w, state->receipt_insights);
  w.end_object();
  EXPECT_EQ(written,
            R"({"travelDrafts":{"trip_10":{"tripId":"other","lines":[],"collectibleText":null,"generatedAt":0},)"
            R"("trip_2":{"tripId":"trip_2","lines":["second"],"collectibleText":null,"generatedAt":0}},)"
            R"("receiptInsights":{"offwork:2025-03-03":[],"weekly:2025-02-2":["short key first"],)"
            R"("weekly:2025-02-24":["w"],"yesterday:2025-03-02":["y"]}})");
}

// ---------------------------------------------------------------------------
// The named readers of the pieces, and the section writers

TEST(ContextAiRecords, PieceReadersTakeNullOnlyWhereItMeansNone) {
  // The result has two layers: the outer one says whether reading worked, the inner one whether
  // there is a bias. Null succeeds with the inner layer empty, so a caller has to test both before
  // using the bias.
  auto no_bias = read_policy_bias("null");
  ASSERT_TRUE(no_bias);
  EXPECT_FALSE(no_bias->has_value());
  auto bias = read_policy_bias("{}");
  ASSERT_TRUE(bias);
  EXPECT_EQ(*bias, ContextPolicyBias{});
  auto no_pack = read_ambient_cache("null");
  ASSERT_TRUE(no_pack);
  EXPECT_FALSE(no_pack->has_value());
  auto rest = read_rest_action(R"({"resetTypes": ["water"]})");
  ASSERT_TRUE(rest);
  // The first dereference opens the read result and the arrow opens the optional inside it.
  EXPECT_EQ((*rest)->reset_types, std::vector<CareType>{CareType::Water});

  auto slots = read_context_slots(R"([{"slot": "night"}, {}])");
  ASSERT_TRUE(slots);
  EXPECT_EQ(slots->size(), 2u);
  auto weights = read_feedback_weights(R"({"samples": 3})");
  ASSERT_TRUE(weights);
  EXPECT_EQ(weights->samples, 3u);
  auto cards = read_memory_items("[]");
  ASSERT_TRUE(cards);
  EXPECT_TRUE(cards->empty());
  auto suggestions = read_rhythm_suggestions(R"([{"patch": [1]}])");
  ASSERT_TRUE(suggestions);
  // Calling array() states that a list is meant, not a single number. The patch holds its 1 as
  // unsigned and the expected one is signed, but JSON numbers compare by value.
  EXPECT_EQ(suggestions->at(0).patch, nlohmann::json::array({1}));
  auto outcomes = read_prompt_outcomes(R"([{"hour": 7}])");
  ASSERT_TRUE(outcomes);
  EXPECT_EQ(outcomes->at(0).hour, 7);

  // Lists and maps have no "none" state, so null is an error for them. These readers work on text,
  // so the message ends with a position: column 4 is the last letter of null.
  EXPECT_EQ(read_travel_drafts("null").error(), "invalid type: null, expected a map at line 1 column 4");
  EXPECT_EQ(read_receipt_insights("[]").error(), "invalid type: sequence, expected a map at line 1 column 2");
  EXPECT_EQ(read_context_slots("null").error(), "invalid type: null, expected a sequence at line 1 column 4");
}

TEST(ContextAiRecords, SectionWritersUseTheStoreKeys) {
  std::string written;
  // Without a style argument the writer indents by two spaces, as the expected text shows.
  json::Writer w(written);
  w.begin_object();
  // The writers are called with "ai" first and "context" second, and the text keeps that order.
  // Every key is written even when it holds a default: absent values as null, empty lists as []
  // and empty maps as {}. The weights are written as 0.0 and the sample count as 0, which keeps
  // floats and integers apart.
  write_ai_state_entry(w, default_ai_state());
  write_context_entry(w, default_context_state());
  w.end_object();
  EXPECT_EQ(written, R"({
  "ai": {
    "memories": [],
    "suggestions": [],
    "promptOutcomes": [],
    "ambientCache": null,
    "travelDrafts": {},
    "receiptInsights": {},
    "lastMemoryRefreshAt": null,
    "lastError": null
  },
  "context": {
    "slots": [],
    "weights": {
      "onAppSwitch": 0.0,
      "onMicroPause": 0.0,
      "onPostMeeting": 0.0,
      "onCpuGap": 0.0,
      "mobileMovementBias": 0.0,
      "eveningEyesBias": 0.0,
      "samples": 0
    },
    "policyBias": null
  }
})");
}

}  // namespace
}  // namespace vemora
