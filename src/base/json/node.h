#pragma once
// The one JSON tree every reader works on.
//
// Objects keep their members in document order with repeated keys kept, so the
// text reader can see a record key written twice; the value readers look at the
// same object through `value_view`, which orders members by the bytes of their
// keys and keeps only the last of a repeated key, as a parsed JSON value would.

#include <cstdint>
#include <string>
#include <vector>

namespace vemora::json {

// A place in the source text: 1-based line, 1-based byte column.
struct Pos {
  uint32_t line = 0;
  uint32_t column = 0;
};

enum class Kind : uint8_t {
  Null,
  Bool,
  Unsigned,  // a non-negative integer that fits in 64 bits
  Signed,    // a negative integer that fits in the signed 64-bit range
  Float,     // a number with a fraction or exponent, or an integer beyond both ranges
  String,
  Array,
  Object,
};

struct Member;

struct Node {
  Kind kind = Kind::Null;
  union {
    bool boolean;
    uint64_t u;
    int64_t i;
    double f;
  };
  std::string text;              // String: its content, valid UTF-8
  std::vector<Node> items;       // Array
  std::vector<Member> members;   // Object, document order, repeats kept
  Pos end;                       // the last character of the value in the text

  Node() : u(0) {}
  static Node null() { return Node(); }
  static Node of_bool(bool v) { Node n; n.kind = Kind::Bool; n.boolean = v; return n; }
  static Node of_unsigned(uint64_t v) { Node n; n.kind = Kind::Unsigned; n.u = v; return n; }
  // Negative values only; a non-negative value becomes Unsigned.
  static Node of_signed(int64_t v) {
    if (v >= 0) return of_unsigned(static_cast<uint64_t>(v));
    Node n; n.kind = Kind::Signed; n.i = v; return n;
  }
  static Node of_float(double v) { Node n; n.kind = Kind::Float; n.f = v; return n; }
  static Node of_string(std::string v) { Node n; n.kind = Kind::String; n.text = std::move(v); return n; }
  static Node array() { Node n; n.kind = Kind::Array; return n; }
  static Node object() { Node n; n.kind = Kind::Object; return n; }

  bool is_null() const { return kind == Kind::Null; }
  bool is_number() const { return kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float; }
};

struct Member {
  std::string key;
  Pos key_end;  // the closing quote of the key
  Node value;
};

// The members of an object ordered by the bytes of their keys, the last of a
// repeated key kept. Pointers into `object`, valid while it lives.
std::vector<const Member*> value_view(const Node& object);

// Finds a member as the value view would (the last occurrence), or nullptr.
const Member* find_member(const Node& object, std::string_view key);

}  // namespace vemora::json
