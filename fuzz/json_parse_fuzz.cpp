// Fuzz target for the JSON text parser.
//
// Every input is parsed; a crash, a hang or a broken invariant (reported by
// abort) is a finding. For an accepted document the tree is checked against
// the text it came from (each recorded end position lands on the character
// that closes the value) and against nlohmann::json, which must accept the
// same document and hold the same values in value-view order. A rejected
// document must be rejected by nlohmann too, unless the reason is one of the
// rules nlohmann does not share: the nesting limit, the byte-order mark and
// a NUL byte (which nlohmann takes for the end of the text).
//
// Built with afl-g++-fast (or afl-clang-fast++) it runs in AFL++'s persistent
// mode. Built with any other compiler it reads one input from stdin, to
// replay a finding. afl-g++'s classic instrumentation defines the persistent
// mode macros but links no runtime for them, so such a build must define
// VEMORA_FUZZ_STDIN (-DCMAKE_CXX_FLAGS=-DVEMORA_FUZZ_STDIN) and runs under
// the plain fork server.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/node.h"
#include "base/json/parser.h"

namespace {

using vemora::json::Kind;
using vemora::json::Member;
using vemora::json::Node;
using vemora::json::Pos;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void require(bool holds, const char* what) {
  if (!holds) broken(what);
}

// Maps line/column positions back to byte offsets of the input.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\n') starts_.push_back(k + 1);
    }
  }

  // The offset of `pos`, which may be one past the end for EOF errors.
  size_t offset(Pos pos) const {
    require(pos.line >= 1 && pos.line <= starts_.size(), "line out of range");
    require(pos.column >= 1, "column below 1");
    const size_t at = starts_[pos.line - 1] + pos.column - 1;
    const size_t line_end = pos.line < starts_.size() ? starts_[pos.line] : text_.size() + 1;
    require(at < line_end, "column past the end of its line");
    return at;
  }

  char at(Pos pos) const {
    const size_t k = offset(pos);
    require(k < text_.size(), "position past the end of the text");
    return text_[k];
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

bool closes_value(const Node& node, char c) {
  switch (node.kind) {
    case Kind::Null: return c == 'l';
    case Kind::Bool: return c == 'e';
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: return c >= '0' && c <= '9';
    case Kind::String: return c == '"';
    case Kind::Array: return c == ']';
    case Kind::Object: return c == '}';
  }
  return false;
}

bool key_less(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  const int order = std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

bool same_number(const Node& node, const nlohmann::json& other) {
  if (node.kind == Kind::Float) {
    if (!other.is_number_float()) return false;
    const double a = node.f, b = other.get<double>();
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  if (!other.is_number_integer()) return false;
  if (node.kind == Kind::Unsigned) {
    return other.is_number_unsigned() ? other.get<uint64_t>() == node.u
                                      : other.get<int64_t>() >= 0 && static_cast<uint64_t>(other.get<int64_t>()) == node.u;
  }
  return !other.is_number_unsigned() && other.get<int64_t>() == node.i;
}

// Checks `node` and everything below it against nlohmann's reading of the
// same text and against the places its parts were found at.
void check_tree(const Node& node, const nlohmann::json& other, const Lines& lines, int depth) {
  require(depth <= vemora::json::kMaxDepth, "nesting deeper than the limit");
  require(closes_value(node, lines.at(node.end)), "end position not on the value's last character");
  switch (node.kind) {
    case Kind::Null: require(other.is_null(), "null differs"); break;
    case Kind::Bool: require(other.is_boolean() && other.get<bool>() == node.boolean, "boolean differs"); break;
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: require(same_number(node, other), "number differs"); break;
    case Kind::String:
      require(other.is_string() && other.get_ref<const std::string&>() == node.text, "string differs");
      break;
    case Kind::Array: {
      require(other.is_array() && other.size() == node.items.size(), "array differs");
      size_t previous = 0;
      for (size_t k = 0; k < node.items.size(); ++k) {
        const size_t end = lines.offset(node.items[k].end);
        require(end > previous && end < lines.offset(node.end), "array element out of place");
        previous = end;
        check_tree(node.items[k], other[k], lines, depth + 1);
      }
      break;
    }
    case Kind::Object: {
      require(other.is_object(), "object differs");
      size_t previous = 0;
      for (const Member& member : node.members) {
        require(lines.at(member.key_end) == '"', "key end not on a quote");
        const size_t key_end = lines.offset(member.key_end);
        const size_t value_end = lines.offset(member.value.end);
        require(previous < key_end && key_end < value_end && value_end < lines.offset(node.end),
                "member out of place");
        previous = value_end;
      }
      const std::vector<const Member*> view = vemora::json::value_view(node);
      require(view.size() == other.size(), "value view size differs");
      auto theirs = other.items().begin();
      for (size_t k = 0; k < view.size(); ++k, ++theirs) {
        const Member* member = view[k];
        if (k > 0) require(key_less(view[k - 1]->key, member->key), "value view not sorted and unique");
        require(vemora::json::find_member(node, member->key) == member, "value view and find_member disagree");
        require(theirs.key() == member->key, "value view key order differs");
        check_tree(member->value, theirs.value(), lines, depth + 1);
      }
      break;
    }
  }
}

void check_one(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = vemora::json::parse(text);
  const Lines lines(text);
  if (!result) {
    const vemora::json::ParseError& error = result.error();
    require(!error.message.empty(), "empty error message");
    require(lines.offset(error.pos) <= size, "error position past the end");
    if (error.message == "recursion limit exceeded") return;
    if (text.starts_with("\xEF\xBB\xBF")) return;
    // nlohmann stops reading at a NUL byte as if the text ended there.
    if (text.find('\0') != std::string_view::npos) return;
    require(!nlohmann::json::accept(text), "rejected a document nlohmann accepts");
    return;
  }
  const nlohmann::json other = nlohmann::json::parse(text, nullptr, false);
  require(!other.is_discarded(), "accepted a document nlohmann rejects");
  check_tree(*result, other, lines, 0);
}

}  // namespace

#if defined(__AFL_FUZZ_TESTCASE_LEN) && !defined(VEMORA_FUZZ_STDIN)
#define VEMORA_FUZZ_PERSISTENT 1
// The AFL++ macros use GNU statement expressions.
#pragma GCC diagnostic ignored "-Wpedantic"
__AFL_FUZZ_INIT();
#endif

int main() {
#ifdef VEMORA_FUZZ_PERSISTENT
  __AFL_INIT();
  const unsigned char* buffer = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(10000)) {
    check_one(buffer, static_cast<size_t>(__AFL_FUZZ_TESTCASE_LEN));
  }
#else
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  check_one(reinterpret_cast<const uint8_t*>(input.data()), input.size());
#endif
  return 0;
}
