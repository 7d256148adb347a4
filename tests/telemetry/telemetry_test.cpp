/*
 * Checks the way of an event from track_event through the queue inside Telemetry to the batch that
 * take_event_batch hands out. The queue is bounded, is emptied by a take, and accepts events only
 * while telemetry is enabled and has an endpoint. Times come from a FakeClock that is read when an
 * event is queued, so a test sets the clock before it tracks. The last tests cover the random
 * client ids and the 64-bit random values.
 */
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vemora {
namespace telemetry_test {

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC

class TelemetryTest : public ::testing::Test {
 protected:
  // Declared before telemetry_, which takes the clock in its constructor: members are built in the
  // order of declaration.
  FakeClock clock_{kNow};
  Telemetry telemetry_{"ses_00000000000000aa", "https://stats.example/api/v1/telemetry/events", "mv_client", true,
                       clock_};

  std::vector<std::string> names(const TelemetryBatch& batch) {
    std::vector<std::string> out;
    for (const TelemetryEvent& e : batch.events) out.push_back(e.event_name);
    return out;
  }
};

TEST_F(TelemetryTest, AnEventCarriesTheHandlesIdsTheBuildAndTheSecondItWasQueued) {
  clock_.set_ms(kNow + 999);  // the fraction is cut off, not rounded
  // track_event returns the length of the queue after adding, so the first event gives 1 and the
  // second 2.
  ASSERT_EQ(track_event(telemetry_, "care_confirm", "care", {{"via", "tray"}}), 1u);
  telemetry_.set_client_id("mv_after_reset");
  // 61 seconds after kNow crosses a minute: 09:46:40 becomes 09:47:41.
  clock_.set_ms(kNow + 61'000);
  ASSERT_EQ(track_event(telemetry_, "prompt_snooze", "care", {{"minutes", 10}}), 2u);

  auto batch = take_event_batch(telemetry_);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->endpoint, "https://stats.example/api/v1/telemetry/events");
  ASSERT_EQ(batch->events.size(), 2u);
  const TelemetryEvent& first = batch->events[0];
  EXPECT_EQ(first.app_id, "mora-vi");
  EXPECT_EQ(first.client_id, "mv_client");
  EXPECT_EQ(first.session_id, "ses_00000000000000aa");
  EXPECT_EQ(first.event_name, "care_confirm");
  EXPECT_EQ(first.event_category, "care");
  EXPECT_EQ(first.app_version, "1.0.1");
  EXPECT_EQ(first.env, "prod");
  // These two depend on the machine the test is built for, so only their presence is checked.
  EXPECT_FALSE(first.os.empty());
  EXPECT_FALSE(first.arch.empty());
  EXPECT_EQ(first.props, (nlohmann::json{{"via", "tray"}}));
  EXPECT_EQ(first.event_at, "2025-03-10T09:46:40Z");
  // The client id is the one in force when the event was queued.
  EXPECT_EQ(batch->events[1].client_id, "mv_after_reset");
  EXPECT_EQ(batch->events[1].event_at, "2025-03-10T09:47:41Z");
}

TEST_F(TelemetryTest, TheQueueKeepsTheNewest64) {
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(track_event(telemetry_, "e" + std::to_string(i), "test", nullptr), static_cast<size_t>(i + 1));
  }
  // The 65th event pushes out e0, so the length stays at 64.
  EXPECT_EQ(track_event(telemetry_, "e64", "test", nullptr), 64u);
  EXPECT_EQ(telemetry_.queued_count(), 64u);

  auto batch = take_event_batch(telemetry_);
  ASSERT_TRUE(batch);
  std::vector<std::string> got = names(*batch);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got.front(), "e1");  // the oldest went
  EXPECT_EQ(got.back(), "e64");
  EXPECT_EQ(telemetry_.queued_count(), 0u);
  EXPECT_FALSE(take_event_batch(telemetry_)) << "an empty queue gives no batch";
}

TEST(TelemetryOff, SwitchedOffOrWithoutAnEndpointNothingIsQueued) {
  FakeClock clock(kNow);
  struct Case {
    const char* what;
    std::optional<std::string> endpoint;
    bool enabled;
  };
  // Either condition alone is enough to keep events out, and 0 is the return value that says so.
  for (const Case& c : {Case{"switched off", "https://stats.example/e", false},
                        Case{"no endpoint", std::nullopt, true}, Case{"both", std::nullopt, false}}) {
    Telemetry telemetry("ses_1", c.endpoint, "mv_client", c.enabled, clock);
    EXPECT_EQ(track_event(telemetry, "app_open", "lifecycle", {{"onboarding_done", true}}), 0u) << c.what;
    EXPECT_EQ(telemetry.queued_count(), 0u) << c.what;
    EXPECT_FALSE(take_event_batch(telemetry)) << c.what;
  }
}

TEST_F(TelemetryTest, EventsQueuedBeforeASwitchOffAreNeverSent) {
  track_event(telemetry_, "app_open", "lifecycle", nullptr);
  track_event(telemetry_, "care_confirm", "care", nullptr);
  // Setting the flag directly leaves the two events in the queue. The take below must then discard
  // them as well as return nothing, or they would go out once telemetry was switched on again.
  telemetry_.enabled = false;  // an event raced with the switch
  EXPECT_FALSE(take_event_batch(telemetry_));
  EXPECT_EQ(telemetry_.queued_count(), 0u);

  telemetry_.enabled = true;
  EXPECT_FALSE(take_event_batch(telemetry_)) << "switching on again brings nothing back";
}

TEST_F(TelemetryTest, DropEmptiesTheQueue) {
  for (int i = 0; i < 3; ++i) track_event(telemetry_, "e", "test", nullptr);
  drop_telemetry_events(telemetry_);
  EXPECT_EQ(telemetry_.queued_count(), 0u);
  EXPECT_FALSE(take_event_batch(telemetry_));
  EXPECT_EQ(track_event(telemetry_, "e", "test", nullptr), 1u) << "the queue takes events again";
}

TEST_F(TelemetryTest, PropsAreKeptOnlyAsANonEmptyObject) {
  struct Case {
    const char* what;
    nlohmann::json props;
    bool kept;
  };
  const Case cases[] = {
      {"object", {{"minutes", 30}}, true},
      {"empty object", nlohmann::json::object(), false},
      {"array", nlohmann::json::array({1, 2}), false},
      {"empty array", nlohmann::json::array(), false},
      {"string", "water", false},
      {"number", 5, false},
      {"null", nullptr, false},
  };
  for (const Case& c : cases) {
    // Props don't decide whether an event is queued. The length is 1 each time because the
    // previous round's take emptied the queue.
    ASSERT_EQ(track_event(telemetry_, "e", "test", c.props), 1u) << c.what;
    auto batch = take_event_batch(telemetry_);
    ASSERT_TRUE(batch) << c.what;
    ASSERT_EQ(batch->events.size(), 1u);
    if (c.kept) {
      EXPECT_EQ(batch->events[0].props, c.props) << c.what;
    } else {
      // Props that aren't kept are absent, not stored as a JSON null.
      EXPECT_FALSE(batch->events[0].props) << c.what;
    }
  }
}

TEST(TelemetryIds, ClientIdsAreMvAnd32LowerCaseHexDigitsAndNeverRepeat) {
  const std::regex form("mv_[0-9a-f]{32}");
  std::set<std::string> seen;
  std::mutex seen_mutex;
  auto make = [&] {
    for (int i = 0; i < 500; ++i) {
      std::string id = new_telemetry_client_id();
      EXPECT_TRUE(std::regex_match(id, form)) << id;
      // The id is made before the lock is taken, so the threads really generate at the same time;
      // the lock guards only the shared set.
      std::lock_guard lock(seen_mutex);
      EXPECT_TRUE(seen.insert(std::move(id)).second) << "repeated id";
    }
  };
  // Each thread has keys of its own; ids from several at once stay distinct.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(make);
  for (std::thread& t : threads) t.join();
  // 4 threads with 500 ids each give 2000 if none repeats.
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(TelemetryIds, RandomValuesUseTheWholeWidth) {
  // Leading zeros are kept in ids, so the values must really reach the high
  // bits for an id to carry 128 random bits.
  uint64_t any_high = 0;
  // Starts with all bits set and is ANDed with each value, while any_high starts at zero and is
  // ORed.
  uint64_t all_bits = ~uint64_t{0};
  for (int i = 0; i < 64; ++i) {
    const uint64_t v = random_u64();
    any_high |= v;
    all_bits &= v;
  }
  // The shift leaves the top 4 bits. Over 64 values that is 256 random bits, so a sound generator
  // leaves them all zero with a chance of 2^-256.
  EXPECT_NE(any_high >> 60, 0u);
  // Catches a source stuck at all ones, which would pass the check above.
  EXPECT_NE(all_bits, ~uint64_t{0});
}

}  // namespace
}  // namespace vemora
