// The time service steps the clock under the running program, end to end on
// the test build: every stamp the wrong clock wrote since the boot or the
// last step moves with the step, and what the user asked a length of keeps
// it. Each row against the same day on the right clock, and a hand-set
// beside it where its rule differs (it moves only what lies ahead of the
// new now, as a step back always did).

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
namespace clock_service_step_e2e_test {

using nlohmann::json;

constexpr std::string_view kStretch100Text = "超过 100 分钟连续活动，建议离开屏幕休息一下。";
// A goal ticked half an hour after it was made pays this much energy.
constexpr int64_t kGoalReward = 6;

// A user past onboarding, at work whatever the hour, whose care falls due
// only hours from now: nothing but what a row does may speak.
StoreData desk_store(int days) {
  return quiet_desk(clone_store_data(history_before_tuesday(days)));
}

std::string history_name(int days) { return std::to_string(days) + " days of history"; }

using By = ClockSetBy;

int64_t now_of(const Computer& desk) { return desk.snapshot().at("now").get<int64_t>(); }

// A time service that reports the clock synchronised only on its next
// poll, three seconds after its step: the ticks of those seconds run first.
void reports_synchronised_later(const Computer& desk) {
  advance(desk.app(), 3 * kSecond);
  auto reported = desk.app().post_test("/test/clock", json{{"synchronised", true}}.dump());
  ASSERT_TRUE(reported && reported->status == 200) << (reported ? reported->body : "no answer");
}

// The clock set to `to` with no tick: by the time service (the clock then
// reads synchronised, or does a few seconds later) or by hand (it does not).
void set_clock(const Computer& desk, int64_t to, By by) {
  json body = {{"setMs", to}};
  if (by == By::TimeService) body["synchronised"] = true;
  auto moved = desk.app().post_test("/test/clock", body.dump());
  ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  if (by == By::TimeServiceLate) reports_synchronised_later(desk);
}

// The wall clock set `ms` forward by the time service, the boot clock
// staying: the next tick sees the step.
void service_steps_forward(const Computer& desk, int64_t ms) {
  auto moved = desk.app().post_test("/test/clock", json{{"stepMs", ms}, {"synchronised", true}}.dump());
  ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
}

// The same by the time service or by hand (the clock reads as it did).
void steps_forward(const Computer& desk, int64_t ms, By by) {
  if (by == By::TimeService) {
    service_steps_forward(desk, ms);
  } else {
    desk.step_clock_forward(ms);
    if (by == By::TimeServiceLate) reports_synchronised_later(desk);
  }
}

json today(const json& shown) { return shown.at("rhythm").at("days").back(); }
int64_t figure(const json& day, const char* name) { return day.at(name).get<int64_t>(); }
int count_state(const json& shown, const char* state) {
  int count = 0;
  for (const json& segment : shown.at("segments")) count += segment.at("state") == state;
  return count;
}

bool care_prompt_up(const json& shown) {
  const json& prompt = shown.at("prompt");
  return prompt.is_object() && !prompt.at("types").empty();
}

// ---------------------------------------------------------------------------
// A step back shorter than the time the clock was wrong.

struct DayFigures {
  int64_t active = 0;
  int64_t away = 0;
};

// A clock an hour ahead from the start (09:00 read as 10:00): an hour at
// the desk, a quarter of an hour locked, an hour at the desk, then the clock
// set right (11:15, read 12:15), half an hour more. Today's figures.
DayFigures a_morning_an_hour_ahead(int days, By by) {
  const int64_t ahead = by == By::RightClock ? 0 : kHour;
  Computer desk(desk_store(days), kNine + ahead);
  if (!desk.running()) return {};
  desk.at_desk(60);
  desk.locked(15);
  desk.at_desk(60);
  if (by != By::RightClock) set_clock(desk, now_of(desk) - ahead, by);
  desk.at_desk(30);
  const json day = today(desk.snapshot());
  return {figure(day, "activeMs"), figure(day, "awayMs")};
}

TEST(ClockServiceStepE2e, AStepBackShorterThanTheErrorFilesTheMorningAsItWas) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const DayFigures right = a_morning_an_hour_ahead(days, By::RightClock);
    EXPECT_NEAR(right.active, 150 * kMinute, 2 * kSlack) << minutes(right.active);
    EXPECT_NEAR(right.away, 15 * kMinute, 2 * kSlack) << minutes(right.away);
    for (const By by : {By::TimeService, By::TimeServiceLate}) {
      if (by == By::TimeServiceLate && days == 365) continue;
      SCOPED_TRACE(name_of(by));
      const DayFigures served = a_morning_an_hour_ahead(days, by);
      EXPECT_NEAR(served.active, right.active, 2 * kSlack)
          << minutes(served.active) << " against " << minutes(right.active);
      EXPECT_NEAR(served.away, right.away, 2 * kSlack) << minutes(served.away) << " against " << minutes(right.away);
    }
  }
  // By hand nothing says the stamps before the new now were wrong: they
  // count where they are, and the hour the clock passes again counts once.
  const DayFigures hand = a_morning_an_hour_ahead(0, By::Hand);
  EXPECT_NEAR(hand.active, 90 * kMinute, 2 * kSlack) << minutes(hand.active);
  EXPECT_NEAR(hand.away, 15 * kMinute, 2 * kSlack) << minutes(hand.away);
}

// The clock right from 09:00: an hour at the desk, a quarter of an hour
// locked, an hour at the desk, then the user sets it seventy minutes back
// by hand (11:15 read 10:05) and stays at the desk until it reads 11:25.
// Where the clock had read synchronised, what it stamped was right and
// nothing of it moves: the morning counts where it is, and the time
// stamped again over it counts once, active over the lock's last ten
// minutes. Where it never had, nothing says which side of the hand-set was
// wrong, and what lay ahead of the new now (the lock's end, the use after
// it) moves back by the step.
TEST(ClockServiceStepE2e, AHandSetAfterASynchronisedReadingMovesNothingMadeBeforeIt) {
  struct Case {
    bool synchronised;
    int64_t active;
    int64_t away;
  };
  for (const Case& c : {Case{true, 140 * kMinute, 5 * kMinute}, Case{false, 145 * kMinute, 10 * kMinute}}) {
    SCOPED_TRACE(c.synchronised ? "read synchronised before" : "never read synchronised");
    Computer desk(desk_store(0), kNine);
    ASSERT_TRUE(desk.running());
    auto read = desk.app().post_test("/test/clock", json{{"synchronised", c.synchronised}}.dump());
    ASSERT_TRUE(read && read->status == 200) << (read ? read->body : "no answer");
    desk.at_desk(60);
    desk.locked(15);
    desk.at_desk(60);
    set_clock(desk, now_of(desk) - 70 * kMinute, By::Hand);
    desk.at_desk(80);
    const json shown = desk.snapshot();
    const json day = today(shown);
    EXPECT_NEAR(figure(day, "activeMs"), c.active, 2 * kSlack)
        << minutes(figure(day, "activeMs")) << shown.at("segments").dump();
    EXPECT_NEAR(figure(day, "awayMs"), c.away, 2 * kSlack) << minutes(figure(day, "awayMs"));
  }
}

// ---------------------------------------------------------------------------
// A suspend and a step back in one gap.

// An hour at the desk on a clock eight hours ahead, the lid closed three
// hours, the clock set back before the first tick after the resume, a minute
// at the desk: the hour and the minute are use, the three hours a sleep, and
// the timers start again.
TEST(ClockServiceStepE2e, ASuspendAndAStepBackInOneGapSleepTheBootClocksTime) {
  for (const By by : {By::RightClock, By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    const int64_t ahead = by == By::RightClock ? 0 : 8 * kHour;
    Computer desk(desk_store(0), kNine + ahead);
    ASSERT_TRUE(desk.running());
    desk.at_desk(60);
    const int64_t water = desk.snapshot().at("care").at("items").at("water").at("elapsedMs").get<int64_t>();
    ASSERT_GT(water, 50 * kMinute);
    jump(desk.app(), 3 * kHour);
    if (by != By::RightClock) set_clock(desk, now_of(desk) - ahead, by);
    desk.at_desk(1);
    const json shown = desk.snapshot();
    EXPECT_NEAR(figure(today(shown), "activeMs"), 61 * kMinute, 2 * kSlack) << minutes(figure(today(shown), "activeMs"));
    EXPECT_EQ(count_state(shown, "sleeping"), 1) << shown.at("segments").dump();
    EXPECT_LT(shown.at("care").at("items").at("water").at("elapsedMs").get<int64_t>(), 5 * kMinute)
        << "the timers start again after three hours asleep";
  }
}

// ---------------------------------------------------------------------------
// A streak notice once a stretch.

// Every five minutes at the desk, the stretch notices up are noted and
// closed: the 100-minute ones among them.
int stretch_100_notices(const Computer& desk, int count) {
  int notices = 0;
  for (int i = 0; i < count; i += 5) {
    desk.at_desk(5);
    const json prompt = desk.snapshot().at("prompt");
    if (!prompt.is_object() || prompt.at("kinds").empty() || prompt.at("kinds").at(0) != "rhythm") continue;
    notices += prompt.at("message") == kStretch100Text;
    auto closed = desk.app().invoke("dismiss_prompt");
    EXPECT_TRUE(closed && closed->status == 200);
  }
  return notices;
}

// At the desk from 09:00 on a clock three hours ahead, set right at 10:50,
// at the desk to 11:15: the 100-minute notice comes once. Set by hand, the
// fired ids lie ahead of the new now and move back with the stretch.
TEST(ClockServiceStepE2e, AStretchNoticeGivenBeforeTheStepStaysGiven) {
  for (const By by : {By::RightClock, By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    const int64_t ahead = by == By::RightClock ? 0 : 3 * kHour;
    Computer desk(desk_store(0), kNine + ahead);
    ASSERT_TRUE(desk.running());
    int notices = stretch_100_notices(desk, 110);
    if (by != By::RightClock) set_clock(desk, now_of(desk) - ahead, by);
    notices += stretch_100_notices(desk, 25);
    EXPECT_EQ(notices, 1);
  }
}

// ---------------------------------------------------------------------------
// Records and rewards stamped on the clock ahead.

int64_t energy_of(const json& shown) { return shown.at("totals").at("energy").get<int64_t>(); }

// Water at 09:05 on a clock three hours ahead, the clock set right at 09:10,
// water again at 09:25: twenty minutes apart, the second earns too. Set by
// hand, the record keeps its stamp, but what it earned lies ahead of the new
// now and moves back.
TEST(ClockServiceStepE2e, WaterTwentyMinutesAfterWaterStampedAheadEarns) {
  for (const By by : {By::RightClock, By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    const int64_t ahead = by == By::RightClock ? 0 : 3 * kHour;
    Computer desk(desk_store(0), kNine + ahead);
    ASSERT_TRUE(desk.running());
    desk.at_desk(5);
    ASSERT_TRUE(desk.app().call("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-w1"})")
                    .is_object());
    desk.at_desk(5);
    if (by != By::RightClock) set_clock(desk, now_of(desk) - ahead, by);
    desk.at_desk(15);
    const int64_t before = energy_of(desk.snapshot());
    const json after = desk.app().call("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-w2"})");
    ASSERT_TRUE(after.is_object());
    EXPECT_GT(energy_of(after), before) << "the second water earned nothing";
  }
}

// A prompt up on a clock three hours ahead, the clock set right, the prompt's
// care back-filled at now: the prompt is answered. Set by hand, the prompt's
// time lies ahead of the new now and moves back as the time service's does.
TEST(ClockServiceStepE2e, APromptMadeAheadIsAnsweredByABackfillAtNow) {
  for (const By by : {By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    Computer desk(due_desk(kNine + 3 * kHour - kHour), kNine + 3 * kHour);
    ASSERT_TRUE(desk.running());
    json prompt;
    for (int minute = 0; minute < 15 && !prompt.is_object(); ++minute) {
      desk.at_desk(1);
      const json shown = desk.snapshot();
      if (care_prompt_up(shown)) prompt = shown.at("prompt");
    }
    ASSERT_TRUE(prompt.is_object()) << "no prompt in a quarter of an hour";
    set_clock(desk, now_of(desk) - 3 * kHour, by);
    desk.at_desk(1);
    ASSERT_TRUE(care_prompt_up(desk.snapshot())) << "the step took the prompt down";
    const int64_t now = now_of(desk);
    const json filled = {{"types", prompt.at("types")}, {"startTime", now}, {"endTime", now},
                         {"eventId", "evt_fill"},        {"operationId", "op-fill"}};
    ASSERT_TRUE(desk.app().call("create_backfill", filled.dump()).is_object());
    desk.at_desk(1);
    EXPECT_FALSE(care_prompt_up(desk.snapshot())) << "the prompt outlived its answer";
  }
}

// ---------------------------------------------------------------------------
// A step forward ends nothing that should last.

// Every care type due on a clock five hours behind; the prompt is snoozed
// for an hour or a meeting of an hour begun, the clock set right five
// minutes later, by the time service or by hand: no prompt for the rest of
// the hour (a length the user asked for keeps what it had left, whoever set
// the clock).
TEST(ClockServiceStepE2e, AStepForwardEndsNoSnoozeAndNoMeeting) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    By by;
  };
  const Case cases[] = {
      {"a snooze", "snooze", R"({"minutes": 60})", By::TimeService},
      {"a meeting", "set_meeting", R"({"meeting": true, "minutes": 60})", By::TimeService},
      {"a snooze", "snooze", R"({"minutes": 60})", By::Hand},
      {"a meeting", "set_meeting", R"({"meeting": true, "minutes": 60})", By::Hand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + name_of(c.by));
    Computer desk(due_desk(kNine - kHour), kNine);
    ASSERT_TRUE(desk.running());
    int minute = 0;
    while (minute < 15 && !care_prompt_up(desk.snapshot())) {
      desk.at_desk(1);
      ++minute;
    }
    ASSERT_TRUE(care_prompt_up(desk.snapshot())) << "no prompt in a quarter of an hour";
    auto held = desk.app().invoke(c.command, c.args);
    ASSERT_TRUE(held && held->status == 200) << (held ? held->body : "no answer");
    desk.at_desk(5);
    steps_forward(desk, 5 * kHour, c.by);
    std::optional<int> back_after;
    for (int m = 1; m <= 50 && !back_after; ++m) {
      desk.at_desk(1);
      if (care_prompt_up(desk.snapshot())) back_after = m;
    }
    EXPECT_FALSE(back_after) << "a prompt " << *back_after << " min after the step";
  }
}

// A goal made on a clock five hours behind, the clock set right a minute
// later, the goal ticked ten minutes after it was made: too soon to pay. Set
// forward by hand, nothing says the clock was behind: the goal keeps its
// stamp, five hours back, and pays.
TEST(ClockServiceStepE2e, AGoalMadeBeforeAStepForwardPaysOnlyHalfAnHourAfterItWasMade) {
  for (const By by : {By::TimeService, By::TimeServiceLate, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    Computer desk(desk_store(0), kNine);
    ASSERT_TRUE(desk.running());
    desk.at_desk(1);
    const json added = desk.app().call("goal_add", R"({"text":"读完一章书"})");
    ASSERT_TRUE(added.is_object());
    const std::string goal_id = added.at("goals").back().at("id").get<std::string>();
    desk.at_desk(1);
    steps_forward(desk, 5 * kHour, by);
    desk.at_desk(9);
    const int64_t energy = energy_of(desk.snapshot());
    const json done = desk.app().call("goal_done", json{{"id", goal_id}, {"done", true}}.dump());
    ASSERT_TRUE(done.is_object());
    if (by != By::Hand) {
      EXPECT_EQ(energy_of(done), energy) << "paid ten minutes after it was made";
    } else {
      EXPECT_EQ(energy_of(done), energy + kGoalReward);
    }
  }
}

// ---------------------------------------------------------------------------
// A step forward across midnight.

bool receipt_up(const json& receipt) { return receipt.is_object() && receipt.value("active", false); }

// Started at 23:00 on Monday on a clock eight hours behind (07:00 on
// Tuesday), Sunday's receipt already seen; the clock set right five minutes
// later, by the time service or by hand: Monday's receipt comes within
// minutes, as after a night's sleep, and not at the user's first break.
TEST(ClockServiceStepE2e, AStepForwardIntoTheNextDayBringsYesterdaysReceipt) {
  for (const By by : {By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    StoreData data = clone_store_data(desk_store(0));
    data.created_at = kTuesday - 3 * kDeskDay;
    const int64_t monday = kTuesday - kDeskDay;
    data.segments = {ActivitySegment{.id = "seg_mon", .start = monday + 9 * kHour, .end = monday + 12 * kHour,
                                     .state = ActivityState::Active}};
    data.daily_summary_shown_on = "2026-03-01";
    Computer desk(data, kTuesday - kHour);
    ASSERT_TRUE(desk.running());
    desk.at_desk(5);
    steps_forward(desk, 8 * kHour, by);
    std::optional<std::string> shown;
    for (int minute = 0; minute < 15 && !shown; ++minute) {
      desk.at_desk(1);
      // The evening's notice, given at 23:00 on the clock behind, is closed
      // as the user would close it.
      if (desk.snapshot().at("prompt").is_object()) EXPECT_TRUE(desk.app().invoke("dismiss_prompt"));
      const json receipt = desk.snapshot().at("receipt");
      if (receipt_up(receipt) && receipt.at("daily").is_object() && receipt.at("daily").at("kind") == "yesterday") {
        shown = receipt.at("daily").at("date").get<std::string>();
      }
    }
    ASSERT_TRUE(shown) << "no yesterday receipt within a quarter of an hour of the step";
    EXPECT_EQ(*shown, "2026-03-02");
  }
}

struct MidnightAtTheDesk {
  std::optional<int64_t> prompt_at;  // the first care prompt's time, on the right clock
  bool receipt = false;              // Monday's receipt came up
};

// At the desk from 23:30 on Monday, Sunday's receipt seen, the eyes due
// every 50 minutes and nothing else for hours; on the right clock, or on
// one five minutes behind that the time service sets right at 00:02 (23:57
// read 00:02). On at the desk to 01:00, closing the evening's notices.
MidnightAtTheDesk midnight_at_the_desk(int days, By by) {
  StoreData data = desk_store(days);
  data.care.items.at(CareType::Eyes).interval_min = 50;
  // The store keeps no clock record yet: its mark names the day the
  // receipt came on, Monday, for Sunday's.
  data.daily_summary_shown_on = "2026-03-02";
  const int64_t behind = by == By::RightClock ? 0 : 5 * kMinute;
  Computer desk(data, kTuesday - 30 * kMinute - behind);
  if (!desk.running()) return {};
  desk.at_desk(32);
  if (by != By::RightClock) service_steps_forward(desk, behind);
  MidnightAtTheDesk seen;
  for (int minute = 0; minute < 58 && !::testing::Test::HasFatalFailure(); ++minute) {
    desk.at_desk(1);
    const json shown = desk.snapshot();
    const json& prompt = shown.at("prompt");
    if (care_prompt_up(shown) && !seen.prompt_at) seen.prompt_at = now_of(desk);
    if (prompt.is_object() && prompt.at("types").empty()) {
      EXPECT_TRUE(desk.app().invoke("dismiss_prompt"));
    }
    const json& receipt = shown.at("receipt");
    if (receipt_up(receipt) && receipt.at("daily").is_object() && receipt.at("daily").at("kind") == "yesterday" &&
        receipt.at("daily").at("date") == "2026-03-02") {
      seen.receipt = true;
    }
  }
  return seen;
}

// Midnight passes at the desk on the right clock with nothing restarted and
// no receipt, since nothing came or went; the time service's step across it
// is no time away either: the eyes prompt comes when it does on the right
// clock and Monday's receipt waits for the user's return (before, the step
// restarted every timer, the prompt came half an hour late, and Monday's
// receipt came up at the desk at the step).
TEST(ClockServiceStepE2e, AServiceStepAcrossMidnightAtTheDeskRestartsNothing) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const MidnightAtTheDesk right = midnight_at_the_desk(days, By::RightClock);
    ASSERT_TRUE(right.prompt_at) << "no care prompt by 01:00 on the right clock";
    EXPECT_FALSE(right.receipt);
    const MidnightAtTheDesk served = midnight_at_the_desk(days, By::TimeService);
    ASSERT_TRUE(served.prompt_at) << "no care prompt by 01:00";
    EXPECT_NEAR(*served.prompt_at, *right.prompt_at, 2 * kMinute)
        << (*served.prompt_at - *right.prompt_at) / kMinute << " min late";
    EXPECT_FALSE(served.receipt) << "yesterday's receipt came up at the desk";
  }
}

// Locked before a step forward across midnight, unlocked after it: one
// break, as long as the lock really was, whoever set the clock.
TEST(ClockServiceStepE2e, ALockAcrossAStepForwardIsOneBreak) {
  for (const By by : {By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    Computer desk(desk_store(0), kTuesday - kHour);
    ASSERT_TRUE(desk.running());
    desk.at_desk(10);
    desk.locked(10);
    if (by == By::TimeService) {
      service_steps_forward(desk, 8 * kHour);
    } else {
      desk.step_clock_forward(8 * kHour);
    }
    desk.locked(10);
    desk.at_desk(1);
    const json shown = desk.snapshot();
    EXPECT_EQ(count_state(shown, "locked"), 1) << shown.at("segments").dump();
    for (const json& segment : shown.at("segments")) {
      if (segment.at("state") != "locked") continue;
      EXPECT_NEAR(segment.at("end").get<int64_t>() - segment.at("start").get<int64_t>(), 20 * kMinute, 2 * kSlack);
    }
  }
}

// ---------------------------------------------------------------------------
// The gap the start wrote.

// Monday evening at the desk on the right clock, 17:00 to 20:30, the
// program quit at 19:00 and started again a minute later (a restart's
// minute is no break): a stretch of 210 minutes. Run once, on a store with
// no history: what the program left.
const StoreData& monday_evening_run() {
  static const StoreData left = [] {
    const int64_t monday = kTuesday - kDeskDay;
    FolderDesk desk;
    desk.start(monday + 17 * kHour, desk_store(0));
    if (::testing::Test::HasFatalFailure()) return StoreData{};
    desk.at_desk_until(monday + 19 * kHour);
    const int64_t quit_at = desk.now();
    desk.quit();
    if (::testing::Test::HasFatalFailure()) return StoreData{};
    desk.start(quit_at + kMinute);
    if (::testing::Test::HasFatalFailure()) return StoreData{};
    desk.at_desk_until(monday + 20 * kHour + 30 * kMinute);
    desk.quit();
    if (::testing::Test::HasFatalFailure()) return StoreData{};
    auto data = read_store_data(read_store_file(desk.app()).dump());
    EXPECT_TRUE(data) << data.error();
    return data ? std::move(*data) : StoreData{};
  }();
  return left;
}

// The store Tuesday's start reads: `days` days of history, Monday's own
// segments replaced by that evening as the program left it, with the state
// it left beside them (the last sight of the user, the timers, the clock's
// record).
StoreData monday_evening(int days) {
  const StoreData& run = monday_evening_run();
  if (days == 0) return clone_store_data(run);
  StoreData data = desk_store(days);
  const int64_t monday = kTuesday - kDeskDay;
  std::vector<ActivitySegment> segments;
  for (const ActivitySegment& segment : data.segments) {
    if (segment.start < monday) segments.push_back(segment);
  }
  segments.insert(segments.end(), run.segments.begin(), run.segments.end());
  data.segments = std::move(segments);
  data.runtime = run.runtime;
  data.care = run.care;
  data.rhythm = run.rhythm;
  data.clock = run.clock;
  return data;
}

struct Yesterday {
  json day;
  json week;  // the week's receipt, printed
  // Where the time off the start filed, through the night to 07:00, begins.
  std::optional<int64_t> night_from;
};

// Tuesday's start at 07:00 on the store Monday left, after a reboot: on the
// right clock, or on a clock eight hours ahead (a dual boot east of
// Greenwich) set right after a minute at the desk. Ten minutes more at the
// desk, then Monday as the snapshot and the week's receipt read it.
Yesterday tuesday_morning(const StoreData& monday, By by) {
  const int64_t ahead = by == By::RightClock ? 0 : 8 * kHour;
  FolderDesk desk;
  desk.start(kTuesday + 7 * kHour + ahead, clone_store_data(monday));
  if (::testing::Test::HasFatalFailure()) return {};
  desk.at_desk(1);
  if (by != By::RightClock) {
    json body = {{"setMs", desk.now() - ahead}};
    if (by == By::TimeService) body["synchronised"] = true;
    auto set = desk.app().post_test("/test/clock", body.dump());
    EXPECT_TRUE(set && set->status == 200) << (set ? set->body : "no answer");
  }
  desk.at_desk(10);
  Yesterday yesterday;
  const json shown = desk.snapshot();
  for (const json& day : shown.at("rhythm").at("days")) {
    if (day.at("date") == "2026-03-02") yesterday.day = day;
  }
  for (const json& segment : shown.at("segments")) {
    if (segment.at("state") != "unknown" || segment.at("end").is_null()) continue;
    if (segment.at("start").get<int64_t>() < kTuesday && segment.at("end").get<int64_t>() >= kTuesday + 7 * kHour) {
      yesterday.night_from = segment.at("start").get<int64_t>();
    }
  }
  const json printed = desk.app().call("receipt_print_weekly", R"({"weekStart":"2026-03-02"})");
  if (printed.is_object()) yesterday.week = printed.at("receipt").at("weekly");
  return yesterday;
}

// The start writes the time off, from where Monday ended to its own now, as
// unknown. The time service's step moves the start's now back, and the end
// of that gap with it, but not where Monday ended, which the right clock
// stamped: the gap, Monday's figures and the week's receipt read as on the
// right clock (before, the gap moved back whole and eight hours of unknown
// fell over Monday). Set by hand, only the gap's end lies ahead of the new
// now: it moves back alike, and where Monday ended stays.
TEST(ClockServiceStepE2e, TheGapTheStartWroteKeepsWhereYesterdayEnded) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const StoreData monday = monday_evening(days);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Yesterday right = tuesday_morning(monday, By::RightClock);
    ASSERT_TRUE(right.day.is_object()) << "no row for Monday";
    ASSERT_TRUE(right.week.is_object()) << "no week's receipt";
    EXPECT_NEAR(figure(right.day, "longestActiveMs"), 210 * kMinute, 2 * kSlack)
        << minutes(figure(right.day, "longestActiveMs"));
    EXPECT_EQ(right.week.at("longestActiveMs"), right.day.at("longestActiveMs"));
    ASSERT_TRUE(right.night_from) << "no time off filed through the night";
    for (const By by : {By::TimeService, By::Hand}) {
      SCOPED_TRACE(name_of(by));
      const Yesterday set = tuesday_morning(monday, by);
      ASSERT_TRUE(set.day.is_object()) << "no row for Monday";
      ASSERT_TRUE(set.week.is_object()) << "no week's receipt";
      for (const char* name : {"activeMs", "awayMs", "unknownMs", "longestActiveMs"}) {
        EXPECT_EQ(figure(set.day, name), figure(right.day, name))
            << name << ": " << minutes(figure(set.day, name)) << " against " << minutes(figure(right.day, name));
      }
      EXPECT_EQ(set.day.at("restCount"), right.day.at("restCount"));
      EXPECT_EQ(set.night_from, right.night_from) << "the time off begins elsewhere than where Monday ended";
      EXPECT_EQ(set.week.at("longestActiveMs"), right.week.at("longestActiveMs"));
      EXPECT_EQ(set.week.at("activeMs"), right.week.at("activeMs"));
    }
  }
}

// ---------------------------------------------------------------------------
// A trip and a guide across a step forward.

// Home in Hangzhou, a place kept about 2 km north (a trip of 25 minutes),
// and the water that pays for a first trip.
void ready_a_trip(const Computer& desk) {
  ASSERT_TRUE(desk.app()
                  .call("travel_set_home", R"({"label":"家","city":"杭州","lat":30.0,"lon":120.0,"source":"manual"})")
                  .is_object());
  ASSERT_TRUE(desk.app()
                  .call("travel_keep_place",
                        R"({"place":{"provider":"osm","providerId":"node/7","name":"河边","category":"water",)"
                        R"("lat":30.018,"lon":120.0}})")
                  .is_object());
  ASSERT_TRUE(desk.app()
                  .call("confirm_care", R"({"types":["water"],"amountMl":250,"operationId":"e2e-trip-water"})")
                  .is_object());
}

// A 25-minute trip started five minutes before the clock is set five hours
// forward comes home 25 real minutes after it left, whoever set the clock
// (before, the step brought it home at once).
TEST(ClockServiceStepE2e, ATripAcrossAStepForwardComesHomeAfterItsRealLength) {
  for (const By by : {By::RightClock, By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    Computer desk(desk_store(0), kNine);
    ASSERT_TRUE(desk.running());
    ready_a_trip(desk);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json started = desk.app().call("travel_start", R"({"placeId":"node/7"})");
    ASSERT_TRUE(started.is_object() && started.at("travel").at("active").is_object());
    const json& trip = started.at("travel").at("active");
    ASSERT_EQ(trip.at("endsAt").get<int64_t>() - trip.at("startedAt").get<int64_t>(), 25 * kMinute);
    desk.at_desk(5);
    if (by != By::RightClock) steps_forward(desk, 5 * kHour, by);
    std::optional<int> home_after;
    for (int minute = 6; minute <= 40 && !home_after; ++minute) {
      desk.at_desk(1);
      if (desk.snapshot().at("travel").at("active").is_null()) home_after = minute;
    }
    ASSERT_TRUE(home_after) << "still away 40 minutes after it left";
    EXPECT_NEAR(*home_after, 25, 1) << "home " << *home_after << " min after it left";
  }
}

// A five-minute guide started two minutes before the clock is set five
// hours forward runs its three minutes more and then waits for the user,
// who completes it (before, the step left it five hours past its end, and
// it was dropped).
TEST(ClockServiceStepE2e, AGuideAcrossAStepForwardRunsItsRealLength) {
  for (const By by : {By::RightClock, By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    StoreData data = desk_store(0);
    data.settings.guide_seconds = 300;
    Computer desk(data, kNine);
    ASSERT_TRUE(desk.running());
    const json started = desk.app().call("start_guide", R"({"careType":"eyes"})");
    ASSERT_TRUE(started.is_object() && started.at("guide").is_object()) << started.dump();
    desk.at_desk(2);
    if (by != By::RightClock) steps_forward(desk, 5 * kHour, by);
    desk.at_desk(2);
    const json running = desk.snapshot().at("guide");
    ASSERT_TRUE(running.is_object()) << "the guide went at the step";
    EXPECT_EQ(running.at("step"), "running");
    desk.at_desk(2);
    const json waiting = desk.snapshot().at("guide");
    ASSERT_TRUE(waiting.is_object()) << "the guide went after its end";
    EXPECT_EQ(waiting.at("step"), "awaiting");
    const json completed = desk.app().call("complete_guide");
    ASSERT_TRUE(completed.is_object()) << "the guide could not be completed";
  }
}

}  // namespace clock_service_step_e2e_test
}  // namespace vemora::e2e
