#pragma once
// The nickname the user gives the companion, and how its length is counted.
//
// The limit is on what the user sees, not on bytes or code points: a family
// emoji, a flag, an accented letter written with a combining accent or an
// emoji with a skin tone is one character on screen and counts once.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vemora {

inline constexpr size_t kMaxNicknameChars = 16;
inline constexpr std::string_view kDefaultNickname = "我的伙伴";

// Combining marks (U+0300..U+036F, U+1AB0..U+1AFF, U+1DC0..U+1DFF,
// U+20D0..U+20FF, U+FE20..U+FE2F) and skin-tone modifiers (U+1F3FB..U+1F3FF):
// they draw onto the character before them.
bool is_non_spacing_char(char32_t c);

// The visible characters of UTF-8 `text`. The first code point always counts.
// Joiners and variation selectors do not count, nor do the characters of
// is_non_spacing_char; two regional indicators in a row make one flag.
//
// An emoji right after a joiner joins the emoji before the joiner (skin tones
// and variation selectors on that one aside) and does not count. Anything
// else after a joiner counts: a joiner between letters joins nothing on
// screen, and ignoring what follows it would let a name of any length pass
// as one character.
size_t count_visible_chars(std::string_view text);

// The nickname to store for what the user typed: the text without white
// space at either end, or kDefaultNickname when nothing is left. A name of
// more than kMaxNicknameChars visible characters, or of more than
// kMaxNicknameCodePoints code points in all, is refused with the text shown
// to the user.
std::expected<std::string, std::string> checked_nickname(std::string_view typed);

}  // namespace vemora
