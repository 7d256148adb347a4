#pragma once
// The weekly review of the book of records: seven days from a given start
// (any weekday) with the goals done and still open, the confirmed care, the
// reflections of the week and one row per day. Built per call from the
// document, never saved.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "base/json/writer.h"
#include "store/care_events.h"
#include "store/goals.h"
#include "store/reflections.h"
#include "store/store_data.h"

namespace vemora {

// One day of the week.
struct ReviewDay {
  std::string date;  // the day's key
  uint32_t care_count = 0;
  uint32_t goal_count = 0;
  bool reflection = false;
  // Nothing at all was recorded on a day that has begun.
  bool missing = false;
  uint32_t water_ml = 0;
  uint32_t water_goal_ml = 0;
  int64_t active_ms = 0;
  int64_t longest_active_ms = 0;
  bool operator==(const ReviewDay&) const = default;
};

struct WeeklyReview {
  std::string start;  // as asked for
  std::string end;    // the key of the seventh day
  std::vector<Goal> goals_done;
  std::vector<Goal> goals_open;
  std::vector<CareEvent> care_events;
  std::vector<Reflection> reflections;
  std::vector<ReviewDay> days;  // seven, first day first
  bool operator==(const WeeklyReview&) const = default;
};

// The review of the seven days from `week_start` ("%Y-%m-%d"), as it stands
// at `now`. Each day's window begins at the rollover hour (capped at 6) after
// the day's local midnight. `data` is read under the caller's store lock.
std::expected<WeeklyReview, std::string> build_weekly_review(const StoreData& data, std::string_view week_start,
                                                             int64_t now);

// Writes the member "days".
void write_review_days(json::Writer& w, const std::vector<ReviewDay>& days);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::ReviewDay> {
  using T = vemora::ReviewDay;
  static constexpr std::string_view name = "ReviewDay";
  static constexpr auto fields = field_list(
      field("date", &T::date),
      field("careCount", &T::care_count),
      field("goalCount", &T::goal_count),
      field("reflection", &T::reflection),
      field("missing", &T::missing),
      field("waterMl", &T::water_ml),
      field("waterGoalMl", &T::water_goal_ml),
      field("activeMs", &T::active_ms),
      field("longestActiveMs", &T::longest_active_ms)
  );
};
