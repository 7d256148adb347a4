// The monitor brings a trip home once its return time has come and hands its
// id on for the trip receipt, which never pushes another receipt off the
// window.

#include <gtest/gtest.h>

#include "desktop_ui/windows.h"
#include "monitor_fixture.h"
#include "receipt_page.h"
#include "receipts/receipt_commands.h"

namespace vemora {
namespace {

using testing::kSec;

// Settling is tested through tick_state_at, which calls monitor_tick_state directly and returns
// its outcome; what then becomes of the receipt is tested through the inherited input_at and
// run_until.
class MonitorTripTest : public testing::MonitorTest {
 protected:
  // The tick is passed no time, so the clock has to be set before it.
  TickOutcome tick_state_at(int64_t t) {
    clock.set_ms(t);
    return monitor_tick_state(*host, probe);
  }
  // A trip under way that began 25 minutes (1'500'000 ms) before it is due home.
  static Trip away_until(int64_t ends_at) {
    return Trip{.id = "trip_1",
                .place = PlaceSnapshot{.provider = "osm", .provider_id = "n1", .name = "河边", .category = "water"},
                .distance_m = 2000,
                .band = 1,
                .started_at = ends_at - 1'500'000,
                .ends_at = ends_at,
                .cost = 12,
                .status = "away",
                .visit_no = 1};
  }
};

TEST_F(MonitorTripTest, SettlesTheDueTripOnceAndMarksTheStoreChanged) {
  change([&](StoreData& d) { d.travel.active = away_until(t0 + 1); });
  ASSERT_TRUE(save_store(*host->store, data()));

  // A trip is due from ends_at itself: t0 is still before t0 + 1, and the tick at t0 + 1 settles
  // it.
  EXPECT_FALSE(tick_state_at(t0).settled_trip_id) << "one millisecond early";
  EXPECT_TRUE(data().travel.active);

  const TickOutcome due = tick_state_at(t0 + 1);
  EXPECT_EQ(due.settled_trip_id, "trip_1");
  const StoreData d = data();
  EXPECT_FALSE(d.travel.active);
  ASSERT_EQ(d.travel.trips.size(), 1u);
  EXPECT_EQ(d.travel.trips[0].status, "settled");
  EXPECT_EQ(d.travel.trips[0].receipt->printed_at, t0 + 1);
  EXPECT_EQ(d.pet.life.last_returned_trip_id, "trip_1");

  // Marked dirty: the deferred save writes it.
  ASSERT_TRUE(save_store_if_dirty(*host->store));
  EXPECT_EQ(on_disk().travel.trips.size(), 1u);
  // The active slot is empty by now, so the id is handed out once only.
  EXPECT_FALSE(tick_state_at(t0 + 2).settled_trip_id);
}

TEST_F(MonitorTripTest, ATripBackWhileYesterdaysReceiptIsUpComesUpOnceItIsClosed) {
  change([&](StoreData& d) {
    d.segments.push_back(seg("y", t0 - 26 * 3'600'000, t0 - 25 * 3'600'000, ActivityState::Active));
    d.travel.active = away_until(t0 + 60 * kSec);
  });
  // Runs what the shell has queued before looking; a window that does not exist counts as not
  // visible.
  const auto window = [&] {
    shell.run_pending();
    const auto w = shell.desktop().window(kReceiptLabel);
    return w && w->visible;
  };
  // The trip is due at 60 s, so at 11 s only yesterday's receipt can come up.
  input_at(t0 + 11 * kSec);
  ASSERT_TRUE(state().receipts.receipt_daily);
  testing::receipt_page_draws(*host);
  ASSERT_TRUE(window());

  run_until(t0 + 60 * kSec);
  EXPECT_EQ(data().travel.trips.at(0).status, "settled");
  HostState s = state();
  EXPECT_TRUE(s.receipts.receipt_active && s.receipts.receipt_daily) << "yesterday's receipt stays up";
  // The trip settles on time all the same; only its receipt is held back, its id parked in
  // waiting_trip_id.
  EXPECT_FALSE(s.receipts.receipt_trip_id);
  EXPECT_EQ(s.receipts.waiting_trip_id, "trip_1");
  run_until(t0 + 90 * kSec);
  EXPECT_FALSE(state().receipts.receipt_trip_id);

  ASSERT_TRUE(dismiss_receipt(*host, false));
  EXPECT_FALSE(window());
  // Closing the receipt is not enough: the next tick moves the waiting id into receipt_trip_id and
  // clears the slot.
  input_at(t0 + 91 * kSec);
  s = state();
  EXPECT_TRUE(s.receipts.receipt_active);
  EXPECT_EQ(s.receipts.receipt_trip_id, "trip_1");
  EXPECT_FALSE(s.receipts.receipt_daily || s.receipts.waiting_trip_id);
  testing::receipt_page_draws(*host);
  EXPECT_TRUE(window());
}

}  // namespace
}  // namespace vemora
