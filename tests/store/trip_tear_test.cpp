/*
 * Checks that tearing stamps the first trip with the given id, and that a second call neither
 * changes the time nor moves on to a later trip with the same id.
 */
#include <gtest/gtest.h>

#include "store/trip.h"

namespace vemora {
namespace {

Trip trip_with(std::string id, std::optional<int64_t> torn_at, bool has_receipt = true) {
  Trip trip = default_trip();
  trip.id = std::move(id);
  // Without a receipt the given torn_at is dropped, as there is nothing to hold it.
  if (has_receipt) {
    trip.receipt = default_receipt();
    trip.receipt->torn_at = torn_at;
  }
  return trip;
}

TEST(MarkTripReceiptTorn, TearsOnlyTheFirstUntornReceiptWithThatId) {
  std::vector<Trip> trips{trip_with("a", std::nullopt), trip_with("b", std::nullopt), trip_with("b", std::nullopt)};
  mark_trip_receipt_torn(trips, "b", 500);
  EXPECT_FALSE(trips[0].receipt->torn_at);
  EXPECT_EQ(trips[1].receipt->torn_at, 500);
  EXPECT_FALSE(trips[2].receipt->torn_at);

  mark_trip_receipt_torn(trips, "b", 900);  // already torn: the first tear stays
  EXPECT_EQ(trips[1].receipt->torn_at, 500);
  EXPECT_FALSE(trips[2].receipt->torn_at);
}

TEST(MarkTripReceiptTorn, LeavesUnknownIdsAndTripsWithoutReceiptAlone) {
  std::vector<Trip> trips{trip_with("a", std::nullopt, false), trip_with("c", std::nullopt)};
  const auto before = trips;
  // Trip "a" exists but has no receipt, and the call must not create one.
  mark_trip_receipt_torn(trips, "a", 1);
  mark_trip_receipt_torn(trips, "zz", 1);
  mark_trip_receipt_torn(trips, "", 1);
  EXPECT_EQ(trips, before);
}

}  // namespace
}  // namespace vemora
