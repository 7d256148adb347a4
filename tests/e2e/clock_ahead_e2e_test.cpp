// A computer whose clock ran eight hours ahead until the time service put it
// right, end to end on the test build: care confirmed, a trip sent out and a
// goal made on the clock ahead, then the clock set back under the running
// program, a restart on the corrected clock, or that computer's backup
// merged or put in place of another's data. The trip comes back within its
// own length, a goal ticked forty minutes after it was made pays, and a lock
// seen before the step keeps its minutes on the away card. The trip's
// weather and place name come from stand-ins on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "presence/clock_step_tick.h"
#include "store/store_data.h"
#include "travel/net/geo_fake.h"

namespace vemora::e2e {
namespace clock_ahead_e2e_test {

using nlohmann::json;
using vemora::testing::GeoFake;
using vemora::testing::TempFolder;

constexpr int64_t kStep = 8 * kHour;
constexpr int64_t kLockMs = 20 * kMinute;
// A goal ticked this long after it was made pays.
constexpr int64_t kGoalTickedAfterMs = 40 * kMinute;
constexpr int64_t kGoalReward = 6;

enum class Back { Step, Restart, Merge, Replace };

struct AheadCase {
  const char* name;
  Back back;
};

class ClockAheadE2e : public ::testing::TestWithParam<AheadCase> {
 protected:
  void SetUp() override {
    meteo_.answer_json(R"({"current":{"temperature_2m":18.0,"weather_code":0,"wind_speed_10m":3}})");
    nominatim_.answer_json(R"({"address":{"state":"浙江省","city":"杭州市","country":"中国"}})");
    meteo_.start();
    nominatim_.start();
  }

  // Starts the test build on the data folder under `home` (with `data`
  // written first, when given), its clock at `start_ms`, the user at the
  // desk.
  void start(const TempFolder& home, int64_t start_ms, const std::optional<StoreData>& data = std::nullopt) {
    if (data) write_store_file(home.path(), *data);
    app_.reset();
    app_ = start_test_build(home.path(), start_ms, zone_,
                            {"--service", "open-meteo=" + meteo_.base(), "--service", "nominatim=" + nominatim_.base()});
    ASSERT_TRUE(app_);
  }
  bool probe(const std::string& body) {
    auto res = app_->post_test("/test/probe", body);
    return res && res->status == 200;
  }
  int64_t advance_by(int64_t ms) { return advance(*app_, ms); }
  json snapshot() { return app_->call("get_snapshot"); }
  int64_t now() { return snapshot().at("now").get<int64_t>(); }
  // The dialog's next answer: `path`.
  void answer_dialog(const std::filesystem::path& path) {
    auto res = app_->post_test("/shell/dialog", json{{"path", path.string()}}.dump());
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  }

  // Water pays for the trip; the pet leaves for a kept place about 2 km
  // north (25 minutes). The trip as the snapshot shows it.
  json send_out() {
    const std::string home = R"({"label":"家","city":"杭州","lat":30.0,"lon":120.0,"source":"manual"})";
    EXPECT_TRUE(app_->call("travel_set_home", home).is_object());
    const json place = {{"provider", "osm"}, {"providerId", "node/7"}, {"name", "河边"}, {"category", "water"},
                        {"lat", 30.018},     {"lon", 120.0}};
    EXPECT_TRUE(app_->call("travel_keep_place", json{{"place", place}}.dump()).is_object());
    auto started = app_->invoke("travel_start", R"({"placeId":"node/7"})");
    const json active = app_->reply_state(started)["travel"]["active"];
    EXPECT_TRUE(active.is_object()) << (started ? started->body : "no answer");
    return active;
  }

  GeoFake meteo_, nominatim_;
  std::string zone_;
  TempFolder home_, other_home_;
  std::unique_ptr<ServeProcess> app_;
};

TEST_P(ClockAheadE2e, TheTripComesBackWithinItsLengthAndTheGoalPays) {
  const int64_t corrected = real_now_ms();
  // 10:00 on the corrected clock, 18:00 on the one ahead: the same day.
  zone_ = zone_showing_at(corrected, 10 * 60);
  start(home_, corrected + kStep, due_desk(corrected + kStep));
  if (HasFatalFailure()) return;
  advance_by(kMinute);
  ASSERT_TRUE(app_->call("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-ahead-water"})")
                  .is_object());

  // Under the running program, a lock of twenty minutes first: its card is
  // read after the step.
  const Back back = GetParam().back;
  if (back == Back::Step) {
    ASSERT_TRUE(probe(R"({"sessionLocked": true})"));
    advance_by(kLockMs);
    ASSERT_TRUE(probe(R"({"sessionLocked": false, "idleMs": 0})"));
    advance_by(kSecond);
    const json away = snapshot().at("away");
    ASSERT_TRUE(away.is_object() && away.at("asked") == true) << away.dump();
  }

  const json trip = send_out();
  ASSERT_TRUE(trip.is_object());
  const std::string trip_id = trip.at("id").get<std::string>();
  const int64_t length = trip.at("endsAt").get<int64_t>() - trip.at("startedAt").get<int64_t>();
  const json added = app_->call("goal_add", R"({"text":"读完一章书"})");
  ASSERT_TRUE(added.is_object());
  const json goal = added.at("goals").back();
  const std::string goal_id = goal.at("id").get<std::string>();
  // When the goal was really made.
  const int64_t made = goal.at("createdAt").get<int64_t>() - kStep;
  advance_by(kMinute);

  // The clock back where it belongs.
  int64_t back_at = 0;
  switch (back) {
    case Back::Step: {
      auto moved = app_->post_test("/test/clock", json{{"setMs", now() - kStep}}.dump());
      ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
      // Read for its kind ten seconds, the step is applied on the tick after.
      back_at = advance_by(kSecond + kStepKindWaitMs);
      const json away = snapshot().at("away");
      ASSERT_TRUE(away.is_object()) << "the question is still there to answer";
      EXPECT_LE(away.at("end").get<int64_t>(), back_at);
      EXPECT_GE(away.at("end").get<int64_t>() - away.at("start").get<int64_t>(), kLockMs - 5 * kSecond)
          << "the card tells the minutes of the lock";
      break;
    }
    case Back::Restart:
      quit_from_menu(*app_);
      if (HasFatalFailure()) return;
      start(home_, corrected + 3 * kMinute);
      if (HasFatalFailure()) return;
      back_at = advance_by(kSecond);
      break;
    case Back::Merge:
    case Back::Replace: {
      const std::filesystem::path file = other_home_ / "backup.json";
      answer_dialog(file);
      ASSERT_EQ(app_->call("export_data"), file.filename().string());
      quit_from_menu(*app_);
      if (HasFatalFailure()) return;
      start(other_home_, corrected + 3 * kMinute, due_desk(corrected + 3 * kMinute));
      if (HasFatalFailure()) return;
      advance_by(kSecond);
      answer_dialog(file);
      ASSERT_TRUE(app_->call("import_preview").is_object());
      const std::string mode = back == Back::Merge ? "merge" : "replace";
      ASSERT_TRUE(app_->call("import_commit", json{{"mode", mode}}.dump()).is_object()) << "the import failed";
      back_at = now();
      break;
    }
  }

  const json away_now = snapshot().at("travel").at("active");
  ASSERT_TRUE(away_now.is_object()) << "the trip is still out";
  EXPECT_EQ(away_now.at("id"), trip_id);
  EXPECT_LE(away_now.at("endsAt").get<int64_t>(), back_at + length);
  EXPECT_EQ(away_now.at("endsAt").get<int64_t>() - away_now.at("startedAt").get<int64_t>(), length);

  advance_by(back_at + length + kMinute - now());
  const json travel = snapshot().at("travel");
  EXPECT_TRUE(travel.at("active").is_null()) << "not back " << (length + kMinute) / kMinute << " minutes later";
  bool printed = false;
  for (const json& receipt : travel.at("receipts")) printed |= receipt.at("tripId") == trip_id;
  EXPECT_TRUE(printed) << travel.at("receipts").dump();

  advance_by(made + kGoalTickedAfterMs - now());
  const int64_t energy = snapshot().at("totals").at("energy").get<int64_t>();
  const json done = app_->call("goal_done", json{{"id", goal_id}, {"done", true}}.dump());
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done.at("totals").at("energy").get<int64_t>(), energy + kGoalReward)
      << "ticked " << (now() - made) / kMinute << " minutes after it was made";
}

INSTANTIATE_TEST_SUITE_P(ClockAhead, ClockAheadE2e,
                         ::testing::Values(AheadCase{"SetBackUnderTheRunningProgram", Back::Step},
                                           AheadCase{"RestartOnTheCorrectedClock", Back::Restart},
                                           AheadCase{"BackupMerged", Back::Merge},
                                           AheadCase{"BackupReplacing", Back::Replace}),
                         [](const ::testing::TestParamInfo<AheadCase>& info) { return std::string(info.param.name); });

}  // namespace clock_ahead_e2e_test
}  // namespace vemora::e2e
