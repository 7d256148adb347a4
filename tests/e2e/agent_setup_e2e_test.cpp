// Installing an agent through the loopback shell of the test build, with the
// fake npm first on the program's PATH: the page's event stream receives the
// progress in order, ending with "done", and the answer carries the new
// program.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vemora::testing::TempFolder;

constexpr std::string_view kProgressEvent = "event: tova://ai-install-progress";

// The payloads of the progress events in a received stream, in order.
std::vector<Json> progress_payloads(const std::string& stream) {
  std::vector<Json> payloads;
  std::istringstream lines(stream);
  bool progress = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("event: ")) {
      progress = line == kProgressEvent;
    } else if (progress && line.starts_with("data: ")) {
      payloads.push_back(parse_json(line.substr(6)));
      progress = false;
    }
  }
  return payloads;
}

TEST(AgentSetupE2e, AnInstallReportsItsProgressToThePagesInOrder) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder root;
  const fs::path bin = root.path() / "bin";
  fs::create_directories(bin);
  fs::create_directories(root.path() / "home");
  fs::create_symlink(fs::path(VEMORA_FIXTURES_DIR) / "agents" / "fake_npm", bin / "npm");

  ServeProcess app({.binary = *binary,
                    .data_home = root.path() / "data",
                    .env = {"MORA_VI_TELEMETRY=off", "PATH=" + bin.string() + ":/usr/bin:/bin",
                            "HOME=" + (root.path() / "home").string(),
                            "XDG_RUNTIME_DIR=" + (root.path() / "run").string(),
                            "FAKE_NPM_CREATES=" + (bin / "claude").string()}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  EventStream main(app, "main");
  ASSERT_TRUE(main.wait_for(": open")) << main.received();

  auto res = app.invoke("ai_install_agent", R"({"agentId":"claude"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json result = parse_json(res->body);
  EXPECT_EQ(result["ok"], true) << res->body;
  EXPECT_EQ(result["agentId"], "claude");
  EXPECT_EQ(result["env"]["agents"][0]["path"], (bin / "claude").string());

  ASSERT_TRUE(main.wait_for(R"("stage":"done")")) << main.received();
  const std::vector<Json> events = progress_payloads(main.received());
  ASSERT_GE(events.size(), 4u) << main.received();
  EXPECT_EQ(events.front()["stage"], "prepare");
  EXPECT_EQ(events[events.size() - 2]["stage"], "verifying");
  EXPECT_EQ(events.back()["stage"], "done");
  EXPECT_EQ(events.back()["percent"], 100);
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_GE(events[i]["percent"].get<int>(), events[i - 1]["percent"].get<int>()) << events[i].dump();
  }

  // Nothing runs any more: a cancel finds no install.
  EXPECT_EQ(app.call("ai_install_agent_cancel"), false);
}

}  // namespace
}  // namespace vemora::e2e
