// What a replace import leaves waiting, end to end on the test build: a
// backup taken while a prompt for every type was up brings those types back
// announced, and they are asked for again, no sooner than fifteen minutes
// after this computer's last prompt; a backup whose last notice was stamped
// by a clock ahead does not hold this computer's notices until then.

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
  const int64_t ten = real_now_ms();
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

// At 20:54, an hour at the desk behind, a backup is taken; its last notice
// reads eight hours ahead, as a computer whose clock ran ahead stamps it.
// Replaced with it, the evening notice of 21:00 still comes, no sooner than
// the spacing from the import allows. Care is set far off, so only the
// notice speaks.
TEST_F(ReplaceRuntimeE2e, ANoticeTimeAheadInTheBackupHoldsNoNotice) {
  const int64_t started = real_now_ms();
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
