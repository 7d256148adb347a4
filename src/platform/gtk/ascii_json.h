#pragma once
// The pages' answers travel as JSON text that becomes a script string, in
// this process for the send and in the page until it is collected. A script
// string with one character beyond Latin-1 is stored at two bytes a
// character, the whole of it; a snapshot is nearly all ASCII with a few
// Chinese texts, so written with those few as \u escapes it is stored at one
// byte a character, half the memory, and parses to the same values.
//
// Header-only and free of GTK, so the layer tests can reach it.

#include <cstddef>
#include <string>
#include <string_view>

namespace vemora::desktop {

namespace ascii_json_detail {

inline void escape_unit(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

// The code point of the UTF-8 sequence at `text[i]` and its length; a byte
// that starts no valid sequence is U+FFFD of length 1.
inline unsigned decode(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  size_t need = 0;
  unsigned cp = 0;
  unsigned min = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 1, cp = lead & 0x1f, min = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 2, cp = lead & 0x0f, min = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    length = 1;
    return 0xfffd;
  }
  if (i + need >= text.size()) {
    length = 1;
    return 0xfffd;
  }
  for (size_t k = 1; k <= need; ++k) {
    const unsigned c = byte(i + k);
    if ((c & 0xc0) != 0x80) {
      length = 1;
      return 0xfffd;
    }
    cp = (cp << 6) | (c & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    length = 1;
    return 0xfffd;
  }
  length = need + 1;
  return cp;
}

}  // namespace ascii_json_detail

// `json` with every character beyond ASCII written as a \u escape (a pair of
// them beyond the Basic Multilingual Plane). In valid JSON such characters
// stand only inside strings, where the escape means the same character.
inline std::string ascii_json(std::string_view json) {
  size_t i = 0;
  while (i < json.size() && static_cast<unsigned char>(json[i]) < 0x80) ++i;
  if (i == json.size()) return std::string(json);
  std::string out;
  out.reserve(json.size() + json.size() / 16);
  out.append(json.substr(0, i));
  while (i < json.size()) {
    const auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t length = 1;
    const unsigned cp = ascii_json_detail::decode(json, i, length);
    i += length;
    if (cp >= 0x10000) {
      ascii_json_detail::escape_unit(out, 0xd800 + ((cp - 0x10000) >> 10));
      ascii_json_detail::escape_unit(out, 0xdc00 + ((cp - 0x10000) & 0x3ff));
    } else {
      ascii_json_detail::escape_unit(out, cp);
    }
  }
  return out;
}

}  // namespace vemora::desktop
