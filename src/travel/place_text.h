#pragma once
// Reading place names a character at a time: the UTF-8 check the place index
// applies to every name it hands out, character counts, the Chinese-character
// test of the name rules and Unicode's White_Space property per character.

#include <cstddef>
#include <string_view>

#include "base/utf8.h"

namespace vemora {

// The code point starting at `pos` in valid UTF-8 `text`; `pos` moves past it.
char32_t next_char(std::string_view text, size_t& pos);

// U+4E00..U+9FFF, the block the name rules call Chinese.
constexpr bool is_han(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

bool has_han(std::string_view text);

// Unicode's White_Space property.
constexpr bool is_white_space_char(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace vemora
