// The question about a lunch break left alone in the bubble, on the test
// build. After onboarding a start opens no main window, so a lock of twenty
// minutes or more brings the question into the bubble; a user who never
// clicks it gets the bubble back once the question is stale (half an hour
// after the break, or the next day): the care that waited and the morning's
// receipt of the day before come through, with no hold as a close would
// bring, and the record can still be answered from the main window.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace away_left_alone {

using nlohmann::json;
using vemora::testing::TempFolder;

// The user lives at UTC+8; Tuesday 2026-03-03 00:00 there.
constexpr const char* kZone = "TZ=VTZ-08:00";
constexpr int64_t kTuesday = 1'772'467'200'000;
constexpr int64_t kDay = 24 * kHour;
// An ended away record's question waits this long.
constexpr int64_t kQuestionWaits = 30 * kMinute;

constexpr int64_t tuesday_at(int hour, int minute) { return kTuesday + hour * kHour + minute * kMinute; }

// The test build on the data folder of `home`, its clock starting at `clock`,
// the user at the desk.
std::unique_ptr<ServeProcess> start_at(const TempFolder& home, int64_t clock) {
  const auto binary = vemora_test_binary();
  EXPECT_TRUE(binary) << "the build has no vemora-test";
  if (!binary) return nullptr;
  auto app = std::make_unique<ServeProcess>(
      ServeOptions{.binary = *binary,
                   .data_home = home.path() / "data",
                   .env = {"MORA_VI_TELEMETRY=off", kZone, "HOME=" + home.path().string(),
                           "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                           "VEMORA_TEST_START_MS=" + std::to_string(clock)}});
  EXPECT_TRUE(app->serving()) << "first line: " << app->line();
  if (!app->serving()) return nullptr;
  EXPECT_TRUE(wait_until([&] {
    auto res = app->post_test("/test/probe", R"({"idleMs": 0, "sessionLocked": false})");
    return res && res->status == 200;
  }));
  return app;
}

// A first run at `clock` finishes onboarding, sets the user's care and
// quits; the start that follows is an everyday one.
void onboard(const TempFolder& home, int64_t clock, const std::function<void(json&)>& edit) {
  std::unique_ptr<ServeProcess> first = start_at(home, clock);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->call("complete_onboarding").is_object());
  json settings = first->call("get_snapshot").at("settings");
  settings["work"]["mode"] = "unlimited";
  edit(settings);
  const json saved = first->call("save_settings", json{{"settings", settings}}.dump());
  ASSERT_TRUE(saved.is_array() && saved.empty()) << saved.dump();
  auto quit = first->invoke("quit_app");
  ASSERT_TRUE(quit && quit->status == 200);
  ASSERT_EQ(first->wait_exit(), 0);
}

// Moves the scripted clock on to `t`, ticking each second on the way.
void advance_to(const ServeProcess& app, int64_t t) {
  const int64_t now = advance(app, 0);
  ASSERT_LE(now, t);
  advance(app, t - now);
}

bool probe(const ServeProcess& app, const json& readings) {
  auto res = app.post_test("/test/probe", readings.dump());
  return res && res->status == 200;
}

// The screen locked from now for `ms`, then the user back at the desk for a
// second; the away record the bubble asks about.
json lunch_lock(const ServeProcess& app, int64_t ms) {
  EXPECT_TRUE(probe(app, {{"sessionLocked", true}}));
  advance(app, ms);
  EXPECT_TRUE(probe(app, {{"sessionLocked", false}, {"idleMs", 0}}));
  advance(app, kSecond);
  const json snapshot = app.call("get_snapshot");
  const json away = snapshot.at("away");
  EXPECT_TRUE(away.is_object() && away.value("asked", false) && away.at("inferredEventId").is_string())
      << away.dump();
  EXPECT_TRUE(snapshot.at("cloud").value("active", false)) << "the bubble asks where the user was";
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "cloud"); }));
  return away;
}

bool receipt_up(const json& snapshot) {
  return snapshot.at("receipt").is_object() && snapshot.at("receipt").value("active", false);
}

TEST(AwayLeftAloneE2e, CareThatWaitedComesOnceTheQuestionIsStaleAndTheMainWindowStillAnswersIt) {
  TempFolder home;
  // Every type every half hour, so one prompt can name all three.
  onboard(home, tuesday_at(8, 50), [](json& settings) {
    for (const char* type : {"water", "eyes", "movement"}) settings["care"][type]["intervalMin"] = 30;
  });
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<ServeProcess> app = start_at(home, tuesday_at(9, 0));
  ASSERT_TRUE(app);
  EXPECT_FALSE(window_visible(*app, "main")) << "an everyday start opens no main window";

  // Fourteen minutes at the desk, twenty at lunch, and the question in the
  // bubble. Nobody clicks it; sixteen more minutes at the desk make every
  // type due.
  advance(*app, 14 * kMinute);
  const json away = lunch_lock(*app, 20 * kMinute);
  ASSERT_FALSE(HasFatalFailure());
  const int64_t ended = away.at("end").get<int64_t>();
  advance_to(*app, ended + kQuestionWaits);
  json snapshot = app->call("get_snapshot");
  EXPECT_TRUE(snapshot.at("prompt").is_null()) << "the question holds prompts for its half hour";
  EXPECT_EQ(snapshot.at("runtime").at("pendingTypes"), json::array({"water", "eyes", "movement"}));
  EXPECT_TRUE(snapshot.at("cloud").value("active", false));

  // Stale on the next tick: the bubble goes down, the record stays.
  advance(*app, kSecond);
  snapshot = app->call("get_snapshot");
  EXPECT_FALSE(snapshot.at("cloud").value("active", false)) << "the stale question leaves the bubble";
  EXPECT_TRUE(wait_until([&] { return !window_visible(*app, "cloud"); }));
  EXPECT_EQ(snapshot.at("away"), away);

  // The prompt comes within the scored wait for due care (4 min), well
  // before the ten minutes a closed question would hold.
  json prompt;
  for (int step = 0; step < 6 * 6 && !prompt.is_object(); ++step) {
    advance(*app, 10 * kSecond);
    prompt = app->call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(prompt.is_object()) << "no prompt in six minutes after the question went stale";
  EXPECT_EQ(prompt.at("types"), json::array({"water", "eyes", "movement"}));
  EXPECT_GT(prompt.at("at").get<int64_t>(), ended + kQuestionWaits);
  EXPECT_LE(prompt.at("at").get<int64_t>(), ended + kQuestionWaits + 5 * kMinute);
  EXPECT_TRUE(wait_until([&] { return window_visible(*app, "cloud"); }));

  // The main window still offers the question, and the answer is taken.
  auto opened = app->invoke("open_main");
  ASSERT_TRUE(opened && opened->status == 200);
  EXPECT_TRUE(wait_until([&] { return window_visible(*app, "main"); }));
  EXPECT_EQ(app->call("get_snapshot").at("away"), away);
  const json answered = app->call("resolve_away", json{{"eventId", away.at("inferredEventId")},
                                                       {"confirmed", false},
                                                       {"types", json::array()}}
                                                      .dump());
  ASSERT_TRUE(answered.is_object());
  EXPECT_TRUE(answered.at("away").is_null());
  bool confirmed = false;
  const json events = app->call("get_snapshot").at("events");
  for (const json& event : events) {
    if (event.at("id") == away.at("inferredEventId")) confirmed = event.at("confirmation") == "away-only";
  }
  EXPECT_TRUE(confirmed) << "the away event is marked as away time";
}

TEST(AwayLeftAloneE2e, YesterdaysReceiptComesOnTheNewDayPastAQuestionLeftInTheEvening) {
  TempFolder home;
  // No care prompt takes the bubble in this evening.
  onboard(home, tuesday_at(22, 50), [](json& settings) {
    for (const char* type : {"water", "eyes", "movement"}) settings["care"][type]["enabled"] = false;
  });
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<ServeProcess> app = start_at(home, tuesday_at(23, 0));
  ASSERT_TRUE(app);
  EXPECT_FALSE(window_visible(*app, "main"));

  // A quarter of an hour at the desk, then away until 23:40: the question,
  // left alone, waits into the last minutes of the day.
  advance(*app, 15 * kMinute);
  const json away = lunch_lock(*app, 25 * kMinute);
  ASSERT_FALSE(HasFatalFailure());
  advance_to(*app, kTuesday + kDay - kSecond);
  ASSERT_FALSE(receipt_up(app->call("get_snapshot"))) << "the question holds the day's receipt";

  // A new day: the question is stale, and yesterday's receipt comes.
  json snapshot = app->call("get_snapshot");
  for (int second = 0; second < 10 && !receipt_up(snapshot); ++second) {
    advance(*app, kSecond);
    snapshot = app->call("get_snapshot");
  }
  ASSERT_TRUE(receipt_up(snapshot)) << "no receipt in the new day's first ten seconds";
  EXPECT_EQ(snapshot.at("receipt").at("daily").at("kind"), "yesterday");
  ASSERT_TRUE(receipt_page_draws(*app));
  EXPECT_TRUE(wait_until([&] { return window_visible(*app, "receipt"); }));
  EXPECT_FALSE(snapshot.at("cloud").value("active", false));
  EXPECT_EQ(snapshot.at("away"), away) << "the record stays for the main window";
}

}  // namespace away_left_alone
}  // namespace vemora::e2e
