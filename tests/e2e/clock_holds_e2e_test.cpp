// What a wall clock set back must not leave holding, end to end on the test
// build: an away question, a tray gaze and a mute for today taken while the
// clock ran ahead, under the running program or across a restart on the
// corrected clock; a day mark the clock has no say in; and a hardware clock
// that keeps losing a couple of seconds. Read back through the snapshot the
// page reads and the store file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/care_levels.h"
#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "presence/clock_step_tick.h"
#include "store/store_data.h"
#include "store/store_file.h"

namespace vemora::e2e {
namespace clock_holds_e2e_test {

using vemora::testing::TempFolder;

// The first prompt of a desk where every type is due comes within this once
// whatever held it is over.
constexpr int64_t kUsualWaitMs = 15 * kMinute;
// How long a finished gaze waits for the user before it is dropped.
constexpr int64_t kGuideWaitMs = 30 * kMinute;
// How long an away question left alone holds prompts after the away ended.
constexpr int64_t kAwayQuestionMs = 30 * kMinute;
constexpr int64_t kStep = 8 * kHour;

httplib::Result click_tray(const ServeProcess& app, const std::string& id) {
  return app.client()->Post("/shell/tray", {{"X-Tova-Token", app.token()}}, nlohmann::json{{"id", id}}.dump(),
                            "application/json");
}

class ClockHoldsE2e : public ::testing::Test {
 protected:
  // Starts the test build on the store already in the data folder (or
  // `data`, written first), its clock at `start_ms`, in `zone`, with the
  // user's input fresh.
  void start(int64_t start_ms, const std::string& zone, const std::optional<StoreData>& data = std::nullopt) {
    if (data) write_store_file(home_.path(), *data);
    app_.reset();
    app_ = start_test_build(home_.path(), start_ms, zone);
    ASSERT_TRUE(app_);
  }
  bool probe(const std::string& body) {
    auto res = app_->post_test("/test/probe", body);
    return res && res->status == 200;
  }
  // The scripted clock moved on by `ms`, a tick each second; the time it
  // then shows.
  int64_t advance_by(int64_t ms) { return advance(*app_, ms); }
  // The scripted clock set to `ms` with no tick; the next falls due a
  // second later.
  void set_clock(int64_t ms) {
    auto moved = app_->post_test("/test/clock", nlohmann::json{{"setMs", ms}}.dump());
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  }
  nlohmann::json snapshot() { return app_->call("get_snapshot"); }
  int64_t now() { return snapshot().at("now").get<int64_t>(); }
  // Minutes at the desk, one at a time, until a care prompt shows: the
  // scripted time it was made, or none within `limit`.
  std::optional<int64_t> desk_until_prompt(int64_t limit) {
    for (int64_t spent = kMinute; spent <= limit; spent += kMinute) {
      advance_by(kMinute);
      const nlohmann::json prompt = snapshot().at("prompt");
      if (prompt.is_object() && !prompt.at("types").empty()) return prompt.at("at").get<int64_t>();
    }
    return std::nullopt;
  }

  TempFolder home_;
  std::unique_ptr<ServeProcess> app_;
};

// A lock of twenty minutes at 17:00, the away question closed unanswered,
// then the time service steps the clock back eight hours to 09:20 the same
// day. The stretch moves back with the clock, and the question holds
// prompts its half hour from the stretch's end a minute before the step,
// not until 17:50.
TEST_F(ClockHoldsE2e, AnAwayQuestionAskedBeforeAClockSetBackHoldsPromptsItsHalfHourFromThen) {
  const int64_t start_ms = real_now_ms();
  start(start_ms, zone_showing_at(start_ms, 17 * 60), due_desk(start_ms));
  advance_by(kMinute);
  ASSERT_TRUE(probe(R"({"sessionLocked": true})"));
  advance_by(20 * kMinute);
  ASSERT_TRUE(probe(R"({"sessionLocked": false, "idleMs": 0})"));
  advance_by(kSecond);
  const nlohmann::json away = snapshot().at("away");
  ASSERT_TRUE(away.is_object() && away.at("asked") == true) << away.dump();
  // The user closes the bubble's question; it stays answerable.
  ASSERT_TRUE(app_->call("cloud_close").is_object());
  advance_by(kMinute);

  set_clock(now() - kStep);
  // Read for its kind ten seconds, the step is applied on the tick after.
  const int64_t after_step = advance_by(kSecond + kStepKindWaitMs);
  const nlohmann::json moved = snapshot().at("away");
  ASSERT_TRUE(moved.is_object()) << "the question is still there to answer";
  EXPECT_LE(moved.at("end").get<int64_t>(), after_step);
  EXPECT_EQ(moved.at("inferredEventId"), away.at("inferredEventId"));

  const std::optional<int64_t> shown = desk_until_prompt(kAwayQuestionMs + kUsualWaitMs);
  ASSERT_TRUE(shown) << "no prompt within " << (kAwayQuestionMs + kUsualWaitMs) / kMinute << " minutes of the step";
  EXPECT_GE(*shown - moved.at("end").get<int64_t>(), kAwayQuestionMs - kSecond)
      << "the question held prompts for its half hour";
}

// A gaze from the tray, then the clock back where it belongs: under the
// running program, or by a start on the corrected clock after a run eight
// hours ahead. The gaze runs its twenty seconds and waits its half hour for
// the user, and then the care that is due is asked for.
struct GazeCase {
  const char* name;
  bool restart;
};

class GazeAcrossAClockSetBack : public ClockHoldsE2e, public ::testing::WithParamInterface<GazeCase> {};

TEST_P(GazeAcrossAClockSetBack, RunsItsOwnLengthAndPromptsFollow) {
  const int64_t corrected = real_now_ms();
  const std::string zone = zone_showing_at(corrected, 10 * 60);
  start(corrected + kStep, zone, due_desk(corrected + kStep));
  advance_by(kMinute);
  auto clicked = click_tray(*app_, "gaze");
  ASSERT_TRUE(clicked);
  ASSERT_EQ(clicked->status, 200) << clicked->body;
  const nlohmann::json gaze = snapshot().at("guide");
  ASSERT_TRUE(gaze.is_object() && gaze.at("step") == "running") << gaze.dump();
  const int64_t length = gaze.at("durationMs").get<int64_t>();
  advance_by(5 * kSecond);

  if (GetParam().restart) {
    quit_from_menu(*app_);
    if (HasFatalFailure()) return;
    start(corrected, zone);
  } else {
    set_clock(now() - kStep);
    // Read for its kind ten seconds, the step is applied on the tick after.
    advance_by(kStepKindWaitMs);
  }
  const int64_t after = advance_by(kSecond);
  const nlohmann::json guide = snapshot().at("guide");
  ASSERT_TRUE(guide.is_object()) << "the gaze goes on";
  EXPECT_EQ(guide.at("id"), gaze.at("id"));
  EXPECT_LE(guide.at("endsAt").get<int64_t>(), after + length);
  EXPECT_EQ(guide.at("endsAt").get<int64_t>() - guide.at("startedAt").get<int64_t>(), length);

  const std::optional<int64_t> shown = desk_until_prompt(length + kGuideWaitMs + kUsualWaitMs);
  ASSERT_TRUE(shown) << "no prompt within " << (length + kGuideWaitMs + kUsualWaitMs) / kMinute
                      << " minutes of the clock's return";
  EXPECT_TRUE(snapshot().at("guide").is_null());
}

INSTANTIATE_TEST_SUITE_P(ClockHolds, GazeAcrossAClockSetBack,
                         ::testing::Values(GazeCase{"UnderTheRunningProgram", false},
                                           GazeCase{"AcrossARestart", true}),
                         [](const ::testing::TestParamInfo<GazeCase>& info) { return std::string(info.param.name); });

// Work by the schedule from 12:00 to 23:00 and from 20:00 into the next
// morning until 12:00, every day: a mute lasts until the next 12:00. 今日静音
// pressed at 19:30 on a clock eight hours ahead would hold until 12:00 the
// next day; started again at 11:30 on the corrected clock, it ends at 12:00
// today, as a mute pressed then would. Water, the one type cared for, goes
// low a quarter of an hour after the start, while the mute holds.
TEST_F(ClockHoldsE2e, AMutePressedOnAClockAheadEndsNoLaterThanAMuteFromTheStart) {
  const int64_t corrected = real_now_ms();
  const std::string zone = zone_showing_at(corrected, 11 * 60 + 30);
  StoreData data = due_desk(corrected + kStep);
  data.care.items.at(CareType::Eyes).enabled = false;
  data.care.items.at(CareType::Movement).enabled = false;
  data.care.items.at(CareType::Water).elapsed_ms = elapsed_at_low(data.care, CareType::Water) - 16 * kMinute;
  WorkSettings& work = data.settings.work;
  work.mode = WorkMode::Schedule;
  work.days = {0, 1, 2, 3, 4, 5, 6};
  work.ranges = {WorkRange{.start = "12:00", .end = "23:00"},
                 WorkRange{.start = "20:00", .end = "12:00", .cross_midnight = true}};
  start(corrected + kStep, zone, data);
  advance_by(kMinute);
  auto clicked = click_tray(*app_, "mute_today");
  ASSERT_TRUE(clicked);
  ASSERT_EQ(clicked->status, 200) << clicked->body;
  const int64_t muted_at = now();
  ASSERT_GT(snapshot().at("runtime").at("muteUntil").get<int64_t>(), muted_at + 16 * kHour);
  quit_from_menu(*app_);
  if (HasFatalFailure()) return;

  start(corrected, zone);
  const int64_t started = advance_by(kSecond);
  const int64_t mute_until = snapshot().at("runtime").at("muteUntil").get<int64_t>();
  EXPECT_LE(mute_until, started + 30 * kMinute);
  EXPECT_GT(mute_until, started + 28 * kMinute);

  const std::optional<int64_t> shown = desk_until_prompt(30 * kMinute + kUsualWaitMs);
  ASSERT_TRUE(shown) << "no prompt within " << (30 * kMinute + kUsualWaitMs) / kMinute << " minutes of the start";
  EXPECT_GE(*shown, mute_until) << "the mute held until its end";
}

// The evening mark is the engine's own text; only a day it names can lie
// ahead of today.
TEST_F(ClockHoldsE2e, AnEveningMarkThatNamesAnEarlierDaySurvivesAStart) {
  const int64_t start_ms = real_now_ms();
  StoreData data = due_desk(start_ms);
  data.rhythm.last_evening_key = "evening_2020-01-01";
  start(start_ms, zone_showing_at(start_ms, 10 * 60), data);
  advance_by(5 * kSecond);
  quit_from_menu(*app_);
  if (HasFatalFailure()) return;
  const nlohmann::json saved = read_store_file(*app_);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved.at("rhythm").at("lastEveningKey"), "evening_2020-01-01");
}

// A hardware clock that loses two seconds every ten, for an hour at the desk
// from 09:00, on a store holding 450 segments of the days before. Care is
// set far off, so nothing but the long stretch speaks.
TEST_F(ClockHoldsE2e, AClockLosingTwoSecondsEveryTenKeepsTheSegmentsAndTheStretch) {
  const int64_t start_ms = real_now_ms();
  StoreData data = fresh_store_data(start_ms - 5 * 24 * kHour);
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, item] : data.care.items) item.interval_min = 240;
  const int64_t earlier_from = start_ms - 4 * 24 * kHour;
  constexpr int kEarlier = 450;
  for (int i = 0; i < kEarlier; ++i) {
    const int64_t at = earlier_from + i * 10 * kMinute;
    data.segments.push_back(ActivitySegment{"seg_old_" + std::to_string(i), at, at + 10 * kMinute,
                                            i % 3 == 2 ? ActivityState::Idle : ActivityState::Active});
  }
  const int64_t earlier_end = earlier_from + kEarlier * 10 * kMinute;
  ASSERT_LT(earlier_end, start_ms - 12 * kHour);
  start(start_ms, zone_showing_at(start_ms, 9 * 60), data);

  auto rhythm_notice = [&]() -> std::optional<nlohmann::json> {
    const nlohmann::json prompt = snapshot().at("prompt");
    if (prompt.is_object() && !prompt.at("kinds").empty() && prompt.at("kinds").at(0) == "rhythm") return prompt;
    return std::nullopt;
  };
  for (int i = 0; i < 360; ++i) {
    const int64_t at = advance_by(10 * kSecond);
    set_clock(at - 2 * kSecond);
    if (HasFatalFailure()) return;
  }
  EXPECT_FALSE(rhythm_notice()) << "not yet: the hour held 48 minutes of the clock";

  // Seventy-five minutes of the stretch bring its notice.
  std::optional<nlohmann::json> notice;
  for (int minute = 0; minute < 40 && !notice; ++minute) {
    advance_by(kMinute);
    notice = rhythm_notice();
  }
  ASSERT_TRUE(notice) << "no notice of the long stretch";
  EXPECT_EQ(notice->at("message"), "75 分钟没有离开座位了，起身走两步吧。");

  quit_from_menu(*app_);
  if (HasFatalFailure()) return;
  const nlohmann::json saved = read_store_file(*app_);
  ASSERT_TRUE(saved.is_object());
  int earlier = 0;
  int today = 0;
  for (const nlohmann::json& segment : saved.at("segments")) {
    const int64_t start = segment.at("start").get<int64_t>();
    (start < earlier_end ? earlier : today) += 1;
    if (!segment.at("end").is_null()) {
      EXPECT_GE(segment.at("end").get<int64_t>(), start) << segment.dump();
    }
  }
  EXPECT_EQ(earlier, kEarlier) << "the days before stay in the store";
  EXPECT_LE(today, 2) << "the gap since then and the stretch at the desk";
}

}  // namespace clock_holds_e2e_test
}  // namespace vemora::e2e
