#pragma once
// The totals part of the snapshot: the reward totals and the growth stage,
// with today's vitality as the travel section shows it.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/record.h"
#include "travel/travel_section.h"

namespace vemora {

// Reward totals and the growth stage.
struct TotalsView {
  int64_t energy = 0;
  int64_t xp = 0;
  int64_t bond = 0;
  uint64_t stage = 0;
  std::string stage_name;
  std::optional<int64_t> next_stage_xp;  // none at the last stage
  int64_t today_vitality = 0;
  std::optional<int64_t> next_stage_vitality;  // none at the last stage
  bool operator==(const TotalsView&) const = default;
};

// From the ledger sums and the travel section built from the same sums, so
// the stage and the vitality agree with what the travel section shows.
TotalsView totals_view(const LedgerSums& sums, const TravelView& travel);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::TotalsView> {
  using T = vemora::TotalsView;
  static constexpr std::string_view name = "TotalsView";
  static constexpr auto fields = field_list(
      field("energy", &T::energy),
      field("xp", &T::xp),
      field("bond", &T::bond),
      field("stage", &T::stage),
      field("stageName", &T::stage_name),
      field("nextStageXp", &T::next_stage_xp),
      field("todayVitality", &T::today_vitality),
      field("nextStageVitality", &T::next_stage_vitality)
  );
};
