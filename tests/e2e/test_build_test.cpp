// The test build driven from outside: scripted readings through /test/probe,
// scripted time through /test/clock, and the monitor's ticks seen in the
// snapshot the program answers with.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
#include "platform/process_runner.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

TEST(TestBuildE2e, IdleReadingsAndTenScriptedMinutesGiveOneIdleSegment) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();

  // The endpoints answer 503 until set-up has made the host.
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", "");
    return res && res->status == 200;
  }));

  // Bad bodies are refused with a JSON string and change nothing.
  for (const auto& [path, body] : {std::pair<std::string, std::string>{"/test/clock", R"({"advanceMs": -5})"},
                                   {"/test/clock", R"({"setMs": 1, "advanceMs": 1})"},
                                   {"/test/clock", R"({"jumpMs": 1.5})"},
                                   {"/test/clock", R"({"jumpMs": "1"})"},
                                   {"/test/clock", R"({"jumpMs": 1, "setMs": 1})"},
                                   {"/test/clock", R"({"leapMs": 1})"},
                                   {"/test/clock", "not json"},
                                   {"/test/probe", R"({"idleMs": "long"})"},
                                   {"/test/probe", R"({"mood": 1})"},
                                   {"/test/answer-after-close", R"({"command": 1})"},
                                   {"/test/answer-after-close", "{}"}}) {
    auto res = app.post_test(path, body);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 400) << path << " " << body;
    EXPECT_TRUE(parse_json(res->body).is_string()) << res->body;
  }
  {
    auto res = app.client()->Post("/test/clock", R"({"advanceMs": 1000})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << "the test endpoints are token-guarded";
  }

  const nlohmann::json before = app.call("get_snapshot");
  ASSERT_TRUE(before.is_object());
  const int64_t start = before.at("now").get<int64_t>();

  auto probe = app.post_test("/test/probe", R"({"idleMs": 200000})");
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->status, 200) << probe->body;
  EXPECT_EQ(parse_json(probe->body).at("idleMs"), 200000);
  EXPECT_EQ(parse_json(probe->body).at("sessionLocked"), false) << "the rest of the quiet desk stays";

  auto moved = app.post_test("/test/clock", R"({"advanceMs": 600000})");
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->status, 200) << moved->body;
  EXPECT_EQ(parse_json(moved->body), (nlohmann::json{{"nowMs", start + 600'000}, {"ticks", 600}}));

  // The idle reading stood its five seconds from the first tick on; the
  // stretch is still running.
  const nlohmann::json after = app.call("get_snapshot");
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after.at("now"), start + 600'000);
  EXPECT_EQ(after.at("runtime").at("activity"), "idle");
  const nlohmann::json& segments = after.at("segments");
  ASSERT_EQ(segments.size(), 1u) << segments.dump();
  EXPECT_EQ(segments[0].at("state"), "idle");
  EXPECT_EQ(segments[0].at("start"), start + 6'000);
  EXPECT_TRUE(segments[0].at("end").is_null());

  // Back at the keyboard: active on the very next tick.
  ASSERT_EQ(app.post_test("/test/probe", R"({"idleMs": 0})")->status, 200);
  ASSERT_EQ(app.post_test("/test/clock", R"({"advanceMs": 1000})")->status, 200);
  const nlohmann::json back = app.call("get_snapshot");
  ASSERT_TRUE(back.is_object());
  EXPECT_EQ(back.at("runtime").at("activity"), "active");
  const nlohmann::json& now_segments = back.at("segments");
  ASSERT_EQ(now_segments.size(), 2u) << now_segments.dump();
  EXPECT_EQ(now_segments[0].at("end"), start + 601'000);
  EXPECT_EQ(now_segments[1].at("state"), "active");
  EXPECT_EQ(now_segments[1].at("start"), start + 601'000);
}

// 2026-03-02 09:00:00 UTC.
constexpr int64_t kScriptedStart = 1'772'442'000'000;

// The clock starts where the test says; a jump moves it with no tick run, and
// the next tick meets the whole gap as a sleep, as after a suspend, while a
// set to the same time would have ticked through every second of it.
TEST(TestBuildE2e, AStartTimeFromTheEnvironmentAndAJumpThatRunsNoTick) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  TempFolder home;
  ServeProcess app({.binary = *binary,
                    .data_home = home.path(),
                    .env = {"MORA_VI_TELEMETRY=off", "VEMORA_TEST_START_MS=" + std::to_string(kScriptedStart)}});
  ASSERT_TRUE(app.serving()) << "first line: " << app.line();
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", R"({"idleMs": 0})");
    return res && res->status == 200;
  }));
  ASSERT_EQ(app.call("get_snapshot").at("now"), kScriptedStart);

  auto ticked = app.post_test("/test/clock", R"({"advanceMs": 10000})");
  ASSERT_TRUE(ticked && ticked->status == 200);
  EXPECT_EQ(parse_json(ticked->body).at("ticks"), 10);

  constexpr int64_t kNight = 3 * 3'600'000;
  auto jumped = app.post_test("/test/clock", nlohmann::json{{"jumpMs", kNight}}.dump());
  ASSERT_TRUE(jumped);
  ASSERT_EQ(jumped->status, 200) << jumped->body;
  const int64_t woke = kScriptedStart + 10'000 + kNight;
  EXPECT_EQ(parse_json(jumped->body), (nlohmann::json{{"nowMs", woke}, {"ticks", 0}}));
  const nlohmann::json asleep = app.call("get_snapshot");
  EXPECT_EQ(asleep.at("now"), woke);
  ASSERT_EQ(asleep.at("segments").size(), 1u) << "no tick ran: " << asleep.at("segments").dump();
  EXPECT_TRUE(asleep.at("segments")[0].at("end").is_null());

  // The next tick falls due a second after the new time and sees the gap.
  auto after = app.post_test("/test/clock", R"({"advanceMs": 999})");
  ASSERT_TRUE(after && after->status == 200);
  EXPECT_EQ(parse_json(after->body).at("ticks"), 0);
  after = app.post_test("/test/clock", R"({"advanceMs": 1})");
  ASSERT_TRUE(after && after->status == 200);
  EXPECT_EQ(parse_json(after->body).at("ticks"), 1);
  const nlohmann::json segments = app.call("get_snapshot").at("segments");
  ASSERT_EQ(segments.size(), 3u) << segments.dump();
  EXPECT_EQ(segments[0].at("state"), "active");
  EXPECT_EQ(segments[0].at("end"), kScriptedStart + 10'000) << "closed at the last tick before the jump";
  EXPECT_EQ(segments[1].at("state"), "sleeping");
  EXPECT_EQ(segments[1].at("start"), kScriptedStart + 10'000);
  EXPECT_EQ(segments[1].at("end"), woke + 1'000);
  EXPECT_EQ(segments[2].at("state"), "active");
  EXPECT_EQ(segments[2].at("start"), woke + 1'000);

  // Set to a later time, the same stretch is ticked through.
  auto set = app.post_test("/test/clock", nlohmann::json{{"setMs", woke + 1'000 + 600'000}}.dump());
  ASSERT_TRUE(set && set->status == 200);
  EXPECT_EQ(parse_json(set->body).at("ticks"), 600);
}

// Without the variable, or with it empty, the scripted clock starts at the
// real time; a value that is not a start ends the program at once with status
// 2 and a line naming the variable.
TEST(TestBuildE2e, TheStartVariableIsCheckedBeforeAnythingStarts) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";

  const auto real_now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
    SCOPED_TRACE(value == nullptr ? "not set" : "empty");
    TempFolder home;
    const int64_t before = real_now();
    ServeOptions options{.binary = *binary, .data_home = home.path()};
    if (value != nullptr) options.env.push_back(std::string("VEMORA_TEST_START_MS=") + value);
    ServeProcess app(std::move(options));
    const int64_t after = real_now();
    ASSERT_TRUE(app.serving()) << "first line: " << app.line();
    ASSERT_TRUE(wait_until([&] {
      auto res = app.post_test("/test/probe", "");
      return res && res->status == 200;
    }));
    const int64_t now = app.call("get_snapshot").at("now").get<int64_t>();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
  }

  for (const std::string value : {"yesterday", "-1", "1.5e12", " 1772442000000", "1772442000000ms", "0x10",
                                  "253402300800000", "99999999999999999999999"}) {
    SCOPED_TRACE(value);
    TempFolder home;
    ProcessOptions options;
    options.argv = {binary->string()};
    options.env = {"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                   "XDG_DATA_HOME=" + (home.path() / "data").string(),
                   "XDG_CONFIG_HOME=" + (home.path() / "config").string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                   "MORA_VI_TELEMETRY=off", "VEMORA_TEST_START_MS=" + value};
    auto child = ProcessRunner::start(std::move(options));
    ASSERT_TRUE(child) << child.error();
    const auto deadline = ProcessClock::now() + kDeadline;
    std::optional<int> status;
    if (auto ended = (*child)->wait_exit(deadline); ended) status = *ended;
    if (!status) (*child)->kill_group();
    ASSERT_EQ(status, 2) << "a bad start must end the program";
    (*child)->wait_output(deadline);
    EXPECT_EQ((*child)->take_stdout(), "") << "nothing served";
    const std::string err = (*child)->take_stderr();
    EXPECT_TRUE(err.starts_with("[tova] VEMORA_TEST_START_MS=")) << err;
    EXPECT_NE(err.find("whole number of ms"), std::string::npos) << err;
  }
  // The last valid start is taken.
  {
    TempFolder home;
    ServeProcess app({.binary = *binary,
                      .data_home = home.path(),
                      .env = {"MORA_VI_TELEMETRY=off", "VEMORA_TEST_START_MS=253402300799999"}});
    EXPECT_TRUE(app.serving()) << "first line: " << app.line();
  }
}

// A system that refuses to say whether the clock is synchronised, from the
// start or from a move on: the program takes every step for a hand-set at
// once, so a report of the time service seconds later moves nothing, where
// a clock that reads unsynchronised waits for it and moves the stamps with
// the service's step.
TEST(TestBuildE2e, AClockWhoseSynchronisationCannotBeRead) {
  const auto binary = vemora_test_binary();
  ASSERT_TRUE(binary) << "the build has no vemora-test";
  struct Case {
    const char* name;
    const char* start;  // VEMORA_TEST_SYNCHRONISED
    nlohmann::json step;
    bool moved;
  };
  constexpr int64_t kHourMs = 3'600'000;
  const std::vector<Case> cases = {
      {"unsynchronised, the service reporting late", "0", {{"stepMs", kHourMs}, {"synchronised", false}}, true},
      {"refused from the step on", "0", {{"stepMs", kHourMs}, {"synchronised", nullptr}}, false},
      {"refused from the start", "unknown", {{"stepMs", kHourMs}}, false},
      {"refused from the start, then read with the step", "unknown",
       {{"stepMs", kHourMs}, {"synchronised", true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home;
    ServeProcess app({.binary = *binary,
                      .data_home = home.path(),
                      .env = {"MORA_VI_TELEMETRY=off", "VEMORA_TEST_START_MS=" + std::to_string(kScriptedStart),
                              std::string("VEMORA_TEST_SYNCHRONISED=") + c.start}});
    ASSERT_TRUE(app.serving()) << "first line: " << app.line();
    ASSERT_TRUE(wait_until([&] {
      auto res = app.post_test("/test/probe", R"({"idleMs": 0})");
      return res && res->status == 200;
    }));
    // Twenty minutes at the desk on a clock an hour behind, then set right.
    ASSERT_EQ(app.post_test("/test/clock", R"({"advanceMs": 1200000})")->status, 200);
    auto stepped = app.post_test("/test/clock", c.step.dump());
    ASSERT_TRUE(stepped && stepped->status == 200) << (stepped ? stepped->body : "no answer");
    ASSERT_EQ(app.post_test("/test/clock", R"({"advanceMs": 2000})")->status, 200);
    ASSERT_EQ(app.post_test("/test/clock", R"({"synchronised": true})")->status, 200);
    ASSERT_EQ(app.post_test("/test/clock", R"({"advanceMs": 15000})")->status, 200);
    const nlohmann::json segments = app.call("get_snapshot").at("segments");
    ASSERT_FALSE(segments.empty());
    // Opened by the first tick, a second after the start.
    EXPECT_EQ(segments[0].at("start").get<int64_t>(), kScriptedStart + 1'000 + (c.moved ? kHourMs : 0))
        << segments.dump();
  }
  // Anything else beside "synchronised" is still refused.
  TempFolder home;
  ServeProcess app({.binary = *binary, .data_home = home.path()});
  ASSERT_TRUE(app.serving());
  ASSERT_TRUE(wait_until([&] {
    auto res = app.post_test("/test/probe", "");
    return res && res->status == 200;
  }));
  auto bad = app.post_test("/test/clock", R"({"synchronised": "unknown"})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

}  // namespace
}  // namespace vemora::e2e
