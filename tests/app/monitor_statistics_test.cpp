// The monitor's part in usage statistics: the daily heartbeat on a tick
// whose user is at the computer, none while they are away, and the
// periodic flush of what waits.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/monitor_fixture.h"

namespace vemora {
namespace {

using testing::kSec;

class MonitorStatisticsTest : public testing::MonitorTest {
 protected:
  void SetUp() override {
    telemetry = std::make_shared<Telemetry>("ses_0", "http://127.0.0.1:9/e", "mv_client", true, clock,
                                            [this](TelemetryBatch batch) {
                                              std::lock_guard lock(mutex_);
                                              sent_.push_back(std::move(batch));
                                            });
    MonitorTest::SetUp();
  }

  // The names of every sent event, batch by batch, "|" between batches.
  std::string sent() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const TelemetryBatch& batch : sent_) {
      if (!out.empty()) out += "|";
      for (const TelemetryEvent& e : batch.events) out += (out.empty() || out.back() == '|' ? "" : ",") + e.event_name;
    }
    return out;
  }

  std::mutex mutex_;
  std::vector<TelemetryBatch> sent_;
};

TEST_F(MonitorStatisticsTest, HeartbeatOnTheFirstTickAndAtTheDateChangeNotWhileAwayAndAThirtySecondFlush) {
  input_at(t0 + kSec);
  EXPECT_EQ(sent(), "app_heartbeat");
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(sent_[0].events[0].props, (nlohmann::json{{"day", "2026-03-10"}}));
  }
  input_at(t0 + 2 * kSec);
  EXPECT_EQ(sent(), "app_heartbeat") << "one a day";

  // An event waits for the periodic flush: the first one is due at once.
  record_event(*telemetry, "rest_enter", "rest");
  input_at(t0 + 3 * kSec);
  EXPECT_EQ(sent(), "app_heartbeat|rest_enter");
  record_event(*telemetry, "rest_enter", "rest");
  input_at(t0 + 20 * kSec);
  EXPECT_EQ(sent(), "app_heartbeat|rest_enter") << "not within 30 s of the last flush";
  input_at(t0 + 34 * kSec);
  EXPECT_EQ(sent(), "app_heartbeat|rest_enter|rest_enter");

  // Four hours on, another; then away over midnight: none until the user
  // is back, and then one at once for the new date.
  const int64_t midnight = local_ms_at(LocalDate{2026, 3, 11}, 0, 0);
  input_at(midnight - 20 * 60 * kSec);
  EXPECT_EQ(sent(), "app_heartbeat|rest_enter|rest_enter|app_heartbeat");
  run_until(midnight + 5 * kSec);
  ASSERT_EQ(data().runtime.activity, ActivityState::Away);
  EXPECT_EQ(sent(), "app_heartbeat|rest_enter|rest_enter|app_heartbeat");
  input_at(midnight + 6 * kSec);
  EXPECT_EQ(sent(), "app_heartbeat|rest_enter|rest_enter|app_heartbeat|app_heartbeat");
  std::lock_guard lock(mutex_);
  EXPECT_EQ(sent_.back().events[0].props, (nlohmann::json{{"day", "2026-03-11"}}));
}

}  // namespace
}  // namespace vemora
