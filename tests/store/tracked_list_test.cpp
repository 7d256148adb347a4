// The stamps of the store's long lists: a reader that kept a stamp may take
// the list as unchanged only while no write of any kind reached it.

#include "base/tracked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/record.h"
#include "store/store_data.h"

namespace vemora {
namespace {

using List = TrackedList<std::string>;

List three() { return List(std::vector<std::string>{"a", "b", "c"}); }

TEST(TrackedList, EveryKindOfWriteGivesANewStamp) {
  struct Case {
    const char* name;
    std::function<void(List&)> write;
  };
  const std::vector<Case> cases = {
      {"push_back", [](List& l) { l.push_back("d"); }},
      {"emplace_back", [](List& l) { l.emplace_back("d"); }},
      {"element by index", [](List& l) { l[1] = "x"; }},
      {"back", [](List& l) { l.back() += "!"; }},
      {"front", [](List& l) { l.front().clear(); }},
      {"iterator", [](List& l) { *l.begin() = "z"; }},
      {"range for", [](List& l) { for (std::string& s : l) s += "?"; }},
      {"sort", [](List& l) { std::ranges::sort(l, std::greater<>()); }},
      {"erase", [](List& l) { l.erase(l.begin()); }},
      {"insert", [](List& l) { l.insert(l.end(), std::string("d")); }},
      {"erase_if", [](List& l) { erase_if(l, [](const std::string& s) { return s == "b"; }); }},
      {"std::erase_if on edit", [](List& l) { std::erase_if(l.edit(), [](const std::string& s) { return s == "b"; }); }},
      {"clear", [](List& l) { l.clear(); }},
      {"resize", [](List& l) { l.resize(1); }},
      {"assign from a vector", [](List& l) { l = std::vector<std::string>{"q"}; }},
      {"assign a list", [](List& l) { l = List(std::vector<std::string>{"q"}); }},
      {"edit", [](List& l) { l.edit().pop_back(); }},
  };
  for (const Case& c : cases) {
    List list = three();
    const uint64_t before = list.stamp();
    c.write(list);
    EXPECT_NE(list.stamp(), before) << c.name;
  }
}

TEST(TrackedList, ReadsKeepTheStampAndCopiesShareIt) {
  List list = three();
  const uint64_t stamp = list.stamp();
  const List& read = list;
  size_t letters = 0;
  for (const std::string& s : read) letters += s.size();
  EXPECT_EQ(letters, 3u);
  EXPECT_EQ(read[0], "a");
  EXPECT_EQ(read.back(), "c");
  const std::vector<std::string>& as_vector = list;  // the conversion readers use
  EXPECT_EQ(as_vector.size(), 3u);
  EXPECT_EQ(list.stamp(), stamp);

  // A copy holds the same elements under the same stamp until either is
  // written; then they part, and never meet again by chance.
  List copy = list;
  EXPECT_EQ(copy.stamp(), stamp);
  copy.push_back("d");
  EXPECT_NE(copy.stamp(), stamp);
  List other = three();
  EXPECT_NE(other.stamp(), stamp);
  EXPECT_EQ(other, list);  // equal elements, yet told apart by stamp
}

TEST(TrackedList, MovingCarriesTheStampAndTheEmptiedListTakesANewOne) {
  List from = three();
  const uint64_t stamp = from.stamp();
  List to = std::move(from);
  EXPECT_EQ(to.stamp(), stamp);
  EXPECT_EQ(to.size(), 3u);
  EXPECT_TRUE(from.empty());  // NOLINT: the state a move leaves is part of the contract
  EXPECT_NE(from.stamp(), stamp);

  List target;
  List source = three();
  const uint64_t source_stamp = source.stamp();
  target = std::move(source);
  EXPECT_EQ(target.stamp(), source_stamp);
  EXPECT_NE(source.stamp(), source_stamp);  // NOLINT
}

// A document read from text holds new stamps, and writing it reads nothing
// differently from the plain vectors the file format knows.
TEST(TrackedList, DocumentListsReadAndWriteAsArrays) {
  StoreData data = fresh_store_data(1'000);
  data.events.push_back(CareEvent{.id = "evt_1", .types = {CareType::Water}, .start_time = 5, .end_time = 5});
  data.segments.push_back(ActivitySegment{.id = "seg_1", .start = 1, .end = 2, .state = ActivityState::Active});
  const std::string text = json::to_pretty(data);

  auto read = json::read_text<StoreData>(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, data);
  EXPECT_NE(read->events.stamp(), data.events.stamp());
  EXPECT_EQ(json::to_pretty(*read), text);

  // The array form is the vector's, byte for byte.
  std::string list_text;
  json::Writer w(list_text, json::Style::Compact);
  json::write_value(w, data.events);
  std::string vector_text;
  json::Writer v(vector_text, json::Style::Compact);
  json::write_value(v, data.events.items());
  EXPECT_EQ(list_text, vector_text);
}

}  // namespace
}  // namespace vemora
