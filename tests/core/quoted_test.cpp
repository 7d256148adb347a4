#include "base/quoted.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/utf8.h"

namespace vemora {
namespace quoted_test {

std::string repeated(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A text from a service, any length and anything in it, quoted within a
// bound of bytes for a log line: the whole quoted form, quotes, escapes and
// "…" included, stays within the bound, on one line, and is cut between
// whole characters and whole escapes.
TEST(Quoted, StaysWithinItsBytesOnOneLine) {
  constexpr QuoteLimit kLine{.chars = std::numeric_limits<size_t>::max(), .bytes = 300};
  const std::string forged = repeated("refused\n[tova] store saved\x1b]0;owned\x07\x1b[2J\r", 1 << 15);
  ASSERT_GT(forged.size(), 1'000'000u);
  const std::string forged_start = "\"refused\\n[tova] store saved\\x1b]0;owned\\x07\\x1b[2J\\rrefused\\n";
  const struct {
    const char* what;
    std::string text;
    std::string expected;  // "": only checked for the bound and the line
  } cases[] = {
      {"fits with its quotes", std::string(298, 'a'), "\"" + std::string(298, 'a') + "\""},
      {"one byte more", std::string(299, 'a'), "\"" + std::string(295, 'a') + "…\""},
      {"escapes are whole", std::string(1000, '\x1b'), "\"" + repeated("\\x1b", 73) + "…\""},
      {"characters are whole", repeated("水", 1000), "\"" + repeated("水", 98) + "…\""},
      {"an escape that would not fit whole is left out", std::string(294, 'a') + "\n" + std::string(10, 'x'),
       "\"" + std::string(294, 'a') + "…\""},
      {"a forged megabyte", forged, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = quoted(c.text, kLine);
    if (!c.expected.empty()) EXPECT_EQ(shown, c.expected);
    EXPECT_LE(shown.size(), 300u);
    EXPECT_TRUE(is_valid_utf8(shown));
    for (char ch : shown) ASSERT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << shown;
  }
  EXPECT_TRUE(quoted(forged, kLine).starts_with(forged_start));
  EXPECT_TRUE(quoted(forged, kLine).ends_with("…\""));
}

// Characters of more than one byte that a terminal acts on or that reorder
// or break the line show as escapes of their code point; the characters
// beside them, CJK and other marks included, stay as they are.
TEST(Quoted, EscapesTheWideCharactersThatActOnTheLine) {
  const struct {
    const char* what;
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"the first and last C1 controls", "a\u0080b\u009fc", "\"a\\u0080b\\u009fc\""},
      {"a C1 control sequence", "\u009b2J\u009d0;owned\u009c", "\"\\u009b2J\\u009d0;owned\\u009c\""},
      {"the bidirectional overrides", "\u202a\u202b\u202c\u202d\u202e", "\"\\u202a\\u202b\\u202c\\u202d\\u202e\""},
      {"the bidirectional isolates", "\u2066\u2067\u2068\u2069", "\"\\u2066\\u2067\\u2068\\u2069\""},
      {"the line and paragraph separators", "x\u2028y\u2029z", "\"x\\u2028y\\u2029z\""},
      {"their neighbours stay", "\u00a0\u00e9\u2027\u202f\u2065\u206a水\U0001F600", "\"\u00a0\u00e9\u2027\u202f\u2065\u206a水\U0001F600\""},
      {"a forged log line behind an override", "refused\u2028[tova] \u202esaved",
       "\"refused\\u2028[tova] \\u202esaved\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.text), c.expected) << c.what;

  // An escape is six bytes for a character of two or three: a cut by bytes
  // leaves it whole or out.
  constexpr QuoteLimit kShort{.chars = std::numeric_limits<size_t>::max(), .bytes = 2 + 3 + 6 + 3};
  EXPECT_EQ(quoted("abc\u202eefgh", kShort), "\"abc\\u202e…\"");
  EXPECT_EQ(quoted("abcd\u202eefgh", kShort), "\"abcd…\"");
}

}  // namespace quoted_test
}  // namespace vemora
