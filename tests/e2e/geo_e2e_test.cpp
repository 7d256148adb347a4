// The map and weather services through the loopback shell of the test
// build, each a stand-in on 127.0.0.1 given by --service NAME=URL: a home is
// found and set, a place is searched, and the one-button trip goes to a live
// place and comes back from its look-ups with the stand-in's weather.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "travel/net/geo_fake.h"

namespace vemora::e2e {
namespace geo_e2e_test {

using Json = nlohmann::json;
using vemora::testing::FakeAnswer;
using vemora::testing::GeoFake;
using vemora::testing::TempFolder;

// A file that is missing or cannot be opened gives an empty string, not an error, so the wait
// below can poll for the store before it has been written.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GeoE2e, SearchSetAHomeAndTravelToALivePlaceWithItsWeather) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  GeoFake photon, overpass, meteo, nominatim;
  photon.answer({FakeAnswer{200, R"({"features":[{"geometry":{"coordinates":[120.15,30.24]},
      "properties":{"name":"西湖","state":"浙江省","city":"杭州市","country":"中国"}}]})"},
                 FakeAnswer{200, R"({"features":[{"geometry":{"coordinates":[120.15,30.27]},
      "properties":{"name":"Zyxw Tower","osm_type":"W","osm_id":77,"osm_key":"tourism","osm_value":"viewpoint"}}]})"}});
  overpass.answer_json(R"({"elements":[{"type":"node","id":5,"lat":30.26,"lon":120.15,
      "tags":{"name":"宝石山公园","leisure":"park"}},{"type":"node","id":6,"lat":30.25,"lon":120.16,
      "tags":{"name":"Quiet Garden","leisure":"park"}}]})");
  meteo.answer_json(R"({"current":{"temperature_2m":22.4,"weather_code":0,"wind_speed_10m":4}})");
  nominatim.answer_json(R"({"address":{"state":"浙江省","city":"杭州市","city_district":"西湖区","country":"中国"}})");
  // Started before the program, whose command line carries their addresses.
  for (GeoFake* fake : {&photon, &overpass, &meteo, &nominatim}) fake->start();

  TempFolder home;
  ServeProcess app({.binary = *binary,
                    .data_home = home.path(),
                    .args = {"--serve", "--service", "photon=" + photon.base(), "--service",
                             "overpass=" + overpass.base(), "--service", "open-meteo=" + meteo.base(), "--service",
                             "nominatim=" + nominatim.base()}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();

  const Json found = app.call("travel_search_home", R"({"query":"西湖"})");
  ASSERT_TRUE(found.is_array()) << found.dump();
  // Stops the test before found[0], which is undefined on an empty const array.
  ASSERT_EQ(found.size(), 1u);
  const Json& candidate = found[0];
  EXPECT_EQ(candidate["source"], "manual");
  Json set_args = {{"label", candidate["label"]}, {"city", candidate["city"]}, {"lat", candidate["lat"]},
                   {"lon", candidate["lon"]},     {"source", candidate["source"]}};
  ASSERT_TRUE(app.call("travel_set_home", set_args.dump()).is_object());

  const Json views = app.call("travel_search_places", R"({"query":"Zyxw"})");
  ASSERT_TRUE(views.is_array()) << views.dump();
  ASSERT_EQ(views.size(), 1u);
  // The id joins the kind and number of the map object: osm_type "W" with osm_id 77 gives
  // "way/77".
  EXPECT_EQ(views[0]["providerId"], "way/77");

  ASSERT_TRUE(app.call("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-geo-water"})")
                  .is_object());
  auto started = app.invoke("travel_start_random", R"({"nonce":3})");
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;
  const Json away = app.reply_state(started)["travel"]["active"];
  ASSERT_TRUE(away.is_object()) << started->body;
  EXPECT_EQ(away["place"]["name"], "宝石山公园") << "the Chinese-named place wins";

  // The trip's look-ups run after the start has answered and save the store.
  const auto store = home.path() / "com.moravi.desktop" / "mora-vi.json";
  // Kept outside the wait so that the failure text and the checks after it see the last trip read.
  Json active;
  ASSERT_TRUE(wait_until([&] {
    const Json saved = parse_json(read_file(store));
    if (!saved.is_object()) return false;
    active = saved["travel"]["active"];
    // The object test must come first, as indexing a string or number by key throws. While the
    // weather is absent the comparison is false and the wait goes on; 22.4 with code 0 ends it as
    // "晴 22°C".
    return active.is_object() && active["weather"] == "晴 22°C";
  })) << active.dump();
  // State, city and district are joined in that order, with the country kept apart.
  EXPECT_EQ(active["place"]["admin"], "浙江省 · 杭州市 · 西湖区");
  EXPECT_EQ(active["place"]["country"], "中国");
  // The first weather request asks for the chosen park, not the home: 30.26 is sent as 30.260,
  // where the home's latitude is 30.24.
  EXPECT_EQ(meteo.seen().at(0).query,
            "latitude=30.260&longitude=120.150&current=temperature_2m,weather_code,wind_speed_10m&timezone=auto");
}

}  // namespace
}  // namespace vemora::e2e
