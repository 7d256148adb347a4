/*
 * Starts from a copy of the state and replaces only the timers whose switch or interval differs
 * from the settings.
 */
#include "core/care_timer_sync.h"

namespace vemora {

CareState sync_care_timers(const CareState& state, const CareMap<CareItemSetting>& care, int64_t now) {
  CareState out = state;
  for (CareType type : kCareTypes) {
    bool enabled = true;
    uint32_t interval = 60;
    if (auto it = care.find(type); it != care.end()) {
      enabled = it->second.enabled;
      interval = it->second.interval_min;
    }

    const auto present = state.items.find(type);
    const bool has_timer = present != state.items.end();
    const bool was_enabled = has_timer && present->second.enabled;
    if (enabled == was_enabled && (!has_timer || present->second.interval_min == interval)) continue;

    // Built anew rather than edited, so whatever is not copied below falls back to its default.
    CareItemState timer;
    timer.enabled = enabled;
    timer.interval_min = interval;
    // Going from 60 to 30 minutes with 40 elapsed keeps the 40, so the type is due at once.
    if (has_timer && !(enabled && !was_enabled)) {
      timer.elapsed_ms = present->second.elapsed_ms;
      timer.last_confirmed_at = present->second.last_confirmed_at;
      timer.started_at = present->second.started_at;
    } else {
      timer.started_at = now;
    }
    out.items[type] = timer;
  }
  return out;
}

}  // namespace vemora
