// The city and landmark lists: strict reading, the region-name rule, finding
// a city by name with its tie-breaks, the radius test and the nearest city,
// on a small made-up list; then the lists built into the program.

#include "travel/city_list.h"
#include "travel/landmark_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/travel_stages.h"

namespace vemora {
namespace {

// The design's rows, with invented neighbours for the ties: two Fuzhou of
// different priority, two Suzhou of the same priority, two 宝山 that differ
// only in population (the smaller first).
constexpr std::string_view kCities = R"([
{"name":"北京市","aliases":["Beijing","北京"],"lat":39.9075,"lon":116.3972,"priority":4,"population":18960744},
{"name":"上海市","aliases":["Shanghai","上海","中国上海","沪"],"lat":31.2222,"lon":121.4581,"priority":3,"population":24874500},
{"name":"福州市","aliases":["Fuzhou","福州"],"lat":26.0614,"lon":119.3061,"priority":3,"population":3740000},
{"name":"西安市","aliases":["Xi'an","西安"],"lat":34.2583,"lon":108.9286,"priority":3,"population":9600000},
{"name":"深圳市","aliases":["Shenzhen","宝安","寶安","新安","深圳"],"lat":22.5455,"lon":114.0683,"priority":2,"population":17494398},
{"name":"宿州市","aliases":["Suzhou","宿州"],"lat":33.6361,"lon":116.9789,"priority":2,"population":1647642},
{"name":"苏州市","aliases":["Suzhou","苏州"],"lat":31.3041,"lon":120.5954,"priority":2,"population":4330000},
{"name":"抚州市","aliases":["Fuzhou","抚州"],"lat":27.96,"lon":116.3333,"priority":2,"population":1089888},
{"name":"襄樊市","aliases":["Xiangyang","樊城","樊城镇","襄樊","襄阳","襄阳市","襄阳府","襄陽","襄陽市"],"lat":32.0422,"lon":112.1448,"priority":2,"population":1294733},
{"name":"宝山","aliases":["Baoshan"],"lat":46.5747,"lon":131.3932,"priority":1,"population":123791},
{"name":"宝山","aliases":["Baoshan"],"lat":31.4045,"lon":121.4895,"priority":1,"population":2265900},
{"name":"綏芬河","aliases":["Suifenhe","绥芬河"],"lat":44.3998,"lon":131.1478,"priority":0,"population":100000}
])";

const std::vector<City>& fixture() {
  static const std::vector<City> cities = [] {
    auto read = read_city(kCities);
    EXPECT_TRUE(read) << read.error();
    return read.value_or(std::vector<City>{});
  }();
  return cities;
}

TEST(NormaliseRegionName, TrimsLowersDropsSpacesAndOneSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"北京市", "北京"},
      {"北京", "北京"},
      {" Bei Jing ", "beijing"},
      {"伊犁哈萨克自治州", "伊犁哈萨克"},
      {"阿里地区", "阿里"},
      {"香港特别行政区", "香港"},
      {"锡林郭勒盟", "锡林郭勒"},
      {"市", ""},
      {"某地区市", "某地区"},  // only the last suffix goes
      {"北京\u3000市", "北京"},  // ideographic space inside
      {"\u00A0Xi'an\t", "xi'an"},  // punctuation stays
      {"ÜRÜMQI", "ürümqi"},
      // Full case mapping: İ becomes i with a combining dot, and a final
      // capital sigma becomes the final form.
      {"İSTANBUL", "i\u0307stanbul"},
      {"ΟΔΟΣ", "οδος"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalise_region_name(in), out) << in;
}

TEST(FindCity, ExactBeatsPartialThenPriorityThenPopulation) {
  struct Case {
    const char* query;
    std::optional<std::pair<const char*, double>> city;  // name and latitude
  };
  const Case cases[] = {
      {"Beijing", {{"北京市", 39.9075}}},
      {" beijing ", {{"北京市", 39.9075}}},
      {"北京", {{"北京市", 39.9075}}},
      {"北京市", {{"北京市", 39.9075}}},
      {"沪", {{"上海市", 31.2222}}},            // one character, but an exact alias
      {"Fuzhou", {{"福州市", 26.0614}}},        // priority 3 over 2
      {"Suzhou", {{"苏州市", 31.3041}}},        // same priority, larger population
      {"宝山", {{"宝山", 31.4045}}},            // the larger of two equal names
      {"Xi an", {{"襄樊市", 32.0422}}},         // "xian" inside "xiangyang"
      {"xi'an", {{"西安市", 34.2583}}},
      {"绥芬河", {{"綏芬河", 44.3998}}},        // the stored name, not the alias
      {"州", std::nullopt},                     // one character: no partial matches
      {"香港", std::nullopt},
      {"北京市朝阳区建国路", std::nullopt},     // the query is never the shorter side
      {"市", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<CityPoint> found = find_city(c.query, fixture());
    ASSERT_EQ(found.has_value(), c.city.has_value()) << c.query;
    if (!found) continue;
    EXPECT_EQ(found->name, c.city->first) << c.query;
    EXPECT_EQ(found->lat, c.city->second) << c.query;
  }
}

TEST(ReadCity, AnyFaultMakesTheWholeListEmpty) {
  const std::string row = R"("lat":1,"lon":2)";
  const std::pair<const char*, std::string> cases[] = {
      {"malformed", R"([{"name":"甲",)" + row},
      {"missing name", "[{" + row + "}]"},
      {"missing lat", R"([{"name":"甲","lon":2}])"},
      {"lat as text", R"([{"name":"甲","lat":"1","lon":2}])"},
      {"name given twice", R"([{"name":"甲","name":"乙",)" + row + "}]"},
      {"priority 256", R"([{"name":"甲",)" + row + R"(,"priority":256}])"},
      {"priority with a fraction", R"([{"name":"甲",)" + row + R"(,"priority":1.5}])"},
      {"negative population", R"([{"name":"甲",)" + row + R"(,"population":-1}])"},
      {"fractional population", R"([{"name":"甲",)" + row + R"(,"population":2.5}])"},
      {"aliases not a list", R"([{"name":"甲",)" + row + R"(,"aliases":"乙"}])"},
      {"text after the list", R"([{"name":"甲",)" + row + "}] x"},
      {"one good row, one bad", R"([{"name":"甲",)" + row + R"(},{"name":2,)" + row + "}]"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(read_city(text)) << what;
    EXPECT_TRUE(city_list_from(text).empty()) << what;
  }
  // Optional keys take their defaults; unknown keys are ignored.
  const auto read = city_list_from(R"([{"name":"甲","lat":1,"lon":2,"note":{"x":[1]}}]  )" "\n");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], (City{.name = "甲", .aliases = {}, .lat = 1, .lon = 2, .priority = 0, .population = 0}));
}

TEST(ReadLandmark, EveryKeyIsRequired) {
  const std::string full = R"({"id":"a","name":"甲","category":"old","lat":1,"lon":2,"city":"乙","country":"丙"})";
  EXPECT_EQ(landmark_list_from("[" + full + "]").size(), 1u);
  for (const char* key : {"id", "name", "category", "lat", "lon", "city", "country"}) {
    nlohmann::json row = nlohmann::json::parse(full);
    row.erase(key);
    EXPECT_TRUE(landmark_list_from("[" + full + "," + row.dump() + "]").empty()) << key;
  }
  EXPECT_TRUE(landmark_list_from(R"([{"id":"a","id":"b","name":"甲","category":"old","lat":1,"lon":2,"city":"乙","country":"丙"}])").empty());
  EXPECT_TRUE(landmark_list_from(R"([{"id":"a","name":"甲","category":"old","lat":1,"lon":2,"city":"乙","country":null}])").empty());
}

TEST(CityDistanceTest, ACityExactlyAtTheRadiusIsInside) {
  const City& shanghai = fixture()[1];
  const double lat = 31.0;
  const double lon = 121.0;
  const uint32_t d = distance_m(lat, lon, shanghai.lat, shanghai.lon);
  const auto inside = city_within(lat, lon, d, shanghai);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->distance_m, d);
  EXPECT_EQ(inside->city, (CityPoint{"上海市", 31.2222, 121.4581}));
  EXPECT_FALSE(city_within(lat, lon, d - 1, shanghai));  // one metre farther than the radius
}

TEST(CitiesNearAPoint, NearestFirstAndWithinEightyKilometres) {
  // Near Shanghai: 宝山 (31.40, 121.49) is nearer than 上海市 (31.22, 121.46).
  const double lat = 31.45;
  const double lon = 121.5;
  const auto near = cities_within(lat, lon, 150'000, fixture());
  std::vector<std::string> names;
  for (const CityPoint& c : near) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"宝山", "上海市", "苏州市"}));
  EXPECT_TRUE(cities_within(lat, lon, 1'000, fixture()).empty());

  EXPECT_EQ(nearest_city(lat, lon, fixture())->name, "宝山");
  // Suzhou lies 80 to 100 km from here: the nearest within 80 km is none.
  EXPECT_FALSE(nearest_city(31.3, 119.6, fixture()));
  EXPECT_FALSE(nearest_city(0, 0, {}));
}

TEST(ShippedCityList, ReadsWholeInTheDocumentedOrder) {
  const std::vector<City>& cities = load_city_list();
  ASSERT_GT(cities.size(), 600u);
  EXPECT_LT(cities.size(), 800u);
  EXPECT_EQ(&cities, &load_city_list());
  EXPECT_EQ(cities.front().priority, 4);
  EXPECT_EQ(std::count_if(cities.begin(), cities.end(), [](const City& c) { return c.priority == 3; }), 30);
  for (size_t i = 1; i < cities.size(); ++i) {
    const City& a = cities[i - 1];
    const City& b = cities[i];
    ASSERT_TRUE(a.priority > b.priority || (a.priority == b.priority && a.population >= b.population)) << b.name;
  }
  for (const City& c : cities) {
    EXPECT_TRUE(c.lat >= 18 && c.lat <= 54 && c.lon >= 73 && c.lon <= 136) << c.name;
    EXPECT_FALSE(c.aliases.empty()) << c.name;
  }
  EXPECT_EQ(find_city("Beijing")->name, cities.front().name);
  EXPECT_EQ(find_city("北京市")->name, cities.front().name);
  EXPECT_EQ(find_city("Fuzhou")->name, "福州市");  // the provincial capital, not 抚州
  EXPECT_FALSE(find_city("香港"));
}

TEST(ShippedCityList, CitiesGoByTheirAdministrativeNameAndKeepTheShortOnes) {
  EXPECT_EQ(nearest_city(30.25, 120.17)->name, "杭州市");
  // The short names homes and labels were stored under, and the
  // municipalities' one-character names, find their city.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"杭州", "杭州市"}, {"杭州市", "杭州市"}, {"Hangzhou", "杭州市"}, {"上海", "上海市"}, {"沪", "上海市"},
      {"京", "北京市"},   {"津", "天津市"},     {"渝", "重庆市"},       {"武汉", "武汉市"}, {"武漢", "武汉市"},
  };
  for (const auto& [query, name] : cases) {
    const std::optional<CityPoint> found = find_city(query);
    ASSERT_TRUE(found) << query;
    EXPECT_EQ(found->name, name) << query;
  }
}

TEST(ShippedLandmarkList, FortyLandmarksBecomeWorldPlaces) {
  const std::vector<Landmark>& landmarks = load_landmark_list();
  ASSERT_EQ(landmarks.size(), 40u);
  std::map<std::string, int> by_category;
  for (const Landmark& l : landmarks) ++by_category[l.category];
  EXPECT_EQ(by_category, (std::map<std::string, int>{
                             {"old", 16}, {"high", 8}, {"water", 5}, {"green", 4}, {"city", 4}, {"museum", 3}}));
  const std::vector<PlaceSnapshot> places = landmark_candidates();
  ASSERT_EQ(places.size(), 40u);
  EXPECT_EQ(places.front(), (PlaceSnapshot{.provider = "world",
                                           .provider_id = "world/eiffel",
                                           .name = "埃菲尔铁塔",
                                           .category = "high",
                                           .lat = 48.86,
                                           .lon = 2.29,
                                           .admin = "巴黎",
                                           .country = "法国"}));
  EXPECT_EQ(places.back().provider_id, "world/blue_lagoon");
  EXPECT_TRUE(landmark_candidates({}).empty());
}

}  // namespace
}  // namespace vemora
