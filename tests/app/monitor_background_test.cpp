// What the monitor's tick starts and leaves to run on its own, wired as the
// program wires it: the background AI job, from the tick's check to the
// pack in the store and the next snapshot, and the upload of usage events,
// which a service that never answers must not hold the tick on.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/fake_ai_service.h"
#include "app/monitor_fixture.h"
#include "app/setup.h"
#include "core/context_model.h"
#include "host/async_runtime.h"
#include "platform/local_http_server.h"
#include "platform/scoped_env.h"

namespace vemora {
namespace {

using Json = nlohmann::json;
using testing::kMin;
using testing::kSec;

constexpr std::string_view kGatewayPath = "/mora-vi";
constexpr std::string_view kPackReply =
    R"({"waterLines":["慢慢喝一口温水"],"eyesLines":["看一眼窗外的树"],"movementLines":["站起来伸个懒腰"],"wish":"晒太阳"})";
// Every wait here is for something the test is sure to see; the bound only
// keeps a broken build from hanging.
constexpr auto kWaitBound = std::chrono::seconds(30);

class MonitorBackgroundAiTest : public testing::MonitorTest {
 protected:
  void SetUp() override {
    runtime_.start();
    service_.start();
    service_.answer(std::string(kGatewayPath), testing::json_answer(200, Json{{"text", kPackReply}}.dump()));
    MonitorTest::SetUp();
    host->spawn_background = background_work_on(runtime_);
    change([&](StoreData& d) {
      d.settings.ai.enabled = true;
      d.settings.ai.provider = AiProvider::LocalAgent;
      d.settings.ai.agent_transport = AgentTransport::Http;
      d.settings.ai.agent_endpoint = service_.url(kGatewayPath);
      d.settings.ai.features.ambient_copy = true;
    });
  }
  void TearDown() override {
    runtime_.join();
    service_.stop();
  }

  bool job_ended() {
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (host->ai_job_running.load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  testing::NoProxies no_proxies_;
  testing::FakeAiService service_;
  AsyncRuntime runtime_;
};

TEST_F(MonitorBackgroundAiTest, TheTicksCheckStartsTheJobWhoseStoredPackTheNextTickPublishes) {
  // The last check was fifteen minutes before t0 + 5 s: nothing before then.
  const int64_t armed = t0 + 5 * kSec - 15 * kMin;
  host->lock_state()->ai.last_ai_check_at = armed;
  for (int64_t t = t0 + kSec; t < t0 + 5 * kSec; t += kSec) input_at(t);
  EXPECT_TRUE(service_.received().empty());
  EXPECT_EQ(state().ai.last_ai_check_at, armed);

  // The user at the computer: the next tick checks and starts the job.
  for (int64_t t = t0 + 5 * kSec; state().ai.last_ai_check_at == armed && t <= t0 + kMin; t += kSec) input_at(t);
  const int64_t check = state().ai.last_ai_check_at;
  ASSERT_NE(check, armed) << "no tick checked for background work";
  ASSERT_TRUE(job_ended());

  const std::vector<testing::Received> asked = service_.received();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(Json::parse(asked[0].body)["task"], "ambient_copy");
  const StoreData saved = on_disk();
  ASSERT_TRUE(saved.ai.ambient_cache);
  EXPECT_EQ(saved.ai.ambient_cache->date, day_key_with_cutoff(check, day_cutoff(saved.settings.work)));
  EXPECT_EQ(saved.ai.ambient_cache->slot, ambient_slot(check));
  EXPECT_EQ(saved.ai.ambient_cache->generated_at, check);
  EXPECT_EQ(saved.ai.ambient_cache->wish, "晒太阳");

  input_at(check + kSec);
  const std::optional<Json> shown = testing::last_published_snapshot(shell);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["ai"]["ambientCache"]["waterLines"], Json::array({"慢慢喝一口温水"}));

  // The pack is fresh: the next check, due now, starts nothing.
  host->lock_state()->ai.last_ai_check_at = check + 2 * kSec - 15 * kMin;
  input_at(check + 2 * kSec);
  EXPECT_EQ(state().ai.last_ai_check_at, check + 2 * kSec);
  ASSERT_TRUE(job_ended());
  EXPECT_EQ(service_.received().size(), 1u);
}

// A statistics service that takes every upload and never answers it. Its own
// count of the requests it holds is what the test reads.
class SilentStatistics {
 public:
  SilentStatistics() {
    server_.routes().Post("/e", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++holding_;
      }
      arrived_.notify_all();
      server_.wait_for_release();
      {
        std::lock_guard lock(mutex_);
        --holding_;
      }
      res.status = 204;
    });
    server_.start();
  }

  std::string url() const { return server_.url("/e"); }
  // Waits until `n` uploads are held; false past the bound.
  bool holds(int n) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, kWaitBound, [&] { return holding_ >= n; });
  }
  int holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void release() { server_.release(); }

 private:
  // Before the server, which ends its handlers when it goes: they touch these.
  std::mutex mutex_;
  std::condition_variable arrived_;
  int holding_ = 0;
  testing::LocalHttpServer server_;
};

class MonitorSilentStatisticsTest : public testing::MonitorTest {
 protected:
  void SetUp() override {
    runtime_.start();
    telemetry = std::make_shared<Telemetry>("ses_0", statistics_.url(), "mv_client", true, clock,
                                            usage_uploads_on(runtime_));
    MonitorTest::SetUp();
  }
  void TearDown() override {
    // The held uploads are answered now, so the runtime can end them.
    statistics_.release();
    runtime_.join();
  }

  testing::NoProxies no_proxies_;
  SilentStatistics statistics_;
  AsyncRuntime runtime_;
};

TEST_F(MonitorSilentStatisticsTest, TicksGoOnWhileTheServiceHoldsTheirUploads) {
  // The first tick sends the day's heartbeat; the service takes it and
  // keeps it.
  input_at(t0 + kSec);
  ASSERT_TRUE(statistics_.holds(1));

  // Tick after tick completes and publishes while that upload hangs.
  const size_t published = snapshots_published();
  for (int64_t t = t0 + 2 * kSec; t <= t0 + 10 * kSec; t += kSec) input_at(t);
  EXPECT_EQ(snapshots_published(), published + 9);
  EXPECT_EQ(statistics_.holding(), 1) << "still unanswered";

  // The next flush goes out beside it, and the ticks still do not wait.
  record_event(*telemetry, "rest_enter", "rest");
  input_at(t0 + 40 * kSec);
  ASSERT_TRUE(statistics_.holds(2));
  input_at(t0 + 41 * kSec);
  EXPECT_EQ(snapshots_published(), published + 11);
  EXPECT_EQ(statistics_.holding(), 2);
}

}  // namespace
}  // namespace vemora
