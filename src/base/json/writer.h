#pragma once
// The writer of every stored document and every reply.
//
// Pretty style: two spaces per level, one member or element per line, "{}" and
// "[]" for empty containers, ": " after keys. Compact style: no whitespace at
// all. Both share the number and string rules:
// - text is escaped as \" \\ \b \t \n \f \r and \u00xx for other control
//   characters; everything else (including '/', U+007F and non-ASCII) is
//   written as its UTF-8 bytes;
// - a float is written as the shortest text that reads back to the same value
//   at its own width; 64-bit floats in [1e-5, 1e16) and 32-bit floats in
//   [1e-6, 1e13) in plain notation with at least one digit after the point,
//   others as d[.ddd]e±x; zero as 0.0 / -0.0; NaN and infinities as null.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json/node.h"

namespace vemora::json {

enum class Style { Pretty, Compact };

class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::Pretty) : out_(out), style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the current object.
  void key(std::string_view k);

  void null();
  void boolean(bool v);
  void unsigned_integer(uint64_t v);
  void signed_integer(int64_t v);
  void f64(double v);
  void f32(float v);
  void string(std::string_view v);
  // Any JSON value: object members in the order the value holds them
  // (nlohmann's objects keep byte order of keys), numbers by their kind.
  void any(const nlohmann::json& v);
  // A parsed tree, members in document order.
  void node(const Node& v);
  // A value already serialised (one complete JSON value, e.g. a cached
  // array), appended byte for byte in the place of the next value. It keeps
  // its own layout, so in the pretty style it is not re-indented.
  void raw(std::string_view json);

  Style style() const { return style_; }

 private:
  void before_value();
  void newline_indent(size_t depth);

  std::string& out_;
  Style style_;
  // One entry per open container: whether it has no member yet.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

// The float forms on their own, as the writer prints them (non-finite: "null").
std::string format_f64(double v);
std::string format_f32(float v);
// Appends `v` as a quoted, escaped JSON string.
void append_quoted(std::string& out, std::string_view v);

}  // namespace vemora::json
