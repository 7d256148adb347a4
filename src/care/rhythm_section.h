#pragma once
// The rhythm part of the snapshot: the recent days' use, the current run of
// use and its level, and the evening hint.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar/logical_day.h"
#include "base/clock.h"
#include "base/json/record.h"
#include "core/day_stats.h"
#include "store/store_data.h"

namespace vemora {

// Recent days' activity.
struct RhythmView {
  std::vector<RhythmDay> days;  // oldest first
  int64_t week_active_ms = 0;
  int64_t current_streak_ms = 0;
  uint32_t level = 0;
  std::optional<std::string> evening_hint;
  bool three_day_high = false;
  bool operator==(const RhythmView&) const = default;
};

// The section at `now`; `today` is the logical day of `now` under `cutoff`.
RhythmView rhythm_view(const StoreData& data, int64_t now, uint8_t cutoff, const LogicalDay& today,
                       const Clock& clock);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::RhythmView> {
  using T = vemora::RhythmView;
  static constexpr std::string_view name = "RhythmView";
  static constexpr auto fields = field_list(
      field("days", &T::days),
      field("weekActiveMs", &T::week_active_ms),
      field("currentStreakMs", &T::current_streak_ms),
      field("level", &T::level),
      field("eveningHint", &T::evening_hint),
      field("threeDayHigh", &T::three_day_high)
  );
};
