/*
 * Validates, counts, cuts and repairs UTF-8 text held as plain bytes. The validator and the
 * repairer accept the same sequences, so repaired text passes validation. Counting and cutting
 * look only at which bytes are not continuations (10xxxxxx) and never validate, so their results
 * match real characters only for valid input.
 */
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vemora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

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
    // n is the number of continuation bytes; lo and hi narrow only the first of them. E0 80 80
    // fails because 80 is below A0.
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
    // Must come before p[1] is read: with two bytes left and n = 2, the sequence is truncated.
    if (static_cast<size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t i = 2; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += n + 1;
  }
  return true;
}

size_t count_chars(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string_view first_chars(std::string_view text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts at the next character's lead byte, so the last kept character retains its continuation
    // bytes: "éa" cut to 1 returns both bytes of "é".
    if (seen == chars) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string cut_to_chars(std::string_view text, size_t chars) {
  // The "…" counts towards the limit, so five characters cut to 3 give two and "…"; a limit of 0
  // would wrap in chars - 1.
  if (chars == 0) chars = 1;
  if (count_chars(text) <= chars) return std::string(text);
  return std::string(first_chars(text, chars - 1)) + "…";
}

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // The longest valid prefix of a sequence counts as one bad part.
    size_t j = i + 1;
    bool ok = true;
    for (size_t k = 0; k < need; ++k, ++j) {
      const unsigned char lo = k == 0 ? low : 0x80;
      const unsigned char hi = k == 0 ? high : 0xBF;
      if (j >= n || at(j) < lo || at(j) > hi) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(bytes.substr(i, need + 1));
    } else {
      out.append(kReplacement);
    }
    // After a failure j is at the byte that broke the sequence, which is read again as a possible
    // start: E4 B8 41 gives one U+FFFD, then "A".
    i = j;
  }
  return out;
}

}  // namespace vemora
