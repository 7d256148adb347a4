#pragma once
// The marks a care confirmation leaves in the host's run-time state for the
// web interface to animate and to take back: the charge (levels before and
// after, rewards), the celebration (all care became full) and the undo entry,
// plus the outcome the confirmation core hands to its callers. None of them is
// saved; a restart forgets them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care_prompt.h"
#include "store/care_events.h"
#include "store/care_type.h"
#include "base/json/record.h"
#include "store/sessions.h"

namespace vemora {

// Amounts granted by one confirmation, summed by reward kind.
struct RewardSums {
  int64_t energy = 0;
  int64_t xp = 0;  // confirmations grant none; the key is kept for the view
  int64_t bond = 0;
  bool operator==(const RewardSums&) const = default;
};

// The level change of the last live confirmation.
struct ChargeRecord {
  std::string event_id;
  std::vector<CareType> types;
  int64_t at = 0;
  RewardSums rewards;
  uint32_t from = 0;  // percent shown before
  uint32_t to = 0;    // percent shown after
  int32_t delta = 0;  // to - from, negative when the level went down
  bool granted = false;
  bool operator==(const ChargeRecord&) const = default;
};

// The snapshot's name for the same record.
using ChargeView = ChargeRecord;

// The last moment all enabled care became full, for the web interface to
// celebrate once per event.
struct CelebrationRecord {
  std::string event_id;
  int64_t at = 0;
  bool operator==(const CelebrationRecord&) const = default;
};

using CelebrationView = CelebrationRecord;

// The last confirmation, with everything it replaced, so that it can be taken
// back for a short while. The prior fields are none where there was nothing:
// no prior event when the confirmation created the record.
struct UndoEntry {
  std::optional<CareEvent> prior_event;
  std::optional<AwaySession> prior_away;
  std::string event_id;
  std::vector<CareType> types;
  std::string label;  // "已记录喝水、远眺", or "已记录离开" without types
  int64_t at = 0;
  uint32_t from = 0;
  uint32_t to = 0;
  std::optional<CarePrompt> prior_prompt;
  std::optional<GuideSession> prior_guide;
  bool operator==(const UndoEntry&) const = default;
};

// What the confirmation core reports: the undo entry to keep and the figures
// of the charge and celebration marks.
struct ConfirmOutcome {
  UndoEntry undo;
  std::string event_id;
  std::vector<CareType> types;
  RewardSums rewards;
  uint32_t from = 0;
  uint32_t to = 0;
  bool full_before = false;  // every enabled care was full before
  bool full_after = false;
  bool granted = false;
  bool live = false;  // recent enough and not entered after the fact
  bool operator==(const ConfirmOutcome&) const = default;
};

}  // namespace vemora

// Written only (the snapshot's charge, celebration and undo).
template <>
struct vemora::json::Record<vemora::RewardSums> {
  using T = vemora::RewardSums;
  static constexpr std::string_view name = "RewardSums";
  static constexpr auto fields = field_list(
      field("energy", &T::energy),
      field("xp", &T::xp),
      field("bond", &T::bond)
  );
};

template <>
struct vemora::json::Record<vemora::ChargeRecord> {
  using T = vemora::ChargeRecord;
  static constexpr std::string_view name = "ChargeView";
  static constexpr auto fields = field_list(
      field("eventId", &T::event_id),
      field("from", &T::from),
      field("to", &T::to),
      field("delta", &T::delta),
      field("at", &T::at),
      field("types", &T::types),
      field("granted", &T::granted),
      field("rewards", &T::rewards)
  );
};

template <>
struct vemora::json::Record<vemora::CelebrationRecord> {
  using T = vemora::CelebrationRecord;
  static constexpr std::string_view name = "CelebrationView";
  static constexpr auto fields = field_list(
      field("eventId", &T::event_id),
      field("at", &T::at)
  );
};

// The web interface sees only what it shows beside its undo button; the prior
// state stays in the back end.
template <>
struct vemora::json::Record<vemora::UndoEntry> {
  using T = vemora::UndoEntry;
  static constexpr std::string_view name = "UndoView";
  static constexpr auto fields = field_list(
      field("eventId", &T::event_id),
      field("at", &T::at),
      field("types", &T::types),
      field("from", &T::from),
      field("to", &T::to),
      field("label", &T::label)
  );
};
