/*
 * Runs each sample text through two readers of the same document type, one that parses a tree and
 * converts it and one that reads the text directly, and compares what comes out. A table supplies
 * the texts, and its flag marks those where the direct read has to succeed. For the others the
 * direct read may give nothing, and only a result it does give is held against the tree's. A
 * second test looks at the bitset the direct read fills with the root fields it met.
 */
#include "base/json/direct_read.h"

#include <gtest/gtest.h>

#include <string>

#include "store/store_data.h"
#include "store/store_samples.h"

namespace vemora {
namespace {

using StoreSeen = std::bitset<json::detail::field_count<StoreData>()>;

// What the tree reader makes of a text: the document, or none when it
// refuses it.
std::optional<StoreData> through_tree(const std::string& text) {
  // A syntax error and a well-formed text that does not fit StoreData both end as nullopt, so
  // callers learn only that the text was refused.
  auto tree = json::parse(text);
  if (!tree) return std::nullopt;
  auto value = json::read_value<StoreData>(*tree);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Changes the first occurrence only. If the pattern is absent the test fails but the text still
// comes back unchanged, so a case cannot silently lose the edit it depends on.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives balanced empty lists, so nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The fast read either agrees with the tree reader or leaves the decision to
// it: it never takes a text the tree refuses, never refuses one the tree
// takes in a way the caller could see, and never reads a value differently.
TEST(DirectRead, AgreesWithTheTreeReaderOrLeavesItToDecide) {
  const std::string pretty = json::to_pretty(testing::sample_store_data());
  const std::string compact = json::to_compact(testing::sample_store_data());
  // Leaves the object open after a comma, so each text built on it has to add a key and the
  // closing brace.
  const std::string head = "{\"schema\": 3, ";
  struct Case {
    const char* what;
    std::string text;
    bool decides;  // the fast read must give the document itself
  };
  const Case cases[] = {
      {"pretty", pretty, true},
      {"compact", compact, true},
      {"white space of every kind", "\r\n\t{\t\"schema\" :\r\n3 ,\"onboardingDone\"\n:\ttrue }\n\n", true},
      {"escapes and non-ASCII text",
       head + R"("settings": {"nickname": "\u963f\"\\\/\b\f\n\r\t\ud83d\ude00 獭"}})", true},
      {"unknown keys with deep values are skipped",
       head + "\"extra\": {\"a\": [1, -2, 3.5e-2, \"x\", null, true, {\"b\": " + nested(120) + "}]}}", true},
      {"optional fields given as null", head + R"("lastBackupAt": null, "activeJourneyId": null})", true},
      {"empty lists and maps", head + R"("events": [], "ops": [], "care": {"items": {}}})", true},
      {"a record in its array form", head + R"("settings": {"work": {"ranges": [["08:00", "17:00", false]]}}})",
       false},
      {"a repeated root key keeps the last", head + R"("pet": {"pose": "a"}, "pet": {"pose": "b"}})", false},
      {"a repeated key after a value that fails", head + R"("pet": 5, "pet": {"pose": "b"}})", false},
      {"a repeated nested key", head + R"("settings": {"nickname": "a", "nickname": "b"}})", false},
      {"a repeated map key", replaced(compact, "\"items\":{", "\"items\":{\"water\":{},"), false},
      {"no schema", R"({"onboardingDone": true})", false},
      {"a top-level array", "[3]", false},
      {"a number too large for its field", head + R"("lastBackupAt": 1e400})", false},
      {"an integer beyond its field", head + R"("settings": {"care": {"water": {"cupMl": 5000000000}}}})", false},
      {"a trailing comma in an object", head + R"("onboardingDone": true,})", false},
      {"a trailing comma in a list", head + R"("ops": ["a",]})", false},
      {"a trailing comma in a skipped value", head + R"("extra": [1,]})", false},
      {"a missing colon", head + R"("onboardingDone" true})", false},
      {"a misspelt null", head + R"("lastBackupAt": nul})", false},
      {"invalid UTF-8 in a skipped value", head + "\"extra\": \"\xC0\xAF\"}", false},
      {"invalid UTF-8 in a key", head + "\"\xFF\": 1}", false},
      {"a lone surrogate", head + R"("settings": {"nickname": "\udc00"}})", false},
      {"a control character in a string", head + "\"settings\": {\"nickname\": \"a\tb\"}}", false},
      {"nesting beyond the limit in a skipped value", head + "\"extra\": " + nested(127) + "}", false},
      {"text after the document", pretty + " {}", false},
      {"an unclosed document", pretty.substr(0, pretty.size() - 2), false},
      {"a byte-order mark", "\xEF\xBB\xBF" + compact, false},
      {"an unknown care type", head + R"("runtime": {"pendingTypes": ["sleep"]}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<StoreData> tree = through_tree(c.text);
    StoreSeen seen;
    const std::optional<StoreData> direct = json::read_object_text<StoreData>(c.text, seen);
    // A false flag demands nothing here: the direct read may then give a value or decline.
    if (c.decides) {
      ASSERT_TRUE(tree.has_value());
      ASSERT_TRUE(direct.has_value());
    }
    if (direct) {
      ASSERT_TRUE(tree.has_value()) << "taken by the fast read, refused by the tree";
      EXPECT_TRUE(*direct == *tree);
    }
  }
}

// The read succeeds although schema is absent, so the bitset is what tells a caller that a field
// was not given. The unknown key sets no bit, which leaves a count of 1.
TEST(DirectRead, ReportsWhichRootFieldsTheObjectGave) {
  StoreSeen seen;
  ASSERT_TRUE(json::read_object_text<StoreData>(R"({"onboardingDone": true, "extra": 1})", seen));
  EXPECT_EQ(seen.count(), 1u);
  EXPECT_TRUE(seen.test(*json::field_index<StoreData>("onboardingDone")));
  EXPECT_FALSE(seen.test(*json::field_index<StoreData>("schema")));
}

}  // namespace
}  // namespace vemora
