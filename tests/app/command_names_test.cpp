// The web interface may call only the command names listed in
// web/src/bridge/commands.ts. Every command the program's table answers must
// be in that list, or a page could not call it; names listed there that the
// table does not answer yet are printed, so the gap stays in view.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "host/host_state.h"
#include "base/clock.h"
#include "platform/file_system.h"
#include "store/store_file.h"

namespace vemora {
namespace {

const std::filesystem::path kCommandList = std::filesystem::path(VEMORA_WEB_DIR) / "src" / "bridge" / "commands.ts";

// The quoted names between "export const COMMANDS = [" and the closing
// "] as const", skipping line comments.
std::vector<std::string> listed_commands(const std::string& text) {
  const std::string open = "export const COMMANDS = [";
  const size_t begin = text.find(open);
  if (begin == std::string::npos) return {};
  const size_t end = text.find("] as const", begin);
  if (end == std::string::npos) return {};
  std::istringstream block(text.substr(begin + open.size(), end - begin - open.size()));
  std::vector<std::string> names;
  std::string line;
  while (std::getline(block, line)) {
    line = line.substr(0, line.find("//"));
    size_t at = 0;
    while ((at = line.find('\'', at)) != std::string::npos) {
      const size_t close = line.find('\'', at + 1);
      if (close == std::string::npos) break;
      names.push_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
    }
  }
  return names;
}

TEST(CommandNames, EveryCommandOfTheTableIsInTheWebList) {
  std::ifstream in(kCommandList, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << kCommandList;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::vector<std::string> listed = listed_commands(buffer.str());
  ASSERT_FALSE(listed.empty()) << "no COMMANDS list found in " << kCommandList;
  const std::set<std::string> web(listed.begin(), listed.end());
  EXPECT_EQ(web.size(), listed.size()) << "a name is listed twice in " << kCommandList;

  RealFileSystem fs;
  FakeClock clock{1'741'600'800'000};
  Host host(nullptr, std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"), StoreData{}, fs),
            nullptr, make_host_state(clock.now_ms()), clock);
  const std::vector<std::string> built = make_command_table(host).names();
  ASSERT_FALSE(built.empty());

  for (const std::string& name : built) {
    EXPECT_TRUE(web.contains(name)) << "the program answers \"" << name << "\" but " << kCommandList
                                    << " does not list it";
  }

  std::vector<std::string> waiting;
  for (const std::string& name : listed) {
    if (std::find(built.begin(), built.end(), name) == built.end()) waiting.push_back(name);
  }
  std::cout << "[ listed   ] " << listed.size() - waiting.size() << " of " << listed.size() << " listed commands are built; not yet:";
  for (const std::string& name : waiting) std::cout << ' ' << name;
  std::cout << '\n';
}

}  // namespace
}  // namespace vemora
