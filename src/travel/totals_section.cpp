/*
 * Joins the ledger sums with values the travel view already holds; only the next stage's XP
 * threshold is worked out here, from the XP sum.
 */
#include "travel/totals_section.h"

#include "core/growth.h"

namespace vemora {

TotalsView totals_view(const LedgerSums& sums, const TravelView& travel) {
  return TotalsView{
      .energy = sums.energy,
      .xp = sums.xp,
      .bond = sums.bond,
      .stage = travel.stage,
      .stage_name = travel.stage_name,
      .next_stage_xp = stage_for_xp(sums.xp).next_threshold,
      .today_vitality = travel.today_vitality,
      .next_stage_vitality = travel.next_stage_vitality,
  };
}

}  // namespace vemora
