// The travel commands that ask the geo services, run through the command
// table over local stand-ins, and the trip story's look-ups.

#include "travel/geo_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "geo_fake.h"
#include "platform/closed_port.h"
#include "travel/story_lookups.h"
#include "travel/travel_commands.h"

namespace vemora {
namespace {

using Json = nlohmann::json;
using testing::FakeAnswer;
using testing::GeoFake;

// Somewhere in the Pacific: no indexed place, no city, no landmark near.
constexpr double kSeaLat = 0.0;
constexpr double kSeaLon = -150.0;

// One node of an Overpass answer. The name and the tag are pasted into the JSON without escaping,
// so pass the tag as a ready key and value pair, and no quotes in the name.
std::string element(int64_t id, const std::string& name, double lat, double lon,
                    const std::string& tag = R"("leisure":"park")") {
  return R"({"type":"node","id":)" + std::to_string(id) + R"(,"lat":)" + std::to_string(lat) + R"(,"lon":)" +
         std::to_string(lon) + R"(,"tags":{"name":")" + name + R"(",)" + tag + "}}";
}

// Each geo service is replaced by a local server that gives prepared answers and records what it
// was asked. Tests can therefore check both the result of a command and whether, and how, a
// service was called.
class GeoCommandsTest : public testing::CommandFixture<> {
 protected:
  void SetUp() override {
    for (GeoFake* fake : {&nominatim_, &photon_, &overpass_, &meteo_, &ipip_, &ipwho_}) fake->start();
    GeoEndpoints e;
    e.nominatim = nominatim_.base();
    e.photon = photon_.base();
    // The second Overpass address is a closed port, so a failing first server can't be rescued by
    // a working one.
    e.overpass = {overpass_.base(), closed_.base_url()};
    e.open_meteo = meteo_.base();
    e.ipip = ipip_.base();
    e.ipwho = ipwho_.base();
    client_ = std::make_unique<GeoClient>(GeoClient::Options{e, testing::short_geo_timeouts(), std::nullopt});
  }

  void begin(double home_lat, double home_lon, const std::function<void(StoreData&)>& seed = {}) {
    // Set before anything else, because the home and the seed functions work out their times from
    // it.
    now_ = local_ms_at(LocalDate{2026, 3, 10}, 10, 0);
    start({.now = now_, .created = now_ - 86'400'000},
          [&](StoreData& d) {
            d.travel.home = HomeFix{.label = "家", .city = "杭州", .lat = home_lat, .lon = home_lon,
                                    .source = "manual", .updated_at = now_ - 1000};
            // Runs after the home is set, so a seed sees it and may change it. A test can call
            // begin() again for a new store, after emptying table_; the fakes and their request
            // counts carry on.
            if (seed) seed(d);
          },
          [this](CommandTable& table, Host& host) {
            add_travel_commands(table, host);
            add_geo_commands(table, host, *client_, cache_);
          });
  }
  // Adds vitality to the ledger. The id comes from the current ledger size, so several entries in
  // one seed get different ids.
  static void earn(StoreData& d, int64_t amount, int64_t at) {
    d.ledger.push_back(RewardEntry{.id = "evt:" + std::to_string(d.ledger.size()), .kind = RewardKind::Energy,
                                   .amount = amount, .created_at = at});
  }

  // begin() turns 10:00 local time into milliseconds, so the zone must be in force before it runs;
  // otherwise the time would depend on the machine.
  testing::ScopedTimeZone zone_{"Asia/Shanghai"};
  GeoFake nominatim_, photon_, overpass_, meteo_, ipip_, ipwho_;
  ClosedPort closed_;
  std::unique_ptr<GeoClient> client_;
  WeatherCache cache_;
  int64_t now_ = 0;
};

TEST_F(GeoCommandsTest, RefreshUsesTheIndexAloneUnlessAskedOrItHasNothing) {
  begin(30.0, 120.0);
  overpass_.answer_json(R"({"elements":[)" + element(1, "远山公园", 30.05, 120.0) + "]}");
  Json snapshot = this->snapshot("travel_refresh_candidates", R"({"network":false})");
  const size_t offline = data().travel.candidates.size();
  EXPECT_GT(offline, 0u);
  // At most six places in each of six categories, the cap that curation sets.
  EXPECT_LE(offline, 36u);
  EXPECT_EQ(overpass_.count(), 0u) << "no network was asked for";

  this->snapshot("travel_refresh_candidates", R"({"network":true})");
  ASSERT_EQ(overpass_.count(), 1u);
  // The body is form-encoded: decoded, this piece reads "around:25000,30,120)", a 25 km circle
  // around the home.
  EXPECT_NE(overpass_.seen()[0].body.find("around%3A25000%2C30%2C120%29"), std::string::npos);
  const auto candidates = data().travel.candidates;
  EXPECT_EQ(candidates.back().provider_id, "node/1") << "the online places follow the offline ones";
  EXPECT_EQ(candidates.front().provider, "overture");

  // A result of 0 means that the message starts with this text.
  EXPECT_EQ(error("travel_refresh_candidates", R"({"network":"yes"})").find("invalid args `network`"), 0u);
}

TEST_F(GeoCommandsTest, RefreshAtSeaAsksOverpassAndFailsQuietlyWhenItCannot) {
  begin(kSeaLat, kSeaLon);
  // The index has nothing at sea, so the query goes out even with network set to false. Its
  // failure shows up as the ordinary message about finding no place, not as a network error.
  overpass_.answer({FakeAnswer{503, "{}"}});
  EXPECT_EQ(error("travel_refresh_candidates", R"({"network":false})"),
            "这一带还没找到合适的地方，可以搜一个具体地名，或换个出发地");
  EXPECT_EQ(overpass_.count(), 1u) << "the empty index sends the query anyway";
  EXPECT_TRUE(data().travel.candidates.empty());

  overpass_.answer_json(R"({"elements":[)" + element(5, "海上灯塔", kSeaLat + 0.02, kSeaLon, R"("tourism":"viewpoint")") + "]}");
  snapshot("travel_refresh_candidates", R"({"network":false})");
  ASSERT_EQ(data().travel.candidates.size(), 1u);
  EXPECT_EQ(data().travel.candidates[0].name, "海上灯塔");
}

TEST_F(GeoCommandsTest, RandomTripTakesLandmarksOnTwoSeedsInThreeAtStageFour) {
  // Reads now_ only when begin() calls it, after now_ has been set. The vitality is earned an hour
  // earlier, so it is there when the trip starts.
  auto at_stage_four = [&](StoreData& d) {
    d.travel.max_stage = 4;
    earn(d, 60, now_ - 3'600'000);
  };
  begin(30.0, 120.0, at_stage_four);
  snapshot("travel_start_random", R"({"nonce":10})");
  const StoreData stored = data();
  ASSERT_TRUE(stored.travel.active);
  EXPECT_EQ(stored.travel.active->place.provider, "world");
  EXPECT_EQ(stored.travel.candidates.back().provider, "world") << "the pick is kept as a candidate first";
  EXPECT_EQ(overpass_.count(), 0u) << "the landmark sufficed";

  // Seed 9 skips the landmarks; the index holds no sight of the five kinds
  // near, so the live query goes out, around a city rather than the home.
  table_ = CommandTable{};
  begin(30.0, 120.0, at_stage_four);
  overpass_.answer_json(R"({"elements":[]})");
  EXPECT_EQ(error("travel_start_random", R"({"nonce":9})"),
            "附近暂时没有找到合适的风景地点；可以检查网络或先更换出发城市再试");
  ASSERT_EQ(overpass_.count(), 1u);
  // The request went out, but its centre is not the home at 30, 120.
  EXPECT_EQ(overpass_.seen()[0].body.find("around%3A25000%2C30%2C120%29"), std::string::npos);
  EXPECT_FALSE(data().travel.active);
}

TEST_F(GeoCommandsTest, RandomTripLiveSourceKeepsChineseNamesAndRefusesWhatItCannot) {
  begin(kSeaLat, kSeaLon, [&](StoreData& d) { earn(d, 4, now_ - 3'600'000); });
  // The two Latin names can't be picked, near as they are. The chosen park is the farthest of the
  // four, at about 3.3 km, so the nearest place does not simply win.
  overpass_.answer_json(R"({"elements":[)" + element(1, "Sea Park", kSeaLat + 0.01, kSeaLon) + "," +
                        element(2, "Quiet Garden", kSeaLat + 0.02, kSeaLon) + "," +
                        element(3, "海滨公园", kSeaLat + 0.03, kSeaLon) + "," +
                        element(4, "城区", kSeaLat + 0.01, kSeaLon + 0.01) + "]}");
  snapshot("travel_start_random", R"({"nonce":1})");
  ASSERT_TRUE(data().travel.active);
  EXPECT_EQ(data().travel.active->place.name, "海滨公园");
  EXPECT_EQ(overpass_.seen()[0].path, "/api/interpreter");

  // Not enough vitality: nothing is asked.
  table_ = CommandTable{};
  // The first trip costs 4 and only 1 has been earned, hence the 3 missing in the message. The
  // check comes before the search, so the request count stays the same.
  begin(kSeaLat, kSeaLon, [&](StoreData& d) { earn(d, 1, now_ - 3'600'000); });
  const size_t asked = overpass_.count();
  EXPECT_EQ(error("travel_start_random", "{}"), "今天活力还差 3 点（首次旅行只需 4 点活力）；记一次喝水或远眺就能出发");
  EXPECT_EQ(overpass_.count(), asked);

  // The only Chinese-named place is out of reach, so nothing is picked.
  table_ = CommandTable{};
  begin(kSeaLat, kSeaLon, [&](StoreData& d) { earn(d, 4, now_ - 3'600'000); });
  // 0.3 degrees of latitude are about 33 km, too far for this trip, and the near place has no
  // Chinese name. A null nonce is accepted as an argument: the error is about places.
  overpass_.answer_json(R"({"elements":[)" + element(1, "Sea Park", kSeaLat + 0.01, kSeaLon) + "," +
                        element(3, "远方公园", kSeaLat + 0.3, kSeaLon) + "]}");
  EXPECT_EQ(error("travel_start_random", R"({"nonce":null})"),
            "附近暂时没有找到合适的风景地点；可以检查网络或先更换出发城市再试");
  EXPECT_FALSE(data().travel.active);
}

TEST_F(GeoCommandsTest, PlaceSearchAsksOverpassOnlyAfterPhotonGivesNothingUsable) {
  begin(kSeaLat, kSeaLon);
  // GeoJSON puts longitude first. The type letter N and the id 42 become "node/42", the same form
  // that Overpass places have, and a zoo falls under the category "city".
  photon_.answer_json(R"({"features":[{"geometry":{"coordinates":[-150.05,0.01]},
    "properties":{"name":"Zyxw Pier","osm_type":"N","osm_id":42,"osm_key":"tourism","osm_value":"zoo","state":"Hawaii"}}]})");
  Json views = snapshot("travel_search_places", R"({"query":" Zyxw "})");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["providerId"], "node/42");
  EXPECT_EQ(views[0]["category"], "city");
  EXPECT_EQ(views[0]["admin"], "Hawaii");
  // The query arrives trimmed, and the home is sent along as the point to favour.
  EXPECT_EQ(photon_.seen()[0].query, "q=Zyxw&limit=8&lat=0&lon=-150&location_bias_scale=0.5");
  EXPECT_EQ(overpass_.count(), 0u);

  // Photon does answer here, but a hotel is not a usable place, so the result counts as empty and
  // Overpass is asked next.
  photon_.answer_json(R"({"features":[{"geometry":{"coordinates":[-150.05,0.01]},
    "properties":{"name":"Zyxw Inn","osm_type":"N","osm_id":43,"osm_key":"tourism","osm_value":"hotel"}}]})");
  overpass_.answer_json(R"({"elements":[)" + element(9, "Zyxw Lake", 0.02, kSeaLon, R"("natural":"water")") + "]}");
  // The name goes into a regular expression, so the parentheses are taken out and "Zyxw 湖" is
  // searched. The raw string needs its own delimiter because the text contains a parenthesis
  // followed by a quote, which would end a plain one.
  views = snapshot("travel_search_places", R"j({"query":"Zyxw (湖)"})j");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["providerId"], "node/9");
  ASSERT_EQ(overpass_.count(), 1u);
  EXPECT_EQ(overpass_.seen()[0].body,
            "data=" + form_encode("[out:json][timeout:20];\nnwr[\"name\"~\"Zyxw 湖\",i](around:50000,0,-150);\n"
                                  "out center tags 80;"));

  // Photon fails, and "*" has nothing left once the special characters are removed. An empty
  // pattern would match every name, so no query is sent.
  photon_.answer_json("{}", 503);
  EXPECT_EQ(error("travel_search_places", R"({"query":"*"})"),
            "没搜到这个地点；OpenStreetMap/Overture 可能没有收录，换个名字试试");
  EXPECT_EQ(overpass_.count(), 1u) << "nothing was left of the query to search for";
  EXPECT_EQ(error("travel_search_places", R"({"query":"  "})"), "先输入一个地方名");
}

TEST_F(GeoCommandsTest, LocalWeatherHomeSearchAndLocatingAnswerThePage) {
  begin(30.29, 120.16);
  meteo_.answer_json(R"({"current":{"temperature_2m":18,"weather_code":2,"wind_speed_10m":5.5}})");
  Json weather = snapshot("get_local_weather");
  EXPECT_EQ(weather["city"], "杭州");
  EXPECT_EQ(weather["label"], "多云");
  EXPECT_EQ(weather["fetchedAt"], now_);

  // A city set by the user comes before the home. If it can't be found the answer is null, with no
  // fallback to 杭州, since that would show weather for another place.
  change_store([](StoreData& d) { d.settings.user_city = "无名之城"; });
  const size_t asked = meteo_.count();
  EXPECT_TRUE(snapshot("get_local_weather").is_null());
  EXPECT_EQ(meteo_.count(), asked) << "an unknown city is not looked up, nor is the home tried";

  // The result rounds the coordinates to two decimals: 30.2431 becomes 30.24 and 120.1501 becomes
  // 120.15.
  photon_.answer_json(R"({"features":[{"geometry":{"coordinates":[120.1501,30.2431]},"properties":{"name":"西湖","state":"浙江省","city":"杭州市"}}]})");
  Json homes = snapshot("travel_search_home", R"({"query":"西湖"})");
  EXPECT_EQ(homes.dump(),
            R"([{"label":"西湖","city":"杭州市","region":"浙江省","country":null,"lat":30.24,"lon":120.15,"source":"manual","updatedAt":)" +
                std::to_string(now_) + "}]");

  ipip_.answer_json(R"({"ret":"ok","data":{"location":["中国","北京"]}})");
  Json located = snapshot("travel_locate_home");
  EXPECT_EQ(located["label"], "北京市");
  EXPECT_EQ(located["source"], "ip");
  EXPECT_EQ(data().travel.home->label, "家") << "nothing is stored until the user confirms";
}

TEST_F(GeoCommandsTest, StoryLookUpsWriteOntoTheTripOnlyWhileItIsUnderWay) {
  // The trip starts with only the district as admin and a blank country, so the look-up has
  // something better to write for both.
  begin(30.0, 120.0, [](StoreData& d) {
    d.travel.active = Trip{.id = "trip_1",
                           .place = PlaceSnapshot{.provider = "osm", .provider_id = "node/1", .name = "湖",
                                                  .category = "water", .lat = 30.2, .lon = 120.1, .admin = "西湖区",
                                                  .country = " "},
                           .status = "away"};
  });
  meteo_.answer_json(R"({"current":{"temperature_2m":22.5,"weather_code":0}})");
  nominatim_.answer_json(R"({"address":{"state":"浙江省","city":"杭州市","city_district":"西湖区","country":"中国"}})");
  TravelStoryJob job{.trip_id = "trip_other", .label = "西湖区", .lat = 30.2, .lon = 120.1, .started_at = now_,
                     .store = host_->store};

  const StoreData before = data();
  TravelStoryLookups found = look_up_story_place(job, *client_, cache_);
  // The weather is still returned to the caller, but the admin is not, and the store stays
  // untouched because the job's trip id is not that of the active trip.
  EXPECT_EQ(found, (TravelStoryLookups{"晴 22°C", std::nullopt}));
  EXPECT_EQ(data(), before) << "another trip is under way";

  job.trip_id = "trip_1";
  found = look_up_story_place(job, *client_, cache_);
  // The longer region text replaces the plain district, and the blank country counts as missing
  // and is filled in. 22.5 degrees are shown as 22.
  EXPECT_EQ(found, (TravelStoryLookups{"晴 22°C", "浙江省 · 杭州市 · 西湖区"}));
  for (const StoreData& stored : {data(), on_disk()}) {
    const Trip& trip = *stored.travel.active;
    EXPECT_EQ(trip.weather, "晴 22°C");
    EXPECT_EQ(trip.place.admin, "浙江省 · 杭州市 · 西湖区");
    EXPECT_EQ(trip.place.country, "中国");
  }
  EXPECT_EQ(snapshot_events(), 0u) << "nothing is published";

  // A longer admin already there stays; the weather service failing leaves
  // the weather as it was.
  change_store([](StoreData& d) { d.travel.active->place.admin = "浙江省杭州市西湖区龙井村茶园一带"; });
  meteo_.answer_json("{}", 500);
  // The shared cache may still hold the earlier weather for this spot, which would hide the
  // failing service, so this look-up gets an empty one.
  WeatherCache fresh;
  found = look_up_story_place(job, *client_, fresh);
  // The stored text has 16 characters and the one looked up has 15, so the stored one stays and is
  // also what the caller gets back.
  EXPECT_EQ(found, (TravelStoryLookups{std::nullopt, "浙江省杭州市西湖区龙井村茶园一带"}));
  EXPECT_EQ(data().travel.active->weather, "晴 22°C");
}

}  // namespace
}  // namespace vemora
