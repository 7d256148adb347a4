// The monitor brings a trip home once its return time has come and hands its
// id on for the trip receipt.

#include <gtest/gtest.h>

#include "monitor_fixture.h"

namespace vemora {
namespace {

class MonitorTripTest : public testing::MonitorTest {
 protected:
  TickOutcome tick_state_at(int64_t t) {
    clock.set_ms(t);
    return monitor_tick_state(*host, probe);
  }
};

TEST_F(MonitorTripTest, SettlesTheDueTripOnceAndMarksTheStoreChanged) {
  change([&](StoreData& d) {
    d.travel.active = Trip{.id = "trip_1",
                           .place = PlaceSnapshot{.provider = "osm", .provider_id = "n1", .name = "河边",
                                                  .category = "water"},
                           .distance_m = 2000,
                           .band = 1,
                           .started_at = t0 - 1'500'000,
                           .ends_at = t0 + 1,
                           .cost = 12,
                           .status = "away",
                           .visit_no = 1};
  });
  ASSERT_TRUE(save_store(*host->store, data()));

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
  EXPECT_FALSE(tick_state_at(t0 + 2).settled_trip_id);
}

}  // namespace
}  // namespace vemora
