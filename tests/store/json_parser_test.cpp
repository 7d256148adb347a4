#include "base/json/parser.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vemora::json {
namespace {

using namespace std::string_literals;

Node parsed(std::string_view text) {
  auto result = parse(text);
  EXPECT_TRUE(result.has_value()) << "rejected " << text << ": " << result.error().describe();
  return result ? std::move(*result) : Node();
}

ParseError rejected(std::string_view text) {
  auto result = parse(text);
  EXPECT_FALSE(result.has_value()) << "accepted " << text;
  return result ? ParseError{} : result.error();
}

struct ErrorCase {
  std::string text;
  std::string message;
  uint32_t line;
  uint32_t column;
};

void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("input: " + c.text);
    const ParseError error = rejected(c.text);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.pos.line, c.line);
    EXPECT_EQ(error.pos.column, c.column);
  }
}

std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (int k = 0; k < depth; ++k) text += open;
  text += inner;
  for (int k = 0; k < depth; ++k) text += close;
  return text;
}

TEST(JsonParse, DescribeAppendsThePosition) {
  EXPECT_EQ(rejected("[1,\n 2,]").describe(), "trailing comma at line 2 column 4");
}

TEST(JsonParse, IntegersKeepTheirClassAndValue) {
  struct Case {
    std::string text;
    Kind kind;
    uint64_t u;
    int64_t i;
  };
  const std::vector<Case> cases = {
      {"0", Kind::Unsigned, 0, 0},
      {"-0", Kind::Unsigned, 0, 0},
      {"7", Kind::Unsigned, 7, 0},
      {"18446744073709551615", Kind::Unsigned, UINT64_MAX, 0},
      {"9223372036854775808", Kind::Unsigned, uint64_t{1} << 63, 0},
      {"-1", Kind::Signed, 0, -1},
      {"-9223372036854775808", Kind::Signed, 0, INT64_MIN},
      {"-9223372036854775807", Kind::Signed, 0, -INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Node n = parsed(c.text);
    ASSERT_EQ(n.kind, c.kind);
    if (c.kind == Kind::Unsigned) {
      EXPECT_EQ(n.u, c.u);
    } else {
      EXPECT_EQ(n.i, c.i);
    }
  }
}

TEST(JsonParse, FractionsExponentsAndHugeIntegersAreFloats) {
  struct Case {
    std::string text;
    double value;
  };
  const std::vector<Case> cases = {
      {"1.0", 1.0},
      {"6e1", 60.0},
      {"6E+1", 60.0},
      {"-0.0", -0.0},
      {"0e5", 0.0},
      {"-2.5e-3", -0.0025},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775808.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.1", 0.1},
      // Correctly rounded at the edges of the range.
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      // Too small for a double: zero, with the sign kept.
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000001",
       0.0},
      {"123e-10000000", 0.0},
      // A long run of digits shifts the value as much as the exponent does.
      {"1" + std::string(1'500'000, '0') + "e-2000000", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Node n = parsed(c.text);
    ASSERT_EQ(n.kind, Kind::Float);
    EXPECT_EQ(n.f, c.value);
    EXPECT_EQ(std::signbit(n.f), std::signbit(c.value));
  }
}

TEST(JsonParse, MalformedAndOverflowingNumbersAreRejected) {
  const std::string long_integer(400, '9');
  expect_errors({
      {"1e400", "number out of range", 1, 1},
      {"[-1e400]", "number out of range", 1, 2},
      {"1.7976931348623159e308", "number out of range", 1, 1},
      {long_integer, "number out of range", 1, 1},
      {"0.00001e99999999999999999999", "number out of range", 1, 1},
      {"0." + std::string(1'500'000, '0') + "1e2000000", "number out of range", 1, 1},
      {"01", "invalid number", 1, 2},
      {"-01", "invalid number", 1, 3},
      {"00", "invalid number", 1, 2},
      {"+1", "expected value", 1, 1},
      {".5", "expected value", 1, 1},
      {"1.", "EOF while parsing a value", 1, 3},
      {"[1.]", "invalid number", 1, 4},
      {"1.e5", "invalid number", 1, 3},
      {"1e", "EOF while parsing a value", 1, 3},
      {"[1e]", "invalid number", 1, 4},
      {"[1e+]", "invalid number", 1, 5},
      {"-", "EOF while parsing a value", 1, 2},
      {"[-]", "invalid number", 1, 3},
      {"NaN", "expected value", 1, 1},
      {"Infinity", "expected value", 1, 1},
      {"-Infinity", "invalid number", 1, 2},
      {"0x10", "trailing characters", 1, 2},
      {"1 2", "trailing characters", 1, 3},
  });
}

TEST(JsonParse, NestingStopsAtTheLimit) {
  const Node deepest = parsed(nested(kMaxDepth, "[", "", "]"));
  EXPECT_EQ(deepest.kind, Kind::Array);
  parsed(nested(kMaxDepth / 2, "{\"a\":[", "1", "]}"));  // 126 levels of mixed containers
  parsed(nested(kMaxDepth - 1, "{\"k\":", "{}", "}"));

  // Depth is not cumulative: siblings each reach the limit on their own.
  const std::string sibling = nested(kMaxDepth - 1, "[", "", "]");
  parsed("[" + sibling + "," + sibling + "]");

  expect_errors({
      {nested(kMaxDepth + 1, "[", "", "]"), "recursion limit exceeded", 1, 128},
      {nested(kMaxDepth, "[", "{}", "]"), "recursion limit exceeded", 1, 128},
      {nested(kMaxDepth - 1, "{\"k\":", "{\"k\":[]}", "}"), "recursion limit exceeded", 1, 127 * 5 + 1},
      {std::string(100000, '['), "recursion limit exceeded", 1, 128},
  });
}

// A budget stops the parse where the text passes it, before the rest is
// built, and names the member of the root object it was reading.
TEST(JsonParse, ABudgetRefusesTextPastItsBounds) {
  const ParseBudget budget{.max_values = 8, .max_depth = 3, .max_string_bytes = 10};
  struct Case {
    std::string text;
    std::string message;  // empty: accepted
    std::string root_key;
  };
  const std::vector<Case> cases = {
      // the root object, its three members and their four items: 8 values
      {R"({"a":[1,2],"b":[3,4],"c":null})", "", ""},
      {R"({"a":[1,2],"b":[3,4,5,6]})", "more than 8 values", "b"},
      {R"({"deep":[[["x"]]]})", "more than 3 levels of nesting", "deep"},
      {R"([[[1]]])", "", ""},
      // keys count as text: 4 + 6 bytes
      {R"({"name":"小獭"})", "", ""},
      {R"({"name":"小獭!"})", "more than 10 bytes of text", "name"},
      {R"({"name":"ok","note":"x"})", "more than 10 bytes of text", "note"},
      // an error of the text itself still names the member
      {R"({"types":[1,2,]})", "trailing comma", "types"},
      {R"({"a":1} x)", "trailing characters", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse(c.text, budget);
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().describe();
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().root_key, c.root_key);
  }

  // The probe's request: millions of numbers are refused at the first one
  // past the budget, not after the array was built.
  std::string numbers = R"({"types":[)";
  for (int i = 0; i < 200000; ++i) numbers += i == 0 ? "0" : ",0";
  numbers += "]}";
  auto refused = parse(numbers, ParseBudget{.max_values = 64 * 1024});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "more than 65536 values");
  EXPECT_EQ(refused.error().pos.column, 11u + 2u * 65534u);
  EXPECT_EQ(refused.error().root_key, "types");
  EXPECT_TRUE(parse(numbers).has_value());  // without a budget, only the depth is bounded
}

TEST(JsonParse, OnlyJsonWhitespaceSeparatesTokens) {
  const Node n = parsed(" \t\r\n[ 1 ,\t2\r\n]\n ");
  EXPECT_EQ(n.items.size(), 2u);
  expect_errors({
      {"\xEF\xBB\xBF{}", "expected value", 1, 1},
      {"\f1", "expected value", 1, 1},
      {"[1,\v2]", "expected value", 1, 4},
      {"\xC2\xA0" "1", "expected value", 1, 1},
      {"[\xC3\xA9]", "expected value", 1, 2},
      {"1\x00"s, "trailing characters", 1, 2},
  });
}

TEST(JsonParse, StructuralErrorsNameTheProblemAndItsPlace) {
  expect_errors({
      {"", "EOF while parsing a value", 1, 1},
      {"  \n ", "EOF while parsing a value", 2, 2},
      {"[", "EOF while parsing a list", 1, 2},
      {"[1", "EOF while parsing a list", 1, 3},
      {"[1,", "EOF while parsing a value", 1, 4},
      {"[1,]", "trailing comma", 1, 4},
      {"[1, ]", "trailing comma", 1, 5},
      {"[,1]", "expected value", 1, 2},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"[1:2]", "expected `,` or `]`", 1, 3},
      {"{", "EOF while parsing an object", 1, 2},
      {"{\"a\"", "EOF while parsing an object", 1, 5},
      {"{\"a\":", "EOF while parsing a value", 1, 6},
      {"{\"a\":1", "EOF while parsing an object", 1, 7},
      {"{\"a\":1,", "EOF while parsing a value", 1, 8},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"{,}", "key must be a string", 1, 2},
      {"{1:2}", "key must be a string", 1, 2},
      {"{\"a\":1,2:3}", "key must be a string", 1, 8},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"{\"a\":1]", "expected `,` or `}`", 1, 7},
      {"[1}", "expected `,` or `]`", 1, 3},
      {"]", "expected value", 1, 1},
      {"[1]]", "trailing characters", 1, 4},
      {"{} x", "trailing characters", 1, 4},
      {"tru", "EOF while parsing a value", 1, 4},
      {"trUe", "expected ident", 1, 3},
      {"[nul]", "expected ident", 1, 5},
      {"True", "expected value", 1, 1},
      {"\"abc", "EOF while parsing a string", 1, 5},
      {"'a'", "expected value", 1, 1},
  });
}

TEST(JsonParse, EscapesDecodeToUtf8) {
  struct Case {
    std::string text;
    std::string value;
  };
  const std::vector<Case> cases = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0041\u00e9\u20AC")", "aA\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", "\0"s},
      {R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("\uFFFF")", "\xEF\xBF\xBF"},
      {R"("x\u0041")", "xA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Node n = parsed(c.text);
    ASSERT_EQ(n.kind, Kind::String);
    EXPECT_EQ(n.text, c.value);
  }
}

TEST(JsonParse, BadEscapesAndLoneSurrogatesAreRejected) {
  expect_errors({
      {R"("\x")", "invalid escape", 1, 3},
      {R"("\U0041")", "invalid escape", 1, 3},
      {R"("\u12G4")", "invalid escape", 1, 6},
      {R"("\u12)", "EOF while parsing a string", 1, 6},
      {"\"\\", "EOF while parsing a string", 1, 3},
      {R"("\uD800")", "unexpected end of hex escape", 1, 8},
      {R"("\uD800\n")", "unexpected end of hex escape", 1, 9},
      {R"("\uD800abc")", "unexpected end of hex escape", 1, 8},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape", 1, 8},
      {R"("\uD800\uD800")", "lone leading surrogate in hex escape", 1, 8},
      {R"("\uD800\u)", "EOF while parsing a string", 1, 10},
      {R"("\uDC00")", "invalid unicode code point", 1, 2},
      {R"(["ok", "\uDD1E\uD834"])", "invalid unicode code point", 1, 9},
      {R"({"\uDFAA":0})", "invalid unicode code point", 1, 3},
  });
}

TEST(JsonParse, StringsMustBeValidUtf8) {
  // Accepted at the edges of every sequence length, copied unchanged.
  for (const std::string text : {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                                 "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\x7F"}) {
    EXPECT_EQ(parsed("\"" + text + "\"").text, text);
  }
  expect_errors({
      {"\"\x80\"", "invalid UTF-8", 1, 2},
      {"\"ab\xFF\"", "invalid UTF-8", 1, 4},
      {"\"\xC0\xAF\"", "invalid UTF-8", 1, 2},               // overlong '/'
      {"\"\xC1\xBF\"", "invalid UTF-8", 1, 2},               // overlong
      {"\"\xE0\x80\xAF\"", "invalid UTF-8", 1, 2},           // overlong, 3 bytes
      {"\"\xF0\x80\x80\xAF\"", "invalid UTF-8", 1, 2},       // overlong, 4 bytes
      {"\"\xFC\x80\x80\x80\x80\xAF\"", "invalid UTF-8", 1, 2},  // old 6-byte form
      {"\"\xED\xA0\x80\"", "invalid UTF-8", 1, 2},           // U+D800 encoded directly
      {"\"\xED\xBF\xBF\"", "invalid UTF-8", 1, 2},           // U+DFFF
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8", 1, 2},       // U+110000
      {"\"\xF5\x80\x80\x80\"", "invalid UTF-8", 1, 2},
      {"\"\xE2\x82\"", "invalid UTF-8", 1, 2},               // truncated before the quote
      {"\"a\xE2\x82", "invalid UTF-8", 1, 3},                // truncated at the end
      {"\"\xC3\xA9\xC3(\"", "invalid UTF-8", 1, 4},
      {"{\"k\xE9y\":1}", "invalid UTF-8", 1, 4},             // Latin-1 in a key
  });
}

TEST(JsonParse, ControlCharactersInsideStringsAreRejected) {
  const std::string message = "control character (\\u0000-\\u001F) found while parsing a string";
  expect_errors({
      {"\"a\tb\"", message, 1, 3},
      {"\"line\nbreak\"", message, 1, 6},
      {"\"\x1F\"", message, 1, 2},
      {"[\"\x00\"]"s, message, 1, 3},
  });
}

TEST(JsonParse, RepeatedKeysStayInDocumentOrder) {
  const Node n = parsed(R"({"b":1,"a":2,"b":3,"a":4,"c":5})");
  ASSERT_EQ(n.kind, Kind::Object);
  std::vector<std::string> keys;
  std::vector<uint64_t> values;
  for (const Member& m : n.members) {
    keys.push_back(m.key);
    values.push_back(m.value.u);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "a", "c"}));
  EXPECT_EQ(values, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST(JsonValueView, SortsByKeyBytesAndKeepsTheLastRepeat) {
  const Node n = parsed(
      "{\"z\":1,\"\xC3\xA9\":2,\"ab\":3,\"a\":4,\"\":5,\"z\":6,\"B\":7,\"a\":8,\"z\":9,\"a\\u0000\":10}");
  std::vector<std::string> keys;
  std::vector<uint64_t> values;
  for (const Member* m : value_view(n)) {
    keys.push_back(m->key);
    values.push_back(m->value.u);
  }
  // Byte order: upper case before lower, a prefix before its extensions,
  // and non-ASCII (lead byte 0xC3) after all of ASCII.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "a\0"s, "ab", "z", "\xC3\xA9"}));
  EXPECT_EQ(values, (std::vector<uint64_t>{5, 7, 8, 10, 3, 9, 2}));

  EXPECT_TRUE(value_view(parsed("{}")).empty());
}

TEST(JsonValueView, FindMemberSeesTheLastOccurrence) {
  const Node n = parsed(R"({"a":1,"b":2,"a":3})");
  const Member* a = find_member(n, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, &n.members[2]);
  EXPECT_EQ(find_member(n, "b"), &n.members[1]);
  EXPECT_EQ(find_member(n, "A"), nullptr);
  EXPECT_EQ(find_member(n, ""), nullptr);
  EXPECT_EQ(find_member(n, "a\0"s), nullptr);
}

TEST(JsonParse, ValuesRecordWhereTheyEnd) {
  // Columns count bytes: the é before "n" on line 3 takes two.
  const std::string text =
      "{\n"
      "  \"name\": \"Mia\",\n"                     // line 2
      "  \"\xC3\xA9n\": [true, false, null],\n"    // line 3
      "  \"n\": -12.5e1,\n"                        // line 4
      "  \"o\": {\"k\": 42}\n"                     // line 5
      "}\n";
  const Node n = parsed(text);
  ASSERT_EQ(n.members.size(), 4u);
  const auto check = [](Pos at, uint32_t line, uint32_t column) {
    EXPECT_EQ(at.line, line);
    EXPECT_EQ(at.column, column);
  };
  check(n.end, 6, 1);
  check(n.members[0].key_end, 2, 8);
  check(n.members[0].value.end, 2, 15);
  check(n.members[1].key_end, 3, 7);
  const Node& list = n.members[1].value;
  check(list.end, 3, 28);
  check(list.items[0].end, 3, 14);
  check(list.items[1].end, 3, 21);
  check(list.items[2].end, 3, 27);
  check(n.members[2].value.end, 4, 14);
  const Node& inner = n.members[3].value;
  check(inner.end, 5, 16);
  check(inner.members[0].key_end, 5, 11);
  check(inner.members[0].value.end, 5, 15);

  // An error late in the document reports its own line and byte column.
  expect_errors({
      {"{\n  \"\xC3\xA9\": 1,\n  \"b\": [1, 2,]\n}", "trailing comma", 3, 14},
      {"[\n1,\n\n", "EOF while parsing a value", 4, 1},
      {"[\r\n1\r\n,x]", "expected value", 3, 2},
  });
}

}  // namespace
}  // namespace vemora::json
