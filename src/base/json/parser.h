#pragma once
// Our strict JSON text parser.
//
// - At most 127 levels of arrays and objects; the 128th fails with
//   "recursion limit exceeded".
// - A leading byte-order mark, invalid UTF-8 (in strings or anywhere else),
//   lone surrogate escapes, control characters inside strings, trailing
//   commas and trailing non-space text are all rejected.
// - Numbers: an integer (no fraction, no exponent) that fits in 64 bits is
//   Unsigned, a negative one that fits in i64 is Signed ("-0" is Unsigned 0);
//   every other number is Float. A number whose value overflows a double
//   (1e400) is rejected with "number out of range"; one that underflows reads
//   as 0.0.
// Positions are 1-based lines and 1-based byte columns.

#include <expected>
#include <string>
#include <string_view>

#include "base/json/node.h"

namespace vemora::json {

inline constexpr int kMaxDepth = 127;

struct ParseError {
  std::string message;
  Pos pos;
  // "{message} at line {L} column {C}"
  std::string describe() const;
};

std::expected<Node, ParseError> parse(std::string_view text);

}  // namespace vemora::json
