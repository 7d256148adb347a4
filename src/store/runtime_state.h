#pragma once
// The runtime marks (the "runtime" section of the store document): what must
// survive a restart of the live presence state, the quiet modes, the reminder
// awaiting an answer and the pet's expression. Nothing here comes from the
// settings, so a fresh store holds exactly these defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/activity.h"
#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

struct RuntimeState {
  ActivityState activity = ActivityState::Unknown;
  bool paused = false;
  bool meeting = false;       // set by the user
  bool auto_meeting = false;  // detected
  std::optional<int64_t> meeting_until;
  std::optional<int64_t> mute_until;
  std::optional<int64_t> snooze_until;
  std::optional<int64_t> manual_session_start;  // none while no manual work session runs
  std::optional<int64_t> last_proactive_at;
  std::optional<int64_t> last_counted_at;  // activity time last counted into the care timers
  // The last time the program was seen running with the user at the desk,
  // counting care or not (paused, outside working time); a quit writes the
  // exact time. The start's gap handling ends the last session here.
  std::optional<int64_t> last_seen_at;
  std::vector<CareType> pending_types;     // confirmed types leave it
  // Empty until the first expression is chosen; the words written are "calm",
  // "quiet", "rest", "need", "water", "eyes" and "movement".
  std::string expression;
  int64_t expression_since = 0;
  bool operator==(const RuntimeState&) const = default;
};

inline RuntimeState default_runtime_state() { return RuntimeState{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::RuntimeState> {
  using T = vemora::RuntimeState;
  static constexpr std::string_view name = "RuntimeState";
  static constexpr auto fields = field_list(
      field("activity", &T::activity),
      field("paused", &T::paused),
      field("meeting", &T::meeting),
      field("autoMeeting", &T::auto_meeting),
      field("meetingUntil", &T::meeting_until),
      field("muteUntil", &T::mute_until),
      field("snoozeUntil", &T::snooze_until),
      field("manualSessionStart", &T::manual_session_start),
      field("lastProactiveAt", &T::last_proactive_at),
      field("lastCountedAt", &T::last_counted_at),
      field("lastSeenAt", &T::last_seen_at),
      field("pendingTypes", &T::pending_types),
      field("expression", &T::expression),
      field("expressionSince", &T::expression_since)
  );
  static T make_default() { return vemora::default_runtime_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(RuntimeState, runtime_state)

}  // namespace vemora
