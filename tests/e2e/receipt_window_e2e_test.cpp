// The receipt window comes up only over a receipt its page has drawn, on
// every road a receipt takes to it: the tick that brings yesterday's, the
// page's weekly print and the tray's end-of-work print. The test build's
// recorded desktop shows the window; the test plays the receipt page.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace receipt_window_e2e_test {

using Json = nlohmann::json;
using vemora::testing::TempFolder;

Json receipt_of(const ServeProcess& app) { return app.call("get_snapshot").at("receipt"); }

TEST(ReceiptWindowE2e, EveryRoadShowsTheWindowOnlyOnceThePageHasDrawnItsReceipt) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary,
                    .data_home = home.path() / "data",
                    .env = {"MORA_VI_TELEMETRY=off", zone_showing_now(24 * 60 - 10)}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", R"({"idleMs": 0})");
    return res && res->status == 200;
  }));
  // Water before midnight gives yesterday's receipt something to say.
  ASSERT_TRUE(app.call("confirm_care", R"({"types":["water"],"amountMl":300,"operationId":"e2e-window-water"})")
                  .is_object());
  advance(app, 15 * kMinute);
  ASSERT_TRUE(app.call("complete_onboarding").is_object());

  struct Road {
    const char* what;
    std::function<bool()> bring;
  };
  const Road roads[] = {
      {"the tick brings yesterday's receipt",
       [&] {
         for (int tick = 0; tick < 120 && !receipt_of(app).value("active", false); ++tick) advance(app, kSecond);
         return receipt_of(app).value("active", false);
       }},
      {"the page prints the week's", [&] { return app.call("receipt_print_weekly", "{}").is_object(); }},
      {"the tray prints the end of work's",
       [&] {
         auto clicked =
             app.client()->Post("/shell/tray", {{"X-Tova-Token", app.token()}}, R"({"id":"offwork"})", "application/json");
         return clicked && clicked->status == 200;
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    ASSERT_TRUE(road.bring());
    const Json receipt = receipt_of(app);
    ASSERT_TRUE(receipt.value("active", false)) << receipt.dump();

    // Whatever the event loop was given for it has run: still hidden.
    ASSERT_TRUE(event_loop_caught_up(app));
    EXPECT_FALSE(window_visible(app, "receipt")) << "shown before its page drew the receipt";
    // The page's word about another receipt brings nothing up.
    auto other = app.invoke("receipt_drawn", R"({"key":"daily:yesterday:1"})");
    ASSERT_TRUE(other && other->status == 200);
    ASSERT_TRUE(event_loop_caught_up(app));
    EXPECT_FALSE(window_visible(app, "receipt"));

    ASSERT_TRUE(receipt_page_draws(app));
    EXPECT_TRUE(wait_until([&] { return window_visible(app, "receipt"); })) << app.shell_state().dump();
    ASSERT_TRUE(app.call("receipt_dismiss", R"({"torn":false})").is_object());
    EXPECT_TRUE(wait_until([&] { return !window_visible(app, "receipt"); }));
  }
}

}  // namespace receipt_window_e2e_test
}  // namespace vemora::e2e
