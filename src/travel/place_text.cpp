/*
 * Steps through UTF-8 text by reading each lead byte for the character's length; has_han walks a
 * name with that same step until it meets a Chinese character.
 */
#include "travel/place_text.h"

#include <cstdint>

namespace vemora {

char32_t next_char(std::string_view text, size_t& pos) {
  const auto b = static_cast<uint8_t>(text[pos]);
  size_t n = 0;
  char32_t c = b;
  if (b >= 0xF0) {
    n = 3;
    c = b & 0x07;
  } else if (b >= 0xE0) {
    n = 2;
    c = b & 0x0F;
  } else if (b >= 0xC0) {
    n = 1;
    c = b & 0x1F;
  }
  ++pos;
  // Stops at the end of the text, so a cut-off character reads nothing past it.
  for (size_t i = 0; i < n && pos < text.size(); ++i, ++pos) {
    c = (c << 6) | (static_cast<uint8_t>(text[pos]) & 0x3F);
  }
  return c;
}

bool has_han(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (is_han(next_char(text, pos))) return true;
  }
  return false;
}

}  // namespace vemora
