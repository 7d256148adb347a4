#pragma once
// The three receipts made from the user's own records: yesterday's, the
// weekly and the end-of-work receipt. Each builder only reads the document,
// which the caller holds under the store lock, and changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "receipts/receipt_records.h"
#include "store/store_data.h"

namespace vemora {


// The receipt of the logical day before `now`, or none when there is nothing
// to print: no confirmed care and no active time that day, or that day's
// end-of-work receipt was printed already.
std::optional<DailyReceipt> build_yesterday_receipt(const StoreData& data, int64_t now);

// The receipt of the seven logical days from `week_start` (a day key, used
// as given: a Wednesday starts a Wednesday-to-Tuesday week). None when the
// text is no day key, its midnight is not one single moment, or the week
// holds no care, no finished trip and no active time.
std::optional<WeeklyReceipt> build_weekly_receipt(const StoreData& data, std::string_view week_start, int64_t now);

// What the weekly print shows when the builder gives nothing: all figures 0
// and two fixed lines, ending today.
WeeklyReceipt empty_week_receipt(const StoreData& data, std::string_view week_start, int64_t now);

// The receipt of today so far; always one, even for an empty day.
DailyReceipt build_offwork_receipt(const StoreData& data, int64_t now);

// The daily water goal the week's receipt and review measure against.
uint32_t water_goal_ml(const Settings& settings);

}  // namespace vemora
