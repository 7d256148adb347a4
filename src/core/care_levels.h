#pragma once
// Care levels and what they add up to: how full each kind of care is, which
// one to suggest next, why reminders are or are not running (the care mode),
// and the care section of the snapshot. Everything here only reads.
//
// A level is 100 for a short grace period after a reset (half a minute per
// interval minute, at most five minutes) and then falls in a straight line to
// 0 at the full interval. A type is due at 0 and low at 20.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/care_timers.h"
#include "store/care_type.h"
#include "base/json/record.h"
#include "store/runtime_state.h"
#include "store/settings.h"

namespace vemora {

inline constexpr double kCareLevelFull = 100.0;
inline constexpr double kCareLevelLow = 20.0;
inline constexpr double kCareLevelDue = 0.0;

// Why reminders are or are not running, in order of their codes 0..9.
enum class CareMode : uint8_t { Normal, AllOff, Paused, Unknown, Away, Outside, Meeting, Muted, Snoozed, Guide };

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::CareMode> {
  static constexpr std::array<std::string_view, 10> words{
      "normal", "allOff", "paused", "unknown", "away", "outside", "meeting", "muted", "snoozed", "guide"};
};

namespace vemora {

VEMORA_ENUM_OPS(CareMode, care_mode)

inline uint8_t care_mode_code(CareMode mode) { return static_cast<uint8_t>(mode); }
inline std::string_view care_mode_word(CareMode mode) { return json::enum_word(mode); }

// The text the user sees for a mode.
std::string_view care_mode_label(CareMode mode);

// One care type as the snapshot shows it. A type the timers lack shows as
// off, full and on the default hour.
struct CareItemView {
  bool enabled = false;
  double percent = kCareLevelFull;  // the level, not rounded
  uint32_t interval_min = 60;
  std::optional<int64_t> last_confirmed_at;
  int64_t elapsed_ms = 0;
  bool recorded = false;  // the user has confirmed this type at least once
  bool operator==(const CareItemView&) const = default;
};

struct CareView {
  CareMap<CareItemView> items;  // always all three types
  double aggregate = 0;         // mean level of the enabled types
  uint32_t display_percent = 0;
  uint64_t enabled_count = 0;
  bool counting = false;  // the timers run now
  std::string mode_label;
  CareMode mode = CareMode::Normal;
  std::optional<CareType> recommendation;
  std::vector<CareType> due_types;  // enabled and at level 0, in care type order
  bool first_record = false;        // no care has been confirmed yet
  bool is_full = false;
  std::optional<int64_t> last_counted_at;
  bool operator==(const CareView&) const = default;
};

// 0..100. It does not look at whether the type is enabled; a type missing
// from the timers is full.
double care_level(const CareMap<CareItemState>& items, CareType type);

// The enabled types in care type order.
std::vector<CareType> enabled_care_kinds(const CareState& care);

// One step of enabled_care_kinds: `position` indexes kCareTypes (start at 0)
// and is left just past the type returned; none once the list is exhausted.
std::optional<CareType> next_enabled_kind(size_t& position, const CareState& care);

// False when nothing is enabled.
bool all_care_full(const CareState& care);

// 0 when nothing is enabled.
double mean_care_level(const CareState& care);

// Whether `a` is more in need than `b`: the lower level first, then the one
// cared for longest ago (its last confirmation, or the timer's start when it
// was never confirmed), then care type order.
bool compare_care_kinds(const CareState& care, CareType a, CareType b);

// The enabled type most in need, or none when nothing is enabled or even that
// one is full.
std::optional<CareType> recommended_care_kind(const CareState& care);
// The same among `among` only (the types a prompt names, say): a type it does
// not list is never suggested, however low.
std::optional<CareType> recommended_care_kind(const CareState& care, const std::vector<CareType>& among);

CareMode care_mode(const RuntimeState& runtime, const Settings& settings, int64_t now, bool any_enabled,
                   bool guide_active);

// `recorded` holds every type the user ever confirmed; `first_record` tells
// that no care has been confirmed yet; `guide_active` that a guided session
// is running or waiting.
CareView care_view(const CareState& care, const RuntimeState& runtime, const Settings& settings, int64_t now,
                   const std::set<CareType>& recorded, bool first_record, bool guide_active);

}  // namespace vemora

// Both views are written only (inside the snapshot).
template <>
struct vemora::json::Record<vemora::CareItemView> {
  using T = vemora::CareItemView;
  static constexpr std::string_view name = "CareItemView";
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled),
      field("percent", &T::percent),
      field("intervalMin", &T::interval_min),
      field("lastConfirmedAt", &T::last_confirmed_at),
      field("elapsedMs", &T::elapsed_ms),
      field("recorded", &T::recorded)
  );
};

template <>
struct vemora::json::Record<vemora::CareView> {
  using T = vemora::CareView;
  static constexpr std::string_view name = "CareView";
  static constexpr auto fields = field_list(
      field("items", &T::items),
      field("aggregate", &T::aggregate),
      field("displayPercent", &T::display_percent),
      field("enabledCount", &T::enabled_count),
      field("counting", &T::counting),
      field("modeLabel", &T::mode_label),
      field("mode", &T::mode),
      field("recommendation", &T::recommendation),
      field("dueTypes", &T::due_types),
      field("firstRecord", &T::first_record),
      field("isFull", &T::is_full),
      field("lastCountedAt", &T::last_counted_at)
  );
};
