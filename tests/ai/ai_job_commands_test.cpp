// The AI job commands, the trip story writer and the background job as they
// run against a stand-in AI service on 127.0.0.1: what each request carries,
// what is stored and recorded, and what stays untouched when AI is off or
// fails.

#include "ai/ai_job_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_commands.h"
#include "ai/ai_tick.h"
#include "ai/ambient_copy.h"
#include "ai/fake_ai_service.h"
#include "ai/prompts.h"
#include "ai/travel_story_ai.h"
#include "app/command_fixture.h"
#include "base/calendar/local_time.h"
#include "core/context_model.h"
#include "platform/closed_port.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace ai_job_commands_test {

using Json = nlohmann::json;
using testing::Canned;
using testing::FakeAiService;
using testing::json_answer;

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC
// Used both in the endpoint that gateway() builds and in the path that answer() registers. The two
// must match, or a request would not reach the canned reply.
constexpr std::string_view kGatewayPath = "/mora-vi";

// A complete pack: lines for all three kinds plus a wish.
// AFailedAnswerIsKeptAsTheLastErrorAndTheOldPackStays sends one without movement lines or a wish,
// and that counts as a failure.
constexpr std::string_view kPackReply =
    R"({"waterLines":["慢慢喝一口温水"],"eyesLines":["看一眼窗外的树"],"movementLines":["站起来伸个懒腰"],"wish":"晒太阳"})";

// Gives each test a store whose AI settings point at the local service, with both sets of AI
// commands registered. Tests set a canned reply, run a command, then compare up to four views: the
// request received, the published snapshot, the store in memory or on disk, and the usage events.
class AiJobCommandsTest : public testing::CommandFixture<> {
 protected:
  void SetUp() override {
    // Must come before start(), because the seeding callback calls gateway(), which asks the
    // service for its URL.
    service_.start();
    start({.now = kNow, .created = kNow - 86'400'000}, [this](StoreData& data) {
      data.settings.ai = gateway();
      // A marker that lets tests tell three outcomes apart: a success clears it, a reported
      // failure replaces it, and a silent fallback leaves it as it was.
      data.ai.last_error = "旧的错误";
    },
          [](CommandTable& table, Host& host) {
            add_ai_commands(table, host);
            add_ai_job_commands(table, host);
          });
  }
  void TearDown() override {
    // Stopped before the join so that a background request still waiting for an answer ends;
    // joining first could wait on that request.
    service_.stop();
    runtime_.join();
  }

  // Settings that count as connected. The feature switches keep their defaults, which the tests
  // rely on being on; a test that needs one off clears it through set_ai().
  AiSettings gateway() const {
    AiSettings s;
    s.enabled = true;
    s.provider = AiProvider::LocalAgent;
    s.agent_transport = AgentTransport::Http;
    s.agent_endpoint = service_.url(kGatewayPath);
    s.agent_token = "agent-secret";
    return s;
  }
  // The reply is wrapped as a string in a "text" field, so JSON passed here is encoded twice: once
  // as the pack or card list, once as the gateway's envelope.
  void answer(std::string_view text) { service_.answer(std::string(kGatewayPath), json_answer(200, Json{{"text", text}}.dump())); }
  void set_ai(const std::function<void(AiSettings&)>& change) {
    change_store([&](StoreData& data) { change(data.settings.ai); });
  }
  // The one request the gateway received.
  Json only_request() {
    const std::vector<testing::Received> got = service_.received();
    EXPECT_EQ(got.size(), 1u);
    // EXPECT_EQ does not stop the function, so front() must be guarded here. ASSERT_EQ is no
    // option, as it works only in functions returning void.
    if (got.empty()) return Json();
    return Json::parse(got.front().body);
  }
  // Returns category and props of the ai_used events recorded since the last look, since reading
  // them uses them up: the fallback test sees 2, then 2 more, then none.
  std::vector<std::pair<std::string, Json>> ai_events() {
    std::vector<std::pair<std::string, Json>> out;
    for (const TelemetryEvent& e : usage_events()) {
      if (e.event_name == "ai_used") out.emplace_back(e.event_category, e.props.value_or(Json()));
    }
    return out;
  }

  // Declared before service_, so it is constructed earlier and destroyed later, and stays in place
  // for the service's whole life.
  testing::NoProxies no_proxies_;
  FakeAiService service_;
};

TEST_F(AiJobCommandsTest, RefreshAmbientSendsThePreviewContextAndStoresThePack) {
  answer(kPackReply);
  // Taken before the refresh, while the store still holds what the request will be built from. It
  // is then compared with the context actually sent, so the preview shown to the user cannot drift
  // from it.
  const Json preview = snapshot("ai_preview_context");
  const Json published = snapshot("ai_refresh_ambient", R"({"weather":null})");

  const Json request = only_request();
  EXPECT_EQ(request["task"], "ambient_copy");
  EXPECT_EQ(request["context"], preview);
  EXPECT_EQ(request["systemPrompt"], compose_system_prompt(TONE_GENTLE_LINE));
  // The expected prompt is built with the same helpers, so this checks which slot, weather and
  // context go in, not the wording.
  EXPECT_EQ(request["userPrompt"], ambient_user_prompt(ambient_slot(kNow), "", preview));
  EXPECT_EQ(service_.received().front().authorization, "Bearer agent-secret");

  const StoreData stored = on_disk();
  ASSERT_TRUE(stored.ai.ambient_cache);
  EXPECT_EQ(stored.ai.ambient_cache->date, day_key(kNow));
  EXPECT_EQ(stored.ai.ambient_cache->generated_at, kNow);
  // The seeded error is gone, so a successful refresh clears the last failure.
  EXPECT_FALSE(stored.ai.last_error);
  EXPECT_EQ(published["ai"]["ambientCache"]["wish"], "晒太阳");
  EXPECT_EQ(ai_events(), (std::vector<std::pair<std::string, Json>>{
                             {"ai", {{"feature", "ambient"}, {"provider", "local_agent"}}}}));
}

TEST_F(AiJobCommandsTest, RefusalsSendNothingAndChangeNothing) {
  struct Case {
    std::function<void(AiSettings&)> set;
    std::string command;
    std::string args;
    std::string error;
  };
  // Where a case breaks two conditions, the expected message pins which check runs first. A blank
  // endpoint counts as not connected, even with AI enabled.
  const std::vector<Case> cases = {
      {[](AiSettings& s) { s.enabled = false; }, "ai_refresh_ambient", "{}", "AI 还没连接，先保留本地台词"},
      {[](AiSettings& s) { s.agent_endpoint = " "; }, "ai_refresh_ambient", "{}", "AI 还没连接，先保留本地台词"},
      {[](AiSettings& s) { s.features.ambient_copy = false; }, "ai_refresh_ambient", "{}", "语境台词开关还没打开"},
      {[](AiSettings& s) {
         // Both are off here and the connection message wins, so memory refresh checks the
         // connection before its own switch.
         s.enabled = false;
         s.features.memory_profile = false;
       },
       "ai_memory_refresh", "{}", "先在设置里连上 AI，再来提炼记忆"},
      {[](AiSettings& s) { s.features.memory_profile = false; }, "ai_memory_refresh", "{}", "记忆画像开关还没打开"},
      {[](AiSettings& s) {
         // The reverse order from memory refresh: with both off, the receipt switch is reported
         // first. The empty kind below likewise gets its own message ahead of the connection one.
         s.enabled = false;
         s.features.receipt_insights = false;
       },
       "ai_enhance_receipt", R"({"kind":"yesterday"})", "小票洞察开关还没打开"},
      {[](AiSettings& s) { s.enabled = false; }, "ai_enhance_receipt", R"({"kind":""})", "昨天还没有可提炼的记录"},
      {[](AiSettings& s) { s.enabled = false; }, "ai_enhance_receipt", R"({"kind":"offwork"})",
       "AI 还没连接，继续用本地小票就好"},
  };
  for (const Case& c : cases) {
    change_store([&](StoreData& data) { data.settings.ai = gateway(); });
    set_ai(c.set);
    // Captured after the case's settings are applied, so the comparison covers only what the
    // refused command itself might change.
    const std::string before = memory();
    EXPECT_EQ(error(c.command, c.args), c.error) << c.command;
    EXPECT_EQ(memory(), before) << c.command;
  }
  EXPECT_TRUE(service_.received().empty());
  EXPECT_TRUE(ai_events().empty());
}

TEST_F(AiJobCommandsTest, AFailedAnswerIsKeptAsTheLastErrorAndTheOldPackStays) {
  // The date "old" is only a marker to recognise the earlier pack by after the failed refresh.
  change_store([](StoreData& data) { data.ai.ambient_cache = AmbientCopyCache{.date = "old"}; });
  answer(R"({"waterLines":["一句"],"eyesLines":["一句"]})");
  EXPECT_EQ(error("ai_refresh_ambient"), "AI 暂时没有回应，已改用本地文案。");
  EXPECT_EQ(on_disk().ai.last_error, "AI 暂时没有回应，已改用本地文案。");
  EXPECT_EQ(data().ai.ambient_cache->date, "old");

  // An HTTP error ends in the same message as an unusable pack. The provider's own text, "boom",
  // is not passed on to the user.
  service_.answer(std::string(kGatewayPath), json_answer(500, R"({"error":{"message":"boom"}})"));
  EXPECT_EQ(error("ai_memory_refresh"), "AI 暂时没有回应，已改用本地文案。");
  EXPECT_TRUE(ai_events().empty());
}

TEST_F(AiJobCommandsTest, QuickCaptureAndOffloadFallBackSilently) {
  service_.answer(std::string(kGatewayPath), json_answer(500, R"({"error":"down"})"));
  const Json proposal = snapshot("ai_quick_capture_parse", R"({"text":"喝了一杯水"})");
  // The service failed, so this result comes from the local reading of the text, which still
  // recognises water.
  EXPECT_EQ(proposal["careTypes"], Json::array({"water"}));
  EXPECT_EQ(proposal["otterReply"], "收到，先想一想再记录。");
  const Json lines = snapshot("ai_offload_reply", R"({"text":"好累","opener":"  "})");
  EXPECT_EQ(lines["lines"].size(), 2u);
  // Unlike the refresh commands, these two answer from local text and leave the last error alone.
  EXPECT_EQ(data().ai.last_error, "旧的错误");
  EXPECT_EQ(Json::parse(service_.received().back().body)["task"], "rest_offload");
  // The opener sent was only blanks, so the prompt names the default entry instead.
  EXPECT_NE(Json::parse(service_.received().back().body)["userPrompt"].get<std::string>().find("入口是「脑子很乱」"),
            std::string::npos);
  // Both requests failed yet both count as use, whereas a failed refresh records nothing.
  EXPECT_EQ(ai_events().size(), 2u);

  // With the switches off the service hears nothing, yet AI counts as used.
  service_.forget();
  set_ai([](AiSettings& s) {
    s.features.quick_capture = false;
    s.features.rest_offload_reply = false;
  });
  EXPECT_EQ(snapshot("ai_offload_reply", R"({"text":"晴天"})")["lines"].size(), 1u);
  (void)snapshot("ai_quick_capture_parse", R"({"text":"晴天"})");
  EXPECT_TRUE(service_.received().empty());
  EXPECT_EQ(ai_events().size(), 2u);

  set_ai([](AiSettings& s) { s.enabled = false; });
  (void)snapshot("ai_offload_reply", R"({"text":"晴天"})");
  EXPECT_TRUE(ai_events().empty());
}

TEST_F(AiJobCommandsTest, MemoryRefreshStoresCardsOrLeavesEverythingWhenTheSaveFails) {
  answer(R"({"memories":[{"category":"care","text":"午后常忘记喝水"}],"policyBias":{"preferGentleRest":true}})");
  // The failure hits the save, after the AI has already answered. The new cards must then not
  // remain in memory, or memory and disk would disagree.
  fs_.fail(testing::FsOp::Rename);
  const std::string before = memory();
  EXPECT_TRUE(error("ai_memory_refresh").starts_with("保存失败，未写入："));
  EXPECT_EQ(memory(), before);
  EXPECT_TRUE(ai_events().empty());

  fs_.heal_all();
  const Json published = snapshot("ai_memory_refresh");
  EXPECT_EQ(published["ai"]["memories"][0]["text"], "午后常忘记喝水");
  const StoreData stored = on_disk();
  EXPECT_EQ(stored.ai.last_memory_refresh_at, kNow);
  ASSERT_TRUE(stored.context.policy_bias);
  EXPECT_TRUE(stored.context.policy_bias->prefer_gentle_rest);
  EXPECT_EQ(Json::parse(service_.received().back().body)["task"], "memory_refresh");
}

TEST_F(AiJobCommandsTest, ReceiptInsightsAreKeptUnderTheReceiptsKey) {
  answer(R"({"lines":["今天的水喝得慢慢的","眼睛也歇过几回"]})");
  (void)snapshot("ai_enhance_receipt", R"({"kind":"offwork","weekStart":"2000-01-03"})");
  const std::string key = "offwork:" + day_key(kNow);
  EXPECT_EQ(on_disk().ai.receipt_insights.at(key).size(), 2u);
  const Json request = only_request();
  EXPECT_EQ(request["task"], "receipt_insight");
  const std::string prompt = request["userPrompt"];
  EXPECT_TRUE(prompt.starts_with("请为今天的收工小票写"));
  // A fresh store gives all zeros. The keys are in alphabetical order because nlohmann::json sorts
  // object keys by default.
  EXPECT_NE(prompt.find("真实统计：{\"activeMin\":0,\"careCount\":0,\"eyesCount\":0,\"movementCount\":0,"
                        "\"vitalityEarned\":0,\"waterCount\":0,\"waterMl\":0}"),
            std::string::npos);
  EXPECT_EQ(ai_events(), (std::vector<std::pair<std::string, Json>>{
                             {"ai", {{"feature", "receipt_insights"}, {"kind", "offwork"}, {"provider", "local_agent"}}}}));
}

TEST_F(AiJobCommandsTest, CardAndSuggestionCommandsSaveAndPublish) {
  // A null id adds a new card. Its text is trimmed and inner runs of spaces shrink to one, as the
  // next check shows.
  const Json added = snapshot("ai_memory_upsert", R"({"id":null,"category":"care","text":" 爱喝  温水 "})");
  EXPECT_EQ(added["ai"]["memories"][0]["text"], "爱喝 温水");
  EXPECT_EQ(on_disk().ai.memories.size(), 1u);
  change_store([](StoreData& data) {
    RhythmSuggestion s;
    s.id = "sug_1";
    s.action_kind = "interval";
    s.patch = {{"care", "eyes"}, {"intervalMin", 45u}};
    data.ai.suggestions.push_back(s);
  });
  fs_.fail(testing::FsOp::Rename);
  EXPECT_TRUE(error("ai_suggestion_apply", R"({"id":"sug_1"})").starts_with("保存失败，未写入："));
  // The interval is still 30 after the failed save. The suggestion must also stay unapplied, since
  // the same id is applied successfully just below.
  EXPECT_EQ(data().settings.care.at(CareType::Eyes).interval_min, 30u);
  fs_.heal_all();
  (void)snapshot("ai_suggestion_apply", R"({"id":"sug_1"})");
  EXPECT_EQ(on_disk().settings.care.at(CareType::Eyes).interval_min, 45u);
  EXPECT_EQ(error("ai_suggestion_dismiss", R"({"id":"sug_1"})"), "这条建议已经采纳过了");
  EXPECT_TRUE(ai_events().empty());
}

TravelStoryJob story_job(std::shared_ptr<Store> store, const AiSettings& ai) {
  TravelStoryJob job;
  job.trip_id = "trip_1";
  job.label = "西湖";
  // One second before kNow, so the draft's generated_at can be traced to the job's start time and
  // not to the clock.
  job.started_at = kNow - 1000;
  job.ai_settings = ai;
  job.store = std::move(store);
  job.context = TravelStoryContext{.name = "西湖", .category = "water", .area = "杭州", .season = "春",
                                   .time_of_day = "上午", .distance_text = "约 3.2 公里", .visit_no = 2};
  job.context->prompt_context = Json{{"k", "v"}};
  return job;
}

TEST_F(AiJobCommandsTest, TripStoryDraftOnlyForTheTripStillOut) {
  change_store([](StoreData& data) {
    Trip trip;
    // Must equal the job's trip_id, as a draft is kept only while that trip is the active one.
    trip.id = "trip_1";
    data.travel.active = trip;
  });
  answer(R"({"lines":["湖面有一层薄薄的光"],"collectibleText":"一片柳叶"})");
  write_travel_ai_story(story_job(host_->store, gateway()), {.weather_text = "晴 22°C", .admin = "浙江省杭州市"},
                        shared_ai_http());
  const Json request = only_request();
  EXPECT_EQ(request["task"], "travel_story");
  EXPECT_EQ(request["context"], (Json{{"k", "v"}}));
  // The context's area is 杭州, but the prompt carries 浙江省杭州市: the admin name passed with the
  // weather takes precedence.
  EXPECT_NE(request["userPrompt"].get<std::string>().find(
                "已知事实：地名「西湖」；类别「water」；行政区「浙江省杭州市」；季节「春」；时段「上午」；天气「晴 22°C」；第 2 "
                "次去；距离 约 3.2 公里。\n脱敏背景：{\"k\":\"v\"}\n"),
            std::string::npos);
  StoreData stored = on_disk();
  ASSERT_TRUE(stored.ai.travel_drafts.contains("trip_1"));
  EXPECT_EQ(stored.ai.travel_drafts["trip_1"].collectible_text, "一片柳叶");
  EXPECT_EQ(stored.ai.travel_drafts["trip_1"].generated_at, kNow - 1000);
  EXPECT_FALSE(stored.ai.last_error);

  // Cancelled before the answer: no draft, though an error is still kept.
  change_store([](StoreData& data) {
    data.travel.active.reset();
    data.ai.travel_drafts.clear();
  });
  // The good answer is still registered, so the missing draft is due to the ended trip and not to
  // a failed request.
  write_travel_ai_story(story_job(host_->store, gateway()), {}, shared_ai_http());
  EXPECT_TRUE(on_disk().ai.travel_drafts.empty());
  answer(R"({"lines":[]})");
  write_travel_ai_story(story_job(host_->store, gateway()), {}, shared_ai_http());
  EXPECT_EQ(on_disk().ai.last_error, "AI 暂时没有回应，已改用本地文案。");
  EXPECT_NE(Json::parse(service_.received().back().body)["userPrompt"].get<std::string>().find("天气「未获取」"),
            std::string::npos);
}

// Waits, within a bound, for the background job to let go of its flag.
bool flag_cleared(Host& host) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host.ai_job_running.load()) {
    // Gives up after 30 seconds, so a job that never finishes fails the test instead of hanging
    // it.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(AiJobCommandsTest, BackgroundCheckSpacingAndTheJobsFlag) {
  // Runs background work on the fixture's runtime, which TearDown joins, so no job outlives the
  // test.
  host_->spawn_background = [this](std::move_only_function<void()> work) {
    return runtime_.spawn_blocking(std::move(work));
  };
  const AiTickConditions seen{.active = true, .signals_computed = true};
  // Holds the state and store locks for one check only. They are released on return, so the
  // change_state and data calls between steps can take them.
  auto step = [&](int64_t now, AiTickConditions c) {
    HostLocks locks = host_->lock_state_and_store();
    return ai_tick_step(locks.state(), locks.data(), now, c, host_->ai_job_running.load());
  };
  // The first check waits a full interval after start; an inactive user or
  // signals switched off never get one.
  EXPECT_FALSE(step(kNow + 899'999, seen));
  EXPECT_FALSE(step(kNow + 900'000, {.active = false, .signals_computed = true}));
  EXPECT_FALSE(step(kNow + 900'000, {.active = true, .signals_computed = false}));
  // The interval is 900,000 ms, or 15 minutes, and counts as passed at exactly that value; one
  // millisecond less was refused above. The two refusals at this same time did not move the last
  // check, or this one would be refused too.
  std::optional<BackgroundAiJob> job = step(kNow + 900'000, seen);
  ASSERT_TRUE(job);
  change_state([](HostState& state) { EXPECT_EQ(state.ai.last_ai_check_at, kNow + 900'000); });

  // A provider that never answers holds the job, not the monitor.
  service_.answer(std::string(kGatewayPath), Canned{.body = "{}", .mode = Canned::Mode::Silent});
  start_background_ai_job(*host_, std::move(*job));
  EXPECT_TRUE(host_->ai_job_running.load());
  // By time alone a check is due, 900,000 ms after the last, so only the running job holds it
  // back.
  EXPECT_FALSE(step(kNow + 1'800'000, seen));  // a job runs: no check, no move
  change_state([](HostState& state) { EXPECT_EQ(state.ai.last_ai_check_at, kNow + 900'000); });
  // Ends the unanswered request, so the job fails and clears its flag.
  service_.stop();
  ASSERT_TRUE(flag_cleared(*host_));
  EXPECT_EQ(data().ai.last_error, "旧的错误");  // background failures are not reported
  EXPECT_FALSE(data().ai.ambient_cache);

  // A check that finds nothing to do still waits another interval.
  change_store([](StoreData& data) {
    data.settings.ai.features.ambient_copy = false;
    data.settings.ai.features.memory_profile = false;
  });
  EXPECT_FALSE(step(kNow + 2'700'000, seen));
  change_state([](HostState& state) { EXPECT_EQ(state.ai.last_ai_check_at, kNow + 2'700'000); });
}

TEST_F(AiJobCommandsTest, BackgroundPackKeepsTheJobsDateAndSlot) {
  answer(kPackReply);
  // Date and slot are fixed when the job is made. They are chosen to differ from kNow's UTC day
  // and morning hour, so recomputing them when the answer arrives would show.
  BackgroundAiJob job{AmbientJob{gateway(), Json::object(), "2025-03-09", "night"}, kNow};
  // Set by hand because this test skips start_background_ai_job; run_background_ai_job clears it
  // when done.
  host_->ai_job_running = true;
  run_background_ai_job(std::move(job), host_->store, host_->ai_job_running, shared_ai_http());
  EXPECT_FALSE(host_->ai_job_running.load());
  const StoreData stored = on_disk();
  ASSERT_TRUE(stored.ai.ambient_cache);
  EXPECT_EQ(stored.ai.ambient_cache->date, "2025-03-09");
  EXPECT_EQ(stored.ai.ambient_cache->slot, "night");
  EXPECT_FALSE(stored.ai.last_error);
  EXPECT_NE(only_request()["userPrompt"].get<std::string>().find("天气「未获取」"), std::string::npos);
  // The same refresh run as a command records an ai_used event; background work does not count as
  // use.
  EXPECT_TRUE(ai_events().empty());
}

}  // namespace
}  // namespace vemora
