#include "platform/gtk/snapshot_delta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vemora::desktop {
namespace {

std::vector<std::string> pairs(const std::optional<std::vector<JsonMember>>& members) {
  std::vector<std::string> out;
  for (const JsonMember& m : *members) out.push_back(std::string(m.key) + "=" + std::string(m.value));
  return out;
}

TEST(SnapshotDelta, SplitsTheTopLevelMembersWithoutBeingFooledByTheirContents) {
  // Commas, braces, quotes and escapes inside strings and nested values.
  const std::string text =
      R"( { "a" : 1 , "b":{"x":[1,{"y":"},]"}]},"c":"say \"hi\", {ok}\\","d":[] ,"e":null} )";
  EXPECT_EQ(pairs(top_level_members(text)),
            (std::vector<std::string>{R"("a"=1)", R"("b"={"x":[1,{"y":"},]"}]})", R"("c"="say \"hi\", {ok}\\")",
                                      R"("d"=[])", R"("e"=null)"}));
  EXPECT_TRUE(top_level_members("{}")->empty());
}

TEST(SnapshotDelta, RefusesWhatItCannotSendMemberWise) {
  for (const char* text : {"", "[1,2]", "{\"a\":1", "{\"a\":\"open}", "{\"a\":1}x", "{\"a\" 1}", "{\"a\":}",
                           "{\"a\":1,\"a\":2}", "{\"a\":[1}", "null"}) {
    EXPECT_FALSE(top_level_members(text).has_value()) << text;
  }
}

TEST(SnapshotDelta, SendsOnlyTheChangedMembersAndNothingWhenTheKeysMoved) {
  const std::string before = R"({"version":1,"events":[{"id":"e1"}],"now":100})";
  const std::string after = R"({"version":2,"events":[{"id":"e1"}],"now":101})";
  const std::string same = before;
  const std::string reordered = R"({"events":[{"id":"e1"}],"version":2,"now":101})";
  const std::string grown = R"({"version":1,"events":[{"id":"e1"}],"now":100,"extra":0})";
  auto b = *top_level_members(before);
  EXPECT_EQ(changed_members(b, *top_level_members(after)), R"({"version":2,"now":101})");
  EXPECT_EQ(changed_members(b, *top_level_members(same)), "{}");
  EXPECT_EQ(changed_members(b, *top_level_members(reordered)), std::nullopt);
  EXPECT_EQ(changed_members(b, *top_level_members(grown)), std::nullopt);
}

}  // namespace
}  // namespace vemora::desktop
