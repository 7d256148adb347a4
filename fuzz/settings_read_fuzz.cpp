// Fuzz target for one record reader: the user's settings.
//
// Every input that parses is read as `Settings` by the text reader and by the
// value reader. Whatever the text reader accepts the value reader accepts too,
// with the same record (the value reader may also accept more: it keeps the
// last of a repeated key where the text reader refuses it). An accepted record
// is written, read back equal, and written again to the same bytes.
//
// Built with afl-g++ (see fuzz/CMakeLists.txt) it runs under AFL++'s fork
// server reading stdin; with any other compiler it replays one input.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "base/json/parser.h"
#include "base/json/record.h"
#include "store/settings.h"

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void check(const std::string& text) {
  auto tree = vemora::json::parse(text);
  if (!tree) return;
  auto by_text = vemora::json::read_text<vemora::Settings>(text);
  auto by_value = vemora::json::read_value<vemora::Settings>(*tree);
  if (by_text) {
    require(by_value.has_value(), "value reader refused what the text reader read");
    require(*by_text == *by_value, "the two readers disagree");
  }
  if (!by_value) return;
  const std::string written = vemora::json::to_pretty(*by_value);
  auto back = vemora::json::read_text<vemora::Settings>(written);
  require(back.has_value(), "written settings do not read back");
  require(*back == *by_value, "settings changed on a round trip");
  require(vemora::json::to_pretty(*back) == written, "second write differs");
}

}  // namespace

int main() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  check(text);
  return 0;
}
