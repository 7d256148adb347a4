// Care prompts across a restart and after one dismissal of several types,
// end to end on the test build: a prompt left on screen when the program
// ends (quit from the menu or killed) is asked for again after the next
// start, and types closed together each come back after their own interval
// of time at the desk, restart or not.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"
#include "store/store_file.h"

namespace vemora::e2e {
namespace restart_dismiss_e2e_test {

using vemora::testing::TempFolder;

// The start holds every prompt this long.
constexpr int64_t kStartHold = 3 * kMinute;

// A user past onboarding, at work whatever the hour, on the usual intervals
// (water and movement every hour, eyes every half hour), with every type
// due: the first prompt of the start names all three.
StoreData due_desk(int64_t now, bool signals) {
  StoreData data = e2e::due_desk(now);
  data.settings.privacy.context_signals_enabled = signals;
  return data;
}

bool is_care_prompt(const nlohmann::json& prompt) { return prompt.is_object() && !prompt.at("types").empty(); }

const nlohmann::json kAllTypes = nlohmann::json::array({"water", "eyes", "movement"});

enum class Ending { Quit, Kill };

void PrintTo(Ending ending, std::ostream* os) { *os << (ending == Ending::Quit ? "quit" : "killed"); }

// One data folder, run by one program after another.
class Desk {
 public:
  // Starts the test build with its clock at `clock`, the user at the desk.
  void start(int64_t clock) {
    app_ = start_test_build(home_.path(), clock, zone_);
    ASSERT_TRUE(app_);
  }
  // The program ends, from the menu or as a crash would end it.
  void end(Ending how) {
    if (how == Ending::Quit) {
      quit_from_menu(*app_);
    } else {
      app_->kill();
    }
    app_.reset();
  }

  bool probe(const std::string& readings) const {
    auto res = app_->post_test("/test/probe", readings);
    return res && res->status == 200;
  }
  void advance(int64_t ms) const {
    auto moved = app_->post_test("/test/clock", nlohmann::json{{"advanceMs", ms}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  }
  nlohmann::json snapshot() const { return app_->call("get_snapshot"); }
  nlohmann::json call(std::string_view command, std::string_view args = "{}") const {
    return app_->call(command, args);
  }
  const TempFolder& home() const { return home_; }

  // Now, or the first later day at this time that the desk's zone shows as a
  // weekday (weekday_in_zone).
  int64_t weekday_now() const { return weekday_in_zone(zone_, real_now_ms()); }

  // `step` at a time, up to `limit`, until a care prompt shows; that prompt,
  // or null.
  nlohmann::json until_prompt(int64_t limit, int64_t step = 15 * kSecond) const {
    for (int64_t waited = 0; waited <= limit && !::testing::Test::HasFatalFailure(); waited += step) {
      const nlohmann::json prompt = snapshot().at("prompt");
      if (is_care_prompt(prompt)) return prompt;
      advance(step);
    }
    return nullptr;
  }

 private:
  TempFolder home_;
  std::string zone_ = zone_showing_now(9 * 60);
  std::unique_ptr<ServeProcess> app_;
};

class PromptLeftUpAtTheEnd : public ::testing::TestWithParam<Ending> {};

// The program ends two minutes after a prompt for all three came up, and
// starts again five minutes later with the user back at the desk. Nothing
// about the prompt is kept but what the store holds; the next start asks
// for the three again once the fifteen minutes since that prompt are over.
TEST_P(PromptLeftUpAtTheEnd, IsAskedForAgainAfterTheNextStart) {
  Desk desk;
  const int64_t start = desk.weekday_now();
  write_store_file(desk.home().path(), due_desk(start, true));
  desk.start(start);
  ASSERT_FALSE(HasFatalFailure());
  const nlohmann::json left_up = desk.until_prompt(kStartHold + kMinute);
  ASSERT_TRUE(is_care_prompt(left_up)) << "the start's prompt came";
  ASSERT_EQ(left_up.at("types"), kAllTypes);
  const int64_t shown = left_up.at("at").get<int64_t>();
  desk.advance(2 * kMinute);
  ASSERT_EQ(desk.snapshot().at("prompt"), left_up) << "left on screen";
  const int64_t ended = desk.snapshot().at("now").get<int64_t>();
  desk.end(GetParam());

  const int64_t restart = ended + 5 * kMinute;
  desk.start(restart);
  ASSERT_FALSE(HasFatalFailure());
  const nlohmann::json again = desk.until_prompt(15 * kMinute);
  ASSERT_TRUE(is_care_prompt(again)) << "no care prompt within fifteen minutes of the start";
  EXPECT_EQ(again.at("types"), kAllTypes);
  const int64_t at = again.at("at").get<int64_t>();
  EXPECT_GE(at, restart + kStartHold);
  EXPECT_GE(at, shown + 15 * kMinute) << "the spacing from the last run's prompt holds";
  EXPECT_LE(at, shown + 15 * kMinute + 30 * kSecond) << "and nothing else does";
}

INSTANTIATE_TEST_SUITE_P(Endings, PromptLeftUpAtTheEnd, ::testing::Values(Ending::Quit, Ending::Kill),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param == Ending::Quit ? "Quit" : "Killed");
                         });

class DismissedTogether : public ::testing::TestWithParam<bool> {};

// Water and movement (every hour) are closed together with eyes (every half
// hour). Whatever a prompt names or leads with before a type's own interval
// of desk time since the dismissal is over, it is not that type; the user
// confirms whatever is asked for. With the parameter the program is quit
// ten minutes on and started again five minutes later, the marks pending:
// the start's catch-up, past the spacing, finds all three low and may name
// none of them.
TEST_P(DismissedTogether, EachTypeComesBackAfterItsOwnInterval) {
  const bool restart = GetParam();
  Desk desk;
  const int64_t start = desk.weekday_now();
  // Without the context signals a prompt goes out the moment it may.
  write_store_file(desk.home().path(), due_desk(start, false));
  desk.start(start);
  ASSERT_FALSE(HasFatalFailure());
  const nlohmann::json first = desk.until_prompt(kStartHold + kMinute);
  ASSERT_TRUE(is_care_prompt(first));
  ASSERT_EQ(first.at("types"), kAllTypes);
  const nlohmann::json dismissed = desk.call("dismiss_prompt");
  ASSERT_TRUE(dismissed.is_object());
  ASSERT_TRUE(dismissed.at("prompt").is_null());

  // Each type's counted desk time at which it may be named again.
  const std::map<std::string, int64_t> interval{
      {"water", kHour}, {"eyes", 30 * kMinute}, {"movement", kHour}};
  std::map<std::string, int64_t> named_from;
  for (const auto& [type, length] : interval) {
    named_from[type] = dismissed.at("care").at("items").at(type).at("elapsedMs").get<int64_t>() + length;
  }

  if (restart) {
    desk.advance(10 * kMinute);
    const int64_t ended = desk.snapshot().at("now").get<int64_t>();
    desk.end(Ending::Quit);
    desk.start(ended + 5 * kMinute);
    ASSERT_FALSE(HasFatalFailure());
  }

  std::optional<int64_t> eyes_back;  // desk time past eyes' mark when named
  std::optional<int64_t> rest_back;   // the same for water and movement
  for (int step = 0; step < 100 * 2 && !rest_back; ++step) {
    desk.advance(30 * kSecond);
    ASSERT_FALSE(HasFatalFailure());
    const nlohmann::json shown = desk.snapshot();
    const nlohmann::json& prompt = shown.at("prompt");
    if (!is_care_prompt(prompt)) continue;
    const nlohmann::json& items = shown.at("care").at("items");
    const auto past_mark = [&](const std::string& type) {
      return items.at(type).at("elapsedMs").get<int64_t>() - named_from.at(type);
    };
    // A type cared for since has its timer restarted and owes nothing to
    // the dismissal any more.
    const auto held = [&](const std::string& type) { return named_from.contains(type) && past_mark(type) < 0; };
    for (const nlohmann::json& type : prompt.at("types")) {
      EXPECT_FALSE(held(type.get<std::string>()))
          << type << " named " << -past_mark(type.get<std::string>()) / kSecond << " s before its time: "
          << prompt.dump();
    }
    EXPECT_FALSE(held(prompt.at("recommended").get<std::string>())) << "leads with a held type: " << prompt.dump();
    ASSERT_FALSE(HasFailure());

    for (const nlohmann::json& type : prompt.at("types")) {
      const std::string name = type.get<std::string>();
      if (!named_from.contains(name)) continue;
      if (name == "eyes") {
        eyes_back = past_mark(name);
      } else {
        rest_back = past_mark(name);
      }
    }
    // The user does what is asked; a confirmed type's mark is gone with it.
    nlohmann::json args{{"types", prompt.at("types")}, {"operationId", "e2e-" + prompt.at("id").get<std::string>()}};
    for (const nlohmann::json& type : prompt.at("types")) {
      named_from.erase(type.get<std::string>());
      if (type == "water") args["amountMl"] = 250;
    }
    ASSERT_TRUE(desk.call("confirm_care", args.dump()).is_object());
    // A moment away from the keys: the unbroken stretch at the desk starts
    // again, so no long-sitting notice takes the bubble.
    ASSERT_TRUE(desk.probe(R"({"idleMs": 200000})"));
    desk.advance(10 * kSecond);
    ASSERT_TRUE(desk.probe(R"({"idleMs": 0})"));
  }
  ASSERT_TRUE(eyes_back) << "eyes were never asked for again";
  EXPECT_LE(*eyes_back, kMinute) << "eyes come back at their own half hour";
  ASSERT_TRUE(rest_back) << "water and movement were never asked for again";
  // Eyes, cared for at their half hour, go low again before the hour is out
  // and take the spacing with their prompt.
  EXPECT_LE(*rest_back, 16 * kMinute) << "water and movement come back within the usual time after their hour";
}

INSTANTIATE_TEST_SUITE_P(Restarts, DismissedTogether, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AcrossARestart" : "InOneRun");
                         });

}  // namespace restart_dismiss_e2e_test
}  // namespace vemora::e2e
