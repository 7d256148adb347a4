#pragma once
// The receipts made from the user's own records: yesterday's or the
// end-of-work receipt (daily) and the weekly receipt. They sit in the receipt
// window's slots of the host's run-time state and travel to the web interface
// in the snapshot; they are never saved, so a restart empties the window.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "receipts/goal_nudge.h"
#include "base/json/record.h"

namespace vemora {

inline constexpr std::string_view kReceiptKindYesterday = "yesterday";
inline constexpr std::string_view kReceiptKindOffwork = "offwork";

// The figures of one logical day and the sentences printed about it.
struct DailyReceipt {
  std::string date;  // day key of the day summed up
  int64_t generated_at = 0;
  uint32_t care_count = 0;  // confirmed care events of the day
  uint32_t water_count = 0;
  uint32_t water_ml = 0;
  uint32_t eyes_count = 0;
  uint32_t movement_count = 0;
  int64_t active_ms = 0;
  int64_t longest_active_ms = 0;
  uint32_t rest_count = 0;
  int64_t rest_ms = 0;
  int64_t vitality_earned = 0;
  std::string kind;                    // "yesterday" or "offwork"
  std::vector<GoalNudge> goal_nudges;  // always empty on yesterday's receipt
  std::vector<std::string> lines;      // one to three sentences, or the AI's lines
  bool operator==(const DailyReceipt&) const = default;
};

// The figures of one week (Monday to Sunday of logical days) and its
// sentences.
struct WeeklyReceipt {
  std::string week_start;  // the week-start text the receipt was built for
  std::string week_end;    // day key of the week's Sunday
  int64_t generated_at = 0;
  uint32_t care_count = 0;
  uint32_t water_count = 0;
  uint32_t water_ml = 0;
  uint32_t water_goal_days = 0;
  uint32_t eyes_count = 0;
  uint32_t movement_count = 0;
  int64_t active_ms = 0;
  int64_t longest_active_ms = 0;  // within one day of the week
  uint32_t rest_count = 0;
  int64_t vitality_earned = 0;
  std::vector<std::string> trips_places;  // at most 5 distinct place names
  std::vector<std::string> lines;
  bool operator==(const WeeklyReceipt&) const = default;
};

}  // namespace vemora

// Written only (the daily and weekly objects of the snapshot's receipt
// section).
template <>
struct vemora::json::Record<vemora::DailyReceipt> {
  using T = vemora::DailyReceipt;
  static constexpr std::string_view name = "DailyReceipt";
  static constexpr auto fields = field_list(
      field("date", &T::date),
      field("generatedAt", &T::generated_at),
      field("careCount", &T::care_count),
      field("waterCount", &T::water_count),
      field("waterMl", &T::water_ml),
      field("eyesCount", &T::eyes_count),
      field("movementCount", &T::movement_count),
      field("activeMs", &T::active_ms),
      field("longestActiveMs", &T::longest_active_ms),
      field("restCount", &T::rest_count),
      field("restMs", &T::rest_ms),
      field("vitalityEarned", &T::vitality_earned),
      field("kind", &T::kind),
      field("goalNudges", &T::goal_nudges),
      field("lines", &T::lines)
  );
};

template <>
struct vemora::json::Record<vemora::WeeklyReceipt> {
  using T = vemora::WeeklyReceipt;
  static constexpr std::string_view name = "WeeklyReceipt";
  static constexpr auto fields = field_list(
      field("weekStart", &T::week_start),
      field("weekEnd", &T::week_end),
      field("generatedAt", &T::generated_at),
      field("careCount", &T::care_count),
      field("waterCount", &T::water_count),
      field("waterMl", &T::water_ml),
      field("waterGoalDays", &T::water_goal_days),
      field("eyesCount", &T::eyes_count),
      field("movementCount", &T::movement_count),
      field("activeMs", &T::active_ms),
      field("longestActiveMs", &T::longest_active_ms),
      field("restCount", &T::rest_count),
      field("vitalityEarned", &T::vitality_earned),
      field("tripsPlaces", &T::trips_places),
      field("lines", &T::lines)
  );
};
