// A wall clock stepped under the running program, end to end on the test
// build: set back by the time service after running hours ahead, or set
// forward after running hours behind. What the user did reads as it would
// have on the right clock: the day's use and absence, a goal's half hour, a
// lock's minutes, the reminders, and each day's receipt once.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace clock_running_step_e2e_test {

using nlohmann::json;

// A goal ticked this long after it was made pays.
constexpr int64_t kGoalReward = 6;

// A user past onboarding, at work whatever the hour, care due only hours
// from now: no prompt takes the bubble.
StoreData desk_user(int64_t created) {
  StoreData data = onboarded(created);
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, item] : data.care.items) item.interval_min = 240;
  return data;
}

int64_t now_of(const Computer& desk) { return desk.snapshot().at("now").get<int64_t>(); }

json today(const Computer& desk) { return desk.snapshot().at("rhythm").at("days").back(); }

int64_t figure(const json& day, const char* name) { return day.at(name).get<int64_t>(); }

// ---------------------------------------------------------------------------
// Set back while running.

struct DayFigures {
  int64_t active = 0;
  int64_t away = 0;
};

// 09:00 to 10:00 at the desk with a five-minute lock, on a clock seven hours
// ahead or on the right one; the time service sets the clock back to 10:00;
// at the desk to 15:00, locked to 18:00. Today's figures at 18:00.
DayFigures day_with_a_morning_ahead(bool ahead) {
  constexpr int64_t kAhead = 7 * kHour;
  Computer desk(desk_user(kNine - kDeskDay), kNine + (ahead ? kAhead : 0));
  if (!desk.running()) return {};
  desk.at_desk(30);
  desk.locked(5);
  desk.at_desk(25);
  if (ahead) desk.set_clock(kNine + kHour);
  desk.at_desk(5 * 60);
  desk.locked(3 * 60);
  const json day = today(desk);
  return {figure(day, "activeMs"), figure(day, "awayMs")};
}

TEST(ClockRunningStepE2e, AMorningOnAClockAheadCountsAsTheMorningItWas) {
  const DayFigures right = day_with_a_morning_ahead(false);
  const DayFigures ahead = day_with_a_morning_ahead(true);
  // 55 minutes before ten and five hours after; the five-minute lock and
  // the three hours from 15:00.
  EXPECT_NEAR(right.active, 355 * kMinute, 2 * kSlack);
  EXPECT_NEAR(right.away, 185 * kMinute, 2 * kSlack);
  EXPECT_NEAR(ahead.active, right.active, 2 * kSlack)
      << ahead.active / kMinute << " min active against " << right.active / kMinute;
  EXPECT_NEAR(ahead.away, right.away, 2 * kSlack)
      << ahead.away / kMinute << " min away against " << right.away / kMinute;
}

// A goal made at 09:40 on a clock seven hours ahead (16:40 on it), the clock
// set back at 10:00, the goal ticked at 10:20: forty minutes after it was
// made, it pays.
TEST(ClockRunningStepE2e, AGoalMadeBeforeTheStepPaysFortyMinutesAfterItWasMade) {
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "a clock ahead set back at ten" : "the right clock");
    const int64_t shift = ahead ? 7 * kHour : 0;
    Computer desk(desk_user(kNine - kDeskDay), kNine + shift);
    ASSERT_TRUE(desk.running());
    desk.at_desk(40);
    const json added = desk.app().call("goal_add", R"({"text":"读完一章书"})");
    ASSERT_TRUE(added.is_object());
    const std::string goal_id = added.at("goals").back().at("id").get<std::string>();
    desk.at_desk(20);
    if (ahead) desk.set_clock(now_of(desk) - shift);
    desk.at_desk(20);

    const int64_t energy = desk.snapshot().at("totals").at("energy").get<int64_t>();
    const json done = desk.app().call("goal_done", json{{"id", goal_id}, {"done", true}}.dump());
    ASSERT_TRUE(done.is_object());
    EXPECT_EQ(done.at("totals").at("energy").get<int64_t>(), energy + kGoalReward);
  }
}

// Locked at 10:00, the clock set back by the step at 10:25, unlocked a
// minute later: the user was gone 26 minutes, and the record, the event it
// leaves and the day's away time all say so; the question is asked.
TEST(ClockRunningStepE2e, ALockAcrossAStepBackKeepsItsTrueLength) {
  for (const int64_t step : {15 * kMinute, 20 * kMinute}) {
    SCOPED_TRACE(step / kMinute);
    Computer desk(desk_user(kNine - kDeskDay), kNine);
    ASSERT_TRUE(desk.running());
    desk.at_desk(60);
    desk.locked(25);
    desk.set_clock(now_of(desk) - step);
    desk.locked(1);
    desk.at_desk(0);

    const json shown = desk.snapshot();
    const json away = shown.at("away");
    ASSERT_TRUE(away.is_object()) << "no away record";
    EXPECT_EQ(away.at("asked"), true);
    const int64_t length = away.at("end").get<int64_t>() - away.at("start").get<int64_t>();
    EXPECT_NEAR(length, 26 * kMinute, kSlack) << length / kMinute << " min on the card";

    const json record = desk.app().call("read_record", json{{"eventId", away.at("inferredEventId")}}.dump());
    ASSERT_TRUE(record.is_object() && record.at("event").is_object()) << record.dump();
    EXPECT_EQ(record.at("event").at("durationMs").get<int64_t>(), length);
    EXPECT_NEAR(figure(shown.at("rhythm").at("days").back(), "awayMs"), length, 5 * kSecond);
  }
}

// ---------------------------------------------------------------------------
// Set forward while running.

bool prompt_up(const json& shown) { return shown.at("prompt").is_object(); }

int64_t elapsed_of(const json& shown, const char* type) {
  return shown.at("care").at("items").at(type).at("elapsedMs").get<int64_t>();
}

int count_state(const json& shown, const char* state) {
  int count = 0;
  for (const json& segment : shown.at("segments")) count += segment.at("state") == state;
  return count;
}

// At the desk from 08:00 with every care type due, until a prompt is up;
// the clock set five hours forward, ten more minutes at the desk: no rest
// for the skipped hours, no timer restarted, the prompt still up, and today
// only the minutes at the desk. A suspend of three hours after that still
// sleeps: a sleeping segment, the timers restarted.
TEST(ClockRunningStepE2e, AStepForwardIsNoSleepAndASuspendStillIs) {
  Computer desk(due_desk(kNine - kHour), kNine - kHour);
  ASSERT_TRUE(desk.running());
  int minutes = 0;
  while (minutes < 15 && !prompt_up(desk.snapshot())) {
    desk.at_desk(1);
    ++minutes;
  }
  const json before = desk.snapshot();
  ASSERT_TRUE(prompt_up(before)) << "no prompt in a quarter of an hour";

  desk.step_clock_forward(5 * kHour);
  desk.at_desk(10);
  const json after = desk.snapshot();
  ASSERT_TRUE(prompt_up(after)) << "the prompt went with the step";
  EXPECT_EQ(after.at("prompt").at("id"), before.at("prompt").at("id"));
  EXPECT_EQ(count_state(after, "sleeping"), 0) << after.at("segments").dump();
  for (const char* type : {"water", "eyes", "movement"}) {
    EXPECT_GE(elapsed_of(after, type), elapsed_of(before, type)) << type << " restarted";
  }
  const json day = after.at("rhythm").at("days").back();
  EXPECT_NEAR(figure(day, "activeMs"), (minutes + 10) * kMinute, 2 * kSlack);
  EXPECT_LE(figure(day, "awayMs"), kSlack);
  EXPECT_LE(figure(day, "unknownMs"), kSlack);
  EXPECT_LE(after.at("rhythm").at("currentStreakMs").get<int64_t>(), 11 * kMinute)
      << "the stretch starts again after the step";

  jump(desk.app(), 3 * kHour);
  desk.at_desk(1);
  const json woke = desk.snapshot();
  EXPECT_EQ(count_state(woke, "sleeping"), 1) << woke.at("segments").dump();
  EXPECT_LT(elapsed_of(woke, "water"), elapsed_of(after, "water")) << "the timers restart after a suspend";
  EXPECT_NEAR(figure(woke.at("rhythm").at("days").back(), "awayMs"), 3 * kHour, 2 * kSlack);
}

// ---------------------------------------------------------------------------
// The yesterday receipt across a step.

bool receipt_up(const json& receipt) { return receipt.is_object() && receipt.value("active", false); }

// A morning's use on Monday and on Tuesday (short of a long day, whose
// notice would take the bubble), and the day the last yesterday receipt was
// shown on.
StoreData week_so_far(const std::optional<std::string>& shown_on) {
  StoreData data = desk_user(kTuesday - 3 * kDeskDay);
  const int64_t monday = kTuesday - kDeskDay;
  data.segments = {ActivitySegment{.id = "seg_mon", .start = monday + 9 * kHour, .end = monday + 12 * kHour,
                                   .state = ActivityState::Active},
                   ActivitySegment{.id = "seg_tue", .start = kTuesday + 9 * kHour, .end = kTuesday + 12 * kHour,
                                   .state = ActivityState::Active}};
  data.daily_summary_shown_on = shown_on;
  return data;
}

// Minutes at the desk, each receipt that comes up closed at once: the days
// of the yesterday receipts shown.
std::vector<std::string> yesterday_receipts_over(const Computer& desk, int minutes) {
  std::vector<std::string> shown;
  for (int minute = 0; minute < minutes; ++minute) {
    desk.at_desk(1);
    const json receipt = desk.snapshot().at("receipt");
    if (!receipt_up(receipt)) continue;
    if (receipt.at("daily").is_object() && receipt.at("daily").at("kind") == "yesterday") {
      shown.push_back(receipt.at("daily").at("date").get<std::string>());
    }
    auto dismissed = desk.app().invoke("receipt_dismiss", R"({"torn":false})");
    EXPECT_TRUE(dismissed && dismissed->status == 200);
  }
  return shown;
}

// Started at 20:00 on Tuesday, on the right clock or on one eight hours
// ahead (Wednesday 04:00, which shows Tuesday's receipt), set right ten
// minutes later: Monday's receipt comes, once.
TEST(ClockRunningStepE2e, AStartAheadAcrossMidnightStillBringsYesterdaysReceiptOnce) {
  const int64_t eight = kTuesday + 20 * kHour;
  {
    SCOPED_TRACE("the right clock");
    Computer desk(week_so_far("2026-03-02"), eight);
    ASSERT_TRUE(desk.running());
    EXPECT_EQ(yesterday_receipts_over(desk, 90), std::vector<std::string>{"2026-03-02"});
  }
  {
    SCOPED_TRACE("a clock eight hours ahead, set right at ten past");
    Computer desk(week_so_far("2026-03-02"), eight + 8 * kHour);
    ASSERT_TRUE(desk.running());
    const std::vector<std::string> ahead = yesterday_receipts_over(desk, 10);
    EXPECT_EQ(ahead, std::vector<std::string>{"2026-03-03"}) << "the clock's yesterday";
    desk.set_clock(now_of(desk) - 8 * kHour);
    EXPECT_EQ(yesterday_receipts_over(desk, 90), std::vector<std::string>{"2026-03-02"});
  }
}

// Monday's receipt seen on Tuesday. A clock five minutes ahead crosses
// midnight while the user is away and shows Tuesday's receipt at 00:03 on
// it; the time service sets it right after midnight, and the user comes and
// goes over the next hour: no receipt comes a second time.
TEST(ClockRunningStepE2e, AClockMinutesAheadAcrossMidnightShowsNoReceiptTwice) {
  const int64_t ahead = 5 * kMinute;
  Computer desk(week_so_far("2026-03-03"), kTuesday + 23 * kHour + 30 * kMinute + ahead);
  ASSERT_TRUE(desk.running());
  EXPECT_TRUE(yesterday_receipts_over(desk, 25).empty()) << "Monday's was seen this morning";
  desk.away(8);
  EXPECT_EQ(yesterday_receipts_over(desk, 3), std::vector<std::string>{"2026-03-03"});
  desk.set_clock(now_of(desk) - ahead);
  ASSERT_GE(now_of(desk), kTuesday + kDeskDay) << "set right after midnight";
  std::vector<std::string> later;
  for (int round = 0; round < 4; ++round) {
    desk.away(6);
    const std::vector<std::string> shown = yesterday_receipts_over(desk, 10);
    later.insert(later.end(), shown.begin(), shown.end());
  }
  EXPECT_TRUE(later.empty()) << later.front() << "'s receipt came again";
}

}  // namespace clock_running_step_e2e_test
}  // namespace vemora::e2e
