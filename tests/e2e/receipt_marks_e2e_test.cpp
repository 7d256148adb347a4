// Each day's yesterday receipt comes once, end to end on the test build,
// whichever side of midnight a clock is set back, by the time service or by
// hand: the mark names the day the receipt reported, not the day it came
// on, and a start ahead across midnight does not take the real yesterday's
// receipt from the user.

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
namespace receipt_marks_e2e_test {

using nlohmann::json;

int64_t now_of(const Computer& desk) { return desk.snapshot().at("now").get<int64_t>(); }

// A morning's use on Monday, and on Tuesday where `tuesday` (short of a
// long day, whose notice would take the bubble), care due only hours from
// now; the yesterday mark as a store of the version before wrote it, the
// day that receipt came on.
StoreData week_so_far(const std::optional<std::string>& shown_on, bool tuesday) {
  StoreData data = onboarded(kTuesday - 3 * kDeskDay);
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, item] : data.care.items) item.interval_min = 240;
  const int64_t monday = kTuesday - kDeskDay;
  data.segments.push_back(ActivitySegment{.id = "seg_mon", .start = monday + 9 * kHour, .end = monday + 12 * kHour,
                                          .state = ActivityState::Active});
  if (tuesday) {
    data.segments.push_back(ActivitySegment{.id = "seg_tue", .start = kTuesday + 9 * kHour,
                                            .end = kTuesday + 12 * kHour, .state = ActivityState::Active});
  }
  data.daily_summary_shown_on = shown_on;
  return data;
}

enum class By { TimeService, Hand };

const char* name_of(By by) { return by == By::TimeService ? "set by the time service" : "set by hand"; }

// The clock set to `ms` by the time service (it reads synchronised after)
// or by hand (it reads as it did).
void clock_set(const Computer& desk, int64_t ms, By by) {
  json body = {{"setMs", ms}};
  if (by == By::TimeService) body["synchronised"] = true;
  auto res = desk.app().post_test("/test/clock", body.dump());
  ASSERT_TRUE(res && res->status == 200);
  // The tick that sees the step.
  advance(desk.app(), kSecond);
}

// Minutes at the desk, each receipt that comes up closed at once: the days
// of the yesterday receipts shown.
std::vector<std::string> yesterday_receipts_over(const Computer& desk, int minutes) {
  std::vector<std::string> shown;
  for (int minute = 0; minute < minutes && !::testing::Test::HasFatalFailure(); ++minute) {
    desk.at_desk(1);
    const json receipt = desk.snapshot().at("receipt");
    if (!receipt.is_object() || !receipt.value("active", false)) continue;
    if (receipt.at("daily").is_object() && receipt.at("daily").at("kind") == "yesterday") {
      shown.push_back(receipt.at("daily").at("date").get<std::string>());
    }
    auto dismissed = desk.app().invoke("receipt_dismiss", R"({"torn":false})");
    EXPECT_TRUE(dismissed && dismissed->status == 200);
  }
  return shown;
}

// Monday's receipt seen on Tuesday. A clock five minutes ahead shows
// Tuesday's receipt at 00:03 on it, 23:58 really; the clock is set right
// before midnight, by the time service or by hand, and the user comes and
// goes over the next hour: Tuesday's receipt does not come a second time
// (before, the mark named the day it came on, went back to Tuesday with the
// clock, and after midnight let Tuesday's receipt come again).
TEST(ReceiptMarksE2e, AStepBackBeforeMidnightShowsNoReceiptTwice) {
  for (const By by : {By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    const int64_t ahead = 5 * kMinute;
    Computer desk(week_so_far("2026-03-03", true), kTuesday + 23 * kHour + 39 * kMinute + ahead);
    ASSERT_TRUE(desk.running());
    EXPECT_TRUE(yesterday_receipts_over(desk, 10).empty()) << "Monday's was seen this morning";
    desk.away(8);
    ASSERT_GE(now_of(desk), kTuesday + kDeskDay) << "back after midnight on the clock ahead";
    EXPECT_EQ(yesterday_receipts_over(desk, 1), std::vector<std::string>{"2026-03-03"});
    clock_set(desk, now_of(desk) - ahead, by);
    ASSERT_LT(now_of(desk), kTuesday + kDeskDay) << "set right before midnight";
    std::vector<std::string> later;
    for (int round = 0; round < 4 && !::testing::Test::HasFatalFailure(); ++round) {
      desk.away(6);
      const std::vector<std::string> shown = yesterday_receipts_over(desk, 10);
      later.insert(later.end(), shown.begin(), shown.end());
    }
    ASSERT_GE(now_of(desk), kTuesday + kDeskDay + 30 * kMinute);
    EXPECT_TRUE(later.empty()) << later.front() << "'s receipt came again";
  }
}

// Tuesday at 20:00, no use yet today, started on a clock eight hours ahead
// (Wednesday 04:00): the clock's yesterday, Tuesday, has nothing to report.
// The clock is set right ten minutes later, by the time service or by hand,
// and the user stays at the desk: Monday's receipt comes, once (before, the
// start had let the check go and nothing looked again until the user's
// first break).
TEST(ReceiptMarksE2e, AStartAheadAcrossMidnightLeavesYesterdaysReceiptOwed) {
  for (const By by : {By::TimeService, By::Hand}) {
    SCOPED_TRACE(name_of(by));
    const int64_t eight = kTuesday + 20 * kHour;
    Computer desk(week_so_far("2026-03-02", false), eight + 8 * kHour);
    ASSERT_TRUE(desk.running());
    EXPECT_TRUE(yesterday_receipts_over(desk, 10).empty()) << "the clock's yesterday had no use";
    clock_set(desk, now_of(desk) - 8 * kHour, by);
    EXPECT_EQ(yesterday_receipts_over(desk, 60), std::vector<std::string>{"2026-03-02"});
  }
}

}  // namespace receipt_marks_e2e_test
}  // namespace vemora::e2e
