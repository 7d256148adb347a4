// Care prompts end to end through the test build: the scripted clock runs
// the monitor until water is due, and the prompt shows in the snapshot the
// page reads; a notice or a gaze left unanswered does not keep prompts away.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

constexpr int64_t kMinute = 60'000;

// A zone whose wall clock shows `minute_of_day` (local) now.
std::string zone_showing(int64_t minute_of_day) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t utc_minute = std::chrono::duration_cast<std::chrono::minutes>(now).count() % 1440;
  const int64_t east = ((minute_of_day - utc_minute) % 1440 + 1440) % 1440;
  char zone[32];
  std::snprintf(zone, sizeof zone, "TZ=VTZ-%02d:%02d", static_cast<int>(east / 60), static_cast<int>(east % 60));
  return zone;
}

// The test build on the data folder of `home`, in `zone`.
ServeOptions test_build(const TempFolder& home, const std::string& zone) {
  const auto binary = vemora_test_binary();
  return ServeOptions{.binary = binary.value_or(vemora_binary()),
                      .data_home = home.path() / "data",
                      .env = {"MORA_VI_TELEMETRY=off", zone, "HOME=" + home.path().string(),
                              "XDG_CONFIG_HOME=" + (home.path() / "config").string()}};
}

bool idle_for(const ServeProcess& app, int64_t ms) {
  auto res = app.post_test("/test/probe", nlohmann::json{{"idleMs", ms}}.dump());
  return res && res->status == 200;
}

// Moves the scripted clock on by `ms`; the time it then shows.
int64_t advance(const ServeProcess& app, int64_t ms) {
  auto moved = app.post_test("/test/clock", nlohmann::json{{"advanceMs", ms}}.dump());
  if (!moved || moved->status != 200) {
    ADD_FAILURE() << "the clock did not move: " << (moved ? moved->body : "no answer");
    return 0;
  }
  return parse_json(moved->body).at("nowMs").get<int64_t>();
}

// Past onboarding, at work whatever the hour, with the care intervals given
// in minutes.
void settle_in(const ServeProcess& app, int water, int eyes, int movement) {
  ASSERT_TRUE(app.call("complete_onboarding").is_object());
  nlohmann::json settings = app.call("get_snapshot").at("settings");
  settings["work"]["mode"] = "unlimited";
  settings["care"]["water"]["intervalMin"] = water;
  settings["care"]["eyes"]["intervalMin"] = eyes;
  settings["care"]["movement"]["intervalMin"] = movement;
  const nlohmann::json saved = app.call("save_settings", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_TRUE(saved.is_array() && saved.empty()) << saved.dump();
}

bool window_visible(const ServeProcess& app, std::string_view label) {
  const nlohmann::json shell = app.shell_state();
  if (!shell.is_object() || !shell.contains("windows")) return false;
  for (const nlohmann::json& window : shell.at("windows")) {
    if (window.value("label", "") == label) return window.value("visible", false);
  }
  return false;
}

nlohmann::json store_on_disk(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json");
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str());
}

TEST(PromptE2e, WaterDueShowsAPromptInTheSnapshot) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", R"({"idleMs": 0})");
    return res && res->status == 200;
  }));

  // A user past onboarding, at work whatever the hour, caring only for water.
  ASSERT_TRUE(app.call("complete_onboarding").is_object());
  nlohmann::json settings = app.call("get_snapshot").at("settings");
  settings["work"]["mode"] = "unlimited";
  settings["care"]["eyes"]["enabled"] = false;
  settings["care"]["movement"]["enabled"] = false;
  const nlohmann::json saved = app.call("save_settings", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_TRUE(saved.is_array() && saved.empty()) << saved.dump();
  EXPECT_TRUE(app.call("get_snapshot").at("prompt").is_null());

  // Ten scripted minutes at a time until the water level reaches 0.
  nlohmann::json snapshot;
  for (int step = 0; step < 12; ++step) {
    auto moved = app.post_test("/test/clock", R"({"advanceMs": 600000})");
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
    snapshot = app.call("get_snapshot");
    ASSERT_TRUE(snapshot.is_object());
    if (snapshot.at("care").at("items").at("water").at("percent").get<double>() <= 0) break;
  }
  ASSERT_LE(snapshot.at("care").at("items").at("water").at("percent").get<double>(), 0.0);

  const nlohmann::json& prompt = snapshot.at("prompt");
  ASSERT_TRUE(prompt.is_object()) << snapshot.dump().substr(0, 400);
  EXPECT_EQ(prompt.at("types"), nlohmann::json::array({"water"}));
  EXPECT_EQ(prompt.at("recommended"), "water");
  EXPECT_TRUE(prompt.at("id").get<std::string>().starts_with("prompt_"));
  // Made when water went low, with the moment's cue and rest hint.
  EXPECT_EQ(prompt.at("kinds"), nlohmann::json::array({"low"}));
  EXPECT_TRUE(prompt.at("timingCue").is_string());
  EXPECT_TRUE(prompt.at("restHint").is_string());
}

TEST(PromptE2e, ANoticeLeftInTheBubbleGivesWayToCareThatWaits) {
  ASSERT_TRUE(vemora_test_binary()) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app(test_build(home, zone_showing(9 * 60)));
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] { return idle_for(app, 0); }));
  // Eyes go low five minutes after the 75-minute notice; the others later.
  settle_in(app, 240, 100, 240);

  nlohmann::json notice;
  for (int minute = 0; minute < 90 && !notice.is_object(); ++minute) {
    advance(app, kMinute);
    notice = app.call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(notice.is_object()) << "seventy-five minutes at the desk bring a notice";
  ASSERT_TRUE(notice.at("types").empty()) << notice.dump();
  const int64_t shown = notice.at("at").get<int64_t>();

  // Left alone, it gives way once the spacing from it is over and the
  // moment suits, at most eight minutes later.
  nlohmann::json prompt = notice;
  for (int step = 0; step < 40 * 6 && prompt == notice; ++step) {
    advance(app, 10'000);
    prompt = app.call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(prompt.is_object());
  ASSERT_NE(prompt, notice) << "the notice was still up 40 minutes on";
  EXPECT_EQ(prompt.at("types"), nlohmann::json::array({"eyes"}));
  EXPECT_GE(prompt.at("at").get<int64_t>(), shown + 15 * kMinute);
  EXPECT_LE(prompt.at("at").get<int64_t>(), shown + 23 * kMinute + 10'000);
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "cloud"); }));

  // Nothing was learned from the notice's going.
  advance(app, 5'000);  // a save
  const nlohmann::json stored = store_on_disk(app);
  ASSERT_TRUE(stored.is_object());
  for (const nlohmann::json& outcome : stored["ai"]["promptOutcomes"]) EXPECT_NE(outcome.value("action", ""), "dismissed");
}

TEST(PromptE2e, ATrayGazeNeverConfirmedHoldsNothingOnceItTimesOut) {
  ASSERT_TRUE(vemora_test_binary()) << "the build has no vemora-test";
  TempFolder home;
  const std::string zone = zone_showing(23 * 60 + 50);
  {
    // A first run: water before midnight gives tomorrow's receipt of
    // yesterday something to say. The next start, past onboarding, opens no
    // main window, so the bubble is where the user is asked things.
    ServeProcess first(test_build(home, zone));
    ASSERT_TRUE(first.serving()) << "first line: " << first.line();
    ASSERT_TRUE(wait_until([&] { return idle_for(first, 0); }));
    auto water = first.invoke("confirm_care", R"({"types":["water"],"amountMl":300,"operationId":"e2e-gaze-water"})");
    ASSERT_TRUE(water);
    ASSERT_EQ(water->status, 200) << water->body;
    settle_in(first, 60, 30, 60);
    auto quit = first.invoke("quit_app");
    ASSERT_TRUE(quit && quit->status == 200);
    ASSERT_EQ(first.wait_exit(), 0);
  }
  ServeProcess app(test_build(home, zone));
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] { return idle_for(app, 0); }));
  EXPECT_FALSE(window_visible(app, "main"));
  // Today's receipt of the day before finds nothing to say.
  advance(app, 20'000);
  ASSERT_FALSE(app.call("get_snapshot").at("receipt").value("active", false));

  // A gaze from the tray, never confirmed: after its 20 seconds it waits
  // half an hour for the user's word.
  auto clicked = app.client()->Post("/shell/tray", {{"X-Tova-Token", app.token()}}, R"({"id":"gaze"})",
                                    "application/json");
  ASSERT_TRUE(clicked);
  ASSERT_EQ(clicked->status, 200) << clicked->body;
  ASSERT_TRUE(app.call("get_snapshot").at("guide").is_object());

  // Past midnight the user steps away for a quarter of an hour and comes
  // back while the gaze still waits.
  advance(app, 11 * kMinute);
  ASSERT_TRUE(idle_for(app, 400'000));
  advance(app, 15 * kMinute);
  ASSERT_TRUE(idle_for(app, 0));
  advance(app, 10'000);
  ASSERT_TRUE(app.call("get_snapshot").at("guide").is_object());

  // The gaze times out: the bubble asks about the time away.
  advance(app, 5 * kMinute);
  nlohmann::json snapshot = app.call("get_snapshot");
  ASSERT_TRUE(snapshot.at("guide").is_null());
  EXPECT_TRUE(snapshot.at("cloud").value("active", false)) << snapshot.at("cloud").dump();
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "cloud"); }));
  const nlohmann::json away = snapshot.at("away");
  ASSERT_TRUE(away.is_object() && away.at("inferredEventId").is_string()) << away.dump();
  auto answered = app.invoke("resolve_away", nlohmann::json{{"eventId", away.at("inferredEventId")},
                                                            {"confirmed", false},
                                                            {"types", nlohmann::json::array()}}
                                                 .dump());
  ASSERT_TRUE(answered);
  ASSERT_EQ(answered->status, 200) << answered->body;

  // Then yesterday's receipt, and a prompt for the eyes beside it.
  nlohmann::json receipt;
  for (int second = 0; second < 60 && !receipt.value("active", false); ++second) {
    advance(app, 1000);
    receipt = app.call("get_snapshot").at("receipt");
  }
  ASSERT_TRUE(receipt.value("active", false)) << "yesterday's receipt came";
  EXPECT_EQ(receipt.at("daily").at("kind"), "yesterday");
  nlohmann::json prompt;
  for (int step = 0; step < 30 * 6 && !prompt.is_object(); ++step) {
    advance(app, 10'000);
    prompt = app.call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(prompt.is_object()) << "a prompt came within half an hour";
  EXPECT_EQ(prompt.at("types"), nlohmann::json::array({"eyes"}));
}

}  // namespace
}  // namespace vemora::e2e
