// A wall clock set back, end to end on the test build: the scripted clock is
// moved back under the running monitor (or the store was written by a run
// whose clock ran ahead), and reminders, snoozes and the day's figures are
// read back through the snapshot the page reads and the store file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/care_levels.h"
#include "core/prompt_decision.h"
#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "presence/clock_step_tick.h"
#include "store/store_data.h"
#include "store/store_file.h"

namespace vemora::e2e {
namespace {

using vemora::testing::TempFolder;

// The first prompt of a desk where every type is due comes within this
// after the start's hold, whatever the clock did before.
constexpr int64_t kUsualWaitMs = 15 * kMinute;

bool receipt_up(const nlohmann::json& receipt) { return receipt.is_object() && receipt.value("active", false); }

class ClockStepE2e : public ::testing::Test {
 protected:
  // Starts the test build on the store `data` (none: a new user) with the
  // user's input fresh every second.
  void start(const std::optional<StoreData>& data, std::vector<std::string> env = {"MORA_VI_TELEMETRY=off"}) {
    const auto binary = vemora_test_binary();
    ASSERT_TRUE(binary) << "the build has no vemora-test";
    if (data) write_store_file(home_.path(), *data);
    app_.emplace(ServeOptions{.binary = *binary, .data_home = home_.path(), .env = std::move(env)});
    ASSERT_TRUE(app_->serving()) << "first line: " << app_->line();
    ASSERT_TRUE(wait_until([&] { return probe(R"({"idleMs": 0})"); }));
  }
  bool probe(const std::string& body) {
    auto res = app_->post_test("/test/probe", body);
    return res && res->status == 200;
  }
  void clock(const std::string& body) {
    auto moved = app_->post_test("/test/clock", body);
    ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  }
  void advance(int64_t ms) { clock(nlohmann::json{{"advanceMs", ms}}.dump()); }
  // Moves the wall clock back by `step` from where it stands.
  void set_back(int64_t step) { clock(nlohmann::json{{"setMs", snapshot().at("now").get<int64_t>() - step}}.dump()); }
  nlohmann::json snapshot() { return app_->call("get_snapshot"); }
  // Minutes at the desk, one at a time, until a care prompt shows; the
  // scripted ms it took, or none within `limit`.
  std::optional<int64_t> desk_until_prompt(int64_t limit) {
    for (int64_t spent = kMinute; spent <= limit; spent += kMinute) {
      advance(kMinute);
      const nlohmann::json prompt = snapshot().at("prompt");
      if (prompt.is_object() && !prompt.at("types").empty()) return spent;
    }
    return std::nullopt;
  }

  TempFolder home_;
  std::optional<ServeProcess> app_;
};

TEST_F(ClockStepE2e, AClockSetBackAfterAFewMinutesStillPromptsWithinTheUsualTime) {
  for (const int64_t step : {kHour, 8 * kHour}) {
    SCOPED_TRACE(step);
    app_.reset();
    start(due_desk(real_now_ms()));
    advance(2 * kMinute);
    ASSERT_TRUE(snapshot().at("prompt").is_null()) << "the start holds prompts for three minutes";
    set_back(step);
    const std::optional<int64_t> waited = desk_until_prompt(kUsualWaitMs);
    EXPECT_TRUE(waited) << "no prompt within " << kUsualWaitMs / kMinute << " minutes at the desk";
  }
}

TEST_F(ClockStepE2e, ASnoozeTakenBeforeAClockSetBackEndsTenMinutesAfterIt) {
  start(due_desk(real_now_ms()));
  ASSERT_TRUE(desk_until_prompt(kUsualWaitMs)) << "no first prompt to snooze";
  auto snoozed = app_->invoke("snooze", R"({"minutes": 10})");
  ASSERT_TRUE(snoozed && snoozed->status == 200) << (snoozed ? snoozed->body : "no answer");
  set_back(8 * kHour);
  // Read for its kind ten seconds, the step is applied on the tick after.
  advance(1'000 + kStepKindWaitMs);
  const nlohmann::json after = snapshot();
  const int64_t left = after.at("runtime").at("snoozeUntil").get<int64_t>() - after.at("now").get<int64_t>();
  EXPECT_GT(left, 9 * kMinute);
  EXPECT_LE(left, 10 * kMinute);
  EXPECT_EQ(after.at("care").at("mode"), "snoozed");

  // The snoozed type comes back once the snooze is over.
  const std::optional<int64_t> waited = desk_until_prompt(10 * kMinute + kUsualWaitMs);
  ASSERT_TRUE(waited) << "no prompt after the snooze";
  EXPECT_GE(*waited, 9 * kMinute) << "the snooze held";
}

// The last run's clock ran two hours ahead when it made its last prompt;
// water goes low five minutes after the start.
TEST_F(ClockStepE2e, ARestartAfterTheClockWentBackPromptsWithinTheUsualTime) {
  const int64_t now = real_now_ms();
  StoreData data = due_desk(now);
  data.care.items.at(CareType::Eyes).enabled = false;
  data.care.items.at(CareType::Movement).enabled = false;
  data.care.items.at(CareType::Water).elapsed_ms = elapsed_at_low(data.care, CareType::Water) - 5 * kMinute;
  data.runtime.last_proactive_at = now + 2 * kHour;
  data.rhythm.last_notify_at = now + 2 * kHour;
  start(data);
  // The spacing counts from the start, and the scored wait comes on top.
  const std::optional<int64_t> waited = desk_until_prompt(kPromptSpacingMs + kUsualWaitMs);
  EXPECT_TRUE(waited) << "no prompt within the usual time after the start";
}

// The clock runs eight hours ahead (06:00 of the next day) at start, the
// time service steps it back to 22:00, the user works an hour, locks the
// screen over midnight and comes back. The receipt the clock ahead showed
// early reported the day the user is really in: the step puts its mark
// back, since the real yesterday's receipt, which has something to say,
// had not come, and the day the user is in comes whole tomorrow.
TEST_F(ClockStepE2e, AClockSetBackFilesTheHourUnderTodayAndTomorrowGetsItsReceipt) {
  const int64_t start_ms = real_now_ms();
  StoreData data = due_desk(start_ms);
  // Water the day before the clock's day, the day the user is really in,
  // and the day before that.
  for (const int64_t hours_ago : {15, 39}) {
    CareEvent water;
    water.id = "evt_water_" + std::to_string(hours_ago);
    water.types = {CareType::Water};
    water.confirmed_by_user = true;
    water.confirmation = "manual";
    water.start_time = water.end_time = water.created_at = start_ms - hours_ago * kHour;
    water.amount_ml = 250;
    data.events.push_back(water);
  }
  start(data, {"MORA_VI_TELEMETRY=off", zone_showing_now(6 * 60)});

  // The yesterday receipt comes at the first use under the clock's day.
  nlohmann::json receipt;
  for (int second = 0; second < 60 && !receipt_up(receipt); ++second) {
    advance(1'000);
    receipt = snapshot().at("receipt");
  }
  ASSERT_TRUE(receipt_up(receipt)) << receipt.dump();
  const std::string today = receipt.at("daily").at("date").get<std::string>();
  auto dismissed = app_->invoke("receipt_dismiss", R"({"torn":false})");
  ASSERT_TRUE(dismissed && dismissed->status == 200);

  set_back(8 * kHour);
  // The real yesterday's receipt comes once the half hour after the first
  // is over and no prompt is up; the user closes both.
  receipt = nlohmann::json();
  int64_t worked = 0;
  for (; worked < kHour && !receipt_up(receipt); worked += kMinute) {
    advance(kMinute);
    const nlohmann::json now_shown = snapshot();
    if (now_shown.at("prompt").is_object()) {
      ASSERT_TRUE(app_->invoke("dismiss_prompt"));
    }
    receipt = now_shown.at("receipt");
  }
  ASSERT_TRUE(receipt_up(receipt)) << "the real yesterday's receipt did not come";
  EXPECT_LT(receipt.at("daily").at("date").get<std::string>(), today);
  dismissed = app_->invoke("receipt_dismiss", R"({"torn":false})");
  ASSERT_TRUE(dismissed && dismissed->status == 200);
  advance(kHour - worked);
  nlohmann::json days = snapshot().at("rhythm").at("days");
  ASSERT_EQ(days.back().at("date"), today);
  EXPECT_GE(days.back().at("activeMs").get<int64_t>(), kHour - kMinute);

  // Locked over midnight; back at the desk a little after it.
  ASSERT_TRUE(probe(R"({"sessionLocked": true})"));
  advance(kHour + 5 * kMinute);
  ASSERT_TRUE(probe(R"({"sessionLocked": false, "idleMs": 0})"));
  // Care left waiting over the lock may take the bubble first; the receipt
  // waits for it, and the user closes it.
  receipt = nlohmann::json();
  for (int second = 0; second < 120 && !receipt_up(receipt); ++second) {
    advance(1'000);
    const nlohmann::json now_shown = snapshot();
    if (now_shown.at("prompt").is_object()) {
      ASSERT_TRUE(app_->invoke("dismiss_prompt"));
    }
    receipt = now_shown.at("receipt");
  }
  ASSERT_TRUE(receipt_up(receipt)) << "no yesterday receipt the next morning";
  EXPECT_EQ(receipt.at("daily").at("kind"), "yesterday");
  EXPECT_EQ(receipt.at("daily").at("date"), today);
  EXPECT_GE(receipt.at("daily").at("activeMs").get<int64_t>(), kHour - kMinute);

  ASSERT_EQ(app_->invoke("quit_app")->status, 200);
  EXPECT_EQ(app_->wait_exit(), 0);
  const nlohmann::json saved = read_store_file(*app_);
  ASSERT_TRUE(saved.is_object());
  for (const nlohmann::json& segment : saved.at("segments")) {
    if (!segment.at("end").is_null()) {
      EXPECT_GE(segment.at("end").get<int64_t>(), segment.at("start").get<int64_t>()) << segment.dump();
    }
  }
}

}  // namespace
}  // namespace vemora::e2e
