// The receipts the monitor prints by itself: the rules of one tick on a
// host state and a document, and the whole monitor bringing yesterday's
// receipt up on a recording desktop.

#include "receipts/receipt_tick.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "desktop_ui/windows.h"
#include "monitor_fixture.h"
#include "receipt_page.h"

namespace vemora {
namespace receipt_tick_test {

using testing::kMin;
using testing::kSec;

constexpr int64_t kHour = 3'600'000;

// Shanghai, March 2025: the 10th is a Monday, the 13th a Thursday.
int64_t sh(int day, int hour, int minute = 0) { return local_ms_at(LocalDate{2025, 3, static_cast<uint32_t>(day)}, hour, minute); }

class ReceiptTick : public ::testing::Test {
 protected:
  void SetUp() override {
    data.onboarding_done = true;
    data.settings.work.offwork_hour = 24;
    data.settings.work.mode = WorkMode::Unlimited;
    // Some use this week and last, so both receipts have something to say.
    for (int day : {3, 10, 11}) {
      data.segments.push_back(ActivitySegment{"s" + std::to_string(day), sh(day, 9), sh(day, 10), ActivityState::Active});
    }
  }
  ReceiptTickResult tick(int64_t now, const std::optional<std::string>& trip = std::nullopt) {
    return receipt_tick(state, data, now, conditions, trip);
  }

  testing::ScopedTimeZone zone{"Asia/Shanghai"};
  HostState state = make_host_state(0);
  StoreData data;
  ReceiptTickConditions conditions{.summaries_eligible = true};
};

TEST_F(ReceiptTick, YesterdaysReceiptOnceALogicalDayAndItsHolds) {
  ReceiptTickResult r = tick(sh(12, 9));
  ASSERT_TRUE(state.receipts.receipt_daily);
  EXPECT_EQ(state.receipts.receipt_daily->date, "2025-03-11");
  EXPECT_TRUE(r.window && r.changed && state.receipts.receipt_active);
  EXPECT_EQ(data.daily_summary_shown_on, "2025-03-11") << "the mark names the day reported";
  EXPECT_FALSE(state.receipts.daily_receipt_pending);
  EXPECT_EQ(state.care.prompt_quiet_until, sh(12, 9, 5));
  EXPECT_EQ(state.receipts.next_auto_receipt_at, sh(12, 9, 30));

  // Back again the same day: the flag only goes down.
  state.receipts = ReceiptsRuntime{.daily_receipt_pending = true};
  r = tick(sh(12, 11));
  EXPECT_FALSE(r.window || state.receipts.receipt_daily || state.receipts.daily_receipt_pending);
}

TEST_F(ReceiptTick, EachQuietConditionHoldsTheSummariesAndKeepsTheCheckPending) {
  const std::function<void(ReceiptTickConditions&)> quiet[] = {
      [](auto& c) { c.fullscreen = true; }, [](auto& c) { c.meeting = true; }, [](auto& c) { c.muted = true; },
      [](auto& c) { c.snoozed = true; },    [](auto& c) { c.paused = true; },  [](auto& c) { c.cloud_busy = true; },
      [](auto& c) { c.absent = true; },
  };
  for (const auto& make_quiet : quiet) {
    state = make_host_state(0);
    conditions = ReceiptTickConditions{.summaries_eligible = true};
    make_quiet(conditions);
    EXPECT_FALSE(tick(sh(15, 10)).window);  // a Saturday: both summaries would be due
    EXPECT_TRUE(state.receipts.daily_receipt_pending);
    EXPECT_FALSE(state.receipts.receipt_daily || state.receipts.receipt_weekly);
  }
  // Not eligible (idle with detection on, or before onboarding): no summary.
  state = make_host_state(0);
  conditions = ReceiptTickConditions{};
  EXPECT_FALSE(tick(sh(15, 10)).window);
}

TEST_F(ReceiptTick, WeeklyFromFridaysEndOfWorkNotThursday) {
  state.receipts.daily_receipt_pending = false;
  data.settings.work.mode = WorkMode::Schedule;
  data.settings.work.ranges = {WorkRange{.start = "09:00", .end = "17:30"},
                               WorkRange{.start = "22:00", .end = "23:50", .cross_midnight = true}};
  EXPECT_EQ(weekly_receipt_hour(data.settings.work), 17u);
  EXPECT_FALSE(tick(sh(13, 23, 59)).window);  // Thursday night
  EXPECT_FALSE(tick(sh(14, 16, 59)).window);  // Friday before the end of work
  EXPECT_TRUE(tick(sh(14, 17)).window);
  ASSERT_TRUE(state.receipts.receipt_weekly);
  EXPECT_EQ(state.receipts.receipt_weekly->week_start, "2025-03-10");
  EXPECT_EQ(data.weekly_summary_shown_week, "2025-03-10");

  // Once a week, also at the weekend.
  state.receipts = ReceiptsRuntime{.daily_receipt_pending = false};
  EXPECT_FALSE(tick(sh(15, 10)).window);

  data.settings.work.offwork_hour = 20;
  EXPECT_EQ(weekly_receipt_hour(data.settings.work), 20u);
  data.settings.work.offwork_hour = 24;
  data.settings.work.ranges = {WorkRange{.start = "09:00", .end = "bad"}};
  EXPECT_EQ(weekly_receipt_hour(data.settings.work), 18u);
}

TEST_F(ReceiptTick, AYesterdayReceiptAtNineHoldsTheWeeklyUntilHalfPast) {
  const int64_t nine = sh(15, 9);  // Saturday
  data.segments.push_back(ActivitySegment{"fri", sh(14, 9), sh(14, 10), ActivityState::Active});
  ASSERT_TRUE(tick(nine).window);
  EXPECT_TRUE(state.receipts.receipt_daily);
  EXPECT_FALSE(state.receipts.receipt_weekly);
  state.receipts.receipt_active = false;  // the user closes it at once
  EXPECT_FALSE(tick(sh(15, 9, 29)).window);
  EXPECT_TRUE(tick(sh(15, 9, 30)).window);
  EXPECT_TRUE(state.receipts.receipt_weekly);
  EXPECT_FALSE(state.receipts.receipt_daily);
}

// Yesterday's receipt shown on a clock ahead, then the clock set back. The
// mark names the day the receipt reported: one naming a day after the day
// stepped back to gets back what it replaced, so the receipt the user is
// owed comes and one already seen does not come again. One naming that day
// itself (its receipt came a few minutes early) stays, so the day's receipt
// does not come a second time after midnight, unless what it replaced
// leaves the real yesterday's receipt unshown (a start ahead across
// midnight must not take it from the user).
TEST_F(ReceiptTick, AStepBackKeepsEachDaysReceiptOnce) {
  struct Case {
    const char* name;
    int64_t shown_at;  // on the clock ahead
    std::optional<std::string> before;
    int64_t back_to;
    std::optional<std::string> want;
    std::optional<std::string> then_shown;  // the receipt's day a minute later
  };
  const Case cases[] = {
      {"twelve hours ahead across midnight", sh(12, 8), "2025-03-09", sh(11, 20, 10), "2025-03-09", "2025-03-10"},
      {"minutes ahead across midnight, set back before it", sh(12, 0, 2), "2025-03-10", sh(11, 23, 57),
       "2025-03-11", std::nullopt},
      {"minutes ahead, yesterday's receipt still owed", sh(12, 0, 2), "2025-03-09", sh(11, 23, 57), "2025-03-09",
       "2025-03-10"},
      {"minutes ahead across midnight, set back after it", sh(12, 0, 2), "2025-03-10", sh(12, 0, 1), "2025-03-11",
       std::nullopt},
      {"ahead within the day", sh(12, 10), "2025-03-10", sh(12, 9), "2025-03-11", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = make_host_state(0);
    data.daily_summary_shown_on = c.before;
    ASSERT_TRUE(tick(c.shown_at).window);
    const std::string reported = state.receipts.receipt_daily->date;
    ASSERT_EQ(data.daily_summary_shown_on, reported);

    EXPECT_EQ(restore_marks_written_ahead(state, data, c.back_to), c.want != reported);
    EXPECT_EQ(data.daily_summary_shown_on, c.want);
    EXPECT_EQ(state.receipts.daily_receipt_pending, c.want != reported);

    // The user closed the receipt; the holds are the clock's business.
    state.receipts.receipt_active = false;
    state.receipts.next_auto_receipt_at = 0;
    state.receipts.daily_receipt_pending = true;
    const ReceiptTickResult r = tick(c.back_to + kMin);
    EXPECT_EQ(r.window, c.then_shown.has_value());
    if (c.then_shown) {
      ASSERT_TRUE(state.receipts.receipt_daily);
      EXPECT_EQ(state.receipts.receipt_daily->date, *c.then_shown);
      EXPECT_EQ(data.daily_summary_shown_on, *c.then_shown);
      state.receipts.receipt_active = false;
      state.receipts.next_auto_receipt_at = 0;
      state.receipts.daily_receipt_pending = true;
      EXPECT_FALSE(tick(c.back_to + 2 * kMin).window) << "once";
    }
    // After the real midnight each day's receipt comes once: the 11th's
    // only where it has not come yet.
    const int64_t after_midnight = sh(12, 0, 30);
    if (c.back_to < after_midnight) {
      state.receipts.receipt_active = false;
      state.receipts.next_auto_receipt_at = 0;
      state.receipts.daily_receipt_pending = true;
      const bool again = tick(after_midnight).window;
      EXPECT_EQ(again, reported != "2025-03-11" || c.want != reported) << "the 11th's receipt";
    }
  }
}

// The real yesterday a receipt shown early across midnight leaves unshown
// had nothing to say: the mark stays, and today's receipt comes once.
TEST_F(ReceiptTick, AStepBackKeepsTheMarkWhereTheOwedDayHadNothingToSay) {
  data.segments.clear();
  for (int day : {3, 11}) {
    data.segments.push_back(ActivitySegment{"s" + std::to_string(day), sh(day, 9), sh(day, 10), ActivityState::Active});
  }
  data.daily_summary_shown_on = "2025-03-09";
  ASSERT_TRUE(tick(sh(12, 0, 2)).window);  // on a clock minutes ahead
  ASSERT_EQ(data.daily_summary_shown_on, "2025-03-11");

  EXPECT_FALSE(restore_marks_written_ahead(state, data, sh(11, 23, 57)));
  EXPECT_EQ(data.daily_summary_shown_on, "2025-03-11");
  state.receipts.receipt_active = false;
  state.receipts.next_auto_receipt_at = 0;
  state.receipts.daily_receipt_pending = true;
  EXPECT_FALSE(tick(sh(11, 23, 58)).window) << "the 10th has nothing to say";
  state.receipts.daily_receipt_pending = true;
  EXPECT_FALSE(tick(sh(12, 0, 30)).window) << "the 11th's receipt came already";
}

// A start on a clock ahead across midnight looks at the wrong yesterday,
// which had no use, and lets the check go. Once the clock goes back, the
// real yesterday's receipt is looked at again and comes.
TEST_F(ReceiptTick, AStepBackLooksAgainAtTheRealYesterday) {
  data.daily_summary_shown_on = "2025-03-09";
  EXPECT_FALSE(tick(sh(13, 0, 30)).window);
  EXPECT_FALSE(state.receipts.daily_receipt_pending);

  EXPECT_FALSE(restore_marks_written_ahead(state, data, sh(11, 8)));
  EXPECT_TRUE(state.receipts.daily_receipt_pending);
  ASSERT_TRUE(tick(sh(11, 8, 1)).window);
  ASSERT_TRUE(state.receipts.receipt_daily);
  EXPECT_EQ(state.receipts.receipt_daily->date, "2025-03-10");
}

TEST_F(ReceiptTick, AStepBackRestoresAWeeklyMarkWrittenAheadOfTheWeek) {
  data.segments.push_back(ActivitySegment{"s18", sh(18, 9), sh(18, 10), ActivityState::Active});
  data.weekly_summary_shown_week = "2025-03-10";
  data.daily_summary_shown_on = "2025-03-14";  // the day before the day gone back to: none owed
  state.receipts.daily_receipt_pending = false;
  ASSERT_TRUE(tick(sh(22, 10)).window);
  ASSERT_EQ(data.weekly_summary_shown_week, "2025-03-17");

  EXPECT_TRUE(restore_marks_written_ahead(state, data, sh(15, 10, 5)));
  EXPECT_EQ(data.weekly_summary_shown_week, "2025-03-10");
  EXPECT_FALSE(state.receipts.daily_receipt_pending);
  state.receipts.receipt_active = false;
  state.receipts.next_auto_receipt_at = 0;
  EXPECT_FALSE(tick(sh(15, 11)).window);
}

TEST_F(ReceiptTick, TripReceiptsComeUpOrWaitForTheQuietToEnd) {
  state.receipts.daily_receipt_pending = false;
  data.weekly_summary_shown_week = "2025-03-10";
  conditions.meeting = true;
  ReceiptTickResult r = tick(sh(12, 10), "trip_1");
  EXPECT_FALSE(r.window);
  EXPECT_TRUE(state.receipts.receipt_queued);
  EXPECT_FALSE(state.receipts.receipt_active);
  EXPECT_EQ(state.receipts.receipt_trip_id, "trip_1");

  // A waiting receipt comes up only once nothing holds it back any more.
  const std::function<void(ReceiptTickConditions&)> holds[] = {
      [](auto& c) { c.fullscreen = true; }, [](auto& c) { c.meeting = true; }, [](auto& c) { c.muted = true; },
      [](auto& c) { c.snoozed = true; },    [](auto& c) { c.paused = true; },  [](auto& c) { c.cloud_busy = true; },
      [](auto& c) { c.absent = true; },
  };
  for (const auto& hold : holds) {
    conditions = ReceiptTickConditions{.summaries_eligible = true};
    hold(conditions);
    EXPECT_FALSE(tick(sh(12, 10, 1)).window);
    EXPECT_TRUE(state.receipts.receipt_queued);
    EXPECT_FALSE(state.receipts.receipt_active);
  }
  conditions = ReceiptTickConditions{.summaries_eligible = true};
  r = tick(sh(12, 10, 2));
  EXPECT_TRUE(r.window);
  EXPECT_TRUE(state.receipts.receipt_active);
  EXPECT_FALSE(state.receipts.receipt_queued);
  EXPECT_EQ(state.care.prompt_quiet_until, sh(12, 10, 7));

  // With the desktop receipt off a settled trip shows nothing.
  state = make_host_state(0);
  state.receipts.daily_receipt_pending = false;
  data.travel.settings.desktop_receipt = false;
  conditions = ReceiptTickConditions{.summaries_eligible = true};
  EXPECT_FALSE(tick(sh(12, 11), "trip_2").window);
  EXPECT_FALSE(state.receipts.receipt_trip_id);
}

// A trip back home with its printed receipt in the ticket book.
void add_settled_trip(StoreData& data, const std::string& id, int64_t at) {
  data.travel.trips.push_back(
      Trip{.id = id, .ends_at = at, .status = "settled", .receipt = Receipt{.no = 1, .printed_at = at}});
}

// What the receipt window's close leaves behind.
void close_window(HostState& state, int64_t now) {
  ReceiptsRuntime& r = state.receipts;
  r.receipt_active = r.receipt_queued = false;
  r.receipt_trip_id.reset();
  r.receipt_daily.reset();
  r.receipt_weekly.reset();
  hold_auto_receipts_until(r, now + 30 * kMin);
}

TEST_F(ReceiptTick, ATripBackWhileTheWindowIsTakenWaitsForItToBeClosed) {
  struct Case {
    const char* what;
    std::function<void()> take_window;
    std::function<bool(const ReceiptsRuntime&)> holds_it;
  };
  const Case cases[] = {
      {"yesterday's receipt up", [this] { ASSERT_TRUE(tick(sh(12, 9)).window); },
       [](const ReceiptsRuntime& r) { return r.receipt_active && r.receipt_daily && !r.receipt_trip_id; }},
      {"the weekly receipt up",
       [this] {
         state.receipts.daily_receipt_pending = false;
         ASSERT_TRUE(tick(sh(15, 9)).window);  // a Saturday
       },
       [](const ReceiptsRuntime& r) { return r.receipt_active && r.receipt_weekly && !r.receipt_trip_id; }},
      {"another trip's receipt waiting for the full screen to end",
       [this] {
         state.receipts.daily_receipt_pending = false;
         data.weekly_summary_shown_week = "2025-03-10";
         add_settled_trip(data, "trip_0", sh(12, 9));
         conditions.fullscreen = true;
         ASSERT_FALSE(tick(sh(12, 9), "trip_0").window);
       },
       [](const ReceiptsRuntime& r) { return r.receipt_queued && r.receipt_trip_id == "trip_0"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state = make_host_state(0);
    data.travel.trips.clear();
    data.weekly_summary_shown_week.reset();
    data.daily_summary_shown_on.reset();
    conditions = ReceiptTickConditions{.summaries_eligible = true};
    c.take_window();
    const int64_t back = sh(15, 9, 20);
    add_settled_trip(data, "trip_1", back);

    // Whatever the moment, the receipt in the window keeps its place.
    EXPECT_FALSE(tick(back, "trip_1").window);
    EXPECT_TRUE(c.holds_it(state.receipts));
    EXPECT_EQ(state.receipts.waiting_trip_id, "trip_1");
    conditions.fullscreen = false;
    const bool queued_first = state.receipts.receipt_queued;
    EXPECT_EQ(tick(back + kMin).window, queued_first) << "a queued receipt still comes up first";
    EXPECT_TRUE(c.holds_it(state.receipts) || (queued_first && state.receipts.receipt_trip_id == "trip_0"));
    EXPECT_FALSE(tick(back + 3 * kHour).window);
    EXPECT_EQ(state.receipts.waiting_trip_id, "trip_1");

    // Closed: the trip comes up on the first quiet tick, inside the half
    // hour that keeps summaries apart.
    const int64_t closed = back + 3 * kHour + kMin;
    close_window(state, closed);
    conditions.cloud_busy = true;
    EXPECT_FALSE(tick(closed).window);
    conditions.cloud_busy = false;
    EXPECT_TRUE(tick(closed + kSec).window);
    EXPECT_TRUE(state.receipts.receipt_active);
    EXPECT_EQ(state.receipts.receipt_trip_id, "trip_1");
    EXPECT_FALSE(state.receipts.waiting_trip_id);
    EXPECT_FALSE(state.receipts.receipt_daily || state.receipts.receipt_weekly);
    EXPECT_EQ(state.care.prompt_quiet_until, closed + kSec + 5 * kMin);

    // Once.
    close_window(state, closed + 2 * kMin);
    EXPECT_FALSE(tick(closed + 3 * kMin).window);
  }
}

TEST_F(ReceiptTick, AWaitingTripIsLetGoOnceItsReceiptCannotComeUp) {
  struct Case {
    const char* what;
    std::function<void(StoreData&)> meanwhile;
  };
  const Case cases[] = {
      {"torn off in the ticket book", [](StoreData& d) { d.travel.trips.edit()[0].receipt->torn_at = sh(12, 9, 30); }},
      {"the trips cleared", [](StoreData& d) { d.travel.trips.clear(); }},
      {"the desktop receipt switched off", [](StoreData& d) { d.travel.settings.desktop_receipt = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state = make_host_state(0);
    data.daily_summary_shown_on.reset();
    data.travel.trips.clear();
    data.travel.settings.desktop_receipt = true;
    ASSERT_TRUE(tick(sh(12, 9)).window);
    add_settled_trip(data, "trip_1", sh(12, 9, 20));
    tick(sh(12, 9, 20), "trip_1");
    ASSERT_EQ(state.receipts.waiting_trip_id, "trip_1");
    c.meanwhile(data);
    close_window(state, sh(12, 10));
    EXPECT_FALSE(tick(sh(12, 10)).window);
    EXPECT_FALSE(state.receipts.waiting_trip_id);
    EXPECT_FALSE(state.receipts.receipt_trip_id);
  }
}

// The whole monitor: yesterday's receipt comes up when the user is at the
// desk, is saved before the window is placed, and waits while they are away.
class ReceiptMonitorTest : public testing::MonitorTest {};

TEST_F(ReceiptMonitorTest, YesterdaysReceiptOnReturnIsSavedAndPlacedAfterTheTick) {
  change([&](StoreData& d) {
    d.segments.push_back(ActivitySegment{"y", t0 - 26 * kHour, t0 - 25 * kHour, ActivityState::Active});
  });
  set_locked(Tri::Yes);
  run_until(t0 + 20 * kSec);
  EXPECT_FALSE(state().receipts.receipt_daily);  // locked: absent
  set_locked(Tri::No);
  input_at(t0 + 21 * kSec);
  ASSERT_TRUE(state().receipts.receipt_daily);
  EXPECT_EQ(on_disk().daily_summary_shown_on, state().receipts.receipt_daily->date);
  const auto window = [&] { return shell.desktop().window(kReceiptLabel); };
  EXPECT_FALSE(window() && window()->visible);
  // Not before its page has drawn the receipt the tick published.
  shell.run_pending();
  EXPECT_FALSE(window() && window()->visible);
  testing::receipt_page_draws(*host);
  shell.run_pending();
  ASSERT_TRUE(window());
  EXPECT_TRUE(window()->visible);
}

TEST_F(ReceiptMonitorTest, AQueuedTripReceiptOpensNoWindowUntilThePauseEnds) {
  change([](StoreData& d) {
    d.runtime.paused = true;
    d.travel.settings.desktop_receipt = true;
    Trip trip;
    trip.id = "trip_1";
    trip.status = "settled";
    trip.receipt = Receipt{.no = 1};
    d.travel.trips.push_back(trip);
  });
  {
    // As travel_settle leaves a trip settled while paused.
    HostStateLock s = host->lock_state();
    s->receipts.daily_receipt_pending = false;
    s->receipts.receipt_trip_id = "trip_1";
    s->receipts.receipt_queued = true;
  }
  for (int64_t t = t0 + kSec; t <= t0 + 5 * kSec; t += kSec) input_at(t);
  shell.run_pending();
  EXPECT_FALSE(shell.desktop().window_exists(kReceiptLabel));
  EXPECT_TRUE(state().receipts.receipt_queued);
  EXPECT_FALSE(state().receipts.receipt_active);

  change([](StoreData& d) { d.runtime.paused = false; });
  input_at(t0 + 6 * kSec);
  EXPECT_FALSE(state().receipts.receipt_queued);
  EXPECT_TRUE(state().receipts.receipt_active);
  testing::receipt_page_draws(*host);
  shell.run_pending();
  ASSERT_TRUE(shell.desktop().window(kReceiptLabel));
  EXPECT_TRUE(shell.desktop().window(kReceiptLabel)->visible);
}

}  // namespace
}  // namespace vemora
