// The settings records as declared: their defaults, the keys and kinds they
// read, the words of their enumerations and the readiness of the AI settings.
// The reading rules themselves are pinned down by the record mechanism's
// tests; these cases check what the declarations make of them.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

#include "store/ai_settings.h"
#include "store/field_error.h"
#include "store/settings.h"

namespace vemora {
namespace settings_test {

using json::Node;

// Checks what the declared settings records make of JSON: their defaults, which documents read and
// into what, which fail and with what message, and when the AI settings count as ready. Most
// reading cases are rows in a table run by a parameterized test, each row pairing a document with
// the change it should make to the defaults or with its error. Documents go through both the text
// reader and the value reader, which must agree. Readiness cases start from the default AI
// settings and change a few fields, so they also rely on those defaults.
Node parsed(std::string_view text) {
  auto n = json::parse(text);
  EXPECT_TRUE(n.has_value()) << text;
  return n ? std::move(*n) : Node();
}

std::string read_data_file(const std::string& name) {
  // The directory comes from a macro that must be defined as a string literal when the test is
  // built.
  const std::string path = std::string(VEMORA_TEST_DATA_DIR) + "/" + name;
  // Binary mode keeps line endings as they are in the file, which the byte-for-byte comparison
  // needs on platforms that translate them. If the file cannot be opened, the failure is recorded
  // and an empty string comes back.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reads settings through the text and the value reader and checks they agree.
std::expected<Settings, std::string> read_both(std::string_view text) {
  auto by_text = read_settings(text);
  auto by_value = read_settings_value(parsed(text));
  EXPECT_EQ(by_text.has_value(), by_value.has_value()) << text;
  if (by_text && by_value) {
    // Equality is checked only when both readers succeed. A disagreement on success is already
    // recorded above, and the caller still gets the value reader's result to examine.
    EXPECT_TRUE(*by_text == *by_value) << text;
  }
  return by_value;
}

TEST(Settings, DefaultsAreWrittenAsTheGoldenDocument) {
  const std::string golden = read_data_file("default_settings.json");
  // Key order, indentation and the end of the file all count, so a changed default or a newly
  // declared field means the golden file must change as well.
  EXPECT_EQ(json::to_pretty(default_settings()), golden);

  // And the document reads back as the default, as do {} and [].
  auto back = read_both(golden);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, default_settings());
  // Comparing the whole std::expected with a Settings is true only when it holds a value and that
  // value is equal. A failed read therefore shows as a mismatch, with no separate check needed.
  EXPECT_EQ(read_both("{}"), default_settings());
  EXPECT_EQ(read_both("[]"), default_settings());
}

TEST(Settings, MemberWriterNamesTheSection) {
  std::string out;
  json::Writer w(out);
  // The entry writers add a key and its value to an object that is already open, so they have to
  // stand between begin_object and end_object.
  w.begin_object();
  write_settings_entry(w, "settings", default_settings());
  write_notify_entry(w, "notify", NotifySettings{});
  write_access_entry(w, "access", AccessSettings{});
  w.end_object();
  EXPECT_TRUE(out.starts_with("{\n  \"settings\": {\n    \"nickname\": \"我的伙伴\",")) << out;
  // The two spaces after the line break tie the match to the outer object. Settings has a notify
  // section of its own, but that one is indented by four spaces and cannot satisfy the search.
  EXPECT_NE(out.find("\n  \"notify\": {\n    \"system\": true,"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\n  \"access\": {\n    \"fontScale\": 100,\n    \"reducedMotion\": false,\n"
                            "    \"textLabels\": true\n  }\n}"))
      << out;
}

struct ReadCase {
  const char* name;
  // gtest finds this function when it prints a parameter, so a failing case shows its name rather
  // than the raw bytes of the struct. A friend is not a member, so brace initialization still runs
  // name, text, expect.
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
  const char* text;
  std::function<void(Settings&)> expect;  // changes the defaults into what should be read
};

class SettingsReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReads, MissingKeysTakeTheirOwnRecordsDefaults) {
  const ReadCase& c = GetParam();
  // Starting from the defaults means a case lists only what its document changes. Any other field
  // that the reader altered would show up in the comparison.
  Settings expected = default_settings();
  c.expect(expected);
  auto read = read_both(c.text);
  ASSERT_TRUE(read) << read.error();
  // Compares the written form, so a failure shows the differing lines of JSON instead of an opaque
  // struct.
  EXPECT_EQ(json::to_pretty(*read), json::to_pretty(expected));
  // What is read is written back and reads the same again.
  EXPECT_EQ(read_settings(json::to_pretty(*read)), *read);
}

// Rows with an empty expect function claim that the document reads as the plain defaults. That
// covers empty sections, a null city and unknown keys, among them "Nickname", which differs from
// the real key only in its capital letter. Lists and maps behave differently from sections: one
// that is present replaces the default outright, so {"care": {}} gives no entries, while {"work":
// {}} keeps the default work settings.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsReads,
    ::testing::Values(
        // A present care map holds exactly what it names; the eyes entry gets
        // the entry's own 60, not the 30 of the default map.
        ReadCase{"EyesAloneGetsTheEntryDefault", R"({"care": {"eyes": {}}})",
                 [](Settings& s) { s.care = {{CareType::Eyes, CareItemSetting{true, 60, 250, 1700}}}; }},
        ReadCase{"EmptyCareMapStaysEmpty", R"({"care": {}})", [](Settings& s) { s.care.clear(); }},
        ReadCase{"ProfileWords", R"({"profile": "nightOwl"})",
                 [](Settings& s) { s.profile = ProfilePreset::NightOwl; }},
        ReadCase{"EmptyWorkSection", R"({"work": {}})", [](Settings&) {}},
        ReadCase{"OneEmptyRangeIsTheDefaultRange", R"({"work": {"mode": "manual", "ranges": [{}]}})",
                 [](Settings& s) { s.work.mode = WorkMode::Manual; }},
        ReadCase{"EmptyDaysAndRangesStayEmpty", R"({"work": {"days": [], "ranges": []}})",
                 [](Settings& s) {
                   // Both keys are present with empty lists, so nothing is filled in from the
                   // defaults, which would happen if the keys were missing.
                   s.work.days.clear();
                   s.work.ranges.clear();
                 }},
        ReadCase{"DaysKeepOrderRepeatsAndOutOfWeekValues", R"({"work": {"days": [7, 1, 1]}})",
                 [](Settings& s) { s.work.days = {7, 1, 1}; }},
        ReadCase{"RangeTextsAreNotChecked",
                 R"({"work": {"ranges": [{"start": "late", "crossMidnight": true}]}})",
                 [](Settings& s) { s.work.ranges = {WorkRange{"late", "18:00", true}}; }},
        ReadCase{"NotifyWithOnlyVolume", R"({"notify": {"volume": 80}})", [](Settings& s) { s.notify.volume = 80; }},
        ReadCase{"RangesAreCheckedOnSavingNotReading",
                 R"({"notify": {"volume": 150}, "access": {"fontScale": 300}, "guideSeconds": 3,
                     "work": {"offworkHour": 99}, "ai": {"timeoutSec": 0}})",
                 [](Settings& s) {
                   // These values are kept as given, even a volume of 150 and a timeout of 0.
                   // Reading refuses a number only when the field's type cannot hold it, as with
                   // the cutoff hour of 300 in the error table below.
                   s.notify.volume = 150;
                   s.access.font_scale = 300;
                   s.guide_seconds = 3;
                   s.work.offwork_hour = 99;
                   s.ai.timeout_sec = 0;
                 }},
        ReadCase{"ThemeWordsAreKeptAsGiven", R"({"desktop": {"theme": "sepia", "receiptTheme": "gilded"}})",
                 [](Settings& s) {
                   // Themes are plain text and not enumerations, so an unfamiliar word is kept,
                   // whereas an unknown cloudPosition or profile fails the read.
                   s.desktop.theme = "sepia";
                   s.desktop.receipt_theme = "gilded";
                 }},
        ReadCase{"CloudCornerWord", R"({"notify": {"cloudPosition": "topLeft"}})",
                 [](Settings& s) { s.notify.cloud_position = CloudPosition::TopLeft; }},
        ReadCase{"PrivacySwitchesDefaultToTrue", R"({"privacy": {"telemetryEnabled": false}})",
                 [](Settings& s) { s.privacy.telemetry_enabled = false; }},
        ReadCase{"NullCityIsAbsent", R"({"userCity": null})", [](Settings&) {}},
        ReadCase{"EmptyCityStaysEmptyText", R"({"userCity": ""})", [](Settings& s) { s.user_city = ""; }},
        ReadCase{"EmptyAiSection", R"({"ai": {"features": {}}})", [](Settings&) {}},
        ReadCase{"OneFeatureOff", R"({"ai": {"features": {"quickCapture": false}}})",
                 [](Settings& s) { s.ai.features.quick_capture = false; }},
        ReadCase{"AiTextsAreNotTrimmed",
                 R"({"ai": {"provider": "openaiCompatible", "tone": "poetic", "agentTransport": "cli",
                            "apiKey": " sk ", "baseUrl": ""}})",
                 [](Settings& s) {
                   s.ai.provider = AiProvider::OpenaiCompatible;
                   s.ai.tone = AiTone::Poetic;
                   s.ai.agent_transport = AgentTransport::Cli;
                   // Both spaces stay. Blanks are the concern of the readiness check and not of
                   // reading.
                   s.ai.api_key = " sk ";
                   // An empty text that is present is a value of its own, so the default address
                   // does not replace it.
                   s.ai.base_url = "";
                 }},
        // The array form lists the fields in declaration order, nested
        // sections included.
        ReadCase{"ArrayForm", R"(["小獭", "student", {}, ["unlimited", [0]], [true]])",
                 [](Settings& s) {
                   s.nickname = "小獭";
                   s.profile = ProfilePreset::Student;
                   // The third element is an empty object for the care map, and like {"care": {}}
                   // it leaves no entries. In the array form the element cannot be skipped to
                   // reach work, so the default map is lost.
                   s.care.clear();
                   // The nested array ["unlimited", [0]] fills the first two fields of work, mode
                   // and days. The rest of that section keeps its defaults.
                   s.work.mode = WorkMode::Unlimited;
                   s.work.days = {0};
                   // [true] sets the first field of desktop. The outer array ends here, so the
                   // sections after desktop take their defaults.
                   s.desktop.hide_on_fullscreen = true;
                 }},
        ReadCase{"UnknownKeysAreSkipped", R"({"Nickname": 1, "work": {"weekend": [6]}, "ai": {"key": null}})",
                 [](Settings&) {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
  const char* text;
  const char* error;  // the value reader's text; the text reader adds a position
};

class SettingsErrors : public ::testing::TestWithParam<ErrorCase> {};

// One bad value anywhere gives an error and no settings at all. In the first case the valid
// "water" entry does not survive the unknown "tea" beside it.
TEST_P(SettingsErrors, FailTheWholeRead) {
  const ErrorCase& c = GetParam();
  auto by_value = read_settings_value(parsed(c.text));
  ASSERT_FALSE(by_value);
  EXPECT_EQ(by_value.error(), c.error);
  auto by_text = read_settings(c.text);
  ASSERT_FALSE(by_text);
  // A prefix check, because the text reader appends the line and column to the same message.
  EXPECT_TRUE(by_text.error().starts_with(c.error)) << by_text.error();
}

// The numeric cases follow the field's width: 300 and 256 exceed the 255 of a u8, and 4294967296
// is 2^32, one above the largest u32. Null is refused for apiKey, a plain text, although userCity
// accepts it because it is optional. An enumeration word must match in spelling and case, so
// "openai" does not stand for "openaiCompatible". The last case has twelve elements, more than
// Settings has fields.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsErrors,
    ::testing::Values(
        ErrorCase{"UnknownCareType", R"({"care": {"water": {}, "tea": {}}})",
                  "unknown variant `tea`, expected one of `water`, `eyes`, `movement`"},
        ErrorCase{"ProfileWordsAreCaseSensitive", R"({"profile": "Office"})",
                  "unknown variant `Office`, expected one of `office`, `student`, `nightOwl`, `minimal`"},
        ErrorCase{"NegativeGuideSeconds", R"({"guideSeconds": -1})", "invalid value: integer `-1`, expected u32"},
        ErrorCase{"FractionalGuideSeconds", R"({"guideSeconds": 20.5})",
                  "invalid type: floating point `20.5`, expected u32"},
        ErrorCase{"CutoffHourBeyondAByte", R"({"work": {"dayCutoffHour": 300}})",
                  "invalid value: integer `300`, expected u8"},
        ErrorCase{"DayBeyondAByte", R"({"work": {"days": [1, 256]}})", "invalid value: integer `256`, expected u8"},
        ErrorCase{"NegativeVolume", R"({"notify": {"volume": -1}})", "invalid value: integer `-1`, expected u32"},
        ErrorCase{"UnknownCorner", R"({"notify": {"cloudPosition": "center"}})",
                  "unknown variant `center`, expected one of `topLeft`, `topRight`, `bottomLeft`, `bottomRight`"},
        ErrorCase{"WorkModeWordsAreCaseSensitive", R"({"work": {"mode": "Manual"}})",
                  "unknown variant `Manual`, expected one of `schedule`, `unlimited`, `manual`"},
        ErrorCase{"UnknownProvider", R"({"ai": {"provider": "openai"}})",
                  "unknown variant `openai`, expected one of `disabled`, `openaiCompatible`, `ollama`, `localAgent`"},
        ErrorCase{"ToneWordsAreCaseSensitive", R"({"ai": {"tone": "Gentle"}})",
                  "unknown variant `Gentle`, expected one of `gentle`, `concise`, `poetic`"},
        ErrorCase{"UnknownTransport", R"({"ai": {"agentTransport": "ssh"}})",
                  "unknown variant `ssh`, expected one of `auto`, `acp`, `http`, `cli`"},
        ErrorCase{"TimeoutBeyond32Bits", R"({"ai": {"timeoutSec": 4294967296}})",
                  "invalid value: integer `4294967296`, expected u32"},
        ErrorCase{"TimeoutAsText", R"({"ai": {"timeoutSec": "20"}})",
                  "invalid type: string \"20\", expected u32"},
        ErrorCase{"NullAiText", R"({"ai": {"apiKey": null}})", "invalid type: null, expected a string"},
        ErrorCase{"NullFeatures", R"({"ai": {"features": null}})",
                  "invalid type: null, expected struct AiFeatureToggles"},
        ErrorCase{"FeatureSwitchAsNumber", R"({"ai": {"features": {"ambientCopy": 1}}})",
                  "invalid type: integer `1`, expected a boolean"},
        ErrorCase{"CityAsNumber", R"({"userCity": 5})", "invalid type: integer `5`, expected a string"},
        ErrorCase{"LongArrayForm", R"(["a", "office", {}, {}, {}, {}, {}, {}, 20, null, {}, 1])",
                  "invalid length 12, expected fewer elements in array"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Every record names itself in a wrong-kind error.
TEST(Settings, RecordsNameThemselvesInKindErrors) {
  // The wrong kinds used are texts, numbers, booleans and null. Arrays and objects would not do,
  // since a record reads from either. AiFeatureToggles is missing here because the NullFeatures
  // case above already shows its name.
  const std::pair<const char*, const char*> cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct Settings"},
      {R"({"care": {"eyes": 1}})", "invalid type: integer `1`, expected struct CareItemSetting"},
      {R"({"work": 5})", "invalid type: integer `5`, expected struct WorkSettings"},
      {R"({"work": {"ranges": ["09:00"]}})", "invalid type: string \"09:00\", expected struct WorkRange"},
      {R"({"desktop": true})", "invalid type: boolean `true`, expected struct DesktopSettings"},
      {R"({"privacy": null})", "invalid type: null, expected struct PrivacySettings"},
      {R"({"notify": "on"})", "invalid type: string \"on\", expected struct NotifySettings"},
      {R"({"access": 125})", "invalid type: integer `125`, expected struct AccessSettings"},
      {R"({"ai": "x"})", "invalid type: string \"x\", expected struct AiSettings"},
  };
  for (const auto& [text, error] : cases) {
    auto read = read_settings_value(parsed(text));
    // A case that reads successfully ends the test at once, because asking the result for its
    // error would then not be valid.
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), error);
  }
}

TEST(Settings, ArgumentReadersFillFromDefaultsAndNameTheCommand) {
  // Keys left out come from the defaults, never from anything stored.
  const Node args = parsed(R"({"settings": {"nickname": "阿獭", "ai": {"enabled": true}}})");
  auto settings = json::read_arg<Settings>(args, "settings", "save_settings");
  ASSERT_TRUE(settings) << settings.error();
  Settings expected = default_settings();
  expected.nickname = "阿獭";
  expected.ai.enabled = true;
  EXPECT_EQ(*settings, expected);

  // The bad word sits inside the settings, but the message names the whole argument and the
  // command, followed by the reader's own error.
  auto bad = json::read_arg<Settings>(parsed(R"({"settings": {"profile": "Office"}})"), "settings", "save_settings");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `settings` for command `save_settings`: unknown variant `Office`, expected one of "
            "`office`, `student`, `nightOwl`, `minimal`");

  // One object serves as the arguments for all the readers below, each picking out its own key and
  // ignoring the others. The keys need not match those of a settings document, as "position"
  // shows.
  const Node parts = parsed(R"({"profile": "minimal", "care": {"water": {"cupMl": 300}},
      "position": "topRight", "ai": {"tone": "concise"}, "features": {"travelStories": false},
      "provider": "ollama", "tone": "poetic", "transport": "http", "mode": "unlimited"})");
  EXPECT_EQ(read_profile_preset_arg(parts, "profile", "c"), ProfilePreset::Minimal);
  // The map holds water alone, with the 300 from the document and the entry's own defaults 60 and
  // 1700. The eyes entry of the default settings is not added.
  EXPECT_EQ(read_care_settings_arg(parts, "care", "c"),
            (CareMap<CareItemSetting>{{CareType::Water, CareItemSetting{true, 60, 300, 1700}}}));
  EXPECT_EQ(read_cloud_position_arg(parts, "position", "cloud_preview"), CloudPosition::TopRight);
  EXPECT_EQ(read_work_mode_arg(parts, "mode", "c"), WorkMode::Unlimited);
  EXPECT_EQ(read_ai_settings_arg(parts, "ai", "c")->tone, AiTone::Concise);
  EXPECT_FALSE(read_ai_features_arg(parts, "features", "c")->travel_stories);
  EXPECT_EQ(read_ai_provider_arg(parts, "provider", "c"), AiProvider::Ollama);
  EXPECT_EQ(read_ai_tone_arg(parts, "tone", "c"), AiTone::Poetic);
  EXPECT_EQ(read_agent_transport_arg(parts, "transport", "c"), AgentTransport::Http);
}

TEST(PreviewAction, NamesEyeRestGaze) {
  auto gaze = json::read_arg<PreviewAction>(parsed(R"({"action": "gaze"})"), "action", "cloud_preview");
  EXPECT_EQ(gaze, PreviewAction::Gaze);
  // The care settings use the word "eyes", but a preview action calls it "gaze". The two word
  // lists are separate, and neither accepts the other's word here.
  auto eyes = json::read_arg<PreviewAction>(parsed(R"({"action": "eyes"})"), "action", "cloud_preview");
  ASSERT_FALSE(eyes);
  EXPECT_EQ(eyes.error(),
            "invalid args `action` for command `cloud_preview`: unknown variant `eyes`, expected one of `water`, "
            "`gaze`, `movement`");
  // Takes the bare word rather than JSON text, so there are no quotes inside the string. Case
  // matters here too, as the next line shows.
  EXPECT_EQ(preview_action_variant("movement"), PreviewAction::Movement);
  EXPECT_FALSE(preview_action_variant("Water"));
}

TEST(Settings, CityIsWrittenAsNullOrAsItsText) {
  Settings s = default_settings();
  // The line break and two spaces place the key at the top level of the document, and the comma
  // shows that another field follows it.
  EXPECT_NE(json::to_pretty(s).find("\n  \"userCity\": null,\n"), std::string::npos);
  s.user_city = "";
  const std::string text = json::to_pretty(s);
  EXPECT_NE(text.find("\n  \"userCity\": \"\",\n"), std::string::npos);
  // An empty text has to return as an empty text. If it came back as no city, the two states would
  // merge after one save.
  EXPECT_EQ(read_settings(text), s);
}

TEST(Settings, EnumerationReadersFromText) {
  // These readers take JSON text, so the word keeps its quotes inside the raw string. An
  // enumeration may also be written as an object with its word as the one key and null as the
  // value, as the next line does.
  EXPECT_EQ(read_profile_preset(R"("student")"), ProfilePreset::Student);
  EXPECT_EQ(read_work_mode(R"({"manual": null})"), WorkMode::Manual);
  EXPECT_EQ(read_cloud_position(R"("bottomLeft")"), CloudPosition::BottomLeft);
  auto ranges = read_work_ranges(R"([{}, {"start": "22:00", "end": "06:00", "crossMidnight": true}])");
  ASSERT_TRUE(ranges) << ranges.error();
  // The empty object reads as a default WorkRange, while the second range has all three of its
  // fields replaced.
  EXPECT_EQ(*ranges, (std::vector<WorkRange>{WorkRange{}, WorkRange{"22:00", "06:00", true}}));
}

TEST(FieldError, IsWrittenAsPathThenMessage) {
  const std::vector<FieldError> errors{{"work.days", "至少选择一个工作日"}};
  // Validation messages are written as a list of objects with path before message, without spaces
  // in the compact style. The Chinese text is not escaped.
  EXPECT_EQ(json::to_compact(errors), R"([{"path":"work.days","message":"至少选择一个工作日"}])");
}

struct ReadyCase {
  const char* name;
  friend void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }
  // Changes the default AI settings in place before they are judged. Fields a case leaves alone
  // keep their defaults, and some results depend on that.
  std::function<void(AiSettings&)> setup;
  bool ready;
};

class AiSettingsReady : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(AiSettingsReady, DependsOnProviderAndTransport) {
  // The defaults are not ready by themselves, as the first case states, so a ready result must
  // come from what the setup changed.
  AiSettings s = default_ai_settings();
  GetParam().setup(s);
  EXPECT_EQ(ai_settings_ready(s), GetParam().ready);
}

// U+3000 and U+00A0 around a tab and a line break: white space all of it.
constexpr const char* kBlanks = "\xE3\x80\x80 \t\n\xC2\xA0";

// Cases that set no provider are judged by the agent fields, with the transport deciding which of
// those count. The endpoint matters for http; auto is satisfied by a preset or a command; for acp
// a preset alone is not enough. The kBlanks cases check that text made up of Unicode white space
// counts as missing, not just the empty string.
INSTANTIATE_TEST_SUITE_P(
    Ai, AiSettingsReady,
    ::testing::Values(
        ReadyCase{"DefaultIsNotReady", [](AiSettings&) {}, false},
        ReadyCase{"DisabledNeverReady",
                  [](AiSettings& s) {
                    // An agent command, a key and a model are all filled in, so nothing but the
                    // disabled provider can make the result false.
                    s.provider = AiProvider::Disabled;
                    s.agent_command = "kimi";
                    s.api_key = "k";
                    s.ollama_model = "m";
                  },
                  false},
        ReadyCase{"HttpAgentWithDefaultEndpoint", [](AiSettings& s) { s.agent_transport = AgentTransport::Http; },
                  true},
        ReadyCase{"HttpAgentWithBlankEndpoint",
                  [](AiSettings& s) {
                    s.agent_transport = AgentTransport::Http;
                    s.agent_endpoint = kBlanks;
                    // The command would be enough under the auto transport. Here it must not make
                    // up for the blank endpoint.
                    s.agent_command = "kimi";
                  },
                  false},
        ReadyCase{"AutoFallsBackToCommand",
                  [](AiSettings& s) {
                    // A blank preset does not count, so the command alone decides and the result
                    // is ready.
                    s.agent_preset = kBlanks;
                    s.agent_command = "kimi";
                  },
                  true},
        ReadyCase{"AutoWithPresetAlone", [](AiSettings& s) { s.agent_preset = "claude"; }, true},
        ReadyCase{"AcpNeedsCommandNotPreset",
                  [](AiSettings& s) {
                    s.agent_transport = AgentTransport::Acp;
                    s.agent_preset = "claude";
                  },
                  false},
        ReadyCase{"CliWithCommand",
                  [](AiSettings& s) {
                    s.agent_transport = AgentTransport::Cli;
                    // The surrounding spaces do not matter as long as something else is left in
                    // the text.
                    s.agent_command = " codex ";
                  },
                  true},
        ReadyCase{"OllamaIgnoresItsAddress",
                  [](AiSettings& s) {
                    s.provider = AiProvider::Ollama;
                    s.ollama_model = "qwen2.5";
                    // Only the model is needed for this provider, so emptying the address does not
                    // change the result. The next case leaves out the model and is not ready.
                    s.ollama_url = "";
                  },
                  true},
        ReadyCase{"OllamaWithoutModel", [](AiSettings& s) { s.provider = AiProvider::Ollama; }, false},
        ReadyCase{"OpenaiWithBlankBaseUrl",
                  [](AiSettings& s) {
                    s.provider = AiProvider::OpenaiCompatible;
                    s.api_key = "sk-1";
                    // The key is present and the model keeps its default, so the blank address is
                    // the sole reason for the result.
                    s.base_url = kBlanks;
                  },
                  false},
        ReadyCase{"OpenaiComplete",
                  [](AiSettings& s) {
                    s.provider = AiProvider::OpenaiCompatible;
                    // The key is the only piece the defaults lack: the address and the model come
                    // from default_ai_settings. If either default became blank, this case would
                    // fail.
                    s.api_key = "sk-1";
                  },
                  true},
        ReadyCase{"OpenaiWithoutModel",
                  [](AiSettings& s) {
                    s.provider = AiProvider::OpenaiCompatible;
                    s.api_key = "sk-1";
                    // Clears the default model, which shows that it is required in addition to the
                    // key and the address.
                    s.model = "";
                  },
                  false},
        // Ready looks at the configuration only; the switch is the caller's.
        ReadyCase{"SwitchedOffButComplete",
                  [](AiSettings& s) {
                    // Turning off the main switch and the six features leaves the result true,
                    // because the command still completes the configuration. A caller has to check
                    // enabled separately.
                    s.enabled = false;
                    s.features = AiFeatureToggles{false, false, false, false, false, false};
                    s.agent_command = "kimi";
                  },
                  true}),
    [](const ::testing::TestParamInfo<ReadyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
