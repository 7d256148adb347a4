/*
 * Compares the JSON text made by format_f64, format_f32, append_quoted and Writer with exact
 * expected strings, and for floats also reads the text back. The float tests pair fixed tables,
 * dense around the layout limits, with seeded random bit patterns: draw makes the bits, and
 * shape_of and significant_digits judge the text. The layout tests send one call sequence,
 * write_sample, through a pretty and a compact Writer, so those two expectations differ only in
 * whitespace. The last tests hand whole nlohmann and Node trees to the writer, where key order is
 * the main difference: sorted for the first, as inserted for the second.
 */
#include "base/json/writer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vemora::json {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(JsonWriterFloat, F64Layout) {
  struct Case {
    double v;
    const char* text;
  };
  // Plain layout holds from 1e-5 up to but not including 1e16, so 1e15 keeps its zeros while 1e16
  // turns into "1e+16", and 9.99e-6 falls just under the lower limit. Whole numbers keep ".0" so
  // that they still read as floats. NaN and the infinities become null because JSON has no number
  // for them.
  const Case cases[] = {
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.25, "0.25"},
      {1234.5, "1234.5"},
      {-1234.5, "-1234.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {0.00012, "0.00012"},
      {1e-5, "0.00001"},
      {9.99e-6, "9.99e-6"},
      {0.0000015, "1.5e-6"},
      {1.5e-7, "1.5e-7"},
      {2.5e20, "2.5e+20"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {kNan, "null"},
      {-kNan, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_f64(c.v), c.text) << "bits " << std::bit_cast<uint64_t>(c.v);
  }
}

TEST(JsonWriterFloat, F32LayoutUsesItsOwnWidth) {
  struct Case {
    float v;
    const char* text;
  };
  // The limits are narrower than for doubles: 1e-6 is still plain and 1e13 is already an exponent.
  // 16777217 is 2^24 + 1, which a float cannot hold, so the literal itself is rounded to 16777216
  // before the call. Floats near 999999900000 lie 65536 apart, so the zeros in that text pad the
  // shortest digits and are not the exact stored value.
  const Case cases[] = {
      // A float widened to double would print 0.10000000149011612.
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {1.1f, "1.1"},
      {1e13f, "1e+13"},
      {1e12f, "1000000000000.0"},
      {9999999e5f, "999999900000.0"},
      {1e-6f, "0.000001"},
      {9.99e-7f, "9.99e-7"},
      {16777217.0f, "16777216.0"},
      {0.00012f, "0.00012"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},
      {-2.5e20f, "-2.5e+20"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_f32(c.v), c.text) << "bits " << std::bit_cast<uint32_t>(c.v);
  }
}

// The shape of a written finite float: plain "-?int.frac" with no needless
// zeros, or "-?d[.ddd]e[+-]x" with no trailing zeros in the digits and no
// leading zeros in the exponent. Returns "plain", "exp" or an empty text.
std::string shape_of(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto all_digits = [&](std::string_view t) {
    // An empty run is refused, which is what rejects "1." and ".5" below.
    if (t.empty()) return false;
    for (char c : t) {
      if (!is_digit(c)) return false;
    }
    return true;
  };
  const size_t e = s.find('e');
  // Without an exponent a point is required, so both "null" and a bare "5" give the empty text.
  if (e == std::string_view::npos) {
    const size_t dot = s.find('.');
    if (dot == std::string_view::npos) return "";
    const std::string_view whole = s.substr(0, dot);
    const std::string_view frac = s.substr(dot + 1);
    if (!all_digits(whole) || !all_digits(frac)) return "";
    // The size tests let a lone zero through on either side: "0.5" and "1.0" pass, "00.5" and
    // "1.50" do not.
    if (whole.size() > 1 && whole[0] == '0') return "";
    if (frac.size() > 1 && frac.back() == '0') return "";
    return "plain";
  }
  const std::string_view mant = s.substr(0, e);
  std::string_view exp = s.substr(e + 1);
  // The leading digit must be 1 to 9, so "0.5e+3" is refused and zero can never count as an
  // exponent form.
  if (mant.empty() || !is_digit(mant[0]) || mant[0] == '0') return "";
  if (mant.size() > 1) {
    // Fewer than three characters would be a digit with a bare point. The last-digit test also
    // refuses "1.0e+16", since a one-digit mantissa is written without a point.
    if (mant.size() < 3 || mant[1] != '.' || !all_digits(mant.substr(2)) || mant.back() == '0') {
      return "";
    }
  }
  if (exp.empty() || (exp[0] != '+' && exp[0] != '-')) return "";
  exp.remove_prefix(1);
  if (!all_digits(exp) || exp[0] == '0') return "";
  return "exp";
}

// Digits of the value, without leading zeros or the zeros that pad a whole
// number out to its point.
size_t significant_digits(std::string_view s) {
  // The exponent is cut off first so its digits are not counted; when there is no 'e', find
  // returns npos and substr keeps the whole text.
  s = s.substr(0, s.find('e'));
  std::string digits;
  for (char c : s) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  // For "0.00012" the digits are "000012", first is 4 and the last nonzero is at 5, giving 2. For
  // "1000000000000000.0" both ends are at 0, giving 1.
  return digits.find_last_not_of('0') - first + 1;
}

// Random bit patterns: mostly huge and tiny magnitudes, so half the draws are
// pulled into the exponents around the plain/exponent boundaries.
template <typename Bits, int MantissaBits, int Bias>
Bits draw(std::mt19937_64& rng, bool near_one) {
  Bits bits = static_cast<Bits>(rng());
  if (near_one) {
    // What is left after the sign bit and the mantissa: 64 - 1 - 52 = 11 bits for a double, 32 - 1
    // - 23 = 8 for a float.
    constexpr int kExponentBits = sizeof(Bits) * 8 - 1 - MantissaBits;
    constexpr Bits kExponentMask = ((Bits{1} << kExponentBits) - 1) << MantissaBits;
    // Magnitudes run from 2^-70, about 8.5e-22, to just under 2^61, about 2.3e18, which spans the
    // layout limits of both widths. The biased exponent stays within 57 to 187 for a float and 953
    // to 1083 for a double, so these draws are always finite and normal; zeros, subnormals, NaN
    // and infinities can come only from the other half.
    std::uniform_int_distribution<int> exp(Bias - 70, Bias + 60);
    // Only the exponent field is replaced; the sign and mantissa stay as drawn.
    bits = (bits & static_cast<Bits>(~kExponentMask)) | (static_cast<Bits>(exp(rng)) << MantissaBits);
  }
  return bits;
}

TEST(JsonWriterFloat, F64ReadsBackToTheSameBits) {
  // A fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = draw<uint64_t, 52, 1023>(rng, i % 2 == 0);
    const double v = std::bit_cast<double>(bits);
    const std::string text = format_f64(v);
    if (!std::isfinite(v)) {
      ASSERT_EQ(text, "null");
      continue;
    }
    double back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    // The end pointer is checked as well because from_chars succeeds on a valid prefix and would
    // ignore trailing characters.
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    // Bits are compared instead of values because -0.0 == 0.0 would hide a lost sign.
    ASSERT_EQ(std::bit_cast<uint64_t>(back), bits) << text;
    const double mag = std::fabs(v);
    // Zero is named apart since it lies below the lower limit yet is written plain.
    const bool plain = v == 0 || (mag >= 1e-5 && mag < 1e16);
    ASSERT_EQ(shape_of(text), plain ? "plain" : "exp") << text;
    // Seventeen significant digits are enough to tell any two doubles apart, so a longer text
    // carries needless digits.
    ASSERT_LE(significant_digits(text), 17u) << text;
  }
}

TEST(JsonWriterFloat, F32ReadsBackToTheSameBitsWithFloatDigits) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t bits = draw<uint32_t, 23, 127>(rng, i % 2 == 0);
    const float v = std::bit_cast<float>(bits);
    const std::string text = format_f32(v);
    if (!std::isfinite(v)) {
      ASSERT_EQ(text, "null");
      continue;
    }
    float back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<uint32_t>(back), bits) << text;
    const float mag = std::fabs(v);
    // The limits are float literals on purpose: 1e-6f is slightly less than the double 1e-6, so
    // comparing against the double would expect an exponent for a value the table above wants as
    // "0.000001".
    const bool plain = v == 0 || (mag >= 1e-6f && mag < 1e13f);
    ASSERT_EQ(shape_of(text), plain ? "plain" : "exp") << text;
    // Digits beyond nine would mean the value was printed at double width.
    ASSERT_LE(significant_digits(text), 9u) << text;
  }
}

TEST(JsonWriterString, Escapes) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c\nd\x1f中", "\"a\\\"b\\\\c\\nd\\u001f中\""},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
      {"/ \x7f é 🌱", "\"/ \x7f é 🌱\""},
      {"\\\\\"\"", R"("\\\\\"\"")"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_quoted(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWriterString, KeysAreEscapedLikeValues) {
  std::string out;
  Writer w(out, Style::Compact);
  w.begin_object();
  w.key("a\"\n");
  w.string("\t");
  w.end_object();
  EXPECT_EQ(out, R"({"a\"\n":"\t"})");
}

// One document touching every kind of value and container shape.
void write_sample(Writer& w) {
  w.begin_object();
  w.key("empty object");
  w.begin_object();
  w.end_object();
  w.key("empty array");
  w.begin_array();
  w.end_array();
  w.key("items");
  w.begin_array();
  w.unsigned_integer(18446744073709551615u);
  w.signed_integer(std::numeric_limits<int64_t>::min());
  w.f64(0.5);
  w.f32(0.1f);
  w.boolean(true);
  w.boolean(false);
  w.null();
  w.begin_object();
  w.key("inner");
  w.begin_array();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.end_object();
  w.end_array();
  w.key("name");
  w.string("云");
  w.end_object();
}

TEST(JsonWriterLayout, Pretty) {
  std::string out;
  // No style is given, so this also pins pretty as the default.
  Writer w(out);
  write_sample(w);
  EXPECT_EQ(out,
            "{\n"
            "  \"empty object\": {},\n"
            "  \"empty array\": [],\n"
            "  \"items\": [\n"
            "    18446744073709551615,\n"
            "    -9223372036854775808,\n"
            "    0.5,\n"
            "    0.1,\n"
            "    true,\n"
            "    false,\n"
            "    null,\n"
            "    {\n"
            "      \"inner\": [\n"
            "        []\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"name\": \"云\"\n"
            "}");
}

TEST(JsonWriterLayout, Compact) {
  std::string out;
  Writer w(out, Style::Compact);
  write_sample(w);
  EXPECT_EQ(out,
            R"({"empty object":{},"empty array":[],"items":[18446744073709551615,)"
            R"(-9223372036854775808,0.5,0.1,true,false,null,{"inner":[[]]}],"name":"云"})");
}

TEST(JsonWriterLayout, AppendsToWhatIsThereAndWritesBareValues) {
  std::string out = "x";
  Writer w(out);
  w.f64(kNan);
  EXPECT_EQ(out, "xnull");

  std::string empty_top;
  Writer e(empty_top);
  e.begin_object();
  e.end_object();
  EXPECT_EQ(empty_top, "{}");
}

// A spliced value takes the place of one value: the separators around it are
// the writer's, its own bytes are untouched.
TEST(JsonWriterLayout, RawValueTakesOneValuePlace) {
  std::string out;
  Writer w(out, Style::Compact);
  w.begin_object();
  w.key("a");
  w.raw(R"([{"x":1},"中"])");
  w.key("b");
  w.begin_array();
  w.raw("[]");
  w.raw("null");
  w.unsigned_integer(3);
  w.end_array();
  w.key("c");
  w.raw("{}");
  w.end_object();
  EXPECT_EQ(out, R"({"a":[{"x":1},"中"],"b":[[],null,3],"c":{}})");

  std::string pretty;
  Writer p(pretty);
  // Pretty layout puts each spliced value on its own indented line but leaves its inside alone:
  // "[1,2]" is not spread out.
  p.begin_array();
  p.raw("[1,2]");
  p.raw("7");
  p.end_array();
  EXPECT_EQ(pretty, "[\n  [1,2],\n  7\n]");
}

TEST(JsonWriterLayout, IndentsBeyondAnyUsualDepth) {
  constexpr int kDepth = 300;
  std::string out;
  Writer w(out);
  for (int i = 0; i < kDepth; ++i) w.begin_array();
  for (int i = 0; i < kDepth; ++i) w.end_array();

  // Builds the expected text by level, two spaces each. The innermost array is empty, so its "]"
  // follows directly and the closing lines start at kDepth - 2. A depth of 3 would give "[", "
  // [", "    []", "  ]", "]" on five lines.
  std::string want = "[";
  for (int i = 1; i < kDepth; ++i) want += "\n" + std::string(2 * i, ' ') + "[";
  want += "]";
  for (int i = kDepth - 2; i >= 0; --i) want += "\n" + std::string(2 * i, ' ') + "]";
  EXPECT_EQ(out, want);
}

TEST(JsonWriterAny, SortedKeysAndDistinctNumberKinds) {
  // Keys sort by byte, so "Z" comes before "a" and "é", whose first byte is above ASCII, comes
  // last. 1 and 1.0 must stay apart as integer and float.
  const auto v = nlohmann::json::parse(
      R"({"b":{"z":1,"a":-1,"m":1.0,"big":1e20},"é":"x","a":[],"Z":null,"t":[true,{}]})");
  std::string compact;
  Writer c(compact, Style::Compact);
  c.any(v);
  EXPECT_EQ(compact,
            R"({"Z":null,"a":[],"b":{"a":-1,"big":1e+20,"m":1.0,"z":1},"t":[true,{}],"é":"x"})");

  std::string pretty;
  Writer p(pretty);
  p.any(v["b"]);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"a\": -1,\n"
            "  \"big\": 1e+20,\n"
            "  \"m\": 1.0,\n"
            "  \"z\": 1\n"
            "}");
}

TEST(JsonWriterAny, ValuesBuiltInCode) {
  nlohmann::json v = nlohmann::json::array();
  v.push_back(int64_t{5});  // a non-negative signed number stays an integer
  v.push_back(uint64_t{18446744073709551615u});
  // Parsing cannot yield a NaN, but a value built in code can hold one.
  v.push_back(kNan);
  v.push_back(0.1);
  v.push_back("a\"/");
  std::string out;
  Writer w(out, Style::Compact);
  w.any(v);
  EXPECT_EQ(out, R"([5,18446744073709551615,null,0.1,"a\"/"])");
}

TEST(JsonWriterNode, DocumentOrderRepeatsAndKinds) {
  Node root = Node::object();
  // Appends without looking for an equal key, which is how "z" gets into the object twice; both
  // must be written, each in its own place.
  auto add = [&](std::string key, Node value) {
    Member m;
    m.key = std::move(key);
    m.value = std::move(value);
    root.members.push_back(std::move(m));
  };
  Node list = Node::array();
  list.items.push_back(Node::of_unsigned(1));
  list.items.push_back(Node::of_signed(-1));
  list.items.push_back(Node::of_float(1.0));
  list.items.push_back(Node::of_float(1e20));
  list.items.push_back(Node::object());
  list.items.push_back(Node::array());
  add("z", Node::of_string("last\n"));
  add("a", std::move(list));
  add("z", Node::of_bool(false));
  add("n", Node::null());

  std::string compact;
  Writer c(compact, Style::Compact);
  c.node(root);
  EXPECT_EQ(compact, R"({"z":"last\n","a":[1,-1,1.0,1e+20,{},[]],"z":false,"n":null})");

  std::string pretty;
  Writer p(pretty);
  p.node(root);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"z\": \"last\\n\",\n"
            "  \"a\": [\n"
            "    1,\n"
            "    -1,\n"
            "    1.0,\n"
            "    1e+20,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"z\": false,\n"
            "  \"n\": null\n"
            "}");
}

}  // namespace
}  // namespace vemora::json
