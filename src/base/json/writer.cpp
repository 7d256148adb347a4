#include "base/json/writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace vemora::json {

namespace {

// Every value goes straight into the caller's string: the store and the
// snapshot are rewritten often enough that a temporary per value shows up.

// Which bytes need an escape, and the letter of the short escapes (0 means the
// byte is written as \u00xx).
struct EscapeTable {
  std::array<bool, 256> needs{};
  std::array<char, 256> letter{};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) needs[c] = true;
    needs['"'] = true;
    needs['\\'] = true;
    letter['"'] = '"';
    letter['\\'] = '\\';
    letter['\b'] = 'b';
    letter['\t'] = 't';
    letter['\n'] = 'n';
    letter['\f'] = 'f';
    letter['\r'] = 'r';
  }
};
constexpr EscapeTable kEscape;

// A line break followed by enough indentation for any depth the parser lets
// through; deeper values (built in code) fall back to appending in pieces.
constexpr size_t kIndentLevels = 160;
struct IndentText {
  std::array<char, 1 + 2 * kIndentLevels> text{};
  constexpr IndentText() {
    text[0] = '\n';
    for (size_t i = 1; i < text.size(); ++i) text[i] = ' ';
  }
};
constexpr IndentText kIndent;

template <typename T>
void append_integer(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Lays out the shortest round-trip digits of `v` at its own width. `lo` and
// `hi` are the decimal exponents (of the first digit) written in plain
// notation. Returns the end of the text written to `buf` (at least 32 bytes).
template <typename T>
char* layout_float(char* buf, T v, int lo, int hi) {
  char* o = buf;
  if (!std::isfinite(v)) {
    std::memcpy(o, "null", 4);
    return o + 4;
  }
  // Scientific form gives the shortest digits and their exponent with no
  // guessing about which layout the library picked.
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[24];
  int n = 0;
  digits[n++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[n++] = *p++;
  }
  ++p;  // 'e'
  const bool exp_negative = *p == '-';
  ++p;  // sign
  int e = 0;
  while (p < end) e = e * 10 + (*p++ - '0');
  if (exp_negative) e = -e;

  if (e >= lo && e <= hi) {
    if (e >= 0) {
      const int whole = e + 1;
      if (n <= whole) {
        std::memcpy(o, digits, n);
        o += n;
        std::memset(o, '0', whole - n);
        o += whole - n;
        *o++ = '.';
        *o++ = '0';
      } else {
        std::memcpy(o, digits, whole);
        o += whole;
        *o++ = '.';
        std::memcpy(o, digits + whole, n - whole);
        o += n - whole;
      }
    } else {
      *o++ = '0';
      *o++ = '.';
      std::memset(o, '0', -e - 1);
      o += -e - 1;
      std::memcpy(o, digits, n);
      o += n;
    }
    return o;
  }
  *o++ = digits[0];
  if (n > 1) {
    *o++ = '.';
    std::memcpy(o, digits + 1, n - 1);
    o += n - 1;
  }
  *o++ = 'e';
  *o++ = exp_negative ? '-' : '+';
  return std::to_chars(o, o + 8, exp_negative ? -e : e).ptr;
}

// The longest text: a sign, "0.0000" and 17 digits, or a sign, 17 digits, a
// point, "e-" and three exponent digits.
constexpr size_t kFloatBuf = 48;

void append_f64(std::string& out, double v) {
  char buf[kFloatBuf];
  out.append(buf, layout_float(buf, v, -5, 15));
}

void append_f32(std::string& out, float v) {
  char buf[kFloatBuf];
  out.append(buf, layout_float(buf, v, -6, 12));
}

}  // namespace

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

std::string format_f32(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}

void append_quoted(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* run = v.data();
  const char* const end = v.data() + v.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!kEscape.needs[c]) continue;
    out.append(run, p);
    run = p + 1;
    if (const char letter = kEscape.letter[c]) {
      const char esc[2] = {'\\', letter};
      out.append(esc, 2);
    } else {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      out.append(esc, 6);
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void Writer::newline_indent(size_t depth) {
  size_t spaces = 2 * depth;
  const size_t first = std::min(spaces, 2 * kIndentLevels);
  out_.append(kIndent.text.data(), 1 + first);
  spaces -= first;
  if (spaces > 0) out_.append(spaces, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;  // a value at the top
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  if (style_ == Style::Pretty) newline_indent(empty_.size());
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  empty_.push_back(true);
}

void Writer::end_object() {
  assert(!empty_.empty() && !after_key_);
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && style_ == Style::Pretty) newline_indent(empty_.size());
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  empty_.push_back(true);
}

void Writer::end_array() {
  assert(!empty_.empty() && !after_key_);
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && style_ == Style::Pretty) newline_indent(empty_.size());
  out_.push_back(']');
}

void Writer::key(std::string_view k) {
  assert(!empty_.empty() && !after_key_);
  before_value();
  append_quoted(out_, k);
  if (style_ == Style::Pretty) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_.append("null", 4);
}

void Writer::boolean(bool v) {
  before_value();
  if (v) {
    out_.append("true", 4);
  } else {
    out_.append("false", 5);
  }
}

void Writer::unsigned_integer(uint64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::signed_integer(int64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::f64(double v) {
  before_value();
  append_f64(out_, v);
}

void Writer::f32(float v) {
  before_value();
  append_f32(out_, v);
}

void Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}

void Writer::raw(std::string_view json) {
  before_value();
  out_.append(json);
}

void Writer::any(const nlohmann::json& v) {
  using Type = nlohmann::json::value_t;
  switch (v.type()) {
    case Type::null:
      null();
      return;
    case Type::boolean:
      boolean(v.get<bool>());
      return;
    case Type::number_unsigned:
      unsigned_integer(v.get<uint64_t>());
      return;
    case Type::number_integer:
      signed_integer(v.get<int64_t>());
      return;
    case Type::number_float:
      f64(v.get<double>());
      return;
    case Type::string:
      string(v.get_ref<const nlohmann::json::string_t&>());
      return;
    case Type::array:
      begin_array();
      for (const auto& item : v.get_ref<const nlohmann::json::array_t&>()) any(item);
      end_array();
      return;
    case Type::object:
      begin_object();
      for (const auto& [k, item] : v.get_ref<const nlohmann::json::object_t&>()) {
        key(k);
        any(item);
      }
      end_object();
      return;
    case Type::binary:
    case Type::discarded:
      // Neither comes out of parsing JSON text or of the values we build.
      assert(false);
      null();
      return;
  }
}

void Writer::node(const Node& v) {
  switch (v.kind) {
    case Kind::Null:
      null();
      return;
    case Kind::Bool:
      boolean(v.boolean);
      return;
    case Kind::Unsigned:
      unsigned_integer(v.u);
      return;
    case Kind::Signed:
      signed_integer(v.i);
      return;
    case Kind::Float:
      f64(v.f);
      return;
    case Kind::String:
      string(v.text);
      return;
    case Kind::Array:
      begin_array();
      for (const Node& item : v.items) node(item);
      end_array();
      return;
    case Kind::Object:
      begin_object();
      for (const Member& m : v.members) {
        key(m.key);
        node(m.value);
      }
      end_object();
      return;
  }
}

}  // namespace vemora::json
