/*
 * Builds timers by walking kCareTypes, not the settings map, whose entries only override enabled
 * and interval.
 */
#include "store/care_timers.h"

namespace vemora {

CareState care_state_from_settings(int64_t now, const CareMap<CareItemSetting>& care) {
  CareState state;
  for (CareType type : kCareTypes) {
    CareItemState item;
    // Needed because a new CareItemState starts disabled with a zero interval.
    item.enabled = true;
    item.interval_min = 60;
    if (auto it = care.find(type); it != care.end()) {
      item.enabled = it->second.enabled;
      item.interval_min = it->second.interval_min;
    }
    item.started_at = now;
    state.items.emplace(type, item);
  }
  return state;
}

}  // namespace vemora
