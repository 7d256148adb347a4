// The test build killed without warning: what it acknowledged and every
// change of state is on disk, and only the monitor's per-second counters
// may be behind, by less than a minute.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

// Monday 9 March 2026, 10:00 UTC: inside the default working hours.
constexpr int64_t kMondayTen = 1'773'050'400'000;

class Driven {
 public:
  explicit Driven(const ServeProcess& app) : app_(app) {}

  // Moves the scripted clock on by whole seconds; every second is a tick.
  void advance(int seconds) {
    auto res = app_.post_test("/test/clock", R"({"advanceMs": )" + std::to_string(seconds * 1000) + "}");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ticks_ += parse_json(res->body).at("ticks").get<uint64_t>();
  }
  void idle_ms(uint64_t ms) {
    auto res = app_.post_test("/test/probe", R"({"idleMs": )" + std::to_string(ms) + "}");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }
  uint64_t ticks() const { return ticks_; }

 private:
  const ServeProcess& app_;
  uint64_t ticks_ = 0;
};

nlohmann::json store_file(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json", std::ios::binary);
  return nlohmann::json::parse(in, nullptr, false);
}

int64_t water_elapsed(const nlohmann::json& care) { return care.at("items").at("water").at("elapsedMs").get<int64_t>(); }

TEST(KillE2e, AKillLosesNothingButTheCounterSecondsOfTheLastMinute) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path(), .env = {"MORA_VI_TELEMETRY=off", "TZ=UTC"}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", "");
    return res && res->status == 200;
  }));
  ASSERT_EQ(app.post_test("/test/clock", R"({"setMs": )" + std::to_string(kMondayTen) + "}")->status, 200);
  Driven d(app);
  d.idle_ms(0);

  // At the desk; a command's change is saved at once.
  d.advance(10);
  ASSERT_TRUE(app.call("complete_onboarding").is_object());
  d.advance(70);
  // Three minutes without input: idle after its five seconds' hold. Then
  // back: a change of state, saved on the next fifth tick.
  d.idle_ms(200'000);
  d.advance(10);
  d.idle_ms(0);
  d.advance(1);
  ASSERT_EQ(d.ticks(), 91u);
  d.advance(4);
  const nlohmann::json saved = store_file(app);
  ASSERT_TRUE(saved.is_object());
  const nlohmann::json at_save = app.call("get_snapshot");
  ASSERT_EQ(water_elapsed(saved.at("care")), water_elapsed(at_save.at("care")));

  // 59 seconds more at the desk: only the counters move.
  d.advance(59);
  const nlohmann::json at_kill = app.call("get_snapshot");
  ASSERT_TRUE(at_kill.is_object());
  ASSERT_EQ(water_elapsed(at_kill.at("care")), water_elapsed(at_save.at("care")) + 59'000);
  app.kill();

  const nlohmann::json kept = store_file(app);
  ASSERT_TRUE(kept.is_object()) << "the store file reads as JSON";
  EXPECT_EQ(kept, saved) << "nothing was written for the counters alone";
  EXPECT_EQ(kept.at("onboardingDone"), true);
  const nlohmann::json& runtime = kept.at("runtime");
  EXPECT_EQ(runtime.at("activity"), "active");
  const nlohmann::json& segments = kept.at("segments");
  ASSERT_GE(segments.size(), 3u) << segments.dump();
  EXPECT_EQ(segments[segments.size() - 2].at("state"), "idle");
  EXPECT_EQ(segments.back().at("state"), "active");
  EXPECT_TRUE(segments.back().at("end").is_null());
  // What was lost: the counter seconds since the last save, under a minute.
  EXPECT_EQ(water_elapsed(at_kill.at("care")) - water_elapsed(kept.at("care")), 59'000);
}

}  // namespace

// ---------------------------------------------------------------------------
// A kill in the seconds after a prompt or a notice, and a start in the same
// boot: what was shown stays shown.

namespace kill_after_prompt_e2e_test {

// The prompts' spacing after one care prompt.
constexpr int64_t kSpacing = 15 * kMinute;
constexpr std::string_view kStretch100Text = "超过 100 分钟连续活动，建议离开屏幕休息一下。";

// Every start of a row in one boot, whose clock read 0 two hours before nine.
std::vector<std::string> same_boot(int64_t start) {
  return {"VEMORA_TEST_BOOT=kill_after_prompt", "VEMORA_TEST_BOOT_MS=" + std::to_string(start - (kNine - 2 * kHour))};
}

std::string history_name(int days) { return std::to_string(days) + " days of history"; }

bool care_prompt_up(const nlohmann::json& prompt) { return prompt.is_object() && !prompt.at("types").empty(); }
bool stretch_notice_up(const nlohmann::json& prompt) {
  return prompt.is_object() && prompt.at("message") == kStretch100Text;
}

// At the desk a second at a time, as the monitor ticks, until `shown` holds
// for the prompt up, within `limit`: that prompt, or null.
nlohmann::json seconds_until(const FolderDesk& desk, int64_t limit, bool (*shown)(const nlohmann::json&)) {
  for (int64_t spent = 0; spent < limit && !::testing::Test::HasFatalFailure(); spent += kSecond) {
    advance(desk.app(), kSecond);
    const nlohmann::json prompt = desk.snapshot().at("prompt");
    if (shown(prompt)) return prompt;
  }
  return nullptr;
}

// Every care type due at 09:00, the user last seen at 08:50; the first
// care prompt shows once the start's hold is over, and the program is
// killed in the same second. A start in the same boot a minute later asks
// again only once the spacing after the first ask is over (before, the kill
// lost the spacing's stamp and the start asked again four minutes after the
// first ask).
TEST(KillE2e, AKillJustAfterACarePromptKeepsItsSpacing) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    FolderDesk desk;
    // Last seen ten minutes ago: the start restarts no timer.
    StoreData data = all_due(clone_store_data(history_before_tuesday(days)));
    data.runtime.last_seen_at = kNine - 10 * kMinute;
    desk.start(kNine, data, same_boot(kNine));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // A two seconds' stall: the ask then comes on a tick between two of
    // the monitor's saves every fifth tick, not on one of them.
    jump(desk.app(), 2 * kSecond);
    // Nothing asks while the start's hold of three minutes lasts.
    advance(desk.app(), 2 * kMinute + 50 * kSecond);
    const nlohmann::json first = seconds_until(desk, 10 * kMinute, care_prompt_up);
    ASSERT_TRUE(first.is_object()) << "no care prompt in ten minutes";
    const int64_t asked_at = desk.now();
    desk.kill();

    const int64_t restart = asked_at + kMinute;
    desk.start(restart, std::nullopt, same_boot(restart));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const nlohmann::json again = desk.until_prompt(30 * kMinute);
    ASSERT_TRUE(again.is_object()) << "no care prompt in half an hour after the restart";
    EXPECT_GE(desk.now() - asked_at, kSpacing) << "asked again " << (desk.now() - asked_at) / kMinute
                                               << " min after the first ask";
  }
}

// At the desk from 09:00 with nothing due; the notice of a 100-minute
// stretch shows and the program is killed in the same second. A start in
// the same boot ten seconds later carries the stretch on, and the notice
// does not come again (before, the kill lost its mark and it came again
// once the start's hold was over).
TEST(KillE2e, AKillJustAfterAStretchNoticeDoesNotBringItAgain) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    FolderDesk desk;
    desk.start(kNine, quiet_desk(clone_store_data(history_before_tuesday(days))), same_boot(kNine));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The 75-minute notice closed as the user would close it.
    for (int minute = 0; minute < 98 && !::testing::Test::HasFatalFailure(); ++minute) {
      desk.at_desk(1);
      if (desk.snapshot().at("prompt").is_object()) {
        EXPECT_TRUE(desk.app().invoke("dismiss_prompt"));
      }
    }
    const nlohmann::json notice = seconds_until(desk, 5 * kMinute, stretch_notice_up);
    ASSERT_TRUE(notice.is_object()) << "no notice of a 100-minute stretch";
    const int64_t shown_at = desk.now();
    desk.kill();

    const int64_t restart = shown_at + 10 * kSecond;
    desk.start(restart, std::nullopt, same_boot(restart));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::optional<int> again_after;
    for (int minute = 1; minute <= 10 && !again_after && !::testing::Test::HasFatalFailure(); ++minute) {
      desk.at_desk(1);
      if (stretch_notice_up(desk.snapshot().at("prompt"))) again_after = minute;
    }
    EXPECT_FALSE(again_after) << "the notice came again " << *again_after << " min after the restart";
  }
}

}  // namespace kill_after_prompt_e2e_test
}  // namespace vemora::e2e
