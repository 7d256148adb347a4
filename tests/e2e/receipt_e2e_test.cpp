// Yesterday's receipt end to end on the test build: the local midnight a few
// scripted minutes away, water before it, onboarding after it; the receipt
// comes up in the receipt window, goes with receipt_dismiss, and a picture of
// it lands in the album. Left on screen instead, it holds care prompts back
// for its first five minutes only.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

bool receipt_window_visible(const ServeProcess& app) { return window_visible(app, "receipt"); }

// The test build in a home of its own, its clock ten minutes before local
// midnight.
ServeOptions ten_minutes_before_midnight(const std::filesystem::path& binary, const TempFolder& home) {
  return {.binary = binary,
          .data_home = home.path() / "data",
          .env = {"MORA_VI_TELEMETRY=off", zone_showing_now(24 * 60 - 10), "HOME=" + home.path().string(),
                  "XDG_CONFIG_HOME=" + (home.path() / "config").string()}};
}

// Once the scripted probe answers, the user is at the desk.
bool at_the_desk(const ServeProcess& app) {
  return wait_until([&] {
    auto res = app.post_test("/test/probe", R"({"idleMs": 0})");
    return res && res->status == 200;
  });
}

TEST(ReceiptE2e, YesterdaysReceiptAfterMidnightDismissAndAPictureInTheAlbum) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app(ten_minutes_before_midnight(*binary, home));
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(at_the_desk(app));

  auto water = app.invoke("confirm_care", R"({"types":["water"],"amountMl":300,"operationId":"e2e-receipt-water"})");
  ASSERT_TRUE(water);
  ASSERT_EQ(water->status, 200) << water->body;
  ASSERT_EQ(app.post_test("/test/clock", R"({"advanceMs": 900000})")->status, 200);
  auto onboarded = app.invoke("complete_onboarding");
  ASSERT_TRUE(onboarded);
  ASSERT_EQ(onboarded->status, 200) << onboarded->body;

  nlohmann::json receipt;
  for (int tick = 0; tick < 120 && !(receipt.is_object() && receipt.value("active", false)); ++tick) {
    ASSERT_EQ(app.post_test("/test/clock", R"({"advanceMs": 1000})")->status, 200);
    receipt = app.call("get_snapshot").at("receipt");
  }
  ASSERT_TRUE(receipt.value("active", false)) << receipt.dump();
  const nlohmann::json& daily = receipt.at("daily");
  EXPECT_EQ(daily.at("kind"), "yesterday");
  EXPECT_EQ(daily.at("waterMl"), 300);
  ASSERT_TRUE(receipt_page_draws(app));
  EXPECT_TRUE(wait_until([&] { return receipt_window_visible(app); })) << app.shell_state().dump();

  auto dismissed = app.invoke("receipt_dismiss", R"({"torn":false})");
  ASSERT_TRUE(dismissed);
  ASSERT_EQ(dismissed->status, 200) << dismissed->body;
  EXPECT_FALSE(app.reply_state(dismissed).at("receipt").at("active").get<bool>());
  EXPECT_TRUE(wait_until([&] { return !receipt_window_visible(app); }));

  // A 1x1 PNG as the page's canvas exports it.
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  auto saved = app.invoke("receipt_save_image", nlohmann::json{{"pngBase64", png}, {"filename", "昨日小票"}}.dump());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  const std::filesystem::path expected = home.path() / "Pictures" / "Vemora" / "昨日小票.png";
  EXPECT_EQ(parse_json(saved->body), expected.string());
  EXPECT_EQ(std::filesystem::file_size(expected), 70u);
}

TEST(ReceiptE2e, YesterdaysReceiptLeftOnScreenLetsAPromptInAfterFiveMinutes) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app(ten_minutes_before_midnight(*binary, home));
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(at_the_desk(app));

  // Water before midnight gives yesterday's receipt something to say.
  auto water = app.invoke("confirm_care", R"({"types":["water"],"amountMl":300,"operationId":"e2e-left-water"})");
  ASSERT_TRUE(water);
  ASSERT_EQ(water->status, 200) << water->body;
  advance(app, 15 * 60'000);
  ASSERT_TRUE(app.call("complete_onboarding").is_object());

  int64_t shown = 0;
  for (int tick = 0; tick < 120 && shown == 0; ++tick) {
    const int64_t now = advance(app, 1000);
    if (app.call("get_snapshot").at("receipt").value("active", false)) shown = now;
  }
  ASSERT_NE(shown, 0) << "yesterday's receipt came up";
  const nlohmann::json receipt = app.call("get_snapshot").at("receipt");
  ASSERT_EQ(receipt.at("daily").at("kind"), "yesterday");
  ASSERT_TRUE(receipt_page_draws(app));

  // The user works on at any hour, with eyes care every five minutes: it
  // goes low four minutes on, while the receipt is up.
  nlohmann::json settings = app.call("get_snapshot").at("settings");
  settings["work"]["mode"] = "unlimited";
  settings["care"]["eyes"]["intervalMin"] = 5;
  const nlohmann::json saved = app.call("save_settings", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_TRUE(saved.is_array() && saved.empty()) << saved.dump();

  // Left alone, it holds prompts for its five minutes and not a second more.
  advance(app, 300'000 - 1000);
  EXPECT_TRUE(app.call("get_snapshot").at("prompt").is_null());
  nlohmann::json prompt;
  for (int tick = 0; tick < 8 * 60 + 5 && !prompt.is_object(); ++tick) {
    advance(app, 1000);
    prompt = app.call("get_snapshot").at("prompt");
  }
  ASSERT_TRUE(prompt.is_object()) << "a prompt came within the receipt's hold and the usual wait";
  EXPECT_GE(prompt.at("at").get<int64_t>(), shown + 300'000);
  EXPECT_EQ(prompt.at("types"), nlohmann::json::array({"eyes"}));

  // The bubble shows it while the receipt stays up, untouched.
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "cloud"); })) << app.shell_state().dump();
  EXPECT_TRUE(receipt_window_visible(app));
  const nlohmann::json after = app.call("get_snapshot").at("receipt");
  EXPECT_TRUE(after.value("active", false));
  EXPECT_EQ(after.at("daily"), receipt.at("daily"));

  // Half an hour on, no other automatic receipt has taken its place.
  advance(app, 31 * 60'000);
  const nlohmann::json later = app.call("get_snapshot").at("receipt");
  EXPECT_TRUE(later.value("active", false));
  EXPECT_EQ(later.at("daily"), receipt.at("daily"));
  EXPECT_TRUE(later.at("weekly").is_null());
  EXPECT_TRUE(receipt_window_visible(app));
}

}  // namespace
}  // namespace vemora::e2e
