// The AI commands through the loopback shell of the test build, whose AI
// requests go to a stand-in chat-completions service on 127.0.0.1 given by
// --service ai=URL.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/fake_ai_service.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using Json = nlohmann::json;
using vemora::testing::FakeAiService;
using vemora::testing::TempFolder;

// The settings page's test of an OpenAI-compatible service at its built-in
// address, which the test build sends to the stand-in.
const std::string kTestArgs = R"({"settings":{"enabled":true,"provider":"openaiCompatible",)"
                              R"("apiKey":"sk-e2e","model":"deepseek-chat"}})";

// Polls until get_snapshot answers with an object. The tests assert this before sending AI
// commands, so a slow start does not look like a failed command.
bool started(const ServeProcess& app) {
  return wait_until([&] { return app.call("get_snapshot").is_object(); });
}

TEST(AiE2e, TheConnectionTestAndTheContextPreviewThroughTheLoopbackShell) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  // Declared before the app, so it is destroyed after it and can answer for as long as the program
  // runs.
  FakeAiService service;
  // The reply is registered before the service starts, and the service starts before its base
  // address goes into the program's arguments.
  service.answer("/v1/chat/completions",
                 vemora::testing::json_answer(
                     200, R"({"choices":[{"message":{"role":"assistant","content":"你好呀，我刚搬进来。"}}]})"));
  service.start();

  TempFolder home;
  // Setting .args replaces any default, so --serve has to be spelled out beside --service.
  ServeProcess app({.binary = *binary,
                    .data_home = home.path(),
                    .args = {"--serve", "--service", "ai=" + service.base()}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(started(app));

  // Uses invoke rather than call to see the HTTP status; a failure then prints the raw body.
  auto res = app.invoke("ai_test_connection", kTestArgs);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json result = parse_json(res->body);
  EXPECT_EQ(result["ok"], true) << res->body;
  EXPECT_EQ(result["provider"], "openaiCompatible");
  // The preview is the assistant's message content from the registered reply, unchanged.
  EXPECT_EQ(result["preview"], "你好呀，我刚搬进来。");
  EXPECT_EQ(result["error"], nullptr);
  const auto received = service.received();
  // Exactly one request per connection test; the assertion also guards the received[0] reads
  // below.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, "/v1/chat/completions");
  // The key passed in kTestArgs travels as a bearer token.
  EXPECT_EQ(received[0].authorization, "Bearer sk-e2e");
  EXPECT_NE(received[0].body.find("我的伙伴"), std::string::npos) << "greets the stored nickname";

  const Json preview = app.call("ai_preview_context");
  ASSERT_TRUE(preview.is_object());
  EXPECT_EQ(preview["nickname"], "我的伙伴");
  EXPECT_EQ(preview["profile"], "office");
  EXPECT_TRUE(preview.contains("contextMatrix")) << "both privacy switches are on by default";
  // The data folder is new, so no care has been recorded.
  EXPECT_EQ(preview["last7"]["careCount"], 0);
}

TEST(AiE2e, WithoutAnAiServiceTheTestBuildReachesNoService) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(started(app));
  // Same arguments as in the test above, so only the absent --service explains the different
  // outcome. The failure arrives as an ordinary result with a message for the user.
  const Json result = app.call("ai_test_connection", kTestArgs);
  EXPECT_EQ(result["ok"], false) << result.dump();
  EXPECT_EQ(result["error"], "暂时连不上 AI 服务，本地的关怀照常运行。");

  TempFolder other;
  ServeProcess refused({.binary = *binary, .data_home = other.path(), .args = {"--serve", "--service", "ai=ftp://x"}});
  EXPECT_FALSE(refused.serving());
  // The process has to end by itself with code 2 instead of serving without the AI address.
  EXPECT_EQ(refused.wait_exit(), 2) << "a service URL that is not http or https";
}

}  // namespace
}  // namespace vemora::e2e
