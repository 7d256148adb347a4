// The test build killed without warning: what it acknowledged and every
// change of state is on disk, and only the monitor's per-second counters
// may be behind, by less than a minute.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

// Monday 9 March 2026, 10:00 UTC: inside the default working hours.
constexpr int64_t kMondayTen = 1'773'050'400'000;

class Driven {
 public:
  explicit Driven(const ServeProcess& app) : app_(app) {}

  // Moves the scripted clock on by whole seconds; every second is a tick.
  void advance(int seconds) {
    auto res = app_.post_test("/test/clock", R"({"advanceMs": )" + std::to_string(seconds * 1000) + "}");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ticks_ += parse_json(res->body).at("ticks").get<uint64_t>();
  }
  void idle_ms(uint64_t ms) {
    auto res = app_.post_test("/test/probe", R"({"idleMs": )" + std::to_string(ms) + "}");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }
  uint64_t ticks() const { return ticks_; }

 private:
  const ServeProcess& app_;
  uint64_t ticks_ = 0;
};

nlohmann::json store_file(const ServeProcess& app) {
  std::ifstream in(app.data_folder() / "mora-vi.json", std::ios::binary);
  return nlohmann::json::parse(in, nullptr, false);
}

int64_t water_elapsed(const nlohmann::json& care) { return care.at("items").at("water").at("elapsedMs").get<int64_t>(); }

TEST(KillE2e, AKillLosesNothingButTheCounterSecondsOfTheLastMinute) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path(), .env = {"MORA_VI_TELEMETRY=off", "TZ=UTC"}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", "");
    return res && res->status == 200;
  }));
  ASSERT_EQ(app.post_test("/test/clock", R"({"setMs": )" + std::to_string(kMondayTen) + "}")->status, 200);
  Driven d(app);
  d.idle_ms(0);

  // At the desk; a command's change is saved at once.
  d.advance(10);
  ASSERT_TRUE(app.call("complete_onboarding").is_object());
  d.advance(70);
  // Three minutes without input: idle after its five seconds' hold. Then
  // back: a change of state, saved on the next fifth tick.
  d.idle_ms(200'000);
  d.advance(10);
  d.idle_ms(0);
  d.advance(1);
  ASSERT_EQ(d.ticks(), 91u);
  d.advance(4);
  const nlohmann::json saved = store_file(app);
  ASSERT_TRUE(saved.is_object());
  const nlohmann::json at_save = app.call("get_snapshot");
  ASSERT_EQ(water_elapsed(saved.at("care")), water_elapsed(at_save.at("care")));

  // 59 seconds more at the desk: only the counters move.
  d.advance(59);
  const nlohmann::json at_kill = app.call("get_snapshot");
  ASSERT_TRUE(at_kill.is_object());
  ASSERT_EQ(water_elapsed(at_kill.at("care")), water_elapsed(at_save.at("care")) + 59'000);
  app.kill();

  const nlohmann::json kept = store_file(app);
  ASSERT_TRUE(kept.is_object()) << "the store file reads as JSON";
  EXPECT_EQ(kept, saved) << "nothing was written for the counters alone";
  EXPECT_EQ(kept.at("onboardingDone"), true);
  const nlohmann::json& runtime = kept.at("runtime");
  EXPECT_EQ(runtime.at("activity"), "active");
  const nlohmann::json& segments = kept.at("segments");
  ASSERT_GE(segments.size(), 3u) << segments.dump();
  EXPECT_EQ(segments[segments.size() - 2].at("state"), "idle");
  EXPECT_EQ(segments.back().at("state"), "active");
  EXPECT_TRUE(segments.back().at("end").is_null());
  // What was lost: the counter seconds since the last save, under a minute.
  EXPECT_EQ(water_elapsed(at_kill.at("care")) - water_elapsed(kept.at("care")), 59'000);
}

}  // namespace
}  // namespace vemora::e2e
