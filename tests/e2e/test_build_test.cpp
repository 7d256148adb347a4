// The test build driven from outside: scripted readings through /test/probe,
// scripted time through /test/clock, and the monitor's ticks seen in the
// snapshot the program answers with.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/serve_process.h"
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

}  // namespace
}  // namespace vemora::e2e
