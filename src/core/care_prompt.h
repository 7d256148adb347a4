#pragma once
// The care prompt on screen: at most one at a time, kept in the host's
// run-time state and never saved, so a restart forgets it. Care prompts and
// the rhythm notices share this form; a notice carries a message and no care
// types.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

struct CarePrompt {
  std::string id;                  // "prompt_" and the creation time for care prompts, unless already held
  std::vector<std::string> kinds;  // one word per reason: "low", "due", "catch_up", or a notice's kind
  std::vector<CareType> types;     // the care types asked for; empty for a notice
  std::optional<std::string> message;
  std::optional<std::string> timing_cue;  // the moment the prompt was let through, "steady" when none
  std::optional<std::string> rest_hint;
  int64_t at = 0;  // creation time
  CareType recommended = CareType::Water;  // the type the invitation leads with
  // Only care added to the history after it was made answers it. A
  // confirmation already stored then was not made for it, whatever its
  // stamp: after the clock was set back, the morning's lie ahead of it, a
  // backup from a computer whose clock ran ahead brings more, and as the
  // clock caught up with each it would answer whatever prompt was up. So
  // the prompt keeps the history's stamp (base/tracked_list.h) as far as it
  // followed the history's writes, and where the records added since stand
  // in it; what was stored before is set aside without being looked at,
  // however much of it lies ahead. Not shown to the page.
  uint64_t history_stamp = 0;
  std::vector<size_t> added_since;
  bool operator==(const CarePrompt&) const = default;
};

// The snapshot's name for the same record.
using PromptView = CarePrompt;

}  // namespace vemora

// Written only (the snapshot's prompt), with the recommended type and the time
// before the optional texts; what it follows of the history stays in memory.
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
