// The offline side of place search: category hints of short queries and the
// ranking of the index's name matches.

#include "travel/place_search_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "poi_fixture.h"

namespace vemora {
namespace place_search_rules_test {

double east(double metres) { return metres / 6'371'000.0 * 180.0 / M_PI; }

TEST(CategoryHints, ShortQueriesHintAtTheirKeywordsCategories) {
  using Hints = std::vector<std::string_view>;
  const std::pair<const char*, Hints> cases[] = {
      {"湖", {"water"}},
      {"公园湖", {"water", "green"}},
      {"西湖公园", {}},  // four characters: no hints
      {"古塔", {"high", "old"}},
      {"美术馆", {"museum"}},
      {"城", {"city"}},
      {"abc", {}},
      {"", {}},
  };
  for (const auto& [query, hints] : cases) EXPECT_EQ(category_hints(query), hints) << query;
}

TEST(OfflineMatchRank, BasePlusCategoryScoreAndNearness) {
  EXPECT_EQ(offline_match_rank("西湖", "西湖", 0, 80, 0), 1'540u);
  EXPECT_EQ(offline_match_rank("ABCD", "abc", 1, 100, 250'000), 1'160u);
  EXPECT_EQ(offline_match_rank("ABC", "abc", 6, 60, 1'999), 1'200u + 60 + 200 - 1);
  EXPECT_EQ(offline_match_rank("xabc", "ABC", 3, 60, 200'000), 700u + 60 + 60);
  EXPECT_EQ(offline_match_rank("xabc", "ABC", 3, 60, 300'000), offline_match_rank("xabc", "ABC", 3, 60, 200'000));
}

std::vector<std::string> names(const std::vector<PlaceSnapshot>& places) {
  std::vector<std::string> out;
  for (const PlaceSnapshot& p : places) out.push_back(p.name);
  return out;
}

TEST(OfflineSearchPlaces, RanksMatchesKeepsTheBestAndDropsDuplicates) {
  const float lon = 100;
  testing::PoiBlock block;
  block.add("xabc", 0, lon, 0, 60)        // 700
      .add("AB", 0, lon, 0, 100)          // too short to hold the query
      .add("abcd", 0, lon, 0, 60)         // 1,000
      .add("ABC", 0, lon, 0, 60)          // 1,200
      .add("ABC", 0, lon + 0.0001f, 0, 60)  // the same name 11 m away: a duplicate
      .add("abc 远", 0, static_cast<float>(100 + east(300'000)), 0, 60)  // prefix, 200 points less
      .add("abc 中", 0, static_cast<float>(100 + east(200'000)), 0, 60)  // the same rank: index order
      .add("ABC 七", 0, lon, 7, 100)      // no category word: skipped
      .add("abc 城", 0, lon, 5, 61);      // 1,000 + 1
  const PoiIndex index = block.index();
  EXPECT_EQ(names(offline_search_places("abc", 0, 100, index)),
            (std::vector<std::string>{"ABC", "abc 城", "abcd", "abc 远", "abc 中", "xabc"}));
  EXPECT_TRUE(offline_search_places("abcdef", 0, 100, index).empty());
  EXPECT_TRUE(offline_search_places("", 0, 100, index).empty());
}

TEST(OfflineSearchPlaces, AtMostTwelveOfTheBestFortyEight) {
  testing::PoiBlock block;
  // Sixty distinct matches, the later ones scoring higher.
  for (int i = 0; i < 60; ++i) block.add("湖" + std::to_string(i), 0, 100, 0, static_cast<uint8_t>(40 + i));
  const PoiIndex index = block.index();
  const auto places = offline_search_places("湖", 0, 100, index);
  ASSERT_EQ(places.size(), 12u);
  EXPECT_EQ(places.front().name, "湖59");
  EXPECT_EQ(places.back().name, "湖48");
}

}  // namespace
}  // namespace vemora
