// The test build's --service arguments.

#include "app/test_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemora {
namespace {

std::expected<std::map<std::string, std::string>, std::string> read(std::vector<std::string> words) {
  // The program name goes in before any pointer is taken: inserting later could move the strings
  // and leave `argv` dangling. `words` is a copy, so its buffers are writable as `char*` needs,
  // and they live until the call returns. `argv` has no closing null, so the count alone marks its
  // end.
  words.insert(words.begin(), "vemora-test");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return read_test_services(static_cast<int>(argv.size()), argv.data());
}

TEST(TestServices, NamedServicesAreReadAndMistakesRefused) {
  // Other arguments are passed over, not refused: without a `--service` the result is an empty
  // map, not an error.
  EXPECT_EQ(read({"--serve", "--port", "0"}), (std::map<std::string, std::string>{}));
  EXPECT_EQ(read({"--serve", "--service", "ai=http://127.0.0.1:8080/base"}),
            (std::map<std::string, std::string>{{"ai", "http://127.0.0.1:8080/base"}}));
  const auto geo = read({"--service", "nominatim=http://127.0.0.1:1", "--service", "photon=http://127.0.0.1:2",
                         "--service", "overpass=http://127.0.0.1:3", "--service", "overpass-fallback=http://127.0.0.1:4",
                         "--service", "open-meteo=https://127.0.0.1:5", "--service", "ipip=http://127.0.0.1:6",
                         "--service", "ipwho=http://127.0.0.1:7"});
  ASSERT_TRUE(geo) << geo.error();
  EXPECT_EQ(geo->size(), 7u);
  // In order: no value after the flag, no `=`, an unlisted name, an address without its scheme,
  // and one name given twice.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--service"},
           {"--service", "ai"},
           {"--service", "mail=http://127.0.0.1:1"},
           {"--service", "ai=127.0.0.1:1"},
           {"--service", "ai=http://127.0.0.1:1", "--service", "ai=http://127.0.0.1:2"},
       }) {
    EXPECT_FALSE(read(wrong)) << wrong.back();
  }
}

}  // namespace
}  // namespace vemora
