#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vemora {
namespace utf8_test {

TEST(IsValidUtf8, AcceptsWellFormedTextAndRefusesEveryIllFormedShape) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"小水獭 · 喝水", true},
      {"\xC2\x80", true},                 // U+0080, the first two-byte form
      {"\xED\x9F\xBF", true},             // U+D7FF, just below the surrogates
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF, the last code point
      {"\xF0\x9F\xA6\xA6", true},         // an emoji
      {"\xC0\xAF", false},                // overlong "/"
      {"\xE0\x80\xAF", false},            // overlong three-byte form
      {"\xF0\x80\x80\xAF", false},        // overlong four-byte form
      {"\xED\xA0\x80", false},            // a surrogate
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\xE5\xB0", false},                // cut short at the end
      {"\x80", false},                    // a lone continuation byte
      {"ab\xFF", false},                  // never a UTF-8 byte
      {std::string("a\0b", 3), true},     // NUL is a character like any other
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(Utf8WithReplacements, KeepsValidTextAndReplacesEachIllFormedPartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"小水獭 · 喝水 \xF0\x9F\xA6\xA6", "小水獭 · 喝水 \xF0\x9F\xA6\xA6"},  // valid text untouched
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF stays
      {"ab\xFF" "c", "ab" + r + "c"},                 // never a UTF-8 byte
      {"\x80\xBF", r + r},                            // lone continuation bytes, one each
      {"\xE5\xB0", r},                                // cut short at the end: one for the whole start
      {"\xF0\x9F\xA6" "x", r + "x"},                 // cut short before ASCII
      {"\xE5\xB0\xE5\xB0\x8F", r + "小"},           // cut short before a whole character
      {"\xC0\xAF", r + r},                            // overlong two-byte form: C0 never starts one
      {"\xE0\x80\xAF", r + r + r},                   // overlong three-byte form
      {"\xF0\x80\x80\xAF", r + r + r + r},          // overlong four-byte form
      {"\xED\xA0\x80", r + r + r},                   // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // past U+10FFFF
  };
  for (const auto& c : cases) {
    const std::string repaired = utf8_with_replacements(c.bytes);
    EXPECT_EQ(repaired, c.expected) << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(is_valid_utf8(repaired)) << ::testing::PrintToString(c.bytes);
  }
}

// A cut keeps whole characters and leaves room for its mark, so the result
// never exceeds the limit.
TEST(CutToChars, KeepsTextThatFitsAndMarksACutWithinTheLimit) {
  const struct {
    std::string text;
    size_t chars;
    std::string expected;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "ab…"},
      {"小水獭喝水", 5, "小水獭喝水"},
      {"小水獭喝水", 4, "小水獭…"},
      {"\xF0\x9F\xA6\xA6\xF0\x9F\xA6\xA6", 1, "…"},
      {"ab", 0, "…"},  // a limit of 0 is taken as 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_to_chars(c.text, c.chars), c.expected) << c.text << " in " << c.chars;
  }
}

}  // namespace
}  // namespace vemora
