#include "base/quoted.h"

#include <algorithm>

#include "base/utf8.h"

namespace vemora {
namespace {

constexpr std::string_view kCut = "…";

// The escaped form of a single byte below 0x80.
void append_escaped(std::string& out, char c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    return;
  }
  out += c;
}

// Characters of more than one byte that still act on the terminal or the
// line: the C1 controls (U+009B starts a control sequence on some
// terminals), the bidirectional embeddings, overrides and isolates, which
// reorder what follows them, and the line and paragraph separators.
bool acts_on_the_line(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x2028 || c == 0x2029;
}

// The code point of a valid character of two or three bytes.
char32_t code_point(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  if (bytes.size() == 2) return (at(0) & 0x1F) << 6 | (at(1) & 0x3F);
  return (at(0) & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
}

// A character of two bytes or more: as it is, or "\u" and its four hex
// digits when it acts on the line.
void append_wide(std::string& out, std::string_view bytes) {
  const char32_t c = bytes.size() <= 3 ? code_point(bytes) : 0;
  if (!acts_on_the_line(c)) {
    out += bytes;
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

// How many bytes the character starting with `lead` takes in valid UTF-8.
size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

}  // namespace

std::string quoted(std::string_view text, QuoteLimit limit) {
  // The C0 controls are single bytes in UTF-8, never part of a longer
  // character; the rest that act on the line are whole characters.
  std::string shown = utf8_with_replacements(text);
  bool cut = false;
  if (limit.chars == 0) limit.chars = 1;
  if (count_chars(shown) > limit.chars) {
    shown.resize(first_chars(shown, limit.chars - 1).size());
    cut = true;
  }
  const size_t max_bytes = std::max<size_t>(limit.bytes, 2 + kCut.size());
  // Room for the text's characters: the bytes less the quotes, and less "…"
  // once a cut is known or the text turns out not to fit.
  const auto room = [&](bool with_cut) { return max_bytes - 2 - (with_cut ? kCut.size() : 0); };

  std::string body;
  body.reserve(std::min(shown.size() + 16, max_bytes));
  size_t fits_with_cut = 0;  // the body's length where a cut would leave it
  std::string piece;
  for (size_t at = 0; at < shown.size();) {
    const size_t length = char_length(static_cast<unsigned char>(shown[at]));
    piece.clear();
    if (length == 1) {
      append_escaped(piece, shown[at]);
    } else {
      append_wide(piece, std::string_view(shown).substr(at, length));
    }
    at += length;
    if (body.size() + piece.size() <= room(true)) fits_with_cut = body.size() + piece.size();
    if (body.size() + piece.size() > room(false)) {
      body.resize(fits_with_cut);
      cut = true;
      break;
    }
    body += piece;
  }
  if (cut && body.size() > room(true)) body.resize(fits_with_cut);

  std::string out;
  out.reserve(body.size() + 2 + kCut.size());
  out += '"';
  out += body;
  if (cut) out += kCut;
  out += '"';
  return out;
}

}  // namespace vemora
