/*
 * Checks two text operations on snapshot frames: splitting a JSON object into its top-level
 * members, and folding two consecutive delta frames into one. Results are compared as exact text,
 * so member order and the spacing inside values count as much as the values. Input that cannot be
 * split or folded has to come back as nullopt, which is distinct from an empty result.
 */
#include "platform/gtk/snapshot_delta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vemora::desktop {
namespace {

// Members must hold a value, since it is dereferenced unchecked. Keys keep their quotes, so member
// a with value 1 reads "a"=1 with the quotes around a.
std::vector<std::string> pairs(const std::optional<std::vector<JsonMember>>& members) {
  std::vector<std::string> out;
  for (const JsonMember& m : *members) out.push_back(std::string(m.key) + "=" + std::string(m.value));
  return out;
}

TEST(SnapshotDelta, SplitsTheTopLevelMembersWithoutBeingFooledByTheirContents) {
  // Commas, braces, quotes and escapes inside strings and nested values.
  const std::string text =
      R"( { "a" : 1 , "b":{"x":[1,{"y":"},]"}]},"c":"say \"hi\", {ok}\\","d":[] ,"e":null} )";
  // Spaces around keys, colons and values go, while nested values stay as written. In c the text
  // ends in two backslashes, an escaped backslash, so the quote after them closes the string.
  EXPECT_EQ(pairs(top_level_members(text)),
            (std::vector<std::string>{R"("a"=1)", R"("b"={"x":[1,{"y":"},]"}]})", R"("c"="say \"hi\", {ok}\\")",
                                      R"("d"=[])", R"("e"=null)"}));
  // An empty object is valid and gives an empty list, not nullopt.
  EXPECT_TRUE(top_level_members("{}")->empty());
}

TEST(SnapshotDelta, RefusesWhatItCannotSendMemberWise) {
  // Besides broken text, this refuses valid JSON that is no object, trailing text after the
  // closing brace, and a repeated key.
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
  // Members only the older frame has come first, then all of the newer frame's in its own order.
  // So version moves behind events instead of being replaced in place.
  EXPECT_EQ(fold_deltas(first, second),
            R"({"snapshotFrame":"delta","seq":6,"base":4,"members":{"events":[{"id":"e1"}],"version":6,"travel.receipts":[],"now":101}})");

  const std::string skipped =
      R"({"snapshotFrame":"delta","seq":8,"base":7,"members":{"version":8}})";
  const std::string whole = R"({"snapshotFrame":"whole","seq":6,"snapshot":{"version":6}})";
  // Folding needs the second base to equal the first seq; here 7 does not follow 5.
  EXPECT_EQ(fold_deltas(first, skipped), std::nullopt) << "a gap stays a gap, for the page to see";
  EXPECT_EQ(fold_deltas(first, whole), std::nullopt);
  EXPECT_EQ(fold_deltas(whole, second), std::nullopt);
  EXPECT_EQ(fold_deltas(first, "{\"version\":6}"), std::nullopt);
}


// List changes splice the list the page holds, so they fold only where
// what the page applies stays the same.
TEST(SnapshotDelta, FoldsListChangesOnlyWhereTheyStayApart) {
  // The base is seq - 1, so frames 5 and 6 follow on from each other. Without list changes the
  // "lists" key is left out, as in the folded text expected below.
  const auto frame = [](int seq, const std::string& members, const std::string& lists = "") {
    std::string out = R"({"snapshotFrame":"delta","seq":)" + std::to_string(seq) + R"(,"base":)" +
                      std::to_string(seq - 1) + R"(,"members":{)" + members + "}";
    if (!lists.empty()) out += R"(,"lists":{)" + lists + "}";
    return out + "}";
  };
  const std::string append = R"("events":{"head":3,"tail":0,"items":[{"id":"e4"}]})";
  const std::string receipts = R"("travel.receipts":{"head":0,"tail":2,"items":[{"tripId":"t3"}]})";

  EXPECT_EQ(fold_deltas(frame(5, R"("now":1)", append), frame(6, R"("now":2)", receipts)),
            R"({"snapshotFrame":"delta","seq":6,"base":4,"members":{"now":2},"lists":{)" + append + "," + receipts +
                "}}")
      << "changes to two lists both travel";
  EXPECT_EQ(fold_deltas(frame(5, R"("now":1)", append), frame(6, R"("events":[],"now":2)")),
            R"({"snapshotFrame":"delta","seq":6,"base":4,"members":{"events":[],"now":2}})")
      << "a list sent whole later drops the change before it";
  EXPECT_EQ(fold_deltas(frame(5, R"("now":1)"), frame(6, R"("now":2)", append)),
            R"({"snapshotFrame":"delta","seq":6,"base":4,"members":{"now":2},"lists":{)" + append + "}}");
  // The second change counts on the list as the first left it, so the two cannot simply be put
  // side by side.
  EXPECT_EQ(fold_deltas(frame(5, "", append), frame(6, "", append)), std::nullopt) << "two changes to one list";
  EXPECT_EQ(fold_deltas(frame(5, R"("events":[])"), frame(6, "", append)), std::nullopt)
      << "a change to a list the older frame sends whole";
}

}  // namespace
}  // namespace vemora::desktop
