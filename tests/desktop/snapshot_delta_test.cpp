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

// A hidden page's deltas wait folded into one: the newer member wins, the
// others stay, and the base is the first held frame's.
TEST(SnapshotDelta, FoldsFollowingDeltasIntoOne) {
  const std::string first =
      R"({"snapshotFrame":"delta","seq":5,"base":4,"members":{"version":5,"events":[{"id":"e1"}],"now":100}})";
  const std::string second =
      R"({"snapshotFrame":"delta","seq":6,"base":5,"members":{"version":6,"travel.receipts":[],"now":101}})";
  EXPECT_EQ(fold_deltas(first, second),
            R"({"snapshotFrame":"delta","seq":6,"base":4,"members":{"events":[{"id":"e1"}],"version":6,"travel.receipts":[],"now":101}})");

  const std::string skipped =
      R"({"snapshotFrame":"delta","seq":8,"base":7,"members":{"version":8}})";
  const std::string whole = R"({"snapshotFrame":"whole","seq":6,"snapshot":{"version":6}})";
  EXPECT_EQ(fold_deltas(first, skipped), std::nullopt) << "a gap stays a gap, for the page to see";
  EXPECT_EQ(fold_deltas(first, whole), std::nullopt);
  EXPECT_EQ(fold_deltas(whole, second), std::nullopt);
  EXPECT_EQ(fold_deltas(first, "{\"version\":6}"), std::nullopt);
}

}  // namespace
}  // namespace vemora::desktop
