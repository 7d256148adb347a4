#pragma once
// The care marks the web interface shows for a while (prompt, charge,
// celebration, undo) and the times that hold prompts back. Not saved; the
// HostState lock guards it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/care_confirmation_types.h"
#include "core/care_prompt.h"

namespace vemora {

// How many recent confirmation ids the host remembers, ahead of the longer
// list the store keeps.
inline constexpr size_t kMaxRecentOpIds = 64;

// How long after start no care prompt may appear, so the user can settle in.
inline constexpr int64_t kStartPromptQuietMs = 180'000;

struct CareRuntime {
  std::optional<UndoEntry> undo;
  std::deque<std::string> recent_op_ids;  // oldest first, at most kMaxRecentOpIds
  std::optional<ChargeRecord> charge;
  std::optional<CelebrationRecord> celebration;
  std::optional<CarePrompt> prompt;
  std::optional<std::string> guide_key;
  // Only ever moves later (see hold_prompts_until), unless the wall clock
  // itself went back (presence/clock_step_tick.h).
  int64_t prompt_quiet_until = 0;
  bool catch_up_done = false;
  bool rest_active = false;
};

// Each writer of the gate names its own bound; a shorter bound never
// releases what a longer one holds back.
inline void hold_prompts_until(CareRuntime& care, int64_t bound) {
  care.prompt_quiet_until = std::max(care.prompt_quiet_until, bound);
}

// Takes down the prompt a command acted on (`seen`, read before its change
// was saved). One the monitor raised meanwhile was not acted on and stays.
inline void drop_prompt_if_seen(CareRuntime& care, const std::optional<CarePrompt>& seen) {
  if (care.prompt && seen && care.prompt->id == seen->id) care.prompt.reset();
}

}  // namespace vemora
