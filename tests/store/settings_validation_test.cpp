// The ranges checked before settings are stored: each rule at its
// boundaries, and the fixed order of several problems.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "store/settings_validation.h"

namespace vemora {

void PrintTo(const FieldError& e, std::ostream* os) { *os << "{" << e.path << ", " << e.message << "}"; }

namespace {

struct Case {
  const char* name;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
  std::function<void(Settings&)> change;  // applied to the default settings
  std::vector<FieldError> errors;
};

class ValidateSettings : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateSettings, ReportsEachProblemInOrder) {
  Settings s = default_settings();
  GetParam().change(s);
  EXPECT_EQ(validate_settings(s), GetParam().errors);
}

const FieldError kWaterRange{"care.water.intervalMin", "间隔需在 5—240 分钟之间"};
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
const FieldError kFont{"access.fontScale", "字号仅支持 100/125/150/200%"};
const FieldError kDays{"work.days", "至少选择一个工作日"};
const FieldError kRanges{"work.ranges", "至少保留一个工作时间段"};

CareItemSetting& item(Settings& s, CareType t) { return s.care.at(t); }

INSTANTIATE_TEST_SUITE_P(
    Settings, ValidateSettings,
    ::testing::Values(
        Case{"DefaultsPass", [](Settings&) {}, {}},
        // Intervals: the range check first, the step of 5 only within range.
        Case{"IntervalBounds",
             [](Settings& s) {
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
               item(s, CareType::Water).cup_ml = 800;
               item(s, CareType::Water).daily_ml = 500;
             },
             {}},
        Case{"WaterAmountsJustOutside",
             [](Settings& s) {
               item(s, CareType::Water).cup_ml = 801;
               item(s, CareType::Water).daily_ml = 5001;
             },
             {kCup, kDaily}},
        Case{"OtherCareAmountsUnchecked",
             [](Settings& s) {
               item(s, CareType::Eyes).cup_ml = 5;
               item(s, CareType::Movement).daily_ml = 0;
             },
             {}},
        Case{"CareOrderWaterThenEyes",
             [](Settings& s) {
               item(s, CareType::Water).interval_min = 7;
               item(s, CareType::Water).cup_ml = 50;
               item(s, CareType::Water).daily_ml = 9000;
               item(s, CareType::Eyes).interval_min = 0;
             },
             {kWaterStep, kCup, kDaily, kEyesRange}},
        Case{"AbsentCareTypesAreSkipped",
             [](Settings& s) {
               s.care.erase(CareType::Water);
               s.care.erase(CareType::Eyes);
               item(s, CareType::Movement).interval_min = 12;
             },
             {kMovementStep}},
        Case{"EmptyCareMapPasses", [](Settings& s) { s.care.clear(); }, {}},
        // The other rules, each just inside and just outside.
        Case{"UpperBoundsPass",
             [](Settings& s) {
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
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {kDays, kRanges}},
        Case{"ManualWithoutDaysOrRanges",
             [](Settings& s) {
               s.work.mode = WorkMode::Manual;
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {}},
        Case{"UnlimitedWithoutDaysOrRanges",
             [](Settings& s) {
               s.work.mode = WorkMode::Unlimited;
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {}},
        // What is not checked here: day numbers, range texts, names, words.
        Case{"UncheckedValues",
             [](Settings& s) {
               s.work.days = {9, 9};
               s.work.ranges = {WorkRange{"25:00", "nope", true}};
               s.nickname = "";
               s.user_city = "";
               s.desktop.theme = "sepia";
               s.ai.provider = AiProvider::OpenaiCompatible;
               s.ai.base_url = "";
             },
             {}},
        Case{"EverythingFailsInTheFixedOrder",
             [](Settings& s) {
               item(s, CareType::Water).interval_min = 1;
               item(s, CareType::Water).cup_ml = 0;
               item(s, CareType::Water).daily_ml = 0;
               item(s, CareType::Eyes).interval_min = 300;
               item(s, CareType::Movement).interval_min = 61;
               s.notify.volume = 255;
               s.desktop.home_ambience_volume = 255;
               s.work.day_cutoff_hour = 255;
               s.work.evening_remind_hour = 255;
               s.work.offwork_hour = 255;
               s.guide_seconds = 0;
               s.ai.timeout_sec = 0;
               s.access.font_scale = 99;
               s.work.days.clear();
               s.work.ranges.clear();
             },
             {kWaterRange, kCup, kDaily, kEyesRange, kMovementStep, kVolume, kAmbience, kCutoff, kEvening,
              kOffwork, kGuide, kTimeout, kFont, kDays, kRanges}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemora
