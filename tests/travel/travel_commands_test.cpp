// The trip commands through the dispatcher, on a store file that can fail:
// starting, calling back, settling with the desktop receipt, tearing, the
// home and the travel switches.

#include "travel/travel_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "app/receipt_page.h"
#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "core/travel_stages.h"
#include "platform/fakes/recording_shell.h"
#include "travel/travel_section.h"

namespace vemora {
namespace travel_commands_test {

using Json = nlohmann::json;
using testing::FsOp;

constexpr double kHomeLat = 30.0;
constexpr double kHomeLon = 120.0;
// One degree on a sphere of radius 6,371,000 m: 6,371,000 x pi / 180. Places lie due north because
// along a meridian this factor holds at any latitude.
constexpr double kMetresPerDegree = 111'194.93;

// A place `metres` due north of the home.
PlaceSnapshot place_north(std::string id, double metres, std::string provider = "osm") {
  // The spaces around the admin are deliberate: a later test checks that the story job receives
  // the text as it is stored.
  return PlaceSnapshot{.provider = std::move(provider), .provider_id = std::move(id), .name = "河边",
                       .category = "water", .lat = kHomeLat + metres / kMetresPerDegree, .lon = kHomeLon,
                       .admin = " 西湖区 ", .country = "中国"};
}

// Commands run by name with JSON arguments against a store file, a settable clock, a file system
// that can be told to fail and a shell that records. Tests compare what is in memory, on disk, in
// the answer and in the events, as these must agree after a success and stay put after a failed
// save.
class TravelCommandsTest : public testing::CommandFixture<> {
 protected:
  void SetUp() override { begin([](StoreData&) {}); }

  // May be called again inside a test to start over with a new store and host, which the table
  // tests do for each row. Energy given here is earned today and can be spent; a test that only
  // wants a higher stage earns at time 0 instead.
  void begin(const std::function<void(StoreData&)>& seed, int64_t energy_today = 50) {
    now_ = local_ms_at(LocalDate{2026, 3, 10}, 10, 0);
    // A table test starts over: the rows of the last start pointed at its host.
    table_ = CommandTable{};
    {
      // The story hook below appends under the same mutex.
      std::lock_guard lock(jobs_mutex_);
      jobs_.clear();
    }
    // The seed runs last, after home, candidates and energy are in place, so a test can override
    // any of them.
    start({.now = now_, .created = now_ - 86'400'000},
          [&](StoreData& d) {
            d.travel.home = HomeFix{.label = "家", .city = "杭州", .lat = kHomeLat, .lon = kHomeLon,
                                    .source = "manual", .updated_at = now_ - 1000};
            // Order matters to a test that changes candidates[0], the place 8 km away. The
            // distances cover too near (60 m), reachable at stage 0 (up to 20 km) and too far (30
            // km).
            d.travel.candidates = {place_north("n8k", 8'000), place_north("n20k", 20'000),
                                   place_north("n30k", 30'000), place_north("n60", 60),
                                   place_north("n2k", 2'000), place_north("eiffel", 15'000, "world")};
            if (energy_today > 0) earn(d, energy_today, now_ - 3'600'000);
            seed(d);
          },
          [](CommandTable& table, Host& host) { add_travel_commands(table, host); });
    // Replaces the story work by a recorder, so tests can count jobs and read what they carry. It
    // has to be set after start, which makes the host.
    host_->start_travel_story = [this](TravelStoryJob job) {
      std::lock_guard lock(jobs_mutex_);
      jobs_.push_back(std::move(job));
    };
  }
  static void earn(StoreData& d, int64_t amount, int64_t at) {
    d.ledger.push_back(RewardEntry{.id = "evt:" + std::to_string(d.ledger.size()), .kind = RewardKind::Energy,
                                   .amount = amount, .created_at = at});
  }
  std::vector<TravelStoryJob> jobs() {
    std::lock_guard lock(jobs_mutex_);
    return jobs_;
  }
  static std::string trip_arg(const std::string& id) { return Json{{"tripId", id}}.dump(); }
  Json start_at(const std::string& place_id) { return snapshot("travel_start", Json{{"placeId", place_id}}.dump()); }
  // Settles a trip that was started and lets its time pass.
  void come_home() {
    // A copy, because settling moves the trip out of active and its id is needed after the clock
    // has changed.
    const Trip trip = *data().travel.active;
    clock_.set_ms(trip.ends_at);
    snapshot("travel_settle", trip_arg(trip.id));
    // The receipt window is handled by tasks queued on the shell, which take effect only when run.
    shell_.run_pending();
  }
  // The wording of the system message differs between platforms, so the expected text is taken
  // from the library.
  std::string io() const { return std::make_error_code(std::errc::io_error).message(); }

  testing::ScopedTimeZone zone_{"Asia/Shanghai"};
  int64_t now_ = 0;
  std::mutex jobs_mutex_;
  std::vector<TravelStoryJob> jobs_;
};

// Rows follow the order of the checks, and some would fail a later check too. The landmark 50 km
// away is also out of range at stage 0, yet must be refused for being a landmark.
TEST_F(TravelCommandsTest, StartRefusesInOrderAndChangesNothingButTheStage) {
  struct Case {
    const char* what;
    std::function<void(StoreData&)> seed;
    std::string place;
    std::string expected;
    int64_t energy_today = 50;
  };
  // One settled trip is enough to end the cheap first-trip price of 4, so 2 km costs the full 12
  // and 10 energy leaves 2 missing.
  const Trip settled{.id = "trip_old", .place = place_north("n2k", 2'000), .status = "settled"};
  const std::vector<Case> cases = {
      {"no home", [](StoreData& d) { d.travel.home.reset(); }, "n8k", "先告诉它从哪儿出发"},
      {"a trip away", [](StoreData& d) { d.travel.active = Trip{.id = "trip_a", .status = "away"}; }, "n8k",
       "它还在外面，等它回来再出发"},
      {"unknown place", [](StoreData&) {}, "osm:n9", "这处地方没有可用的坐标，换一处"},
      {"a landmark below stage 4, even one too far",
       [](StoreData& d) { d.travel.candidates.push_back(place_north("far_world", 50'000, "world")); }, "far_world",
       "世界地标会在成熟期解锁，等它再长大一点吧"},
      {"30 km at stage 0", [](StoreData&) {}, "n30k", "这处地方还在更远的范围里，等它再长大一点再去吧"},
      {"60 m", [](StoreData&) {}, "n60", "这处太近了，换一个稍远的地方"},
      {"12 to pay with 10 left", [&](StoreData& d) { d.travel.trips.push_back(settled); }, "n2k",
       "今天还差 2 点活力；先记一次关怀", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    begin(c.seed, c.energy_today);
    const std::string file_before = testing::slurp(path());
    const std::string memory_before = memory();
    EXPECT_EQ(error("travel_start", Json{{"placeId", c.place}}.dump()), c.expected);
    // These rows earn too little to raise the stage, so here a refusal leaves memory wholly
    // unchanged.
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
    EXPECT_EQ(snapshot_events(), 0u);
    EXPECT_TRUE(usage_events().empty());
    EXPECT_TRUE(jobs().empty());
  }

  // Exactly the price left starts the trip.
  begin([&](StoreData& d) { d.travel.trips.push_back(settled); }, 12);
  start_at("n2k");
  // Price and balance are both 12: a trip may use up the last point.
  EXPECT_EQ(data().travel.active->cost, 12);
}

// A refusal and a failed save differ: the first keeps the raised stage in memory without writing
// it, the second puts memory back as it was before the command.
TEST_F(TravelCommandsTest, ARefusalKeepsTheRaisedStageInMemoryAFailedSaveDoesNot) {
  // Energy dated at 0 counts for the stage but not for today's balance, so the trip prices stay
  // out of play.
  begin([](StoreData& d) { earn(d, 800, 0); });  // stage 2 by lifetime energy
  EXPECT_EQ(error("travel_start", R"({"placeId":"n60"})"), "这处太近了，换一个稍远的地方");
  EXPECT_EQ(data().travel.max_stage, 2u);
  EXPECT_EQ(on_disk().travel.max_stage, 0u);

  begin([](StoreData& d) { earn(d, 800, 0); });
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  // The new file is written and then renamed over the old one, so failing the rename tests the
  // last step before the change would be visible.
  fs_.fail(FsOp::Rename);
  EXPECT_EQ(error("travel_start", R"({"placeId":"n8k"})"), "保存失败，未写入：替换数据文件失败：" + io());
  // Healed before the file is read for the comparison.
  fs_.heal_all();
  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(testing::slurp(path()), file_before);
  EXPECT_TRUE(usage_events().empty());
  EXPECT_TRUE(jobs().empty());
}

TEST_F(TravelCommandsTest, StartWritesTheTripTheSpendTheEventAndOneJob) {
  // The place is found by its key osm:n8k here and by its bare id in the other tests; both are
  // accepted.
  const Json answer = start_at("osm:n8k");  // by place key
  const StoreData d = data();
  ASSERT_TRUE(d.travel.active);
  const Trip& trip = *d.travel.active;
  // The last part is the number of trips and spends so far plus one: 0 + 0 + 1.
  const std::string id = "trip_" + std::to_string(now_) + "_1";
  EXPECT_EQ(trip.id, id);
  EXPECT_EQ(trip.place, place_north("n8k", 8'000));
  EXPECT_EQ(trip.origin, d.travel.home);
  EXPECT_EQ(trip.distance_m, distance_m(kHomeLat, kHomeLon, trip.place.lat, trip.place.lon));
  EXPECT_EQ(trip.bearing_deg, 0);
  EXPECT_EQ(trip.band, 2);
  EXPECT_EQ(trip.cost, 4) << "the first trip";
  // 2,100,000 ms is 35 minutes, the time for band 2.
  EXPECT_EQ(trip.ends_at, now_ + 2'100'000);
  EXPECT_EQ(trip.status, "away");
  EXPECT_EQ(trip.visit_no, 1u);
  EXPECT_FALSE(trip.route || trip.weather || trip.receipt || trip.experience);
  EXPECT_EQ(d.travel.spends, (std::vector{VitalitySpend{.id = "spend_" + id, .trip_id = id, .amount = 4, .at = now_}}));
  EXPECT_EQ(on_disk().travel, d.travel);
  EXPECT_EQ(answer["travel"]["active"]["id"], id);
  // 50 earned less the 4 just spent.
  EXPECT_EQ(answer["travel"]["todayVitality"], 46);

  // Reading the events also takes them out, so later checks see only newer ones.
  const std::vector<TelemetryEvent> events = usage_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_name, "travel_start");
  EXPECT_EQ(events[0].event_category, "travel");
  EXPECT_EQ(events[0].props, (Json{{"distance_bucket", "mid"}}));

  const std::vector<TravelStoryJob> made = jobs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].trip_id, id);
  EXPECT_EQ(made[0].label, " 西湖区 ") << "the admin as stored";
  EXPECT_EQ(made[0].started_at, now_);
  EXPECT_EQ(made[0].store, host_->store);
  // A job is still made when the AI is off, but without a context there is nothing to write a
  // story from.
  EXPECT_FALSE(made[0].context) << "the AI is off";

  // After that trip is home, the same trip is no longer the cheap first one
  // and counts as the second visit; the id counts trips and spends.
  come_home();
  clock_.advance_ms(60'000);
  start_at("n8k");
  const Trip second = *data().travel.active;
  // The same 8 km now costs 16 instead of 4, and the 46 points left cover it.
  EXPECT_EQ(second.cost, 16);
  EXPECT_EQ(second.visit_no, 2u);
  // One trip in the history and one spend give 1 + 1 + 1 = 3.
  EXPECT_EQ(second.id, "trip_" + std::to_string(clock_.now_ms()) + "_3");
}

TEST_F(TravelCommandsTest, TheJobCarriesTheStoryContextWhenTheAiMayWrite) {
  begin([](StoreData& d) {
    d.settings.ai.enabled = true;
    d.settings.ai.provider = AiProvider::Ollama;
    d.settings.ai.ollama_model = "qwen";
    // Without an admin the job's label falls back to the place name, while the area in the context
    // stays empty.
    d.travel.candidates[0].admin.reset();
  });
  start_at("n8k");
  const std::vector<TravelStoryJob> made = jobs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].label, "河边") << "no admin: the name";
  ASSERT_TRUE(made[0].context);
  const TravelStoryContext& c = *made[0].context;
  EXPECT_EQ(c.name, "河边");
  EXPECT_EQ(c.category, "water");
  EXPECT_EQ(c.area, "");
  // Season and time of day follow from the start at 10:00 on 10 March.
  EXPECT_EQ(c.season, "春");
  EXPECT_EQ(c.time_of_day, "上午");
  // Weather is not known yet when a trip starts.
  EXPECT_EQ(c.weather, "");
  EXPECT_EQ(c.distance_text, format_distance_text(data().travel.active->distance_m));
  EXPECT_EQ(c.visit_no, 1u);
  EXPECT_TRUE(c.load);

  begin([](StoreData& d) {
    d.settings.ai.enabled = true;
    d.settings.ai.provider = AiProvider::Ollama;
    d.settings.ai.ollama_model = "qwen";
    // The AI stays on and set up; this switch alone takes the context away, though the job is
    // still made.
    d.settings.ai.features.travel_stories = false;
  });
  start_at("n8k");
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_FALSE(jobs()[0].context);
}

TEST_F(TravelCommandsTest, BandsAndPricesFollowTheDistance) {
  // Stage 3 by lifetime energy; 2,500 km lies beyond the last band.
  begin(
      [](StoreData& d) {
        // 1,600 lifetime energy gives stage 3 without adding to today's balance, so the 56 below
        // pays for the trip exactly.
        earn(d, 1600, 0);
        d.travel.candidates.push_back(place_north("n2500k", 2'500'000));
      },
      56);
  start_at("n2500k");
  Trip trip = *data().travel.active;
  EXPECT_EQ(trip.band, 9);
  // This is a first trip too, but the cheap price of 4 does not reach this far; at 20 km below it
  // still applies.
  EXPECT_EQ(trip.cost, 56);
  // 9,000,000 ms is 150 minutes, against 45 minutes for the 20 km trip.
  EXPECT_EQ(trip.ends_at - trip.started_at, 9'000'000);

  begin([](StoreData&) {});
  start_at("n20k");
  trip = *data().travel.active;
  EXPECT_EQ(trip.band, 3);
  EXPECT_EQ(trip.cost, 4);
  EXPECT_EQ(trip.ends_at - trip.started_at, 2'700'000);
  EXPECT_EQ(usage_events().at(0).props, (Json{{"distance_bucket", "mid"}}));
}

TEST_F(TravelCommandsTest, SetHomeRoundsChecksAndEmptiesTheCandidates) {
  struct Case {
    double lat;
    double lon;
    std::string label;
    std::string city;
    std::string source;
    std::string error;  // empty: accepted
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The limits themselves are allowed: 90 and -180 pass, 90.0001 and 180.5 do not. Blank text
  // counts as no name, even when made of the wide space U+3000. Place and name are checked before
  // the source, as the row with latitude 91 and source gps shows, and the source must match in
  // letter case.
  const std::vector<Case> cases = {
      {39.904, 116.407, "家", "北京", "manual", ""},
      {90, -180, "极点", "北极", "ip", ""},
      {90.0001, 0, "家", "北京", "manual", "出发地需要一个真实坐标与名称"},
      {0, 180.5, "家", "北京", "manual", "出发地需要一个真实坐标与名称"},
      {inf, 0, "家", "北京", "manual", "出发地需要一个真实坐标与名称"},
      {0, 0, " \u3000", "北京", "manual", "出发地需要一个真实坐标与名称"},
      {0, 0, "家", "  ", "manual", "出发地需要一个真实坐标与名称"},
      {0, 0, "家", "北京", "IP", "出发地来源不正确"},
      {0, 0, "家", "北京", "gps", "出发地来源不正确"},
      {91, 0, "家", "北京", "gps", "出发地需要一个真实坐标与名称"},
      {0, 0, std::string(201, 'x'), "北京", "manual", "出发地名称最多 200 个字符，当前 201 个"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " " + std::to_string(c.lat));
    begin([](StoreData&) {});
    const Json args = {{"label", c.label}, {"city", c.city}, {"lat", c.lat}, {"lon", c.lon}, {"source", c.source}};
    // JSON has no infinity; the command itself is called for that one.
    if (!std::isfinite(c.lat)) {
      auto answered = set_home(*host_, c.label, c.city, c.lat, c.lon, c.source);
      ASSERT_FALSE(answered);
      EXPECT_EQ(answered.error(), c.error);
      continue;
    }
    if (!c.error.empty()) {
      const std::string before = memory();
      EXPECT_EQ(error("travel_set_home", args.dump()), c.error);
      // A refused home also keeps the old home and its candidates.
      EXPECT_EQ(memory(), before);
      continue;
    }
    snapshot("travel_set_home", args.dump());
    const StoreData d = data();
    EXPECT_TRUE(d.travel.candidates.empty());
    // Coordinates are stored to two decimals, so the home is known only to about 1.1 km in
    // latitude. The expected value repeats that rounding, and the two literals after the loop pin
    // down what it gives.
    EXPECT_EQ(d.travel.home, (HomeFix{.label = c.label, .city = c.city, .lat = std::round(c.lat * 100) / 100,
                                      .lon = std::round(c.lon * 100) / 100, .source = c.source, .updated_at = now_}));
  }
  EXPECT_EQ(std::round(39.904 * 100) / 100, 39.9);
  EXPECT_EQ(std::round(116.407 * 100) / 100, 116.41);
}

// The window is five minutes from the start, limit included: 300,000 ms is accepted and 300,001 is
// not.
TEST_F(TravelCommandsTest, CancelWithinFiveMinutesRefundsTheSpend) {
  const Json started = start_at("n2k");
  const Trip trip = *data().travel.active;
  EXPECT_EQ(error("travel_cancel", trip_arg("trip_other")), "找不到这趟旅行");
  clock_.set_ms(now_ + 300'001);
  EXPECT_EQ(error("travel_cancel", trip_arg(trip.id)), "已经走远了，叫不回来；它会按计划回来");
  EXPECT_TRUE(data().travel.active);

  // The clock is turned back to try the limit itself, which works because the refusal above left
  // the trip away.
  clock_.set_ms(now_ + 300'000);
  const Json answer = snapshot("travel_cancel", trip_arg(trip.id));
  const StoreData d = data();
  EXPECT_FALSE(d.travel.active);
  ASSERT_EQ(d.travel.trips.size(), 1u);
  EXPECT_EQ(d.travel.trips[0].status, "canceled");
  EXPECT_EQ(d.travel.trips[0].canceled_at, now_ + 300'000);
  // The spend is marked and not deleted. It stops counting against today, so the balance returns
  // from 46 to 50, but it still counts for the next id.
  EXPECT_EQ(d.travel.spends.at(0).refunded_at, now_ + 300'000);
  EXPECT_EQ(answer["travel"]["todayVitality"], 50);
  EXPECT_EQ(started["travel"]["todayVitality"], 46);
  // With nothing away the answer differs from the one for a wrong id above, which is given while
  // another trip is out.
  EXPECT_EQ(error("travel_cancel", trip_arg(trip.id)), "它不在外面");

  // The canceled trip counts for the id but not as settled: still a first trip.
  start_at("n8k");
  // The canceled trip and its refunded spend both count: 1 + 1 + 1 = 3.
  EXPECT_EQ(data().travel.active->id, "trip_" + std::to_string(now_ + 300'000) + "_3");
  EXPECT_EQ(data().travel.active->cost, 4);
}

TEST_F(TravelCommandsTest, TearKeepsTheFirstTearAndIgnoresUnknownTrips) {
  start_at("n2k");
  const std::string id = data().travel.active->id;
  come_home();
  clock_.set_ms(now_ + 86'400'000);
  snapshot("travel_tear", trip_arg(id));
  clock_.advance_ms(1000);
  snapshot("travel_tear", trip_arg(id));
  // An unknown id is answered with a normal snapshot, not an error.
  const Json answer = snapshot("travel_tear", trip_arg("trip_none"));
  // The second tear came 1,000 ms later and must not move the time.
  EXPECT_EQ(data().travel.trips.at(0).receipt->torn_at, now_ + 86'400'000);
  EXPECT_EQ(on_disk().travel.trips.at(0).receipt->torn_at, now_ + 86'400'000);
  EXPECT_EQ(answer["travel"]["receipts"][0]["tornAt"], now_ + 86'400'000);
}

TEST_F(TravelCommandsTest, ForgetHomeDropsLocationsClearDropsHistory) {
  start_at("n2k");
  come_home();
  clock_.advance_ms(60'000);
  // A second trip is put on its way so that both a settled and an active one are there when the
  // home is forgotten.
  start_at("n8k");
  snapshot("travel_forget_home");
  StoreData d = data();
  EXPECT_FALSE(d.travel.home);
  EXPECT_TRUE(d.travel.candidates.empty());
  // Origin, distance and bearing go together, because from the place's own coordinates the last
  // two would lead back to the home.
  for (const Trip& t : {d.travel.trips.at(0), *d.travel.active}) {
    EXPECT_FALSE(t.origin);
    EXPECT_EQ(t.distance_m, 0u);
    EXPECT_EQ(t.bearing_deg, 0);
  }
  EXPECT_TRUE(d.travel.trips.at(0).receipt) << "receipts stay";
  EXPECT_EQ(d.travel.collectibles.size(), 1u);

  // Sets a stage other than 0, so that keeping it can be told apart from resetting it.
  change_store([](StoreData& s) { s.travel.max_stage = 1; });
  snapshot("travel_clear");
  d = data();
  EXPECT_FALSE(d.travel.active || d.travel.home);
  EXPECT_TRUE(d.travel.trips.empty() && d.travel.candidates.empty() && d.travel.collectibles.empty());
  // Spends outlive the trips they paid for; dropping them would hand the points back for today.
  EXPECT_EQ(d.travel.spends.size(), 2u);
  EXPECT_FALSE(d.travel.spends[1].refunded_at) << "a dropped trip is not refunded";
  EXPECT_EQ(d.travel.max_stage, 1u);
  // Receipt numbers go on after clearing, so a printed number is not given out twice.
  EXPECT_EQ(d.travel.next_receipt_no, 2u);
  EXPECT_TRUE(no_settled_trip(d.travel.trips)) << "the next trip is a first trip again";
}

TEST_F(TravelCommandsTest, SwitchesAndScope) {
  snapshot("travel_set_enabled", R"({"enabled":false})");
  snapshot("travel_set_desktop_receipt", R"({"enabled":false})");
  const Json answer = snapshot("travel_set_intro_seen");
  snapshot("travel_set_scope", R"({"scope":"province"})");
  // Scope names must match exactly, and the refused value leaves province in the file below.
  EXPECT_EQ(error("travel_set_scope", R"({"scope":"City"})"), "未知的出门范围");
  const TravelSettings s = on_disk().travel.settings;
  EXPECT_EQ(s, (TravelSettings{.enabled = false, .desktop_receipt = false, .intro_seen = true, .scope = "province"}));
  EXPECT_EQ(answer["travel"]["enabled"], false);
  EXPECT_EQ(answer["travel"]["introSeen"], true);
}

TEST_F(TravelCommandsTest, AFailedSaveLeavesMemoryAndFileAsTheyWere) {
  start_at("n2k");
  const std::string away = data().travel.active->id;
  // One minute after the start a cancel is still allowed, so it gets past its own checks and can
  // fail only on the save.
  clock_.set_ms(now_ + 60'000);
  // The tear aims at a trip that is still away and has no receipt; it changes nothing and still
  // reports the failed save.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"travel_set_home", R"({"label":"新家","city":"杭州","lat":30.1,"lon":120.1,"source":"manual"})"},
      {"travel_set_scope", R"({"scope":"city"})"},
      {"travel_cancel", trip_arg(away)},
      {"travel_tear", trip_arg(away)},
      {"travel_forget_home", "{}"},
      {"travel_clear", "{}"},
      {"travel_set_enabled", R"({"enabled":false})"},
      {"travel_set_desktop_receipt", R"({"enabled":false})"},
      {"travel_set_intro_seen", "{}"},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  // No snapshot may be published for a change that was not kept, so this number is compared again
  // at the end.
  const size_t published = snapshot_events();
  fs_.fail(FsOp::Rename);
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error(name, args), "保存失败，未写入：替换数据文件失败：" + io());
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
  // Settling comes last because it needs the clock at the return, when a cancel would be refused.
  // The trip is still active since the failed cancel and clear were undone.
  clock_.set_ms(data().travel.active->ends_at);
  EXPECT_EQ(error("travel_settle", trip_arg(away)), "保存失败，未写入：替换数据文件失败：" + io());
  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(snapshot_events(), published);
}

// Follows one receipt through its states: refused too early, queued while paused, shown on a
// repeated call, placed again on a narrow display, and torn.
TEST_F(TravelCommandsTest, SettleShowsTheReceiptOrQueuesItWhileTheUserIsBusy) {
  start_at("n2k");
  const Trip trip = *data().travel.active;
  // Throws away the start event, so the next reading holds only what settling records.
  usage_events();
  clock_.set_ms(trip.ends_at - 1);
  EXPECT_EQ(error("travel_settle", trip_arg(trip.id)), "还没到回来的时间");

  change_store([](StoreData& d) { d.runtime.paused = true; });
  clock_.set_ms(trip.ends_at);
  const Json answer = snapshot("travel_settle", trip_arg(trip.id));
  shell_.run_pending();
  EXPECT_EQ(answer["travel"]["receipts"][0]["tripId"], trip.id);
  EXPECT_EQ(on_disk().travel.trips.at(0).status, "settled");
  {
    HostStateLock state = host_->lock_state();
    EXPECT_EQ(state->receipts.receipt_trip_id, trip.id);
    // The trip is settled and saved although the user is busy; only the showing waits. The receipt
    // already belongs to this trip while it is queued.
    EXPECT_TRUE(state->receipts.receipt_queued);
    EXPECT_FALSE(state->receipts.receipt_active);
  }
  EXPECT_FALSE(shell_.desktop().window("receipt")) << "queued: no window";
  std::vector<TelemetryEvent> events = usage_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_name, "travel_settle");
  EXPECT_FALSE(events[0].props);

  // Settled already: the same call shows the receipt again, now that the
  // user is back, on the fallback display at font scale 100.
  change_store([](StoreData& d) { d.runtime.paused = false; });
  // A hold of 500 seconds is set, longer than the five minutes that showing a receipt asks for, so
  // a plain overwrite would shorten it and fail the check below.
  change_state([&](HostState& s) { s.care.prompt_quiet_until = trip.ends_at + 500'000; });
  snapshot("travel_settle", trip_arg(trip.id));
  shell_.run_pending();
  // The window exists by now but stays hidden until its page reports the drawing, so an empty
  // frame is never seen.
  EXPECT_FALSE(shell_.desktop().window("receipt")->visible) << "not before its page has drawn the receipt";
  testing::receipt_page_draws(*host_);
  shell_.run_pending();
  {
    HostStateLock state = host_->lock_state();
    EXPECT_FALSE(state->receipts.receipt_queued);
    EXPECT_TRUE(state->receipts.receipt_active);
    EXPECT_EQ(state->care.prompt_quiet_until, trip.ends_at + 500'000) << "the hold never moves earlier";
  }
  auto receipt = shell_.desktop().window("receipt");
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(receipt->visible);
  // Position and size are written in logical pixels and doubled for the display's scale factor of
  // 2.
  EXPECT_EQ(receipt->rect, (ScreenRect{520 * 2, -11 * 2, 400 * 2, 875 * 2}));
  // Settling a trip that is already settled records its event anew, as long as the receipt is not
  // torn.
  EXPECT_EQ(usage_events().size(), 1u) << "recorded again";

  // A narrow display at font scale 200 gives its whole width.
  MonitorInfo narrow;
  narrow.name = "eDP-1";
  narrow.work_area = ScreenRect{100, 50, 300, 700};
  narrow.size = ScreenSize{300, 750};
  narrow.scale_factor = 1.0;
  narrow.primary = true;
  shell_.desktop().set_monitors({narrow});
  change_store([](StoreData& d) { d.settings.access.font_scale = 200; });
  snapshot("travel_settle", trip_arg(trip.id));
  shell_.run_pending();
  // The receipt is already 400 wide at font scale 100, so here it is cut to the 300 of the work
  // area and starts at its left edge.
  EXPECT_EQ(shell_.desktop().window("receipt")->rect, (ScreenRect{100, 14, 300, 700}));
  EXPECT_EQ(usage_events().size(), 1u);

  // Torn: nothing more is recorded or shown.
  snapshot("travel_tear", trip_arg(trip.id));
  snapshot("travel_settle", trip_arg(trip.id));
  EXPECT_TRUE(usage_events().empty());
}

// One reason at a time is set after the start, and the receipt must then be queued with no window
// built. With no reason it is shown at once.
TEST_F(TravelCommandsTest, SettleHoldsPromptsAndTheReceiptWaitsForEachQuietReason) {
  struct Case {
    const char* what;
    std::function<void(StoreData&)> store;
    std::function<void(HostState&)> state;
    bool queued;
  };
  // The shown cases come last: the window, once built, stays.
  const std::vector<Case> cases = {
      {"meeting", [](StoreData& d) { d.runtime.meeting = true; }, [](HostState&) {}, true},
      {"auto meeting muted", [](StoreData& d) { d.runtime.auto_meeting = true; }, [](HostState&) {}, true},
      {"snoozed", [this](StoreData& d) { d.runtime.snooze_until = now_ + 86'400'000; }, [](HostState&) {}, true},
      {"away", [](StoreData& d) { d.runtime.activity = ActivityState::Away; }, [](HostState&) {}, true},
      {"full screen", [](StoreData&) {}, [](HostState& s) { s.presence.fullscreen_active = true; }, true},
      {"resting", [](StoreData&) {}, [](HostState& s) { s.care.rest_active = true; }, true},
      {"a care prompt waiting", [](StoreData&) {},
       [this](HostState& s) {
         s.care.prompt = CarePrompt{.id = "prompt_1", .kinds = {"low"}, .types = {CareType::Water},
                                    .timing_cue = "steady", .at = now_, .recommended = CareType::Water};
       },
       true},
      {"bubble may not hide yet", [](StoreData&) {},
       [this](HostState& s) { s.desktop.cloud_hide_not_before = now_ + 86'400'000; }, true},
      {"nothing in the way", [](StoreData&) {}, [](HostState&) {}, false},
      {"auto meeting not muted",
       [](StoreData& d) {
         // The same detected meeting holds the receipt back in an earlier row, where meeting_mute
         // keeps its default. Only the two together make it wait.
         d.runtime.auto_meeting = true;
         d.settings.notify.meeting_mute = false;
       },
       [](HostState&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the reason left by the row before.
    begin([](StoreData&) {});
    start_at("n2k");
    const Trip trip = *data().travel.active;
    change_store(c.store);
    change_state(c.state);
    // Ten milliseconds late, so the hold can be seen to count from the settling and not from the
    // planned return.
    clock_.set_ms(trip.ends_at + 10);
    snapshot("travel_settle", trip_arg(trip.id));
    shell_.run_pending();
    HostStateLock state = host_->lock_state();
    EXPECT_EQ(state->receipts.receipt_queued, c.queued);
    EXPECT_EQ(state->receipts.receipt_active, !c.queued);
    if (!c.queued) {
      // Showing a receipt keeps care prompts quiet for at least 300,000 ms, five minutes; a queued
      // one is not checked for this.
      EXPECT_GE(state->care.prompt_quiet_until, trip.ends_at + 10 + 300'000);
    }
    EXPECT_EQ(shell_.desktop().window_exists("receipt"), !c.queued);
  }
}

// There is one receipt window. Whoever holds it, shown or queued, keeps it, and the newly settled
// trip is only noted as waiting.
TEST_F(TravelCommandsTest, SettleLeavesTheWindowToAReceiptAlreadyUpOrQueued) {
  struct Case {
    const char* what;
    std::function<void(ReceiptsRuntime&)> take_window;
  };
  const std::vector<Case> cases = {
      {"yesterday's receipt up",
       [this](ReceiptsRuntime& r) {
         // Only the state says that this receipt is up; no window is built, so the last check can
         // tell that settling did not open one.
         hold_daily_receipt(r, DailyReceipt{.date = "2026-03-09"});
         show_receipt(r, now_);
       }},
      {"another trip's receipt queued",
       [](ReceiptsRuntime& r) {
         hold_trip_receipt(r, "trip_0");
         r.receipt_queued = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    begin([](StoreData&) {});
    start_at("n2k");
    const Trip trip = *data().travel.active;
    change_state([&](HostState& s) { c.take_window(s.receipts); });
    // Copies the state under a lock that is released at the end of this statement, so the settling
    // below can take it again.
    const ReceiptsRuntime before = host_->lock_state()->receipts;
    clock_.set_ms(trip.ends_at);
    snapshot("travel_settle", trip_arg(trip.id));
    shell_.run_pending();
    {
      HostStateLock state = host_->lock_state();
      EXPECT_EQ(state->receipts.receipt_trip_id, before.receipt_trip_id);
      EXPECT_EQ(state->receipts.receipt_daily.has_value(), before.receipt_daily.has_value());
      EXPECT_EQ(state->receipts.receipt_active, before.receipt_active);
      EXPECT_EQ(state->receipts.receipt_queued, before.receipt_queued);
      // The trip is remembered here so that its receipt is not lost while the other one has the
      // window.
      EXPECT_EQ(state->receipts.waiting_trip_id, trip.id);
    }
    EXPECT_FALSE(shell_.desktop().window_exists("receipt"));
  }
}

}  // namespace
}  // namespace vemora
