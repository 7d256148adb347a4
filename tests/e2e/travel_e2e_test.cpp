// A trip end to end through the test build: water pays for the first trip,
// the scripted clock runs the monitor past the return time, and the settled
// trip with its printed receipt reaches the snapshot and the store file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

TEST(TravelE2e, TheMonitorBringsTheTripHomeWithItsReceipt) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();

  ASSERT_TRUE(app.call("travel_set_home",
                       R"({"label":"家","city":"杭州","lat":30.0,"lon":120.0,"source":"manual"})")
                  .is_object());
  // About 2 km north: band 1, 25 minutes.
  const nlohmann::json kept = app.call(
      "travel_keep_place",
      R"({"place":{"provider":"osm","providerId":"node/7","name":"河边","category":"water","lat":30.018,"lon":120.0}})");
  ASSERT_TRUE(kept.is_object());
  ASSERT_EQ(kept["travel"]["candidates"].size(), 1u) << kept["travel"].dump();
  ASSERT_TRUE(app.call("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-trip-water"})")
                  .is_object());

  auto started = app.invoke("travel_start", R"({"placeId":"node/7"})");
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;
  const nlohmann::json away = app.reply_state(started)["travel"]["active"];
  ASSERT_TRUE(away.is_object());
  const std::string id = away["id"].get<std::string>();
  EXPECT_EQ(away["cost"], 4);

  auto moved = app.post_test("/test/clock", R"({"advanceMs": 1600000})");
  ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");

  const nlohmann::json travel = app.call("get_snapshot")["travel"];
  EXPECT_TRUE(travel["active"].is_null());
  ASSERT_EQ(travel["receipts"].size(), 1u) << travel.dump();
  const nlohmann::json& receipt = travel["receipts"][0];
  EXPECT_EQ(receipt["tripId"], id);
  ASSERT_EQ(receipt["lines"].size(), 23u) << receipt["lines"].dump();
  EXPECT_EQ(receipt["lines"][0], "Vemora");
  EXPECT_EQ(receipt["lines"][1], "TRIP RECEIPT              No. 0001");
  EXPECT_EQ(receipt["lines"][19], "TRIP COST        -4");

  // The monitor saves every fifth tick; the file catches up at the latest
  // with the next few seconds of scripted time.
  nlohmann::json stored;
  ASSERT_TRUE(wait_until([&] {
    std::ifstream in(app.data_folder() / "mora-vi.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    stored = parse_json(text.str());
    if (stored.is_object() && stored["travel"]["trips"].size() == 1) return true;
    (void)app.post_test("/test/clock", R"({"advanceMs": 5000})");
    return false;
  }));
  const nlohmann::json& trip = stored["travel"]["trips"][0];
  EXPECT_EQ(trip["id"], id);
  EXPECT_EQ(trip["status"], "settled");
  EXPECT_EQ(trip["receipt"]["snapshot"]["lines"], receipt["lines"]);
  EXPECT_EQ(stored["pet"]["life"]["lastReturnedTripId"], id);
}

}  // namespace
}  // namespace vemora::e2e
