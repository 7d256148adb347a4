// Hiding the key and the gateway token in error texts without garbling the
// rest of them.

#include "ai/secret_mask.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemora {
namespace {

constexpr std::string_view kLongKey = "sk-proj-4fQ9zT2mXv8LrB7nK1wYc3HdJ6pGs0aE";  // 40 characters

TEST(MaskSecret, OnlyTheWholeKeyAndLabelledCredentialsAreHidden) {
  static_assert(kLongKey.size() == 40);
  const std::string key(kLongKey);
  const std::string padded = "  " + key + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string_view> secret;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a one-letter key leaves every word whole", "模型 not found", "o", "模型 not found"},
      {"a seven-character key is not looked for", "key abcdefg here", "abcdefg", "key abcdefg here"},
      {"the long key echoed in a sentence", "Incorrect API key provided: " + key + ".", kLongKey,
       "Incorrect API key provided: ***."},
      {"every whole occurrence", key + " and (" + key + ")", kLongKey, "*** and (***)"},
      {"surrounding white space of the stored key is not part of it", "got " + key, padded,
       "got ***"},
      {"inside a longer word it is not the key", "x" + key + " " + key + "_2", kLongKey,
       "x" + key + " " + key + "_2"},
      {"a bearer value whatever the key", "sent Authorization: Bearer abc.def-1 twice", "o",
       "sent Authorization: Bearer *** twice"},
      {"the bearer scheme in any case", "bearer tok123", std::nullopt, "bearer ***"},
      {"query keys", "GET /v1?key=AIza-1&api_key=zz9\"x\" monkey=ok", std::nullopt,
       "GET /v1?key=***&api_key=***\"x\" monkey=ok"},
      {"an empty key value stays empty", "key=&a=1", std::nullopt, "key=&a=1"},
      {"no secret and nothing labelled", "404 Not Found", std::nullopt, "404 Not Found"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_secret(c.text, c.secret), c.expected) << c.name;
}

}  // namespace
}  // namespace vemora
