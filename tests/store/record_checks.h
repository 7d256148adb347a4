#pragma once
// Small checks shared by the tests of the declared records.

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/record.h"

namespace vemora::test {

inline json::Node parsed(std::string_view text) {
  auto n = json::parse(text);
  EXPECT_TRUE(n.has_value()) << text;
  return n ? std::move(*n) : json::Node();
}

// Reads through the text and the value reader; both must agree.
template <class T>
std::expected<T, std::string> read_both(std::string_view text) {
  auto by_text = json::read_text<T>(text);
  auto by_value = json::read_value<T>(parsed(text));
  EXPECT_EQ(by_text.has_value(), by_value.has_value()) << text;
  if (by_text && by_value) {
    EXPECT_TRUE(*by_text == *by_value) << text;
  }
  return by_value;
}

// Both readers fail with `error`; the text reader adds the position.
template <class T>
void expect_read_error(std::string_view text, std::string_view error) {
  auto by_value = json::read_value<T>(parsed(text));
  ASSERT_FALSE(by_value.has_value()) << text;
  EXPECT_EQ(by_value.error(), error) << text;
  auto by_text = json::read_text<T>(text);
  ASSERT_FALSE(by_text.has_value()) << text;
  EXPECT_TRUE(by_text.error().starts_with(error)) << by_text.error();
  EXPECT_NE(by_text.error().find(" at line "), std::string::npos) << by_text.error();
}

// An object of the given members in this order, leaving out those in `drop`.
using Members = std::vector<std::pair<std::string, std::string>>;
inline std::string object_of(const Members& members, std::initializer_list<std::string_view> drop = {}) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (std::find(drop.begin(), drop.end(), key) != drop.end()) continue;
    if (out.size() > 1) out += ", ";
    out += "\"" + key + "\": " + value;
  }
  return out + "}";
}

// The members with one value replaced, or added at the end.
inline Members with(Members members, std::string_view key, std::string value) {
  auto it = std::find_if(members.begin(), members.end(), [&](const auto& kv) { return kv.first == key; });
  if (it != members.end()) {
    it->second = std::move(value);
  } else {
    members.emplace_back(std::string(key), std::move(value));
  }
  return members;
}

// A file of tests/data without its final newline.
inline std::string read_data_file(const std::string& name) {
  std::ifstream in(std::string(VEMORA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

// The value of one member of a parsed document (null when it is missing).
inline const json::Node& member_value(const json::Node& doc, std::string_view key) {
  static const json::Node missing;
  const json::Member* m = json::find_member(doc, key);
  EXPECT_NE(m, nullptr) << key;
  return m ? m->value : missing;
}

}  // namespace vemora::test
