// A step of the wall clock between the start and the monitor's first tick,
// end to end on the test build: the start's reading of the two clocks is
// the first, so the first tick sees the step as any later tick would (the
// time service sets the clock once the network comes up at login, a moment
// after the program started on the clock of the other system of a dual
// boot). Each row against the same morning on the right clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace clock_first_tick_e2e_test {

using nlohmann::json;
using By = ClockSetBy;

std::string history_name(int days) { return std::to_string(days) + " days of history"; }

const json& today(const json& snapshot) { return snapshot.at("rhythm").at("days").back(); }
int64_t today_ms(const json& snapshot, const char* figure) { return today(snapshot).at(figure).get<int64_t>(); }

// Unknown time recorded over all of [from, to).
bool unknown_over(const json& snapshot, int64_t from, int64_t to) {
  for (const json& segment : snapshot.at("segments")) {
    if (segment.at("state") != "unknown" || segment.at("end").is_null()) continue;
    if (segment.at("start").get<int64_t>() <= from && segment.at("end").get<int64_t>() >= to) return true;
  }
  return false;
}

// The time service sets the clock `by` ms either way from `start`, the
// boot clock staying, before any tick ran.
void service_sets_clock(const FolderDesk& desk, int64_t start, int64_t by) {
  const json body = by < 0 ? json{{"setMs", start + by}, {"synchronised", true}}
                           : json{{"stepMs", by}, {"synchronised", true}};
  auto set = desk.app().post_test("/test/clock", body.dump());
  ASSERT_TRUE(set && set->status == 200) << (set ? set->body : "no answer");
}

// ---------------------------------------------------------------------------
// A dual boot east of Greenwich.

// A user of `days` days of history (with none, only Monday evening's two
// hours), past onboarding, at work whatever the hour, with the care
// intervals a new user gets: the first care prompt comes some twenty
// minutes into the morning.
StoreData working_store(int days) {
  StoreData data = clone_store_data(history_before_tuesday(days));
  data.settings.work.mode = WorkMode::Unlimited;
  if (days == 0) {
    const int64_t monday = kTuesday - kDeskDay;
    data.segments = {ActivitySegment{.id = "seg_mon", .start = monday + 17 * kHour, .end = monday + 19 * kHour,
                                     .state = ActivityState::Active}};
    data.runtime.last_seen_at = monday + 19 * kHour;
  }
  return data;
}

struct Morning {
  std::optional<int> first_prompt_after;  // minutes at the desk
  std::optional<int64_t> night_ends_at;   // where the time off the start filed ends
  int64_t now = 0;
};

// Started at 08:30 at login, on the right clock or on one eight hours ahead
// (16:30) that the time service sets right before the first tick; then at
// the desk for up to an hour, until the first care prompt.
Morning a_login(int days, By by) {
  const int64_t right_start = kTuesday + 8 * kHour + 30 * kMinute;
  const int64_t ahead = by == By::RightClock ? 0 : 8 * kHour;
  FolderDesk desk;
  desk.start_before_first_tick(right_start + ahead, working_store(days));
  if (::testing::Test::HasFatalFailure()) return {};
  if (by != By::RightClock) service_sets_clock(desk, right_start + ahead, -ahead);
  if (::testing::Test::HasFatalFailure()) return {};
  advance(desk.app(), kSecond);  // the first tick
  Morning morning;
  for (int minute = 1; minute <= 60 && !morning.first_prompt_after && !::testing::Test::HasFatalFailure(); ++minute) {
    desk.at_desk(1);
    const json prompt = desk.snapshot().at("prompt");
    if (prompt.is_object() && !prompt.at("types").empty()) morning.first_prompt_after = minute;
  }
  const json shown = desk.snapshot();
  morning.now = shown.at("now").get<int64_t>();
  for (const json& segment : shown.at("segments")) {
    if (segment.at("state") != "unknown" || segment.at("end").is_null()) continue;
    if (segment.at("start").get<int64_t>() < right_start) morning.night_ends_at = segment.at("end").get<int64_t>();
  }
  return morning;
}

// The first care prompt comes as on the right clock (before, the start's
// hold stayed eight hours ahead and no prompt came all morning), and the
// night's time off ends at the real start, not at the clock's 16:30.
TEST(ClockFirstTickE2e, AServiceStepBeforeTheFirstTickIsSeen) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const Morning right = a_login(days, By::RightClock);
    ASSERT_TRUE(right.first_prompt_after) << "no care prompt in an hour on the right clock";
    ASSERT_TRUE(right.night_ends_at) << "no time off filed on the right clock";
    const Morning served = a_login(days, By::TimeService);
    ASSERT_TRUE(served.first_prompt_after) << "no care prompt in an hour after the step";
    EXPECT_NEAR(*served.first_prompt_after, *right.first_prompt_after, 1);
    ASSERT_TRUE(served.night_ends_at) << "no time off filed";
    EXPECT_EQ(*served.night_ends_at, *right.night_ends_at);
    EXPECT_LE(*served.night_ends_at, served.now);
  }
}

// ---------------------------------------------------------------------------
// A start on a clock behind, inside the session the store holds.

StoreData quiet_store(int days) {
  return quiet_desk(days == 0 ? fresh_store_data(kTuesday - kDeskDay)
                              : bench_history::history(days, kTuesday - int64_t{days} * kDeskDay));
}

// At the desk 09:00 to 12:00, quit, and back at 15:00 on a clock five hours
// behind (10:00) that the time service sets right before the first tick;
// ten minutes at the desk. The start saw the morning end ahead of its now:
// it held 10:00 to 12:00 and filed no time off. The first tick sees the
// step and judges the start again: the morning counts whole and the three
// hours off read unknown, as on the right clock (before, 10:00 to 12:00
// stayed held for good, 71 minutes, and nothing read unknown).
TEST(ClockFirstTickE2e, AStartBehindInsideAStoredSessionIsJudgedAgainAtAStepBeforeTheFirstTick) {
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    FolderDesk desk;
    desk.start(kNine, quiet_store(days));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    desk.at_desk_until(kNine + 3 * kHour);
    const int64_t morning = today_ms(desk.snapshot(), "activeMs");
    desk.quit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const int64_t behind = 5 * kHour;
    const int64_t start = kNine + 6 * kHour - behind;
    desk.start_before_first_tick(start);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    service_sets_clock(desk, start, behind);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    advance(desk.app(), kSecond);
    desk.at_desk(10);
    const json later = desk.snapshot();
    EXPECT_NEAR(today_ms(later, "activeMs"), morning + 10 * kMinute, 2 * kSlack)
        << today_ms(later, "activeMs") / kMinute << " min at the desk";
    EXPECT_TRUE(unknown_over(later, kNine + 3 * kHour, kNine + 6 * kHour)) << later.at("segments").dump();
  }
}

}  // namespace clock_first_tick_e2e_test
}  // namespace vemora::e2e
