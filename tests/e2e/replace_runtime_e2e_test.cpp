// What a replace import leaves waiting, end to end on the test build: a
// backup taken while a prompt for every type was up brings those types back
// announced, and they are asked for again, no sooner than fifteen minutes
// after this computer's last prompt; a type switched off on this computer
// stays off, and an interval set here stays, whatever the backup's timers
// say; a backup whose last notice was stamped by a clock ahead does not
// hold this computer's notices until then.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace replace_runtime_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

// The start holds every prompt this long.
constexpr int64_t kStartHold = 3 * kMinute;
constexpr int64_t kPromptSpacing = 15 * kMinute;
// A prompt that may come comes within this once the holds are over.
constexpr int64_t kUsualWaitMs = 15 * kMinute;

const json kAllTypes = json::array({"water", "eyes", "movement"});

bool is_care_prompt(const json& prompt) { return prompt.is_object() && !prompt.at("types").empty(); }

class ReplaceRuntimeE2e : public ::testing::Test {
 protected:
  // Starts the test build on `data`, its clock at `start_ms`, the wall clock
  // showing `minute_of_day` then, with the user at the desk.
  void start(const StoreData& data, int64_t start_ms, int64_t minute_of_day) {
    write_store_file(home_.path(), data);
    app_ = start_test_build(home_.path(), start_ms, zone_showing_at(start_ms, minute_of_day));
    ASSERT_TRUE(app_);
  }
  int64_t advance_by(int64_t ms) { return advance(*app_, ms); }
  json snapshot() { return app_->call("get_snapshot"); }

  // Minutes at the desk, one at a time, until `wanted` holds for the prompt
  // shown: that prompt, or null when none came within `limit`.
  template <class Wanted>
  json desk_until(int64_t limit, Wanted wanted) {
    for (int64_t spent = kMinute; spent <= limit && !HasFatalFailure(); spent += kMinute) {
      advance_by(kMinute);
      json prompt = snapshot().at("prompt");
      if (prompt.is_object() && wanted(prompt)) return prompt;
    }
    return nullptr;
  }

  // The save dialog's answer is `file`; the export writes there.
  void export_to(const std::filesystem::path& file) {
    answer_dialog(file);
    ASSERT_EQ(app_->call("export_data"), file.filename().string());
  }
  // Previews `file` and commits it in place of this computer's data.
  void replace_with(const std::filesystem::path& file) {
    answer_dialog(file);
    ASSERT_TRUE(app_->call("import_preview").is_object());
    ASSERT_TRUE(app_->call("import_commit", R"({"mode": "replace"})").is_object()) << "the import failed";
  }

  void answer_dialog(const std::filesystem::path& file) {
    auto res = app_->post_test("/shell/dialog", json{{"path", file.string()}}.dump());
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  }

  TempFolder home_;
  TempFolder kept_;
  std::unique_ptr<ServeProcess> app_;
};

// At 10:00 every type is due. The start's prompt names all three and is left
// up while a backup is taken; the user then cares for all three, works on
// and replaces the data with that backup. Its care comes back at 0 % with
// the three announced: they are asked for again, once the fifteen minutes
// since the prompt on this computer are over and within the usual wait.
struct AfterCase {
  const char* name;
  int64_t worked;  // from the confirmation to the import
};

class AReplacedAnnouncedBackup : public ReplaceRuntimeE2e, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(AReplacedAnnouncedBackup, IsAskedForAgainSpacedFromTheLastPrompt) {
  const int64_t ten = weekday_in_zone(zone_showing_now(10 * 60), real_now_ms());
  start(due_desk(ten), ten, 10 * 60);
  if (HasFatalFailure()) return;
  const json first = desk_until(kStartHold + kMinute, is_care_prompt);
  ASSERT_TRUE(is_care_prompt(first)) << "the start's prompt came";
  ASSERT_EQ(first.at("types"), kAllTypes);
  const int64_t last_prompt = first.at("at").get<int64_t>();

  const std::filesystem::path file = kept_ / "backup.json";
  export_to(file);
  if (HasFatalFailure()) return;
  const json confirmed = app_->call(
      "confirm_care", R"({"types": ["water", "eyes", "movement"], "amountMl": 250, "operationId": "e2e-all-three"})");
  ASSERT_TRUE(confirmed.is_object());
  advance_by(kSecond);
  ASSERT_FALSE(is_care_prompt(snapshot().at("prompt"))) << "the prompt is answered";
  advance_by(GetParam().worked);

  replace_with(file);
  if (HasFatalFailure()) return;
  const int64_t imported = snapshot().at("now").get<int64_t>();
  const json again = desk_until(kPromptSpacing + kUsualWaitMs, is_care_prompt);
  ASSERT_TRUE(is_care_prompt(again)) << "the three are never asked for again";
  EXPECT_EQ(again.at("types"), kAllTypes);
  const int64_t at = again.at("at").get<int64_t>();
  EXPECT_GE(at, last_prompt + kPromptSpacing) << "the spacing from this computer's last prompt holds";
  EXPECT_LE(at, std::max(imported, last_prompt + kPromptSpacing) + kUsualWaitMs) << "and nothing more holds it";
}

INSTANTIATE_TEST_SUITE_P(ReplaceRuntime, AReplacedAnnouncedBackup,
                         ::testing::Values(AfterCase{"TwentyMinutesOn", 20 * kMinute},
                                           AfterCase{"WithinTheSpacing", 5 * kMinute}),
                         [](const ::testing::TestParamInfo<AfterCase>& info) { return std::string(info.param.name); });

// Movement is switched off on this computer and water comes every 30
// minutes; the backup comes from a computer where all three run, water
// every 60 minutes, taken while a prompt for all three was up. Replaced
// with it, the prompts name water and eyes, never movement, which the
// settings page and the home view both show off; water keeps this
// computer's interval, so once cared for it is asked for again well before
// the backup's interval would bring it. Without the context signals each
// prompt goes out the moment it may.
TEST_F(ReplaceRuntimeE2e, AReplaceKeepsThisComputersSwitchesAndIntervals) {
  const int64_t ten = weekday_in_zone(zone_showing_now(10 * 60), real_now_ms());
  StoreData here = fresh_store_data(ten - 24 * kHour);
  here.onboarding_done = true;
  here.settings.work.mode = WorkMode::Unlimited;
  here.settings.care[CareType::Water].interval_min = 30;
  here.settings.privacy.context_signals_enabled = false;
  here.settings.care[CareType::Movement].enabled = false;
  here.care = care_state_from_settings(ten - kHour, here.settings.care);

  StoreData there = fresh_store_data(ten - 24 * kHour);
  there.onboarding_done = true;
  for (auto& [type, item] : there.care.items) {
    item.enabled = true;
    item.elapsed_ms = int64_t{item.interval_min} * kMinute;
    item.low_notified = item.due_notified = true;
  }
  ASSERT_EQ(there.care.items.at(CareType::Water).interval_min, 60u);
  const std::filesystem::path file = kept_ / "backup.json";
  write_backup_file(file, there, ten - 5 * kMinute);
  if (HasFatalFailure()) return;

  start(here, ten, 10 * 60);
  if (HasFatalFailure()) return;
  advance_by(kMinute);
  replace_with(file);
  if (HasFatalFailure()) return;

  std::vector<json> shown;  // every care prompt seen, once each
  const auto care_prompt_seen = [&](const json& p) {
    if (!is_care_prompt(p)) return false;
    if (shown.empty() || shown.back().at("id") != p.at("id")) shown.push_back(p);
    return true;
  };
  const auto names = [](const json& p, const char* type) {
    return std::find(p.at("types").begin(), p.at("types").end(), json(type)) != p.at("types").end();
  };

  const json first = desk_until(kUsualWaitMs, care_prompt_seen);
  ASSERT_TRUE(is_care_prompt(first)) << "the types low in the backup are asked for";
  EXPECT_EQ(first.at("types"), json::array({"water", "eyes"}));

  const json snap = snapshot();
  EXPECT_EQ(snap.at("settings").at("care").at("movement").at("enabled"), false);
  EXPECT_EQ(snap.at("care").at("items").at("movement").at("enabled"), false) << "off as the settings say";
  EXPECT_EQ(snap.at("care").at("items").at("water").at("intervalMin"), 30);
  EXPECT_EQ(read_store_file(*app_).at("care").at("items").at("water").at("intervalMin"), 30);

  // Water and eyes cared for; every prompt after is answered as it shows,
  // until one names water.
  ASSERT_TRUE(app_->call("confirm_care", R"({"types": ["water", "eyes"], "operationId": "e2e-both"})").is_object());
  const int64_t cared = snapshot().at("now").get<int64_t>();
  json again = nullptr;
  for (;;) {
    const int64_t left = cared + 40 * kMinute - snapshot().at("now").get<int64_t>();
    again = left > 0 ? desk_until(left, care_prompt_seen) : json(nullptr);
    if (HasFatalFailure() || !is_care_prompt(again) || names(again, "water")) break;
    ASSERT_TRUE(app_->call("confirm_care", json{{"types", again.at("types")}}.dump()).is_object());
  }
  // Every 30 minutes water reads low after 25 counted minutes; every 60,
  // after 49.
  ASSERT_TRUE(is_care_prompt(again)) << "water is not asked for again within 40 minutes of its care";
  EXPECT_TRUE(names(again, "water")) << again.dump();

  // Two hours on, every prompt answered as it shows, movement was never
  // named.
  desk_until(2 * kHour, [&](const json& p) {
    if (care_prompt_seen(p)) app_->call("confirm_care", json{{"types", p.at("types")}}.dump());
    return false;
  });
  ASSERT_FALSE(shown.empty());
  for (const json& prompt : shown) EXPECT_FALSE(names(prompt, "movement")) << prompt.dump();
}

// At 20:54, an hour at the desk behind, a backup is taken; its last notice
// reads eight hours ahead, as a computer whose clock ran ahead stamps it.
// Replaced with it, the evening notice of 21:00 still comes, no sooner than
// the spacing from the import allows. Care is set far off, so only the
// notice speaks.
TEST_F(ReplaceRuntimeE2e, ANoticeTimeAheadInTheBackupHoldsNoNotice) {
  const int64_t started = weekday_in_zone(zone_showing_now(19 * 60 + 54), real_now_ms());
  StoreData data = fresh_store_data(started - 24 * kHour);
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, setting] : data.settings.care) setting.interval_min = 240;
  for (auto& [type, item] : data.care.items) item.interval_min = 240;
  start(data, started, 19 * 60 + 54);
  if (HasFatalFailure()) return;
  const int64_t taken = advance_by(kHour);

  const std::filesystem::path file = kept_ / "backup.json";
  export_to(file);
  if (HasFatalFailure()) return;
  json backup;
  {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    backup = parse_json(text.str());
  }
  ASSERT_TRUE(backup.is_object());
  backup.at("data").at("rhythm")["lastNotifyAt"] = taken + 8 * kHour;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << backup.dump();

  replace_with(file);
  if (HasFatalFailure()) return;
  const json notice = desk_until(kPromptSpacing + kUsualWaitMs, [](const json& prompt) {
    return !prompt.at("kinds").empty() && prompt.at("kinds").at(0) == "evening";
  });
  ASSERT_TRUE(notice.is_object()) << "no evening notice after the import";
  EXPECT_GE(notice.at("at").get<int64_t>(), taken + kPromptSpacing);
}

}  // namespace replace_runtime_e2e_test
}  // namespace vemora::e2e
