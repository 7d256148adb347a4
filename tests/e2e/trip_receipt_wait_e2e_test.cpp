// A trip that comes back while the receipt window is taken, through the test
// build with the trip's look-ups answered by stand-ins on 127.0.0.1: the
// receipt already up (yesterday's) or already waiting for a full screen to
// end (another trip's) keeps its place, and the trip's own receipt comes up
// once that one is closed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "travel/net/geo_fake.h"

namespace vemora::e2e {
namespace trip_receipt_wait_e2e_test {

using Json = nlohmann::json;
using vemora::testing::GeoFake;
using vemora::testing::TempFolder;

// A band-1 trip (about 2 km) takes 25 minutes.
constexpr int64_t kTripMs = 25 * kMinute;

// The test build with the weather and place-name services standing in.
class Traveller {
 public:
  Traveller(const std::filesystem::path& binary, const TempFolder& home, int64_t minutes_before_midnight) {
    meteo_.answer_json(R"({"current":{"temperature_2m":18.0,"weather_code":0,"wind_speed_10m":3}})");
    nominatim_.answer_json(R"({"address":{"state":"浙江省","city":"杭州市","country":"中国"}})");
    meteo_.start();
    nominatim_.start();
    app_.emplace(ServeOptions{
        .binary = binary,
        .data_home = home.path(),
        .args = {"--serve", "--service", "open-meteo=" + meteo_.base(), "--service", "nominatim=" + nominatim_.base()},
        .env = {"MORA_VI_TELEMETRY=off", zone_showing_now(24 * 60 - minutes_before_midnight)}});
  }
  const ServeProcess& app() const { return *app_; }

  // Serving, with the user at the desk and a home to leave from.
  bool ready() const {
    if (!app_->serving()) return false;
    const bool at_desk = wait_until([&] {
      auto res = app_->post_test("/test/probe", R"({"idleMs": 0})");
      return res && res->status == 200;
    });
    const std::string home = R"({"label":"家","city":"杭州","lat":30.0,"lon":120.0,"source":"manual"})";
    return at_desk && app_->call("travel_set_home", home).is_object();
  }

  // Sends the pet to a kept place about 2 km north; the id of its trip, or
  // empty when it did not leave.
  std::string send_out(const std::string& node) const {
    const Json place = {{"provider", "osm"}, {"providerId", node}, {"name", "河边"}, {"category", "water"},
                        {"lat", 30.018},     {"lon", 120.0}};
    if (!app_->call("travel_keep_place", Json{{"place", place}}.dump()).is_object()) return "";
    auto started = app_->invoke("travel_start", Json{{"placeId", node}}.dump());
    const Json away = app_->reply_state(started)["travel"]["active"];
    if (!away.is_object()) {
      ADD_FAILURE() << (started ? started->body : "no answer");
      return "";
    }
    return away["id"].get<std::string>();
  }

  Json receipt() const { return app_->call("get_snapshot").at("receipt"); }

  // Ticks a second at a time, up to `ms`, until the window shows a receipt.
  Json until_shown(int64_t ms) const {
    Json r = receipt();
    for (int64_t t = 0; t < ms && !r.value("active", false); t += kSecond) {
      advance(*app_, kSecond);
      r = receipt();
    }
    return r;
  }

  bool dismiss() const {
    auto res = app_->invoke("receipt_dismiss", R"({"torn":false})");
    return res && res->status == 200;
  }

 private:
  GeoFake meteo_, nominatim_;
  std::optional<ServeProcess> app_;
};

std::string trip_of(const Json& receipt) {
  return receipt["receipt"].is_object() ? receipt["receipt"]["tripId"].get<std::string>() : "";
}

TEST(TripReceiptWaitE2e, ATripBackWhileYesterdaysReceiptIsUpComesUpAfterItIsClosed) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  Traveller traveller(*binary, home, 10);
  const ServeProcess& app = traveller.app();
  ASSERT_TRUE(traveller.ready()) << "first line: " << app.line();

  // Water before midnight pays for the trip and gives yesterday's receipt
  // something to say.
  ASSERT_TRUE(app.call("confirm_care", R"({"types":["water"],"amountMl":300,"operationId":"e2e-wait-water"})")
                  .is_object());
  const std::string trip = traveller.send_out("node/7");
  ASSERT_FALSE(trip.empty());
  const int64_t back_at = advance(app, 0) + kTripMs;

  advance(app, 15 * kMinute);
  ASSERT_TRUE(app.call("complete_onboarding").is_object());
  const Json yesterday = traveller.until_shown(2 * kMinute);
  ASSERT_TRUE(yesterday.value("active", false)) << yesterday.dump();
  ASSERT_EQ(yesterday.at("daily").at("kind"), "yesterday");
  ASSERT_TRUE(receipt_page_draws(app));
  ASSERT_TRUE(wait_until([&] { return window_visible(app, "receipt"); })) << app.shell_state().dump();

  // The trip comes back with yesterday's receipt still up: it stays.
  advance(app, back_at - advance(app, 0) + 5 * kSecond);
  const Json travel = app.call("get_snapshot").at("travel");
  ASSERT_TRUE(travel.at("active").is_null()) << travel.dump();
  ASSERT_EQ(travel.at("receipts").size(), 1u);
  EXPECT_EQ(travel.at("receipts")[0].at("tripId"), trip) << "the ticket book has it";
  Json up = traveller.receipt();
  EXPECT_TRUE(up.value("active", false));
  EXPECT_EQ(up.at("daily"), yesterday.at("daily"));
  EXPECT_EQ(trip_of(up), "");
  EXPECT_TRUE(window_visible(app, "receipt"));

  // Closed, and the trip's receipt takes the window.
  ASSERT_TRUE(traveller.dismiss());
  up = traveller.until_shown(10 * kSecond);
  EXPECT_TRUE(up.value("active", false)) << up.dump();
  EXPECT_EQ(trip_of(up), trip);
  EXPECT_TRUE(up.at("daily").is_null());
  // Not over yesterday's torn paper: the window waits for the page to draw
  // the trip's.
  ASSERT_TRUE(event_loop_caught_up(app));
  EXPECT_FALSE(window_visible(app, "receipt"));
  ASSERT_TRUE(receipt_page_draws(app));
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "receipt"); })) << app.shell_state().dump();
}

TEST(TripReceiptWaitE2e, ATripBackWhileAnotherWaitsForTheFullScreenToEndComesUpAfterIt) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  Traveller traveller(*binary, home, 12 * 60);  // noon
  const ServeProcess& app = traveller.app();
  ASSERT_TRUE(traveller.ready()) << "first line: " << app.line();

  ASSERT_TRUE(
      app.call("confirm_care", R"({"types":["water","eyes","movement"],"operationId":"e2e-wait-all"})").is_object());
  ASSERT_TRUE(app.post_test("/test/probe", R"({"fullscreen": true})")->status == 200);
  const std::string first = traveller.send_out("node/7");
  ASSERT_FALSE(first.empty());
  advance(app, kTripMs + 5 * kSecond);
  Json waiting = traveller.receipt();
  ASSERT_TRUE(waiting.value("queued", false)) << waiting.dump();
  ASSERT_EQ(trip_of(waiting), first);

  // Still in full screen, a second trip goes out and comes back.
  ASSERT_TRUE(app.call("confirm_care", R"({"types":["water"],"amountMl":200,"operationId":"e2e-wait-more"})")
                  .is_object());
  const std::string second = traveller.send_out("node/8");
  ASSERT_FALSE(second.empty());
  advance(app, kTripMs + 5 * kSecond);
  ASSERT_EQ(app.call("get_snapshot").at("travel").at("receipts").size(), 2u);
  waiting = traveller.receipt();
  EXPECT_TRUE(waiting.value("queued", false));
  EXPECT_EQ(trip_of(waiting), first) << "the first one keeps its place";
  EXPECT_FALSE(window_visible(app, "receipt"));

  // Full screen ends: the first comes up, then, once it is closed, the second.
  ASSERT_TRUE(app.post_test("/test/probe", R"({"fullscreen": false})")->status == 200);
  Json up = traveller.until_shown(10 * kSecond);
  EXPECT_TRUE(up.value("active", false)) << up.dump();
  EXPECT_EQ(trip_of(up), first);
  ASSERT_TRUE(receipt_page_draws(app));
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "receipt"); })) << app.shell_state().dump();

  ASSERT_TRUE(traveller.dismiss());
  up = traveller.until_shown(10 * kSecond);
  EXPECT_TRUE(up.value("active", false)) << up.dump();
  EXPECT_EQ(trip_of(up), second);
  ASSERT_TRUE(receipt_page_draws(app));
  EXPECT_TRUE(wait_until([&] { return window_visible(app, "receipt"); })) << app.shell_state().dump();
}

}  // namespace trip_receipt_wait_e2e_test
}  // namespace vemora::e2e
