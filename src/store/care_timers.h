#pragma once
// The reminder timers of the three kinds of care (the "care" section of the
// store document). The care rhythm engine advances and resets them; this file
// holds their form and the fresh set built from the user's care settings.

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/care_item_setting.h"
#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

// The timer of one care type. A missing key reads as the zero value, not as
// what care_state_from_settings would choose.
struct CareItemState {
  bool enabled = false;
  uint32_t interval_min = 0;
  int64_t elapsed_ms = 0;  // counted toward the interval since the last reset
  std::optional<int64_t> last_confirmed_at;
  int64_t started_at = 0;
  bool low_notified = false;  // both flags belong to the current interval only
  bool due_notified = false;
  // After a dismissal: the elapsed time at which the type is named again,
  // so a closed prompt holds it back for one interval of counted time, not
  // for good. Cleared with the flags.
  std::optional<int64_t> dismissed_until_elapsed_ms;
  bool operator==(const CareItemState&) const = default;
};

// The type's crossings are announced afresh: both flags and a dismissal's
// mark go, as after a confirmation or a restarted timer.
inline void clear_announcements(CareItemState& item) {
  item.low_notified = false;
  item.due_notified = false;
  item.dismissed_until_elapsed_ms.reset();
}

inline CareItemState default_care_item_state() { return CareItemState{}; }

struct CareState {
  // A complete state holds all three types; one with fewer is kept as read and
  // completed when the timers are next aligned with the settings.
  CareMap<CareItemState> items;
  // The one-time start-up correction of elapsed times has run on this store.
  bool repaired_elapsed = false;
  bool operator==(const CareState&) const = default;
};

inline CareState default_care_state() { return CareState{}; }

// A fresh timer for every care type, started at `now`. A type the settings
// lack runs as an untouched settings entry would: on, every 60 minutes.
CareState care_state_from_settings(int64_t now, const CareMap<CareItemSetting>& care);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::CareItemState> {
  using T = vemora::CareItemState;
  static constexpr std::string_view name = "CareItemState";
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled),
      field("intervalMin", &T::interval_min),
      field("elapsedMs", &T::elapsed_ms),
      field("lastConfirmedAt", &T::last_confirmed_at),
      field("startedAt", &T::started_at),
      field("lowNotified", &T::low_notified),
      field("dueNotified", &T::due_notified),
      field("dismissedUntilElapsedMs", &T::dismissed_until_elapsed_ms)
  );
  static T make_default() { return vemora::default_care_item_state(); }
};

template <>
struct vemora::json::Record<vemora::CareState> {
  using T = vemora::CareState;
  static constexpr std::string_view name = "CareState";
  static constexpr auto fields = field_list(
      field("items", &T::items),
      field("repairedElapsed", &T::repaired_elapsed)
  );
  static T make_default() { return vemora::default_care_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(CareItemState, care_item_state)
VEMORA_RECORD_OPS(CareState, care_state)

// The "care" member of the store document and of the backup data.
inline void write_care_entry(json::Writer& w, const CareState& care) { write_care_state_entry(w, "care", care); }

}  // namespace vemora
