// A trip away whose end alone lies far ahead (year 9999, or the latest time
// a stamp can hold), end to end on the test build: in the store a start
// reads, and in another computer's backup merged into this one. Its start is
// sound, so the two stamps apart say it lasts millennia; the trip must still
// come back after its band's length, with its receipt.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace trip_far_end_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr int64_t kYear9999 = 253'402'300'799'000;  // 9999-12-31 23:59:59 UTC
constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
// The trip's place lies about 2 km from home: band 1, 25 minutes away.
constexpr uint8_t kBand = 1;
constexpr int64_t kBandMs = 25 * kMinute;

enum class Where { Start, Merge };

struct FarEndCase {
  const char* name;
  Where where;
  int64_t ends_at;
  friend void PrintTo(const FarEndCase& c, std::ostream* out) { *out << c.name; }
};

// A user at the desk at `now` whose pet left for the river five minutes ago,
// its return stamped `ends_at`.
StoreData with_trip_away(int64_t now, int64_t ends_at) {
  StoreData data = due_desk(now);
  const HomeFix home{.label = "家", .city = "杭州", .lat = 30.0, .lon = 120.0, .source = "manual",
                     .updated_at = now - kHour};
  data.travel.home = home;
  data.travel.active = Trip{
      .id = "trip_far",
      .place = PlaceSnapshot{.provider = "osm", .provider_id = "node/7", .name = "河边", .category = "water",
                             .lat = 30.018, .lon = 120.0},
      .origin = home,
      .distance_m = 2'002,
      .bearing_deg = 0,
      .band = kBand,
      .started_at = now - 5 * kMinute,
      .ends_at = ends_at,
      .cost = 4,
      .status = "away",
  };
  return data;
}

class TripFarEndE2e : public ::testing::TestWithParam<FarEndCase> {};

TEST_P(TripFarEndE2e, TheTripComesBackAfterItsBandsLength) {
  const FarEndCase& c = GetParam();
  TempFolder home, other_home;
  std::unique_ptr<ServeProcess> app;
  if (c.where == Where::Start) {
    write_store_file(home.path(), with_trip_away(kNine, c.ends_at));
    app = start_test_build(home.path(), kNine, "TZ=UTC");
    ASSERT_TRUE(app);
    advance(*app, kSecond);
  } else {
    const std::filesystem::path file = other_home.path() / "backup.json";
    write_backup_file(file, with_trip_away(kNine, c.ends_at), kNine - kMinute);
    write_store_file(home.path(), due_desk(kNine));
    app = start_test_build(home.path(), kNine, "TZ=UTC");
    ASSERT_TRUE(app);
    advance(*app, kSecond);
    auto answered = app->post_test("/shell/dialog", json{{"path", file.string()}}.dump());
    ASSERT_TRUE(answered && answered->status == 200) << (answered ? answered->body : "no answer");
    ASSERT_TRUE(app->call("import_preview").is_object());
    ASSERT_TRUE(app->call("import_commit", R"({"mode":"merge"})").is_object()) << "the import failed";
  }
  const json taken = app->call("get_snapshot_frame");
  const int64_t back_at = taken.at("now").get<int64_t>();
  const json active = taken.at("travel").at("active");
  ASSERT_TRUE(active.is_object()) << "the trip is out";
  EXPECT_EQ(active.at("id"), "trip_far");
  EXPECT_LE(active.at("endsAt").get<int64_t>(), back_at + kBandMs) << "due back within its band's length";
  EXPECT_GE(active.at("endsAt").get<int64_t>(), kNine + kBandMs - 5 * kMinute) << "not sooner than it left for";

  advance(*app, back_at + kBandMs + kMinute - taken.at("now").get<int64_t>());
  const json travel = app->call("get_snapshot_frame").at("travel");
  EXPECT_TRUE(travel.at("active").is_null()) << "still away " << (kBandMs + kMinute) / kMinute << " minutes later";
  bool printed = false;
  for (const json& receipt : travel.at("receipts")) printed |= receipt.at("tripId") == "trip_far";
  EXPECT_TRUE(printed) << travel.at("receipts").dump();
}

INSTANTIATE_TEST_SUITE_P(
    TripFarEnd, TripFarEndE2e,
    ::testing::Values(FarEndCase{"Year9999AtStart", Where::Start, kYear9999},
                      FarEndCase{"LatestStampAtStart", Where::Start, kLatest},
                      FarEndCase{"Year9999InAMergedBackup", Where::Merge, kYear9999},
                      FarEndCase{"LatestStampInAMergedBackup", Where::Merge, kLatest}),
    [](const ::testing::TestParamInfo<FarEndCase>& info) { return std::string(info.param.name); });

}  // namespace trip_far_end_e2e_test
}  // namespace vemora::e2e
