// The ranges checked before settings are stored: each rule at its
// boundaries, and the fixed order of several problems.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "store/settings_validation.h"
#include "store/text_limits.h"

namespace vemora {

// Googletest finds this printer by argument-dependent lookup, which searches the namespace of
// FieldError. It therefore sits in vemora and not in the nested test namespace. With it a failed
// comparison shows paths and messages in place of raw bytes.
void PrintTo(const FieldError& e, std::ostream* os) { *os << "{" << e.path << ", " << e.message << "}"; }

namespace settings_validation_test {

// One row of the table: a change made to the default settings and the complete list of problems it
// must lead to.
struct Case {
  // Becomes the last part of the test's name, so it must be unique within the table and hold
  // letters, digits and underscores only.
  const char* name;
  // Prints the row by its name, as a std::function has no readable form of its own.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
  std::function<void(Settings&)> change;  // applied to the default settings
  // Compared whole and in order; an empty list means that the changed settings must pass.
  std::vector<FieldError> errors;
};

class ValidateSettings : public ::testing::TestWithParam<Case> {};

// Runs once for each row. The defaults are built anew every time, so no row sees the change of
// another, and DefaultsPass shows that they bring no problem of their own.
TEST_P(ValidateSettings, ReportsEachProblemInOrder) {
  Settings s = default_settings();
  GetParam().change(s);
  // Vector equality covers count, order, path and message, so an extra problem fails a row just as
  // a missing one does.
  EXPECT_EQ(validate_settings(s), GetParam().errors);
}

// The expected problems, with path and message spelled out in full. A reworded message in the
// validation has to be changed here too.
const FieldError kWaterRange{"care.water.intervalMin", "间隔需在 5—240 分钟之间"};
// Shares its path with kWaterRange; only the message tells which of the two rules was broken.
const FieldError kWaterStep{"care.water.intervalMin", "间隔需为 5 的倍数"};
const FieldError kEyesRange{"care.eyes.intervalMin", "间隔需在 5—240 分钟之间"};
const FieldError kMovementStep{"care.movement.intervalMin", "间隔需为 5 的倍数"};
const FieldError kCup{"care.water.cupMl", "杯子容量需在 100—800 毫升之间"};
const FieldError kDaily{"care.water.dailyMl", "每日饮水目标需在 500—5000 毫升之间"};
const FieldError kVolume{"notify.volume", "音量需在 0—100% 之间"};
const FieldError kAmbience{"desktop.homeAmbienceVolume", "环境音量需在 0—100% 之间"};
const FieldError kCutoff{"work.dayCutoffHour", "逻辑日切点需在 00:00—06:00 之间"};
const FieldError kEvening{"work.eveningRemindHour", "晚间提醒小时需在 0—23 之间"};
const FieldError kOffwork{"work.offworkHour", "收工小票小时需在 0—23 之间"};
const FieldError kGuide{"guideSeconds", "引导计时需在 5—300 秒之间"};
const FieldError kTimeout{"ai.timeoutSec", "AI 超时需在 5—60 秒之间"};
// The one rule here that names a set of values: 175 lies between two allowed steps and is still
// refused.
const FieldError kFont{"access.fontScale", "字号仅支持 100/125/150/200%"};
const FieldError kDays{"work.days", "至少选择一个工作日"};
const FieldError kRanges{"work.ranges", "至少保留一个工作时间段"};

// Looks up with at() and not with operator[], so a row cannot quietly add a care type that the
// settings lack. A row that erases types may afterwards use this only for those still present.
CareItemSetting& item(Settings& s, CareType t) { return s.care.at(t); }

INSTANTIATE_TEST_SUITE_P(
    Settings, ValidateSettings,
    ::testing::Values(
        Case{"DefaultsPass", [](Settings&) {}, {}},
        // Intervals: the range check first, the step of 5 only within range.
        Case{"IntervalBounds",
             [](Settings& s) {
               // Both ends belong to the range, and both are multiples of 5 (240 is 48 times 5),
               // so neither rule may report them.
               item(s, CareType::Water).interval_min = 5;
               item(s, CareType::Eyes).interval_min = 240;
             },
             {}},
        Case{"IntervalBelowRange", [](Settings& s) { item(s, CareType::Water).interval_min = 3; }, {kWaterRange}},
        Case{"IntervalZero", [](Settings& s) { item(s, CareType::Eyes).interval_min = 0; }, {kEyesRange}},
        Case{"IntervalOffStep", [](Settings& s) { item(s, CareType::Water).interval_min = 37; }, {kWaterStep}},
        Case{"IntervalAboveRangeIsNotAlsoOffStep",
             [](Settings& s) { item(s, CareType::Water).interval_min = 245; }, {kWaterRange}},
        Case{"IntervalFarAbove",
             [](Settings& s) { item(s, CareType::Water).interval_min = 4294967295u; }, {kWaterRange}},
        // Amounts: water only, and each after the water interval.
        Case{"WaterAmountBounds",
             [](Settings& s) {
               // 800 is the largest cup and 500 the smallest daily goal; both bounds are
               // inclusive.
               item(s, CareType::Water).cup_ml = 800;
               item(s, CareType::Water).daily_ml = 500;
             },
             {}},
        Case{"WaterAmountsJustOutside",
             [](Settings& s) {
               // One above each upper bound. Both problems are expected, so a bad cup must not end
               // the checks before the daily goal is looked at.
               item(s, CareType::Water).cup_ml = 801;
               item(s, CareType::Water).daily_ml = 5001;
             },
             {kCup, kDaily}},
        Case{"OtherCareAmountsUnchecked",
             [](Settings& s) {
               // A cup of 5 or a daily goal of 0 would be refused for water. On the other care
               // types the same fields must bring no problem.
               item(s, CareType::Eyes).cup_ml = 5;
               item(s, CareType::Movement).daily_ml = 0;
             },
             {}},
        Case{"CareOrderWaterThenEyes",
             [](Settings& s) {
               // 7 lies within 5 to 240 but leaves 2 when divided by 5, so the step is reported
               // and not the range. The cup and daily goal of water follow, and only then the
               // interval of eyes: problems are grouped by care type, not by rule.
               item(s, CareType::Water).interval_min = 7;
               item(s, CareType::Water).cup_ml = 50;
               item(s, CareType::Water).daily_ml = 9000;
               item(s, CareType::Eyes).interval_min = 0;
             },
             {kWaterStep, kCup, kDaily, kEyesRange}},
        Case{"AbsentCareTypesAreSkipped",
             [](Settings& s) {
               // A type without an entry must be passed over and not reported as missing. Movement
               // is still checked after the two gaps: 12 is within range but no multiple of 5.
               s.care.erase(CareType::Water);
               s.care.erase(CareType::Eyes);
               item(s, CareType::Movement).interval_min = 12;
             },
             {kMovementStep}},
        Case{"EmptyCareMapPasses", [](Settings& s) { s.care.clear(); }, {}},
        // The other rules, each just inside and just outside.
        Case{"UpperBoundsPass",
             [](Settings& s) {
               // The largest value each rule accepts, all set at once, so a single bound that
               // wrongly excludes its own end fails the row.
               s.notify.volume = 100;
               s.desktop.home_ambience_volume = 100;
               s.work.day_cutoff_hour = 6;
               s.work.evening_remind_hour = 23;
               s.work.offwork_hour = 23;
               s.guide_seconds = 300;
               s.ai.timeout_sec = 60;
               s.access.font_scale = 200;
             },
             {}},
        Case{"LowerBoundsPass",
             [](Settings& s) {
               // Volumes may go down to 0, while the guide and the timeout start at 5. The font
               // scale has no lower end to test beyond its list, so this row takes one of the
               // middle steps, 125.
               s.notify.volume = 0;
               s.desktop.home_ambience_volume = 0;
               s.guide_seconds = 5;
               s.ai.timeout_sec = 5;
               s.access.font_scale = 125;
             },
             {}},
        Case{"VolumeAbove", [](Settings& s) { s.notify.volume = 101; }, {kVolume}},
        Case{"AmbienceAbove", [](Settings& s) { s.desktop.home_ambience_volume = 101; }, {kAmbience}},
        Case{"CutoffAbove", [](Settings& s) { s.work.day_cutoff_hour = 7; }, {kCutoff}},
        Case{"EveningAbove", [](Settings& s) { s.work.evening_remind_hour = 24; }, {kEvening}},
        Case{"OffworkAbove", [](Settings& s) { s.work.offwork_hour = 24; }, {kOffwork}},
        Case{"GuideBelow", [](Settings& s) { s.guide_seconds = 4; }, {kGuide}},
        Case{"GuideAbove", [](Settings& s) { s.guide_seconds = 301; }, {kGuide}},
        Case{"TimeoutBelow", [](Settings& s) { s.ai.timeout_sec = 4; }, {kTimeout}},
        Case{"TimeoutAbove", [](Settings& s) { s.ai.timeout_sec = 61; }, {kTimeout}},
        Case{"FontBetweenSteps", [](Settings& s) { s.access.font_scale = 175; }, {kFont}},
        Case{"FontZero", [](Settings& s) { s.access.font_scale = 0; }, {kFont}},
        // Days and ranges are needed by a schedule only.
        Case{"ScheduleWithoutDaysOrRanges",
             [](Settings& s) {
               // The mode is left as the defaults have it, so this row also relies on the default
               // mode being one that needs days and ranges. Each empty list is reported by itself.
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {kDays, kRanges}},
        Case{"ManualWithoutDaysOrRanges",
             [](Settings& s) {
               // The same empty lists as in the row above; only the mode differs, so it alone must
               // switch both rules off.
               s.work.mode = WorkMode::Manual;
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {}},
        Case{"UnlimitedWithoutDaysOrRanges",
             [](Settings& s) {
               // The second mode that needs neither list. It has a row of its own so that a
               // condition naming just one of the two modes is noticed.
               s.work.mode = WorkMode::Unlimited;
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {}},
        // What is not checked here: day numbers, range texts, names, words.
        Case{"UncheckedValues",
             [](Settings& s) {
               // For this check a list only has to hold something: day 9, given twice, and a range
               // from "25:00" to "nope" are enough to pass.
               s.work.days = {9, 9};
               s.work.ranges = {WorkRange{"25:00", "nope", true}};
               s.nickname = "";
               s.user_city = "";
               s.desktop.theme = "sepia";
               // The provider and the empty address are set together to show that no rule here
               // ties one to the other.
               s.ai.provider = AiProvider::OpenaiCompatible;
               s.ai.base_url = "";
             },
             {}},
        Case{"EverythingFailsInTheFixedOrder",
             [](Settings& s) {
               // 1 is both below the range and off the step, yet only the range is expected, as
               // the step is looked at within the range only.
               item(s, CareType::Water).interval_min = 1;
               item(s, CareType::Water).cup_ml = 0;
               item(s, CareType::Water).daily_ml = 0;
               // 300 is a multiple of 5, so the range alone is broken here. For movement it is the
               // reverse: 61 is within range and leaves 1, which gives the step problem.
               item(s, CareType::Eyes).interval_min = 300;
               item(s, CareType::Movement).interval_min = 61;
               s.notify.volume = 255;
               s.desktop.home_ambience_volume = 255;
               s.work.day_cutoff_hour = 255;
               s.work.evening_remind_hour = 255;
               s.work.offwork_hour = 255;
               s.guide_seconds = 0;
               s.ai.timeout_sec = 0;
               // One below the smallest allowed scale, 100.
               s.access.font_scale = 99;
               // The mode is again the default one; with another mode the last two problems of the
               // expected list would be absent.
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {kWaterRange, kCup, kDaily, kEyesRange, kMovementStep, kVolume, kAmbience, kCutoff, kEvening,
              kOffwork, kGuide, kTimeout, kFont, kDays, kRanges}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every text at its bound passes; one character more is refused at its path,
// in the order of the record, with the count shown.
TEST(CheckSettingsSizes, EachTextAndListHasItsBound) {
  // One text of the settings with its bound, and the way to write to it.
  struct Field {
    const char* path;
    // Opens the message and is joined to the next word without a space. That is why the label of
    // the API key carries its own space at the end.
    const char* label;
    size_t max;
    std::function<void(Settings&, std::string)> set;
  };
  // The order of the rows matters: the combined check at the end expects the problems in this
  // order. The two setters for work.ranges write to the first range, so they need default settings
  // with at least one.
  const Field fields[] = {
      {"userCity", "城市", kMaxCityChars, [](Settings& s, std::string t) { s.user_city = std::move(t); }},
      {"work.ranges.0.start", "开始时间", kMaxWorkRangeTimeChars,
       [](Settings& s, std::string t) { s.work.ranges[0].start = std::move(t); }},
      {"work.ranges.0.end", "结束时间", kMaxWorkRangeTimeChars,
       [](Settings& s, std::string t) { s.work.ranges[0].end = std::move(t); }},
      {"desktop.theme", "主题", kMaxThemeWordChars, [](Settings& s, std::string t) { s.desktop.theme = std::move(t); }},
      {"desktop.receiptTheme", "小票主题", kMaxThemeWordChars,
       [](Settings& s, std::string t) { s.desktop.receipt_theme = std::move(t); }},
      {"ai.baseUrl", "接口地址", kMaxUrlChars, [](Settings& s, std::string t) { s.ai.base_url = std::move(t); }},
      {"ai.apiKey", "API Key ", kMaxSecretChars, [](Settings& s, std::string t) { s.ai.api_key = std::move(t); }},
      {"ai.model", "模型名称", kMaxModelNameChars, [](Settings& s, std::string t) { s.ai.model = std::move(t); }},
      {"ai.ollamaUrl", "Ollama 地址", kMaxUrlChars, [](Settings& s, std::string t) { s.ai.ollama_url = std::move(t); }},
      {"ai.ollamaModel", "Ollama 模型", kMaxModelNameChars,
       [](Settings& s, std::string t) { s.ai.ollama_model = std::move(t); }},
      {"ai.agentPreset", "智能体预设", kMaxModelNameChars,
       [](Settings& s, std::string t) { s.ai.agent_preset = std::move(t); }},
      {"ai.agentCommand", "智能体命令", kMaxAgentCommandChars,
       [](Settings& s, std::string t) { s.ai.agent_command = std::move(t); }},
      {"ai.agentArgs", "智能体参数", kMaxAgentArgsChars, [](Settings& s, std::string t) { s.ai.agent_args = std::move(t); }},
      {"ai.agentEndpoint", "智能体地址", kMaxUrlChars,
       [](Settings& s, std::string t) { s.ai.agent_endpoint = std::move(t); }},
      {"ai.agentToken", "智能体令牌", kMaxSecretChars,
       [](Settings& s, std::string t) { s.ai.agent_token = std::move(t); }},
  };
  // Counted in characters: a bound of Chinese text is not a third of it.
  auto text = [](size_t n) {
    std::string t;
    // Each 字 takes three bytes in UTF-8. A check that counted bytes would see 3 * n and refuse the
    // text at its bound.
    for (size_t i = 0; i < n; ++i) t += "字";
    return t;
  };
  // Gathers one overlong text per row over the whole loop, while expected gathers the matching
  // problems.
  Settings all_past = default_settings();
  std::vector<FieldError> expected;
  for (const Field& f : fields) {
    SCOPED_TRACE(f.path);
    Settings at_bound = default_settings();
    f.set(at_bound, text(f.max));
    EXPECT_TRUE(check_settings_sizes(at_bound).empty());
    // Built anew for each row, so exactly one field is past its bound and exactly one problem may
    // come back.
    Settings past = default_settings();
    f.set(past, text(f.max + 1));
    const FieldError error{f.path, std::string(f.label) + "最多 " + std::to_string(f.max) + " 个字符，当前 " +
                                       std::to_string(f.max + 1) + " 个"};
    EXPECT_EQ(check_settings_sizes(past), std::vector<FieldError>{error});
    f.set(all_past, text(f.max + 1));
    expected.push_back(error);
  }
  // With every text too long at once, none of the problems may hide another and the order must
  // hold.
  EXPECT_EQ(check_settings_sizes(all_past), expected);
  EXPECT_TRUE(check_settings_sizes(default_settings()).empty());

  Settings lists = default_settings();
  // Only the number of entries counts here, so the same day repeated up to the bound passes.
  lists.work.days.assign(kMaxWorkDays, 1);
  lists.work.ranges.assign(kMaxWorkRanges, WorkRange{});
  EXPECT_TRUE(check_settings_sizes(lists).empty());
  // One more than the bound; the message below gives it as 65 of 64.
  lists.work.days.push_back(2);
  // Past their bound the ranges are not looked at one by one.
  lists.work.ranges.assign(3000, WorkRange{.start = text(100), .end = "18:00", .cross_midnight = false});
  // The bounds 64 and 24 are written out here, so a change of kMaxWorkDays or kMaxWorkRanges needs
  // a change of these texts as well.
  EXPECT_EQ(check_settings_sizes(lists),
            (std::vector<FieldError>{{"work.days", "工作日最多 64 项，当前 65 项"},
                                     {"work.ranges", "工作时间段最多 24 个，当前 3000 个"}}));
}

// The agent's command line goes to the system as C strings: a NUL in it
// would run another program, or drop the arguments after it.
TEST(SettingsSizes, TheAgentCommandLineHoldsNoNul) {
  Settings s = default_settings();
  // The length has to be given, as a plain literal would end at the NUL: 11 characters before it,
  // the NUL itself and 11 after it make 23. For the arguments it is 4 and the NUL, which makes 5.
  s.ai.agent_command = std::string("/opt/rec.py\0 --not-this", 23);
  s.ai.agent_args = std::string("--a \0", 5);
  EXPECT_EQ(check_settings_sizes(s),
            (std::vector<FieldError>{{"ai.agentCommand", "智能体命令不能含有空字符（NUL）"},
                                     {"ai.agentArgs", "智能体参数不能含有空字符（NUL）"}}));
  s.ai.agent_command = "/opt/rec.py";
  // Here the source has an escaped backslash, so the text holds a backslash and the digit 0, two
  // ordinary characters that must pass.
  s.ai.agent_args = "--a \\0 {{prompt}}";
  EXPECT_TRUE(check_settings_sizes(s).empty());
}

}  // namespace
}  // namespace vemora
