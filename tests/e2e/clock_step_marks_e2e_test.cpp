// The time service steps the clock under the running program, end to end
// on the test build: what a confirmation left to take back, and the days a
// wrong clock named, follow the stamps they came from. Each row against the
// same moments on the right clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace clock_step_marks_e2e_test {

using nlohmann::json;

// A user past onboarding, at work whatever the hour, whose care falls due
// only hours from now: nothing but what a row does may speak.
StoreData desk_store(int days) { return quiet_desk(clone_store_data(history_before_tuesday(days))); }

std::string history_name(int days) { return std::to_string(days) + " days of history"; }

int64_t now_of(const Computer& desk) { return desk.snapshot().at("now").get<int64_t>(); }

// The wall clock stepped by `ms`, the boot clock staying, by the time
// service, which reports it synchronised with its step; no tick yet. (The
// test clock set forward moves both clocks, as time passing does: forward,
// the wall clock alone is stepped.)
void service_steps(const Computer& desk, int64_t ms) {
  const json body = ms < 0 ? json{{"setMs", now_of(desk) + ms}, {"synchronised", true}}
                           : json{{"stepMs", ms}, {"synchronised", true}};
  auto moved = desk.app().post_test("/test/clock", body.dump());
  ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
}

// ---------------------------------------------------------------------------
// Undo after a step.

struct UndoCase {
  const char* name;
  int64_t ahead;       // how far the clock is off before the service sets it right
  bool confirm_again;  // the confirmation adds a type to a record made a quarter of an hour before
};

// What the user has earned, as the page shows it.
json earned(const json& shown) {
  json totals = shown.at("totals");
  totals.erase("stage");
  totals.erase("stageName");
  totals.erase("nextStageXp");
  totals.erase("nextStageVitality");
  return totals;
}

// Water (or eyes added to a water record), the time service setting the
// clock right seconds later, a minute at the desk, then undo: what the
// confirmation earned is gone, and the mark it showed went at its time.
// Before, the undo entry kept the wrong clock's stamp: set forward, the
// undo read as long expired; set back, it missed the rewards it was to
// take (their stamps had moved), and the mark stayed up for the step's
// length.
TEST(ClockStepMarksE2e, UndoAfterAStepTakesBackWhatTheConfirmationEarned) {
  const UndoCase cases[] = {
      {"a new record, the clock an hour ahead", kHour, false},
      {"a record confirmed again, the clock an hour ahead", kHour, true},
      {"a new record, the clock an hour behind", -kHour, false},
      {"a record confirmed again, the clock an hour behind", -kHour, true},
  };
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    for (const UndoCase& c : cases) {
      SCOPED_TRACE(c.name);
      Computer desk(desk_store(days), kNine + c.ahead);
      ASSERT_TRUE(desk.running());
      desk.at_desk(1);
      if (c.confirm_again) {
        ASSERT_TRUE(desk.app()
                        .call("confirm_care", R"({"types":["water"],"eventId":"evt_first","operationId":"e2e-first"})")
                        .is_object());
        desk.at_desk(15);
      }
      const json before = earned(desk.snapshot());
      const std::string confirm =
          c.confirm_again ? R"({"types":["water","eyes"],"existingEventId":"evt_first","operationId":"e2e-again"})"
                          : R"({"types":["water"],"eventId":"evt_water","operationId":"e2e-water"})";
      const json confirmed = desk.app().call("confirm_care", confirm);
      ASSERT_TRUE(confirmed.is_object());
      ASSERT_NE(earned(confirmed), before) << "the confirmation earned nothing to take back";
      service_steps(desk, -c.ahead);
      desk.at_desk(1);
      EXPECT_TRUE(desk.snapshot().at("charge").is_null()) << "the confirmation's mark outlived its eight seconds";
      auto undone = desk.app().invoke("undo_last");
      ASSERT_TRUE(undone) << "no answer";
      EXPECT_EQ(undone->status, 200) << undone->body;
      EXPECT_EQ(earned(desk.snapshot()), before) << "the undo left what the confirmation earned";
    }
  }
}

// ---------------------------------------------------------------------------
// A day goal made on a clock reading the next day.

struct GoalDay {
  std::string due;      // the goal's due date after the step
  bool nudged = false;  // the page nudges it today
};

// Tuesday 20:00, the clock `ahead` (five hours: it reads Wednesday 01:00)
// or right: at the desk five minutes, a day goal made, the time service
// setting the clock right a minute later, a minute more at the desk.
GoalDay a_day_goal_at_eight(int days, int64_t ahead) {
  Computer desk(desk_store(days), kTuesday + 20 * kHour + ahead);
  if (!desk.running()) return {};
  desk.at_desk(5);
  const json added = desk.app().call("goal_add", R"({"text":"晚上读完一章书","scope":"day"})");
  EXPECT_TRUE(added.is_object());
  if (!added.is_object()) return {};
  const std::string id = added.at("goals").back().at("id").get<std::string>();
  desk.at_desk(1);
  if (ahead != 0) service_steps(desk, -ahead);
  desk.at_desk(1);
  const json shown = desk.snapshot();
  GoalDay day;
  for (const json& goal : shown.at("goals")) {
    if (goal.at("id") == id && goal.at("dueDate").is_string()) day.due = goal.at("dueDate").get<std::string>();
  }
  for (const json& nudge : shown.at("goalNudges")) day.nudged |= nudge.at("goalId") == id;
  return day;
}

// The goal was made on Tuesday evening: it is due on Tuesday and nudged
// that evening, whoever's clock it was made on. Before, it kept the
// Wednesday the clock ahead had named, and Tuesday's nudge was missing.
TEST(ClockStepMarksE2e, ADayGoalMadeOnAClockAheadIsDueOnTheDayItWasMade) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const GoalDay right = a_day_goal_at_eight(days, 0);
    EXPECT_EQ(right.due, "2026-03-03");
    EXPECT_TRUE(right.nudged);
    const GoalDay served = a_day_goal_at_eight(days, 5 * kHour);
    EXPECT_EQ(served.due, right.due);
    EXPECT_EQ(served.nudged, right.nudged) << "Tuesday's nudge is missing";
  }
}

}  // namespace clock_step_marks_e2e_test
}  // namespace vemora::e2e
