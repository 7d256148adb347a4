// Care prompts after a morning of answers whose stamps now lie ahead of the
// clock, end to end on the test build: the clock set back two hours under
// the running program, a start on a clock two hours behind the last run's,
// and a backup merged from a computer whose clock ran two hours ahead. The
// morning's confirmations keep their stamps; none of them answers a prompt
// made after them, so the prompts go on as on a day without the step.
//
// The desk is kept a minute at a time by a jump of the clock and one tick,
// so six hours take 360 ticks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace prompt_clock_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr int64_t kStep = 2 * kHour;

// A user past onboarding, at work whatever the hour, every type just cared
// for. Without the context signals a prompt goes out the moment it may.
StoreData fresh_desk(int64_t now) {
  StoreData data = fresh_store_data(now - kHour);
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  data.settings.privacy.context_signals_enabled = false;
  return data;
}

bool is_care_prompt(const json& prompt) { return prompt.is_object() && !prompt.at("types").empty(); }

// One data folder, run by one program after another, the user at the desk.
class Desk {
 public:
  explicit Desk(const StoreData& data) { write_store_file(home_.path(), data); }

  // Starts the test build with its clock at `clock`.
  void start(int64_t clock) {
    app_ = start_test_build(home_.path(), clock, "TZ=UTC");
    ASSERT_TRUE(app_);
    advance(*app_, kSecond);
  }
  void quit() {
    quit_from_menu(*app_);
    app_.reset();
  }

  // `minutes` at the desk, each care prompt answered a minute after it
  // shows by confirming what it names: how many care prompts showed.
  int answering(int minutes) {
    int shown = 0;
    std::optional<std::string> seen;  // the prompt up a minute ago
    for (int i = 0; i < minutes && !::testing::Test::HasFatalFailure(); ++i) {
      jump(kMinute - kSecond);
      advance(*app_, kSecond);
      const json prompt = snapshot().at("prompt");
      if (!is_care_prompt(prompt)) {
        seen.reset();
        continue;
      }
      const std::string id = prompt.at("id").get<std::string>();
      if (seen != id) {
        ++shown;
        seen = id;
        continue;
      }
      auto confirmed = app_->invoke("confirm_care", json{{"types", prompt.at("types")}}.dump());
      EXPECT_TRUE(confirmed && confirmed->status == 200) << (confirmed ? confirmed->body : "no answer");
      seen.reset();
    }
    return shown;
  }

  // The clock set to `ms` with no tick.
  void set_clock(int64_t ms) const {
    auto moved = app_->post_test("/test/clock", json{{"setMs", ms}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  }
  int64_t now() const { return snapshot().at("now").get<int64_t>(); }
  // The state as a page starting now gets it.
  json snapshot() const { return app_->call("get_snapshot_frame"); }

  void export_to(const std::filesystem::path& file) const {
    answer_dialog(file);
    EXPECT_EQ(app_->call("export_data"), file.filename().string());
  }
  void merge_from(const std::filesystem::path& file) const {
    answer_dialog(file);
    EXPECT_TRUE(app_->call("import_preview").is_object());
    EXPECT_TRUE(app_->call("import_commit", R"({"mode": "merge"})").is_object()) << "the merge failed";
  }

 private:
  // Moves the clock on with no tick, as a busy second between two would.
  void jump(int64_t ms) const {
    auto moved = app_->post_test("/test/clock", json{{"jumpMs", ms}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  }
  void answer_dialog(const std::filesystem::path& path) const {
    auto res = app_->post_test("/shell/dialog", json{{"path", path.string()}}.dump());
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  }

  TempFolder home_;
  std::unique_ptr<ServeProcess> app_;
};

enum class Between { Nothing, ClockSetBack, RestartBehind, MergeFromAhead };

// At the desk from 09:00, every care prompt answered a minute after it shows
// for two hours; then what the case puts between; then four hours more the
// same way. The prompts of those four hours are about as many as on the
// day with nothing between.
TEST(PromptClockE2e, PromptsGoOnAfterAMorningOfAnswersNowAheadOfTheClock) {
  struct Case {
    const char* name;
    Between between;
  };
  const std::vector<Case> cases = {
      {"nothing between", Between::Nothing},
      {"the clock set back two hours", Between::ClockSetBack},
      {"a restart on a clock two hours behind", Between::RestartBehind},
      {"a backup merged from a computer two hours ahead", Between::MergeFromAhead},
  };
  std::optional<int> usual;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder kept;
    const std::filesystem::path backup = kept / "backup.json";
    if (c.between == Between::MergeFromAhead) {
      // The other computer's morning, from 09:00 on a clock showing 11:00.
      Desk other(fresh_desk(kNine + kStep));
      other.start(kNine + kStep);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      ASSERT_GT(other.answering(120), 0);
      other.export_to(backup);
    }

    Desk desk(fresh_desk(kNine));
    desk.start(kNine);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int morning = desk.answering(120);
    EXPECT_GE(morning, 3) << "the morning's prompts came and were answered";
    switch (c.between) {
      case Between::Nothing: break;
      case Between::ClockSetBack: desk.set_clock(desk.now() - kStep); break;
      case Between::RestartBehind: {
        const int64_t ended = desk.now();
        desk.quit();
        desk.start(ended - kStep);
        break;
      }
      case Between::MergeFromAhead: desk.merge_from(backup); break;
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int later = desk.answering(240);
    std::printf("%s: %d care prompts in the first two hours, %d in the next four\n", c.name, morning, later);
    if (!usual) {
      usual = later;
      EXPECT_GE(later, 8) << "four hours at the desk";
      continue;
    }
    EXPECT_NEAR(later, *usual, 2) << later << " care prompts in four hours, " << *usual << " with nothing between";
  }
}

}  // namespace prompt_clock_e2e_test
}  // namespace vemora::e2e
