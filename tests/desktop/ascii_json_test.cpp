/*
 * Checks ascii_json by exact output for chosen byte strings, ill-formed UTF-8 among them, and by a
 * round trip through nlohmann::json.
 */
#include "platform/gtk/ascii_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace vemora::desktop {
namespace {

TEST(AsciiJson, WritesEveryCharacterBeyondAsciiAsAnEscape) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {R"({"a":[1,true,null],"b":"x\"y\\u4e00"})", R"({"a":[1,true,null],"b":"x\"y\\u4e00"})"},
      {"{\"t\":\"\xe5\x96\x9d\xe6\xb0\xb4\"}", R"({"t":"\u559d\u6c34"})"},             // 喝水
      {"{\"t\":\"caf\xc3\xa9\"}", R"({"t":"caf\u00e9"})"},                               // two bytes
      {"{\"t\":\"\xf0\x9f\xa6\xa6!\"}", R"({"t":"\ud83e\udda6!"})"},                     // an otter, a pair
      {"{\"t\":\"\xe6\xb0\"}", R"({"t":"\ufffd\ufffd"})"},                               // cut short
      {"{\"t\":\"\xff\xc0\xaf\"}", R"({"t":"\ufffd\ufffd\ufffd"})"},                     // never valid
      {"{\"t\":\"\xed\xa0\x80\"}", R"({"t":"\ufffd\ufffd\ufffd"})"},                     // a lone surrogate
      {"\xe6\xb0\xb4", R"(\u6c34)"},                                                     // at the very end
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_json(c.in), c.out) << c.in;
}

TEST(AsciiJson, ParsesToTheSameValues) {
  const nlohmann::json value = {
      {"name", "\xe5\xb0\x8f\xe7\x8d\xad"},  // 小獭
      {"lines", {"\xe5\x96\x9d\xe6\x9d\xaf\xe6\xb0\xb4 \xf0\x9f\x92\xa7", "plain", ""}},
      {"nested", {{"k\xc3\xa9y", 1.5}, {"quote", "a\"b\\c\n"}}},
  };
  // By default dump() leaves UTF-8 unescaped, so ascii_json has bytes to escape.
  const std::string text = value.dump();
  const std::string ascii = ascii_json(text);
  // Where char is signed, bytes from 0x80 up are negative and would pass without the cast.
  for (char c : ascii) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(nlohmann::json::parse(ascii), value);
}

}  // namespace
}  // namespace vemora::desktop
