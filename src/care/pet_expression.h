#pragma once
// The otter's expression: one word the web interface turns into a pose,
// chosen on every tick from the care mode, a confirmation just made and the
// care levels. Words based on the levels hold for at least 3 s and change
// only past a small margin, so the otter does not flicker between two
// expressions while levels hover at a mark.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/care_confirmation_types.h"
#include "core/care_levels.h"
#include "store/care_timers.h"
#include "store/runtime_state.h"

namespace vemora {

// A level-based word stays at least this long.
inline constexpr int64_t kExpressionHoldMs = 3000;
// A confirmation shows as "full" or "relief" this long.
inline constexpr int64_t kChargeExpressionMs = 1000;

struct ExpressionInputs {
  CareMode mode = CareMode::Normal;
  bool resting = false;  // a guide runs or awaits its confirmation, or an away record exists
  const ChargeRecord* charge = nullptr;
};

// The word for `now` given the current word: "quiet", "rest", "full",
// "relief", "need", "water", "eyes", "movement" or "calm".
std::string choose_expression(const CareState& care, const ExpressionInputs& inputs, std::string_view current,
                              int64_t current_since, int64_t now);

// Applies the word to the runtime record; true when it changed (its start
// time moves only then).
bool update_expression(RuntimeState& runtime, const CareState& care, const ExpressionInputs& inputs, int64_t now);

}  // namespace vemora
