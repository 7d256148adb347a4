/*
 * Derives the window's part of the snapshot and the key of the shown receipt from the runtime
 * slots and the stored trips. Both functions only read. Each looks the held trip up by id on every
 * call, because the runtime keeps just the id while the receipt stays with the trip.
 */
#include "receipts/receipt_window_section.h"

#include <algorithm>
#include <string>

namespace vemora {

ReceiptView receipt_view(const ReceiptsRuntime& receipts, const StoreData& data, const LogicalDay& today) {
  ReceiptView view{
      .queued = receipts.receipt_queued,
      .daily = receipts.receipt_daily,
      .weekly = receipts.receipt_weekly,
      .offwork_printed_today = data.offwork_printed_on && *data.offwork_printed_on == today.key(),
  };
  if (receipts.receipt_trip_id) {
    const auto trip = std::ranges::find(data.travel.trips, *receipts.receipt_trip_id, &Trip::id);
    if (trip != data.travel.trips.end() && trip->receipt) view.receipt = trip_receipt_view(*trip->receipt, trip->id);
  }
  view.active = receipts.receipt_active && (view.receipt || view.daily || view.weekly);
  return view;
}

std::string shown_receipt_key(const ReceiptsRuntime& receipts, const StoreData& data) {
  if (!receipts.receipt_active) return {};
  // The hold functions leave at most one slot filled, so for slots filled through them the order
  // of these tests changes nothing.
  if (receipts.receipt_weekly) {
    const WeeklyReceipt& weekly = *receipts.receipt_weekly;
    return "weekly:" + weekly.week_start + ":" + std::to_string(weekly.generated_at);
  }
  if (receipts.receipt_daily) {
    const DailyReceipt& daily = *receipts.receipt_daily;
    // A daily receipt with an empty kind generated at 1000 is named "daily:yesterday:1000".
    return "daily:" + (daily.kind.empty() ? std::string("yesterday") : daily.kind) + ":" +
           std::to_string(daily.generated_at);
  }
  if (receipts.receipt_trip_id) {
    const auto trip = std::ranges::find(data.travel.trips, *receipts.receipt_trip_id, &Trip::id);
    if (trip != data.travel.trips.end() && trip->receipt) return "receipt:" + std::to_string(trip->receipt->no);
  }
  return {};
}

}  // namespace vemora
