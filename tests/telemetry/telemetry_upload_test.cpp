/*
 * Checks how telemetry events wait in a queue, leave it as batches and reach the server as one
 * JSON POST. Most tests use a handle whose sender stores batches in memory, so batch sizes can be
 * compared without a network; two tests post to a local HTTP server to see the real request and
 * the time limit at quit. Time comes from a fake clock or is passed in as milliseconds, so the
 * day, four-hour and thirty-second rules are tested without sleeping. Stored batches and requests
 * are touched under a mutex.
 */
#include "telemetry/telemetry_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/local_http_server.h"

namespace vemora {
namespace telemetry_upload_test {

using testing::LocalHttpServer;

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC

// A handle whose sender keeps the batches it is given.
struct Recorded {
  // Declared before the handle, the clock, mutex and list are built first and destroyed last. The
  // handle's sender writes to the list through this, so the list must outlive it.
  FakeClock clock{kNow};
  std::mutex mutex;
  std::vector<TelemetryBatch> batches;
  Telemetry telemetry{"ses_00000000000000aa", "http://127.0.0.1:9/e", "mv_client", true, clock,
                      [this](TelemetryBatch batch) {
                        std::lock_guard lock(mutex);
                        batches.push_back(std::move(batch));
                      }};
  // Takes the mutex itself, and a std::mutex is not recursive: calling this with the mutex already
  // held would deadlock.
  std::vector<size_t> sizes() {
    std::lock_guard lock(mutex);
    std::vector<size_t> out;
    for (const TelemetryBatch& b : batches) out.push_back(b.events.size());
    return out;
  }
};

TEST(TelemetryUpload, PostsTheBatchWithSortedKeysAndOnlyItsFields) {
  LocalHttpServer server;
  std::mutex mutex;
  std::vector<httplib::Request> got;
  server.routes().Post("/api/v1/telemetry/events", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    got.push_back(req);
    res.set_content("ignored", "text/plain");
  });
  server.start();

  FakeClock clock(kNow);
  Telemetry telemetry("ses_00000000000000aa", server.url("/api/v1/telemetry/events"), "mv_client", true, clock);
  // The props are given out of alphabetical order on purpose, so the sorted order expected in the
  // body can't come from the input. The second event has an empty object, which must leave no
  // "props" key at all.
  track_event(telemetry, "app_open", "lifecycle", {{"onboarding_done", false}, {"ai_enabled", true}});
  track_event(telemetry, "rest_enter", "rest", nlohmann::json::object());
  auto batch = take_event_batch(telemetry);
  ASSERT_TRUE(batch);
  upload_event_batch(*batch, kUploadTimeout);

  std::lock_guard lock(mutex);
  ASSERT_EQ(got.size(), 1u);
  const httplib::Request& req = got[0];
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.get_header_value("User-Agent"), "mora-vi/1.0.1");
  EXPECT_FALSE(req.has_header("Expect"));
  // Compares the whole body as text, which also catches an extra field or a changed key order.
  // Only arch is read from the batch, because it depends on the machine running the test.
  EXPECT_EQ(req.body, R"({"events":[{"app_id":"mora-vi","app_version":"1.0.1","arch":")" + batch->events[0].arch +
                          R"(","client_id":"mv_client","env":"prod","event_at":"2025-03-10T09:46:40Z",)"
                          R"("event_category":"lifecycle","event_name":"app_open","os":"linux",)"
                          R"("props":{"ai_enabled":true,"onboarding_done":false},"session_id":"ses_00000000000000aa"},)"
                          R"({"app_id":"mora-vi","app_version":"1.0.1","arch":")" + batch->events[1].arch +
                          R"(","client_id":"mv_client","env":"prod","event_at":"2025-03-10T09:46:40Z",)"
                          R"("event_category":"rest","event_name":"rest_enter","os":"linux",)"
                          R"("session_id":"ses_00000000000000aa"}]})");
}

TEST(TelemetryUpload, FiveWaitingEventsLeaveTogether) {
  Recorded r;
  for (int i = 0; i < 4; ++i) record_event(r.telemetry, "care_confirm", "care", {{"via", "tray"}});
  EXPECT_TRUE(r.sizes().empty()) << "four wait for the periodic flush";
  record_event(r.telemetry, "prompt_snooze", "care", {{"minutes", 10}});
  EXPECT_EQ(r.sizes(), std::vector<size_t>{5});
  EXPECT_EQ(r.telemetry.queued_count(), 0u);
}

TEST(TelemetryUpload, HeartbeatOncePerDayOrFourHours) {
  Recorded r;
  constexpr int64_t kHour = 3'600'000;
  struct Step {
    const char* day;
    int64_t at;
    bool sent;
  };
  // The last row comes almost five hours after the previous beat, so the interval alone would
  // allow it; only the empty day holds it back.
  const std::vector<Step> steps = {
      {"2025-03-10", kNow, true},                      // the first qualifying tick
      {"2025-03-10", kNow + 1000, false},              // the next second
      {"2025-03-10", kNow + 4 * kHour - 1, false},     // not quite four hours
      {"2025-03-10", kNow + 4 * kHour, true},          // four hours on
      {"2025-03-11", kNow + 4 * kHour + 60'000, true}, // a new date, a minute later
      {"", kNow + 9 * kHour, false},                   // a time off the calendar
  };
  size_t sent = 0;
  for (const Step& s : steps) {
    maybe_send_heartbeat(r.telemetry, s.day, s.at);
    if (s.sent) ++sent;
    // sizes() has released the mutex by the time the block below locks it again. Stopping here on
    // a mismatch also keeps back() from running on an empty list.
    ASSERT_EQ(r.sizes().size(), sent) << s.day << " " << s.at;
    if (s.sent) {
      std::lock_guard lock(r.mutex);
      const TelemetryEvent& beat = r.batches.back().events.back();
      EXPECT_EQ(beat.event_name, "app_heartbeat");
      EXPECT_EQ(beat.props, (nlohmann::json{{"day", s.day}}));
    }
  }
  r.telemetry.enabled = false;
  // A new date and far more than four hours later, so both heartbeat conditions hold and only the
  // switch can stop it.
  maybe_send_heartbeat(r.telemetry, "2025-03-12", kNow + 48 * kHour);
  EXPECT_EQ(r.sizes().size(), sent) << "none while statistics are off";
}

TEST(TelemetryUpload, ThePeriodicFlushSendsAtMostEveryThirtySeconds) {
  Recorded r;
  flush_if_due(r.telemetry, kNow);
  EXPECT_TRUE(r.sizes().empty()) << "an empty queue sends nothing and keeps no mark";
  record_event(r.telemetry, "rest_enter", "rest");
  // One millisecond after the empty flush this one sends, which shows that the empty one did not
  // start the thirty-second wait.
  flush_if_due(r.telemetry, kNow + 1);
  EXPECT_EQ(r.sizes(), std::vector<size_t>{1});
  record_event(r.telemetry, "rest_enter", "rest");
  flush_if_due(r.telemetry, kNow + 29'999);
  EXPECT_EQ(r.sizes().size(), 1u);
  // The first send was at kNow + 1, so the call above comes 29,998 ms after it and is too early,
  // while this one comes exactly 30,000 ms after it and is due.
  flush_if_due(r.telemetry, kNow + 30'001);
  EXPECT_EQ(r.sizes(), (std::vector<size_t>{1, 1}));
}

TEST(TelemetryUpload, SwitchingOffDiscardsAndSendsNothing) {
  Recorded r;
  for (int i = 0; i < 3; ++i) record_event(r.telemetry, "rest_enter", "rest");
  set_telemetry_enabled(r.telemetry, false);
  EXPECT_EQ(r.telemetry.queued_count(), 0u);
  // Six events would pass the five that trigger a send, so this also shows that nothing is queued
  // while the switch is off.
  for (int i = 0; i < 6; ++i) record_event(r.telemetry, "rest_enter", "rest");
  maybe_send_heartbeat(r.telemetry, "2025-03-10", kNow);
  flush_if_due(r.telemetry, kNow);
  flush_events(r.telemetry);
  EXPECT_TRUE(send_last_batch_at_quit(r.telemetry));
  EXPECT_TRUE(r.sizes().empty());

  set_telemetry_enabled(r.telemetry, true);
  flush_events(r.telemetry);
  EXPECT_TRUE(r.sizes().empty()) << "switching on brings nothing back";
}

TEST(TelemetryUpload, TheLastBatchAtQuitDoesNotWaitForASilentServer) {
  LocalHttpServer server;
  std::atomic<int> posts{0};
  server.routes().Post("/e", [&](const httplib::Request&, httplib::Response& res) {
    ++posts;
    // Holds the handler until the server is released or 20 s have passed, so the client gets no
    // answer within its own limit.
    server.wait_for_release(std::chrono::seconds(20));
    res.set_content("late", "text/plain");
  });
  server.start();
  FakeClock clock(kNow);
  Telemetry telemetry("ses_1", server.url("/e"), "mv_client", true, clock);
  track_event(telemetry, "care_confirm", "care", nullptr);

  // The upload gives up after 300 ms and quitting waits at most 350 ms,
  // while the server would hold the answer for 20 s.
  (void)send_last_batch_at_quit(telemetry);
  EXPECT_FALSE(server.released()) << "quitting went on while the server still held the request";
  // The batch has left the queue although no answer came; it is not put back for another try.
  EXPECT_EQ(telemetry.queued_count(), 0u);
  EXPECT_TRUE(send_last_batch_at_quit(telemetry)) << "nothing left to send";
}

}  // namespace
}  // namespace vemora
