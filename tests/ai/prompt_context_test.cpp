// The prompt context document, built from small stores in a fixed zone.

#include "ai/prompt_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/behavior_profile.h"
#include "core/scoped_time_zone.h"
#include "base/json/record.h"
#include "base/json/parser.h"
#include "base/json/writer.h"

namespace vemora {
namespace prompt_context_test {

using testing::ScopedTimeZone;
using testing::utc_ms;
using Json = nlohmann::json;

constexpr int64_t kHour = 3'600'000;

// Shanghai wall-clock time (UTC+8 all year).
int64_t sh(int month, int day, int hour, int minute = 0) { return utc_ms(2025, month, day, hour, minute) - 8 * kHour; }
const int64_t kNow = sh(3, 12, 20);
// Six days before today's midnight: where the seven days begin.
const int64_t kWindowStart = sh(3, 6, 0);

StoreData base_store() {
  StoreData data;
  data.settings.nickname = "阿树";
  data.settings.profile = ProfilePreset::NightOwl;
  data.settings.user_city = std::nullopt;
  return data;
}

CareEvent care(int64_t at, std::vector<CareType> types, bool confirmed, std::optional<uint32_t> ml = std::nullopt) {
  return CareEvent{.id = "evt", .types = std::move(types), .confirmed_by_user = confirmed, .start_time = at,
                   .amount_ml = ml};
}

ActivitySegment segment(int64_t start, std::optional<int64_t> end, ActivityState state = ActivityState::Active) {
  return ActivitySegment{.id = "seg", .start = start, .end = end, .state = state};
}

// Whether every object of a JSON text, at every depth, has its keys in
// ascending byte order as written.
bool keys_ascending(const json::Node& node) {
  if (node.kind == json::Kind::Object) {
    for (size_t i = 1; i < node.members.size(); ++i) {
      if (!(node.members[i - 1].key < node.members[i].key)) return false;
    }
    for (const json::Member& member : node.members) {
      if (!keys_ascending(member.value)) return false;
    }
  }
  if (node.kind == json::Kind::Array) {
    for (const json::Node& item : node.items) {
      if (!keys_ascending(item)) return false;
    }
  }
  return true;
}

TEST(PromptContext, AFilledStoreGivesEveryMemberWrittenInKeyOrder) {
  const ScopedTimeZone zone("Asia/Shanghai");
  StoreData data = base_store();
  data.ai.memories = {UserMemoryItem{.id = "mem_1", .category = "preference", .text = "喜欢早起", .source = "user"},
                      UserMemoryItem{.id = "mem_2", .category = "rhythm", .text = "下午容易累", .source = "ai"}};
  data.goals = {Goal{.id = "g1", .text = "读十页书", .due_date = "2025-03-12", .scope = "day"}};
  data.reflections = {Reflection{.id = "r1", .date = "2025-03-11", .text = "还行", .mood = "ok", .created_at = sh(3, 11, 22)}};
  data.context.slots = {ContextSlotAggregate{.date = "2025-03-12", .slot = "afternoon", .active_sec = 3600}};
  for (const char* action : {"confirmed", "confirmed", "dismissed"}) {
    data.ai.prompt_outcomes.push_back(
        PromptOutcome{.at = sh(3, 12, 10), .care_type = CareType::Water, .hour = 10, .action = action});
  }
  data.ai.prompt_outcomes.push_back(
      PromptOutcome{.at = sh(3, 12, 15), .care_type = CareType::Eyes, .hour = 15, .action = "snoozed"});

  const Json context = build_prompt_context(data, kNow, LoadVector{.visual_load = 0.5f});
  std::vector<std::string> keys;
  for (const auto& [key, value] : context.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"behavior", "city", "contextMatrix", "goals", "last7", "localTime",
                                            "memories", "nickname", "profile", "recentReflections"}));
  EXPECT_EQ(context["nickname"], "阿树");
  EXPECT_EQ(context["profile"], "nightOwl");
  EXPECT_EQ(context["localTime"], "2025-03-12 20:00");
  EXPECT_EQ(context["memories"], Json::parse(R"([{"category":"preference","text":"喜欢早起"},
                                                 {"category":"rhythm","text":"下午容易累"}])"));
  EXPECT_EQ(context["goals"], Json::parse(R"([{"dueDate":"2025-03-12","text":"读十页书"}])"));
  EXPECT_EQ(context["recentReflections"], Json::parse(R"([{"date":"2025-03-11","mood":"ok","text":"还行"}])"));
  EXPECT_TRUE(context["contextMatrix"].contains("liveVector")) << "the live vector is handed on";
  // The profile as the snapshot writes it, in key order: the same values.
  const Json profile = Json::parse(json::to_compact(build_behavior_profile(data, kNow)));
  EXPECT_EQ(context["behavior"], profile);
  EXPECT_EQ(context["behavior"]["waterConfirmRate"], 67);
  EXPECT_EQ(context["behavior"]["snoozePeakHours"], Json::array({15}));
  EXPECT_EQ(context["behavior"]["recentMoodSummary"], profile["recentMoodSummary"]);
  EXPECT_FALSE(context["behavior"]["recentMoodSummary"].is_null());

  std::string text;
  json::Writer writer(text, json::Style::Compact);
  writer.any(context);
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(keys_ascending(*parsed)) << text;

  EXPECT_FALSE(build_prompt_context(data, kNow, std::nullopt)["contextMatrix"].contains("liveVector"));
}

TEST(PromptContext, TheRhythmFeaturesGoOnlyWhenBothPrivacySwitchesAllowIt) {
  const ScopedTimeZone zone("Asia/Shanghai");
  for (const bool detection : {false, true}) {
    for (const bool signals : {false, true}) {
      StoreData data = base_store();
      data.settings.privacy.detection_enabled = detection;
      data.settings.privacy.context_signals_enabled = signals;
      EXPECT_EQ(build_prompt_context(data, kNow, LoadVector{}).contains("contextMatrix"), detection && signals)
          << detection << signals;
    }
  }
}

TEST(PromptContext, CityFromTheSettingElseTheTravelHome) {
  const ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    std::optional<std::string> setting;
    std::optional<std::string> home;
    std::string city;
  };
  const std::vector<Case> cases = {
      {" 杭州\u3000", "上海", "杭州"},
      {"   ", "上海", "上海"},
      {"", " 上海 ", " 上海 "},
      {std::nullopt, "上海", "上海"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    StoreData data = base_store();
    data.settings.user_city = c.setting;
    if (c.home) data.travel.home = HomeFix{.label = "家", .city = *c.home};
    EXPECT_EQ(build_prompt_context(data, kNow, std::nullopt)["city"], c.city) << c.setting.value_or("(none)");
  }
}

TEST(PromptContext, NewestReflectionsByCreationAndTheFirstOpenGoals) {
  const ScopedTimeZone zone("Asia/Shanghai");
  StoreData data = base_store();
  // Dates and creation times disagree on purpose: a late note about an early day.
  const std::vector<std::pair<std::string, int64_t>> notes = {
      {"2025-03-01", sh(3, 11, 23)}, {"2025-03-09", sh(3, 9, 22)},  {"2025-03-10", sh(3, 2, 22)},
      {"2025-03-11", sh(3, 11, 22)}, {"2025-03-05", sh(3, 5, 22)},  {"2025-03-07", sh(3, 9, 22)},
      {"2025-03-12", sh(3, 1, 22)},
  };
  for (const auto& [date, created] : notes) {
    data.reflections.push_back(Reflection{.id = "r", .date = date, .text = date, .created_at = created});
  }
  std::vector<std::string> dates;
  const Json context = build_prompt_context(data, kNow, std::nullopt);
  for (const Json& r : context["recentReflections"]) {
    dates.push_back(r["date"]);
    EXPECT_TRUE(r["mood"].is_null());
  }
  EXPECT_EQ(dates, (std::vector<std::string>{"2025-03-01", "2025-03-11", "2025-03-09", "2025-03-07", "2025-03-05"}))
      << "equal times keep their stored order";

  data.goals = {Goal{.id = "g1", .text = "done", .done_at = 1},
                Goal{.id = "g2", .text = "archived", .archived_at = 1},
                Goal{.id = "g3", .text = "skipped", .skipped_at = 1}};
  EXPECT_EQ(build_prompt_context(data, kNow, std::nullopt)["goals"],
            Json::parse(R"([{"dueDate":null,"text":"skipped"}])"));
  data.goals.clear();
  for (int i = 1; i <= 7; ++i) data.goals.push_back(Goal{.id = "g", .text = std::to_string(i)});
  const Json goals = build_prompt_context(data, kNow, std::nullopt)["goals"];
  ASSERT_EQ(goals.size(), 5u);
  EXPECT_EQ(goals[0]["text"], "1");
  EXPECT_EQ(goals[4]["text"], "5");
}

TEST(PromptContext, LastSevenDaysCountConfirmedCareAndActiveTimeFromTheWindowStart) {
  const ScopedTimeZone zone("Asia/Shanghai");
  StoreData data = base_store();
  data.events = {
      care(sh(3, 12, 9), {CareType::Water, CareType::Eyes}, true, 200),
      care(sh(3, 12, 10), {CareType::Water}, false, 500),         // inferred: counts nowhere
      care(kWindowStart - 1, {CareType::Movement}, true),         // the day before the window
      care(kWindowStart, {CareType::Movement, CareType::Movement}, true),
      care(sh(3, 8, 15), {CareType::Water}, true),                // no amount: adds nothing
  };
  data.segments = {
      segment(kWindowStart - 10 * 60'000, kWindowStart + 30'000),  // only its part in the window
      segment(sh(3, 10, 9), sh(3, 10, 9) + 59'999),
      segment(sh(3, 11, 9), sh(3, 11, 10), ActivityState::Idle),
      segment(kNow - 60'000, std::nullopt),                       // open: counts up to now
  };
  EXPECT_EQ(build_prompt_context(data, kNow, std::nullopt)["last7"],
            Json::parse(R"({"activeMin":2,"careCount":3,"eyesCount":1,"movementCount":1,"waterMl":200})"))
      << "30,000 + 59,999 + 60,000 ms of active time";

  data.segments = {segment(sh(3, 12, 9), sh(3, 12, 9) + 89'999)};
  EXPECT_EQ(build_prompt_context(data, kNow, std::nullopt)["last7"]["activeMin"], 1);
  // Another computer's merged copy of the same time counts once, and a stored
  // end in year 9999 only up to now.
  data.segments.push_back(segment(sh(3, 12, 9), sh(3, 12, 9) + 89'999));
  data.segments.push_back(segment(kNow - 30'000, 253'402'300'799'000));
  EXPECT_EQ(build_prompt_context(data, kNow, std::nullopt)["last7"]["activeMin"], 1) << "89,999 + 30,000 ms";

  // With the day turning at 04:00 the window begins four hours later.
  data.settings.work.day_cutoff_hour = 4;
  data.events = {care(kWindowStart + 4 * kHour - 1, {CareType::Eyes}, true),
                 care(kWindowStart + 4 * kHour, {CareType::Eyes}, true)};
  EXPECT_EQ(build_prompt_context(data, kNow, std::nullopt)["last7"]["careCount"], 1);
  data.settings.work.day_cutoff_hour = 23;  // capped at 6
  data.events = {care(kWindowStart + 6 * kHour - 1, {CareType::Eyes}, true)};
  EXPECT_EQ(build_prompt_context(data, kNow, std::nullopt)["last7"]["careCount"], 0);
}

}  // namespace
}  // namespace vemora
