/*
 * Works purely on its arguments, reading no clock and storing nothing, so a caller has to keep the
 * guide normalize_guide returns whenever `changed` is true.
 */
#include "core/guided_care.h"

#include <algorithm>
#include <utility>

#include "base/saturating.h"

namespace vemora {

int64_t guide_duration_ms(uint32_t guide_seconds) {
  // Widened before multiplying: in 32 bits the product would wrap above 4,294,967 seconds. A
  // setting of 3 gives 5000.
  return static_cast<int64_t>(std::max(guide_seconds, kMinGuideSeconds)) * 1000;
}

std::string guide_id(int64_t now, int64_t store_created_at, size_t event_count) {
  // A store created at 1234567 with 12 events gives 567 + 12 = 579.
  const int64_t n = store_created_at % 1000 + static_cast<int64_t>(event_count);
  return "guide_" + std::to_string(now) + "_" + std::to_string(n);
}

bool guide_in_progress(const std::optional<GuideSession>& guide) {
  return guide && (guide->step == GuideStep::Running || guide->step == GuideStep::Awaiting);
}

GuideSession make_guide_session(std::string id, CareType type, int64_t now, int64_t duration_ms,
                                std::optional<std::string> suggestion) {
  return GuideSession{
      .id = std::move(id),
      .type = type,
      .step = GuideStep::Running,
      .started_at = now,
      .ends_at = saturating_add(now, duration_ms),
      .duration_ms = duration_ms,
      .suggestion = std::move(suggestion),
  };
}

NormalizedGuide normalize_guide(std::optional<GuideSession> guide, int64_t now) {
  if (!guide) return {};
  // Saturating, so an end near the int64 limit cannot wrap into the past and drop the guide at
  // once.
  const int64_t give_up_at = saturating_add(guide->ends_at, kGuideAwaitMs);
  if (guide->step == GuideStep::Running && now >= guide->ends_at) {
    // With ends_at 10,000, a running guide turns to awaiting from 10,000 to 1,809,999; first
    // looked at later, it is dropped without ever awaiting.
    if (now < give_up_at) {
      guide->step = GuideStep::Awaiting;
      return {std::move(guide), true};
    }
    return {std::nullopt, true};
  }
  if (guide->step == GuideStep::Awaiting && now >= give_up_at) return {std::nullopt, true};
  return {std::move(guide), false};
}

int64_t guide_duration_sec(int64_t duration_ms) { return std::max<int64_t>(duration_ms / 1000, 0); }

}  // namespace vemora
