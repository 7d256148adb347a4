#pragma once
// The care prompt on screen: at most one at a time, kept in the host's
// run-time state and never saved, so a restart forgets it. Care prompts and
// the rhythm notices share this form; a notice carries a message and no care
// types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

struct CarePrompt {
  std::string id;                  // "prompt_" and the creation time for care prompts
  std::vector<std::string> kinds;  // one word per reason: "low", "due", "catch_up", or a notice's kind
  std::vector<CareType> types;     // the care types asked for; empty for a notice
  std::optional<std::string> message;
  std::optional<std::string> timing_cue;  // the moment the prompt was let through, "steady" when none
  std::optional<std::string> rest_hint;
  int64_t at = 0;  // creation time
  CareType recommended = CareType::Water;  // the type the invitation leads with
  // The confirmations of its types already stored, stamped at or after its
  // time, when it was made: a clock set back after they were made, or
  // another computer's clock ahead. However the clock catches up with
  // them, they were not made for this prompt and never answer it. Not
  // shown to the page.
  std::vector<std::string> stored_ahead_ids;
  bool operator==(const CarePrompt&) const = default;
};

// The snapshot's name for the same record.
using PromptView = CarePrompt;

}  // namespace vemora

// Written only (the snapshot's prompt), with the recommended type and the time
// before the optional texts; the ids set aside stay in memory.
template <>
struct vemora::json::Record<vemora::CarePrompt> {
  using T = vemora::CarePrompt;
  static constexpr std::string_view name = "PromptView";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("kinds", &T::kinds),
      field("types", &T::types),
      field("recommended", &T::recommended),
      field("at", &T::at),
      field("message", &T::message),
      field("timingCue", &T::timing_cue),
      field("restHint", &T::rest_hint)
  );
};
