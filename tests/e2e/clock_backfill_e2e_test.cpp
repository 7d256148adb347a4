// A back-fill whose time was read off a wrong clock, end to end on the test
// build: a quick choice ("half an hour ago") carries the clock's error and
// is moved by the time service's step with the rest of the span, so the day
// reads as the same back-fill made on the right clock; a time the user typed
// stays as typed. Each run beside the same evening on the right clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace clock_backfill_e2e_test {

using nlohmann::json;

using By = ClockSetBy;

int64_t now_of(const Computer& desk) { return desk.snapshot().at("now").get<int64_t>(); }

// Tuesday 18:00, real time; a clock eight hours ahead reads Wednesday 02:00.
constexpr int64_t kEvening = kNine + 9 * kHour;
constexpr int64_t kAhead = 8 * kHour;
// The time the user types for the eyes they rested: Tuesday 17:50, on
// either clock.
constexpr int64_t kTyped = kEvening - 10 * kMinute;

struct Evening {
  json water;  // the quick choice's record
  json eyes;   // the typed one's
  json day;    // today's rhythm row
  json care;   // the care view
  json shown;  // the whole snapshot
};

json record(const Computer& desk, const char* id) {
  const json answer = desk.app().call("read_record", json{{"eventId", id}}.dump());
  return answer.is_object() ? answer.at("event") : json();
}

// Forty minutes at the desk, then water back-filled "half an hour ago" and
// the eyes rested at a typed 17:50; ten minutes on, the clock set right
// (where it was wrong), twenty minutes more.
Evening an_evening(int days, By by) {
  const int64_t ahead = by == By::RightClock ? 0 : kAhead;
  Computer desk(quiet_desk(clone_store_data(history_before_tuesday(days))), kEvening + ahead);
  if (!desk.running()) return {};
  desk.at_desk(40);
  const int64_t now = now_of(desk);
  const json quick = {{"types", {"water"}}, {"startTime", now - 30 * kMinute}, {"endTime", now - 30 * kMinute},
                      {"amountMl", 250},    {"eventId", "evt_quick"},           {"timeFromClock", true}};
  EXPECT_TRUE(desk.app().call("create_backfill", quick.dump()).is_object());
  const json typed = {{"types", {"eyes"}}, {"startTime", kTyped}, {"endTime", kTyped},
                      {"eventId", "evt_typed"}, {"timeFromClock", false}};
  EXPECT_TRUE(desk.app().call("create_backfill", typed.dump()).is_object());
  desk.at_desk(10);
  if (by != By::RightClock) {
    json body = {{"setMs", now_of(desk) - ahead}};
    if (by == By::TimeService) body["synchronised"] = true;
    auto moved = desk.app().post_test("/test/clock", body.dump());
    EXPECT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  }
  desk.at_desk(20);
  const json shown = desk.snapshot();
  return {record(desk, "evt_quick"), record(desk, "evt_typed"), shown.at("rhythm").at("days").back(),
          shown.at("care"), shown};
}

int64_t at(const json& v, const char* key) { return v.at(key).get<int64_t>(); }

std::optional<int64_t> diary_line_at(const json& shown, const std::string& id) {
  for (const json& line : shown.at("pet").at("daily")) {
    if (line.at("id") == "care_" + id) return line.at("at").get<int64_t>();
  }
  return std::nullopt;
}

TEST(ClockBackfillE2e, AQuickChoiceOnAClockAheadReadsAsOnTheRightClockATypedTimeStays) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    const Evening right = an_evening(days, By::RightClock);
    ASSERT_TRUE(right.water.is_object() && right.eyes.is_object());
    EXPECT_NEAR(at(right.water, "startTime"), kEvening + 10 * kMinute, kSlack);
    const Evening served = an_evening(days, By::TimeService);
    ASSERT_TRUE(served.water.is_object() && served.eyes.is_object());

    // The quick choice: its time as the right clock gave it, on the right
    // day, and what is counted from it.
    EXPECT_EQ(at(served.water, "startTime"), at(right.water, "startTime"));
    EXPECT_EQ(at(served.water, "endTime"), at(right.water, "endTime"));
    EXPECT_EQ(served.water.value("timeFromClock", false), true);
    EXPECT_EQ(served.shown.at("water").at("todayMl"), right.shown.at("water").at("todayMl"));
    EXPECT_EQ(served.shown.at("water").at("todayMl"), 250);
    EXPECT_EQ(diary_line_at(served.shown, "evt_quick"), at(right.water, "startTime"));
    // The timers' own record of the care, and what they counted since.
    for (const char* type : {"water", "eyes"}) {
      SCOPED_TRACE(type);
      EXPECT_EQ(served.care.at("items").at(type).at("lastConfirmedAt"),
                right.care.at("items").at(type).at("lastConfirmedAt"));
      EXPECT_NEAR(at(served.care.at("items").at(type), "elapsedMs"), at(right.care.at("items").at(type), "elapsedMs"),
                  kSlack);
    }
    EXPECT_EQ(served.day.at("date"), right.day.at("date"));

    // The typed time stays as typed, on either clock.
    EXPECT_EQ(at(served.eyes, "startTime"), kTyped);
    EXPECT_EQ(at(right.eyes, "startTime"), kTyped);
    EXPECT_FALSE(served.eyes.contains("timeFromClock"));
    EXPECT_EQ(diary_line_at(served.shown, "evt_typed"), kTyped);
  }
}

// By hand nothing says which side of the step was wrong: the quick choice
// stays where the clock put it, as every record does.
TEST(ClockBackfillE2e, AHandSetLeavesTheQuickChoiceWhereTheClockPutIt) {
  const Evening hand = an_evening(0, By::Hand);
  ASSERT_TRUE(hand.water.is_object());
  EXPECT_NEAR(at(hand.water, "startTime"), kEvening + kAhead + 10 * kMinute, kSlack);
  EXPECT_EQ(at(hand.eyes, "startTime"), kTyped);
}

}  // namespace clock_backfill_e2e_test
}  // namespace vemora::e2e
