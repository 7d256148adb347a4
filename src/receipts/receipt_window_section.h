#pragma once
// The receipt window's part of the snapshot: whether the window shows, what
// it holds (a trip's receipt, yesterday's or last week's), and whether the
// end-of-work receipt was printed today.

#include <optional>
#include <string>

#include "base/calendar/logical_day.h"
#include "base/json/record.h"
#include "core/printed_trip_receipt.h"
#include "receipts/receipt_records.h"
#include "receipts/receipts_runtime.h"
#include "store/store_data.h"

namespace vemora {

// The receipt window's state.
struct ReceiptView {
  bool active = false;
  bool queued = false;
  std::optional<TripReceiptView> receipt;
  std::optional<DailyReceipt> daily;
  std::optional<WeeklyReceipt> weekly;
  bool offwork_printed_today = false;
  bool operator==(const ReceiptView&) const = default;
};

// The window shows only while it is up and holds a receipt; a held trip
// whose receipt is gone shows none.
ReceiptView receipt_view(const ReceiptsRuntime& receipts, const StoreData& data, const LogicalDay& today);

// The receipt the window shows, named as its page names it when it says it
// has drawn it: "weekly:<weekStart>:<generatedAt>",
// "daily:<kind>:<generatedAt>" or "receipt:<no>" (a trip's). Empty while
// the window shows none (receipt_view's `active`).
std::string shown_receipt_key(const ReceiptsRuntime& receipts, const StoreData& data);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::ReceiptView> {
  using T = vemora::ReceiptView;
  static constexpr std::string_view name = "ReceiptView";
  static constexpr auto fields = field_list(
      field("active", &T::active),
      field("queued", &T::queued),
      field("receipt", &T::receipt),
      field("daily", &T::daily),
      field("weekly", &T::weekly),
      field("offworkPrintedToday", &T::offwork_printed_today)
  );
};
