#pragma once
// Unicode's White_Space set, for trimming texts that come from the web
// interface or from pasted settings, where no-break and ideographic spaces
// are common. Every member is one to three bytes of UTF-8.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vemora {

inline constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                            // U+0085
    "\xC2\xA0",                                            // U+00A0
    "\xE1\x9A\x80",                                        // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",        // U+2000..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",                        // U+2028, U+2029
    "\xE2\x80\xAF",                                        // U+202F
    "\xE2\x81\x9F",                                        // U+205F
    "\xE3\x80\x80",                                        // U+3000
};

// The text without white space at either end.
constexpr std::string_view trim_white_space(std::string_view text) {
  auto strip = [&](bool front) {
    for (std::string_view space : kWhiteSpace) {
      if (front ? text.starts_with(space) : text.ends_with(space)) {
        front ? text.remove_prefix(space.size()) : text.remove_suffix(space.size());
        return true;
      }
    }
    return false;
  };
  while (strip(true)) {
  }
  while (strip(false)) {
  }
  return text;
}

// Whether the text holds nothing but white space (or nothing at all).
constexpr bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// The length of the white space member at the start of `text`, 0 if none.
constexpr size_t white_space_at(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Each run of white space becomes one plain space; none is kept at either
// end.
inline std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  size_t i = 0;
  while (i < text.size()) {
    if (const size_t space = white_space_at(text.substr(i)); space > 0) {
      pending_space = !out.empty();
      i += space;
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace vemora
