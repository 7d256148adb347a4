// The OpenStreetMap rules: rejection, the display name, both category rules,
// elements turned into places, and the area label those places carry.

#include "travel/osm_places.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json/record.h"
#include "travel/admin_label.h"

namespace vemora {
namespace {

// Checks the OpenStreetMap rules first one function at a time, with tables of tags and expected
// results, and then together by turning whole elements into places. This helper builds most inputs
// of the conversion test: a node with id 123, no centre and coordinates within the limits unless
// the caller passes others, so a refusal can be traced to the tags or the coordinate a case
// changes. That test also reuses its park tags, its way and its zoo for the list conversion at its
// end, so editing them shifts later expectations. The last two tests cover reading elements from
// JSON and joining the area label.
OverpassElement node(OsmTags tags, std::optional<double> lat = 30.25, std::optional<double> lon = 120.15) {
  return OverpassElement{.type = "node", .id = 123, .lat = lat, .lon = lon, .center = std::nullopt,
                         .tags = std::move(tags)};
}

TEST(OsmName, PicksTheFirstSetKeyAndKeepsTheChinesePart) {
  struct Case {
    OsmTags tags;
    std::optional<std::string> name;
  };
  // Brackets and dashes at the edge of the Chinese part go, but a dot between two Chinese words
  // stays, as in 塔桥 · 伦敦. A name without Chinese is kept whole apart from trimming, and alt_name
  // is not consulted at all.
  const Case cases[] = {
      {{{"name", "West Lake 西湖"}}, "西湖"},
      {{{"name", "KFC(南京路店)"}}, "南京路店"},
      {{{"name", "A区"}}, "A区"},          // one character would be left
      {{{"name", "3号楼"}}, "3号楼"},      // digits not after a letter stay
      {{{"name", "B2停车场"}}, "停车场"},  // digits after a letter go with it
      {{{"name", "  Central Park  "}}, "Central Park"},
      {{{"name", "Tower Bridge — 塔桥 · 伦敦"}}, "塔桥 · 伦敦"},
      {{{"name", "中山公园 Zhongshan Park (north)"}}, "中山公园"},
      {{{"name:en", "West Lake"}}, "West Lake"},
      {{{"name:zh", "西湖"}, {"name", "Xihu"}}, "西湖"},
      {{{"name:zh", " \u3000"}, {"name", "西湖"}}, "西湖"},  // a blank tag counts as missing
      {{{"official_name", "杭州西湖风景名胜区"}}, "杭州西湖风景名胜区"},
      {{{"short_name", "西湖"}}, "西湖"},
      {{{"alt_name", "西湖"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The last row has no tags, so the failure message must not dereference begin() for it.
    EXPECT_EQ(pick_osm_name(c.tags), c.name) << (c.tags.empty() ? "" : c.tags.begin()->second);
  }
}

TEST(OsmCategory, FirstRuleWinsAndSearchIsWider) {
  struct Case {
    OsmTags tags;
    std::optional<std::string_view> candidate;
    std::optional<std::string_view> search;
  };
  // Rows with two tags pin the order of the rules: a peak that is also a viewpoint is high, and a
  // museum with a historic tag stays museum. Where the candidate rule gives a category the search
  // gives the same one; they differ only where the candidate rule gives none. Matching is
  // case-sensitive, so "Water" misses the water rule and only the wider search places it, under
  // city.
  const Case cases[] = {
      {{{"natural", "beach"}}, "water", "water"},
      {{{"waterway", "canal"}}, "water", "water"},
      {{{"leisure", "park"}}, "green", "green"},
      {{{"natural", "peak"}, {"tourism", "viewpoint"}}, "high", "high"},
      {{{"man_made", "observation_tower"}}, "high", "high"},
      {{{"tourism", "museum"}, {"historic", "yes"}}, "museum", "museum"},
      {{{"amenity", "arts_centre"}}, "museum", "museum"},
      {{{"historic", "memorial"}}, "old", "old"},
      {{{"historic", "  "}}, std::nullopt, std::nullopt},
      {{{"tourism", "attraction"}}, "city", "city"},
      {{{"leisure", "square"}}, "city", "city"},
      {{{"place", "village"}}, "city", "city"},
      {{{"natural", " water "}}, "water", "water"},  // values are trimmed
      {{{"natural", "Water"}}, std::nullopt, "city"},
      {{{"amenity", "cafe"}}, std::nullopt, std::nullopt},
      {{{"tourism", "zoo"}}, std::nullopt, "city"},
      {{{"tourism", "hotel"}}, std::nullopt, std::nullopt},
      {{{"tourism", "hotel"}, {"amenity", "library"}}, std::nullopt, "city"},  // lodging alone decides nothing
      {{{"leisure", "fitness_centre"}}, std::nullopt, "city"},
      {{{"amenity", "place_of_worship"}}, std::nullopt, "city"},
      {{{"shop", "mall"}}, std::nullopt, "city"},
      {{{"shop", "bakery"}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each row needs at least one tag, because its first entry labels the failure.
    const std::string what = c.tags.begin()->first + "=" + c.tags.begin()->second;
    EXPECT_EQ(osm_category(c.tags), c.candidate) << what;
    EXPECT_EQ(classify_osm_tags(c.tags), c.search) << what;
  }
}

TEST(OsmReject, AccessMilitaryLandUseAndAmenities) {
  // The park rows differ only in their access value, which shows that access alone decides. A
  // military tag rejects by being present with any text, and a blank one counts as absent.
  const std::pair<OsmTags, bool> cases[] = {
      {{{"leisure", "park"}, {"access", "private"}}, true},
      {{{"leisure", "park"}, {"access", "no"}}, true},
      {{{"leisure", "park"}, {"access", "yes"}}, false},
      {{{"military", "barracks"}}, true},
      {{{"military", " "}}, false},
      {{{"landuse", "cemetery"}}, true},
      {{{"amenity", "hospital"}}, true},
      {{{"amenity", "fire_station"}}, true},
      {{{"amenity", "cafe"}}, false},
  };
  for (const auto& [tags, rejected] : cases) EXPECT_EQ(reject_osm_element(tags), rejected) << tags.begin()->second;
}

TEST(ElementToPlace, CoordinatesNamesAndAddress) {
  // A private park is rejected before its name or category is looked at.
  EXPECT_FALSE(element_to_place(node({{"leisure", "park"}, {"access", "private"}, {"name", "园"}})));
  EXPECT_FALSE(element_to_place(node({{"leisure", "park"}})));                   // no name
  EXPECT_FALSE(element_to_place(node({{"amenity", "cafe"}, {"name", "咖啡"}})));  // no category

  const OsmTags park{{"leisure", "park"}, {"name", "West Lake 西湖公园"}, {"addr:province", "浙江省"},
                     {"addr:city", " 杭州市 "}, {"addr:district", "西湖区"}, {"addr:country", "中国"}};
  const auto place = element_to_place(node(park));
  ASSERT_TRUE(place);
  // The type and id combine into "node/123", and the spaces around the city tag are gone from the
  // label.
  EXPECT_EQ(*place, (PlaceSnapshot{.provider = "osm",
                                   .provider_id = "node/123",
                                   .name = "西湖公园",
                                   .category = "green",
                                   .lat = 30.25,
                                   .lon = 120.15,
                                   .admin = "浙江省 · 杭州市 · 西湖区",
                                   .country = "中国"}));

  // A centre wins; without one both own coordinates are needed; the globe's
  // limits hold.
  OverpassElement way{.type = "way", .id = -7, .lat = std::nullopt, .lon = std::nullopt,
                      .center = OverpassCenter{31.5, 121.5}, .tags = {{"leisure", "park"}, {"name", "公园"}}};
  auto from_centre = element_to_place(way);
  ASSERT_TRUE(from_centre);
  EXPECT_EQ(from_centre->provider_id, "way/-7");
  EXPECT_EQ(from_centre->lat, 31.5);
  // With no address tags both fields stay unset rather than becoming empty strings.
  EXPECT_FALSE(from_centre->admin);
  EXPECT_FALSE(from_centre->country);
  way.lat = 1.0;
  way.lon = 2.0;
  // Both own coordinates are now set, yet the centre's 31.5 is used and not 1.0. The way keeps
  // these values for the list below.
  EXPECT_EQ(element_to_place(way)->lat, 31.5);
  EXPECT_FALSE(element_to_place(node({{"leisure", "park"}, {"name", "园"}}, 30.0, std::nullopt)));
  EXPECT_FALSE(element_to_place(node({{"leisure", "park"}, {"name", "园"}}, 91.0, 0.0)));
  EXPECT_FALSE(element_to_place(node({{"leisure", "park"}, {"name", "园"}}, 0.0, -180.5)));
  // NaN compares false with everything, so a range check that only looks for values outside the
  // limits would let it through.
  EXPECT_FALSE(element_to_place(node({{"leisure", "park"}, {"name", "园"}}, std::nan(""), 0.0)));
  // Both limits are inclusive: the pole and the 180th meridian are accepted.
  EXPECT_TRUE(element_to_place(node({{"leisure", "park"}, {"name", "园"}}, -90.0, 180.0)));

  // The state stands in for a missing province; the county and suburb for a
  // missing district.
  const auto second = element_to_place(node(
      {{"leisure", "park"}, {"name", "园"}, {"addr:state", "北京市"}, {"addr:city", "北京"}, {"addr:suburb", "朝阳区"}}));
  // The city 北京 repeats the state 北京市 once its suffix is ignored, so it drops out and the suburb
  // follows directly.
  EXPECT_EQ(second->admin, "北京市 · 朝阳区");

  // The search takes what the candidates leave.
  const OverpassElement zoo = node({{"tourism", "zoo"}, {"name", "动物园"}});
  EXPECT_FALSE(element_to_place(zoo));
  EXPECT_EQ(search_element_to_place(zoo)->category, "city");
  // The wider search still applies the rejection rules first.
  EXPECT_FALSE(search_element_to_place(node({{"tourism", "zoo"}, {"name", "动物园"}, {"access", "no"}})));

  const std::vector<OverpassElement> elements{node({{"amenity", "cafe"}, {"name", "咖啡"}}), way, zoo,
                                              node(park)};
  // The cafe and the zoo are dropped, since this conversion uses the narrower candidate rule; the
  // way and the park remain in input order.
  const auto places = overpass_elements_to_places(elements);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].provider_id, "way/-7");
  EXPECT_EQ(places[1].name, "西湖公园");
}

TEST(OverpassElementRecord, ReadsTheAnswersShape) {
  // The unknown "bounds" key is ignored, and the missing lat reads as unset instead of failing.
  auto read = json::read_text<OverpassElement>(
      R"({"type":"way","id":42,"center":{"lat":1.5,"lon":2.5},"tags":{"name":"甲","name":"乙"},"bounds":{}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->center, (OverpassCenter{1.5, 2.5}));
  EXPECT_EQ(read->tags.at("name"), "乙");  // a repeated tag keeps its last value
  EXPECT_FALSE(read->lat);
  EXPECT_FALSE(json::read_text<OverpassElement>(R"({"id":1.5})"));
  EXPECT_FALSE(json::read_text<OverpassElement>(R"({"tags":{"ele":100}})"));
  // A key repeated in the element itself is an error, unlike a repeated tag.
  EXPECT_FALSE(json::read_text<OverpassElement>(R"({"id":1,"id":2})"));
  // An explicit null centre reads the same as a missing one.
  auto no_centre = json::read_text<OverpassElement>(R"({"type":"node","id":1,"center":null})");
  ASSERT_TRUE(no_centre);
  EXPECT_FALSE(no_centre->center);
}

TEST(JoinAdminLabel, DropsBlanksAndRepeatsOfAHigherLevel) {
  using Parts = std::array<std::optional<std::string_view>, 3>;
  // Levels are compared without their suffixes, but the label keeps the trimmed spelling of the
  // higher one: 广东 followed by 广东省 gives 广东, while 湖北省 followed by 湖北 gives 湖北省. More than one
  // suffix character can go, so 海淀区县 repeats 海淀. When nothing is left the result is unset, not an
  // empty string.
  const std::pair<Parts, std::optional<std::string>> cases[] = {
      {{"北京市", "北京市", "朝阳区"}, "北京市 · 朝阳区"},
      {{"广东省", "广州", "天河区"}, "广东省 · 广州 · 天河区"},
      {{"广东", "广东省", "天河"}, "广东 · 天河"},
      {{"湖北省", "湖北", std::nullopt}, "湖北省"},
      {{"  上海市 ", "上海", "浦东新区"}, "上海市 · 浦东新区"},
      {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
      {{"", " ", "\u3000"}, std::nullopt},
      {{"市", "县", "西湖区"}, "市 · 西湖区"},  // both reduce to nothing: the second repeats the first
      {{"海淀", "海淀区县", std::nullopt}, "海淀"},
  };
  for (const auto& [parts, label] : cases) {
    // The first part is missing in one row, so the message falls back to a dash.
    EXPECT_EQ(join_admin_label(parts), label) << (parts[0] ? *parts[0] : "-");
  }
}

}  // namespace
}  // namespace vemora
