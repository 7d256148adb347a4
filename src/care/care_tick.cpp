/*
 * Advances the care side by one monitor tick: picks a rhythm notice, drops confirmation marks that
 * have run out and brings the stored pet up to now. The notice and pet steps derive the care mode
 * from the same inputs. They change the document and only report it, so saving is left to the
 * caller.
 */
#include "care/care_tick.h"

#include <algorithm>
#include <utility>

#include "care/pet_diary.h"
#include "care/pet_expression.h"
#include "care/rhythm_notices.h"
#include "core/care_levels.h"
#include "store/pet_life.h"

namespace vemora {
namespace {

constexpr int64_t kCelebrationMs = 1200;
constexpr int64_t kChargeMs = 8000;

bool any_enabled(const CareState& care) {
  return std::ranges::any_of(care.items, [](const auto& entry) { return entry.second.enabled; });
}

// Older than `ms` at `now`; a time that cannot be compared counts as old.
bool older_than(int64_t at, int64_t now, int64_t ms) {
  int64_t age = 0;
  if (__builtin_sub_overflow(now, at, &age)) return true;
  // Strictly greater: a celebration set at 1000 is still kept at 2200 and goes at 2201. A time
  // ahead of `now` gives a negative age and counts as recent.
  return age > ms;
}

}  // namespace

std::optional<CarePrompt> rhythm_notice_tick(const HostState& state, StoreData& data, int64_t now, bool blocked,
                                             bool guide_active, bool& changed) {
  const CareMode mode = care_mode(data.runtime, data.settings, now, any_enabled(data.care), guide_active);
  const NoticeGate gate{
      .care_mode_normal = mode == CareMode::Normal,
      .blocked = blocked,
      .prompt_current = state.care.prompt.has_value(),
  };
  NoticeStep step = rhythm_notice_step(data, now, gate);
  // Or-ed in, so a change the caller noted earlier is not lost.
  changed |= step.changed;
  return std::move(step.notice);
}

void expire_confirmation_marks(CareRuntime& care, int64_t now) {
  if (care.celebration && older_than(care.celebration->at, now, kCelebrationMs)) care.celebration.reset();
  if (care.charge && older_than(care.charge->at, now, kChargeMs)) care.charge.reset();
}

bool pet_tick(const HostState& state, StoreData& data, int64_t now, bool guide_active) {
  const ExpressionInputs inputs{
      .mode = care_mode(data.runtime, data.settings, now, any_enabled(data.care), guide_active),
      .resting = guide_active || data.away.has_value(),
      .charge = state.care.charge ? &*state.care.charge : nullptr,
  };
  bool changed = update_expression(data.runtime, data.care, inputs, now);
  // `|=` does not short-circuit, so this step and the next run even when the expression already
  // changed.
  changed |= write_life_lines(data.pet, now);
  changed |= refresh_wish(data.pet, now);
  PetLife life = pet_life_at(now, data.pet.life.last_returned_trip_id);
  // Compared first, so a tick that leaves the life as it was reports no change.
  if (life != data.pet.life) {
    data.pet.life = std::move(life);
    changed = true;
  }
  return changed;
}

}  // namespace vemora
