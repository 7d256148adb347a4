#include "travel/place_text.h"

#include <cstdint>

namespace vemora {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  while (p < end) {
    const uint8_t b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    // Most names are Chinese: three bytes whose lead byte allows any
    // continuation (E1..EC, EE, EF).
    if ((b >= 0xE1 && b <= 0xEC) || (b >= 0xEE && b <= 0xEF)) {
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      p += 3;
      continue;
    }
    size_t n = 0;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t i = 2; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += n + 1;
  }
  return true;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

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
