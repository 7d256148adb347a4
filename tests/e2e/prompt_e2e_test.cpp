// A care prompt end to end through the test build: the scripted clock runs
// the monitor until water is due, and the prompt shows in the snapshot the
// page reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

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

}  // namespace
}  // namespace vemora::e2e
