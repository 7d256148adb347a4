// ai_test_connection and ai_preview_context as the page calls them (through
// the dispatcher, the test on the async runtime), against a stand-in AI
// service on 127.0.0.1; and the stored last error.

#include "ai/ai_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_complete.h"
#include "ai/ai_errors.h"
#include "ai/fake_ai_service.h"
#include "ai/prompt_context.h"
#include "ai/prompts.h"
#include "backup/backup_commands.h"
#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "app/page_calls.h"
#include "platform/closed_port.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"

namespace vemora {
namespace ai_commands_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using testing::Canned;
using testing::FakeAiService;
using testing::json_answer;

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC

std::string openai_reply(std::string_view content) {
  return Json{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}}.dump();
}

class AiCommandsTest : public ::testing::Test {
 protected:
  AiCommandsTest() {
    service_.start();
    std::shared_ptr<Store> store = load_store(path(), clock_, fs_);
    {
      StoreLock locked = store->lock();
      *locked = fresh_store_data(kNow - 3'600'000);
      locked->settings.nickname = "阿树";
      locked->ai.last_error = "旧的错误";
      EXPECT_TRUE(save_store(*store, *locked));
    }
    host_ = std::make_unique<Host>(&shell_, std::move(store), telemetry_, make_host_state(kNow), clock_);
    add_ai_commands(table_, *host_);
    testing::route_commands(shell_, table_, runtime_);
    runtime_.start();
  }
  ~AiCommandsTest() override { runtime_.join(); }

  std::filesystem::path path() const { return dir_ / "com.moravi.desktop" / "mora-vi.json"; }

  void store_ai(const AiSettings& settings) {
    testing::change_and_save(*host_->store, [&](StoreData& d) { d.settings.ai = settings; });
  }
  std::string test_reply(std::string args = "{}") {
    auto reply = testing::call_and_wait(shell_, "ai_test_connection", std::move(args));
    EXPECT_EQ(reply->state(), ReplyState::Resolved) << reply->text();
    return reply->text();
  }
  Json test(std::string args = "{}") { return Json::parse(test_reply(std::move(args))); }

  AiSettings openai(std::string_view path = "/v1") const {
    AiSettings s;
    s.enabled = true;
    s.provider = AiProvider::OpenaiCompatible;
    s.base_url = service_.url(path);
    s.api_key = "sk-test";
    s.model = "gpt-test";
    return s;
  }

  testing::NoProxies no_proxies_;
  FakeAiService service_;
  testing::TempFolder dir_;
  testing::FaultyFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Telemetry> telemetry_ =
      std::make_shared<Telemetry>("ses_0", "http://127.0.0.1:9/collect", "mv_client", true, clock_);
  std::unique_ptr<Host> host_;
  CommandTable table_;
  AsyncRuntime runtime_;
};

TEST_F(AiCommandsTest, ADisabledProviderIsReportedWithoutAsking) {
  AiSettings settings = openai();
  settings.provider = AiProvider::Disabled;
  store_ai(settings);
  EXPECT_EQ(test_reply(),
            R"({"ok":false,"provider":"disabled","latencyMs":0,"preview":"","models":[],"error":"先在设置里选择一种接入方式"})");
  EXPECT_TRUE(service_.received().empty());
}

TEST_F(AiCommandsTest, AnIncompleteLocalModelSetupStillListsTheModels) {
  service_.answer("/api/tags", json_answer(200, R"({"models":[{"name":"qwen:7b"},{"name":"llama3"}]})"));
  AiSettings settings;
  settings.provider = AiProvider::Ollama;
  settings.ollama_url = service_.base();
  settings.ollama_model = " ";
  store_ai(settings);
  EXPECT_EQ(test_reply(),
            R"({"ok":false,"provider":"ollama","latencyMs":0,"preview":"","models":["llama3","qwen:7b"],)"
            R"("error":"接入参数还没填完整"})");
}

TEST_F(AiCommandsTest, AnUnreachableLocalModelServerGivesTheFriendlyTextAndTheTimeTaken) {
  ClosedPort closed;
  AiSettings settings;
  settings.provider = AiProvider::Ollama;
  settings.ollama_url = closed.base_url();
  settings.ollama_model = "qwen";
  store_ai(settings);
  const Json result = test();
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["models"], Json::array());
  EXPECT_EQ(result["error"], "暂时连不上 AI 服务，本地的关怀照常运行。");
  EXPECT_TRUE(result["latencyMs"].is_number_unsigned());

  // The time runs from the start of the test to the provider's answer.
  service_.answer("/v1/chat/completions", Canned{200, "application/json", openai_reply("嗨"), Canned::Mode::Answer, 300ms});
  store_ai(openai());
  const Json slow = test();
  EXPECT_EQ(slow["ok"], true);
  EXPECT_GE(slow["latencyMs"].get<uint64_t>(), 300u);
  EXPECT_LT(slow["latencyMs"].get<uint64_t>(), 30'000u);
}

TEST_F(AiCommandsTest, TestsTheGivenSettingsElseTheStoredOnesAndGreetsTheStoredNickname) {
  service_.answer("/v1/chat/completions", json_answer(200, openai_reply("存着的设置")));
  service_.answer("/v2/chat/completions", json_answer(200, openai_reply("  “你好呀，阿树。”  \n第二行")));
  store_ai(openai("/v1"));

  Json stored = test(R"({"settings":null})");
  EXPECT_TRUE(stored["latencyMs"].is_number_unsigned());
  stored["latencyMs"] = 0;
  EXPECT_EQ(json::to_compact(stored),
            R"({"error":null,"latencyMs":0,"models":[],"ok":true,"preview":"存着的设置","provider":"openaiCompatible"})")
      << "null tests the stored settings";
  AiSettings given = openai("/v2");
  given.enabled = false;  // the test runs anyway
  const Json answer = test(Json{{"settings", Json::parse(json::to_compact(given))}}.dump());
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["preview"], "你好呀，阿树。");
  EXPECT_EQ(answer["error"], nullptr);

  const auto got = service_.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/v1/chat/completions");
  const Json body = Json::parse(got[1].body);
  EXPECT_EQ(got[1].path, "/v2/chat/completions");
  EXPECT_EQ(body["messages"][0]["content"], compose_system_prompt(TONE_GENTLE_LINE));
  EXPECT_EQ(body["messages"][1]["content"],
            "这是第一次连线测试。请用一句 25 字以内的话，像小水獭刚搬进房间那样，向「阿树」轻轻打个招呼。只输出这句话。");

  testing::change_and_save(*host_->store, [](StoreData& d) { d.settings.nickname = ""; });
  test();
  EXPECT_NE(Json::parse(service_.received().back().body)["messages"][1]["content"].get<std::string>().find("向「」轻轻"),
            std::string::npos);

  // A malformed argument is refused before the test runs.
  service_.forget();
  const std::string refused = testing::rejected_text(shell_, "ai_test_connection", R"({"settings":{"provider":"nope"}})");
  EXPECT_NE(refused.find("`settings`"), std::string::npos) << refused;
  EXPECT_TRUE(service_.received().empty());
}

TEST_F(AiCommandsTest, AServiceThatNeverAnswersHoldsUpNoLocalWorkAndTakesFourCallsAtATime) {
  service_.answer("/v1/chat/completions", Canned{.mode = Canned::Mode::Silent});
  add_backup_commands(table_, *host_);
  AiSettings hanging = openai();
  hanging.timeout_sec = 60;
  const std::string args = Json{{"settings", Json::parse(json::to_compact(hanging))}}.dump();
  std::vector<std::shared_ptr<RecordedReply>> tests;
  for (int i = 0; i < 20; ++i) tests.push_back(shell_.invoke("ai_test_connection", args));
  for (const auto& reply : tests) ASSERT_TRUE(reply);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (service_.received().size() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);

  // The export answers while every AI call still hangs.
  shell_.desktop().queue_dialog_answer(dir_ / "out.json");
  auto exported = testing::call_and_wait(shell_, "export_data", "{}");
  EXPECT_EQ(exported->state(), ReplyState::Resolved) << exported->text();
  EXPECT_EQ(exported->text(), "\"out.json\"");
  for (const auto& reply : tests) EXPECT_EQ(reply->state(), ReplyState::Pending);
  EXPECT_EQ(service_.received().size(), 4u) << "at most four calls to one service at once";

  // The calls that waited for a turn are answered, not refused.
  service_.stop();
  for (const auto& reply : tests) {
    ASSERT_TRUE(reply->wait(10s));
    EXPECT_EQ(reply->state(), ReplyState::Resolved) << reply->text();
  }
}

TEST_F(AiCommandsTest, TheTestChangesNothing) {
  service_.answer("/v1/chat/completions", json_answer(401, R"({"error":{"message":"bad key"}})"));
  store_ai(openai());
  const std::string file_before = testing::slurp(path());
  const size_t published_before = testing::published_snapshot_count(shell_);

  const Json result = test();
  EXPECT_EQ(result["error"], "密钥没有通过验证，请检查 API Key。");
  EXPECT_EQ(testing::slurp(path()), file_before);
  EXPECT_EQ(testing::copy_of(*host_->store).ai.last_error, "旧的错误");
  EXPECT_EQ(testing::published_snapshot_count(shell_), published_before);
  EXPECT_TRUE(testing::take_usage_events(*telemetry_).empty());
}

TEST(ConnectionPreview, TheLineElseTheFirstShowableLineElseTheStartOfTheAnswer) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"line":"  “你好呀，我搬进来啦”  "})", "你好呀，我搬进来啦"},
      {R"(好的 {"line":"一二三四五六七八九十一二三四五六七八九十一二三四五六七"})", "一二三四五六七八九十一二三四五六七八九十一二三四…"},
      {R"({"line":"今天也要加油"})", R"({"line":"今天也要加油"})"},
      {"\n- 第一行\n第二行", "第一行"},
      {R"({"other":1})", R"({"other":1})"},
      {"加油\n\"\"\n  ", "加油\n\"\""},
      {"  " + std::string(50, 'a') + "  ", std::string(24, 'a') + "…"},
      {"一定要" + std::string(45, 'b'), "一定要" + std::string(37, 'b')},
  };
  for (const auto& [answer, preview] : cases) EXPECT_EQ(connection_preview(answer), preview) << answer;
}

TEST_F(AiCommandsTest, ThePreviewIsTheContextARequestWouldCarryNow) {
  {
    HostStateLock state = host_->lock_state();
    state->presence.context_signals.vector = LoadVector{.visual_load = 0.25f, .rhythm_drift = 0.5f};
  }
  const size_t published_before = testing::published_snapshot_count(shell_);
  const Json preview = testing::resolved_json(shell_, "ai_preview_context");
  const StoreData data = testing::copy_of(*host_->store);
  EXPECT_EQ(preview, build_prompt_context(data, kNow, LoadVector{.visual_load = 0.25f, .rhythm_drift = 0.5f}));
  EXPECT_EQ(preview["nickname"], "阿树");
  EXPECT_EQ(preview["contextMatrix"]["liveVector"]["visualLoad"], 0.25);
  EXPECT_EQ(testing::published_snapshot_count(shell_), published_before);
  EXPECT_TRUE(testing::take_usage_events(*telemetry_).empty());
}

TEST_F(AiCommandsTest, TheKeyAndTokenReachNoTextLogOrRecord) {
  const std::string key = "sk-MARKER-5d1e";
  const std::string token = "gw-MARKER-0b7c";
  service_.answer("/v1/chat/completions",
                  json_answer(401, R"({"error":{"message":"Incorrect API key provided: sk-MARKER-5d1e"}})"));
  service_.answer("/v2/chat/completions", json_answer(400, R"({"error":"模型不支持 sk-MARKER-5d1e"})"));
  service_.answer("/gw", json_answer(500, R"({"error":"token gw-MARKER-0b7c expired"})"));

  std::vector<AiSettings> attempts;
  AiSettings settings = openai("/v1");
  settings.api_key = key;
  attempts.push_back(settings);
  settings.base_url = service_.url("/v2");
  attempts.push_back(settings);
  settings.api_key = key + "\r\nX: 1";
  attempts.push_back(settings);
  settings = AiSettings{};
  settings.provider = AiProvider::LocalAgent;
  settings.agent_transport = AgentTransport::Http;
  settings.agent_endpoint = service_.url("/gw");
  settings.agent_token = token;
  attempts.push_back(settings);

  ::testing::internal::CaptureStderr();
  std::vector<std::string> replies;
  for (const AiSettings& tried : attempts) {
    store_ai(tried);
    replies.push_back(test_reply());
    replies.push_back(test_reply(Json{{"settings", Json::parse(json::to_compact(tried))}}.dump()));
    // What a job would record after the same failure.
    const AiReply raw = ai_complete(AiRequest{tried, "ambient_copy", "S", "U", Json::object()});
    ASSERT_FALSE(raw);
    replies.push_back(raw.error());
    set_ai_last_error(*host_->store, raw.error());
    replies.push_back(testing::read_back(path()).ai.last_error.value_or(""));
  }
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  for (const std::string& reply : replies) EXPECT_EQ(reply.find("MARKER"), std::string::npos) << reply;
  EXPECT_EQ(stderr_text.find("MARKER"), std::string::npos) << stderr_text;
  for (const TelemetryEvent& event : testing::take_usage_events(*telemetry_)) {
    EXPECT_EQ((event.event_name + (event.props ? event.props->dump() : "")).find("MARKER"), std::string::npos);
  }
  EXPECT_EQ(Json::parse(replies[4])["error"], "400 Bad Request：模型不支持 ***") << "passed through to the user, masked";
}

TEST_F(AiCommandsTest, TheLastErrorKeepsTheFriendlyTextOfTheLatestFailure) {
  set_ai_last_error(*host_->store, "401 Unauthorized：bad key");
  EXPECT_EQ(testing::copy_of(*host_->store).ai.last_error, "密钥没有通过验证，请检查 API Key。");
  set_ai_last_error(*host_->store, " 还没有填写模型名 ");
  EXPECT_EQ(testing::copy_of(*host_->store).ai.last_error, "还没有填写模型名");
  EXPECT_EQ(testing::read_back(path()).ai.last_error, "还没有填写模型名") << "saved";

  // A save that fails keeps the text in memory; the next save writes it.
  fs_.fail(testing::FsOp::Rename);
  set_ai_last_error(*host_->store, "请求超时");
  fs_.heal(testing::FsOp::Rename);
  EXPECT_EQ(testing::copy_of(*host_->store).ai.last_error, "AI 这次想得有点久，先把这一步交给本地的小规则。");
  EXPECT_EQ(testing::read_back(path()).ai.last_error, "还没有填写模型名");
}

}  // namespace
}  // namespace vemora
