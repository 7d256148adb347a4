/*
 * Turns elapsed timer values into levels and builds the care section of the snapshot from them.
 * care_level is the base: the mean, the fullness test, the ordering and the recommendation each
 * call it afresh, so they agree for one state. Which types count is settled by next_enabled_kind,
 * which enabled_care_kinds walks to its end. care_mode is decided apart from the levels, from
 * run-time state, settings and the time passed in. care_view joins the two; nothing is cached
 * between calls.
 */
#include "core/care_levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/work_schedule.h"

namespace vemora {
namespace {

constexpr int64_t kGraceMsPerIntervalMin = 30000;
constexpr int64_t kMaxGraceMs = 300000;
constexpr int64_t kMsPerMinute = 60000;
constexpr uint32_t kMissingIntervalMin = 60;
// Shown below full until every enabled type is full, so a rounded 99.6 never
// looks like a finished round.
constexpr uint32_t kMaxPartialDisplayPercent = 99;

const CareItemState* find_item(const CareMap<CareItemState>& items, CareType type) {
  const auto it = items.find(type);
  return it == items.end() ? nullptr : &it->second;
}

bool is_enabled(const CareState& care, CareType type) {
  const CareItemState* item = find_item(care.items, type);
  return item != nullptr && item->enabled;
}

// When the type was last cared for: its confirmation, or the start of its
// timer when it never was.
int64_t care_time_key(const CareState& care, CareType type) {
  const CareItemState* item = find_item(care.items, type);
  // 0 sorts before any positive stamp, so at equal levels a type without a timer counts as the one
  // waiting longest.
  if (item == nullptr) return 0;
  return item->last_confirmed_at.value_or(item->started_at);
}

uint32_t display_percent(double aggregate, bool is_full) {
  if (is_full || aggregate >= kCareLevelFull) return 100;
  const double rounded = std::round(aggregate);  // halves away from zero
  // Clamped while still a double, since casting a value outside the range of uint32_t is
  // undefined. An aggregate of 99.5 rounds to 100 here and the cap below brings it to 99.
  const double clamped = std::clamp(rounded, 0.0, double{std::numeric_limits<uint32_t>::max()});
  return std::min(static_cast<uint32_t>(clamped), kMaxPartialDisplayPercent);
}

}  // namespace

std::string_view care_mode_label(CareMode mode) {
  switch (mode) {
    case CareMode::Normal: return "关怀中";
    case CareMode::AllOff: return "尚未启用提醒";
    case CareMode::Paused: return "已暂停";
    case CareMode::Unknown: return "手动模式";
    case CareMode::Away: return "离开中";
    case CareMode::Outside: return "工作时间外";
    case CareMode::Meeting: return "会议中";
    case CareMode::Muted: return "今天已静音";
    case CareMode::Snoozed: return "稍后提醒";
    case CareMode::Guide: return "引导中";
  }
  // Reached only by a value outside the enumerators; it reads like Normal.
  return "关怀中";
}

// With a 60 minute interval the grace is 300000 ms, so 1950000 ms elapsed gives (3600000 -
// 1950000) * 100 / 3300000 = 50. An interval of 0 makes both bounds 0: the two early returns then
// cover every elapsed time and the division is not reached.
double care_level(const CareMap<CareItemState>& items, CareType type) {
  const CareItemState* item = find_item(items, type);
  if (item == nullptr) return kCareLevelFull;
  const int64_t interval = item->interval_min;
  // A 5 minute interval gets 150000 ms; from 10 minutes up the cap applies.
  const int64_t grace = std::min(interval * kGraceMsPerIntervalMin, kMaxGraceMs);
  if (item->elapsed_ms <= grace) return kCareLevelFull;
  const int64_t full = interval * kMsPerMinute;
  if (item->elapsed_ms >= full) return kCareLevelDue;
  // Here grace < elapsed < full, so the span is positive and the product
  // (below 100 × 2^48) stays well inside 64 bits.
  return static_cast<double>((full - item->elapsed_ms) * 100) / static_cast<double>(full - grace);
}

std::optional<CareType> next_enabled_kind(size_t& position, const CareState& care) {
  while (position < kCareTypes.size()) {
    // The position moves on before the test, so disabled types are passed too and a later call
    // never sees them again.
    const CareType type = kCareTypes[position++];
    if (is_enabled(care, type)) return type;
  }
  return std::nullopt;
}

std::vector<CareType> enabled_care_kinds(const CareState& care) {
  std::vector<CareType> kinds;
  size_t position = 0;
  while (const std::optional<CareType> type = next_enabled_kind(position, care)) kinds.push_back(*type);
  return kinds;
}

bool all_care_full(const CareState& care) {
  const std::vector<CareType> kinds = enabled_care_kinds(care);
  // all_of is true for an empty list, so without this a user with everything off would be shown as
  // full.
  if (kinds.empty()) return false;
  return std::ranges::all_of(kinds, [&](CareType t) { return care_level(care.items, t) >= kCareLevelFull; });
}

double mean_care_level(const CareState& care) {
  const std::vector<CareType> kinds = enabled_care_kinds(care);
  // Also keeps the division below from being 0 / 0.
  if (kinds.empty()) return 0;
  double sum = 0;
  for (const CareType t : kinds) sum += care_level(care.items, t);
  return sum / static_cast<double>(kinds.size());
}

// A strict order, as the sort in recommended_care_kind needs: a type never comes before itself.
// Two types both at 0 and confirmed at 1000 and 2000 put the one from 1000 first.
bool compare_care_kinds(const CareState& care, CareType a, CareType b) {
  const double level_a = care_level(care.items, a);
  const double level_b = care_level(care.items, b);
  if (level_a < level_b) return true;
  if (level_b < level_a) return false;
  const int64_t time_a = care_time_key(care, a);
  const int64_t time_b = care_time_key(care, b);
  if (time_a != time_b) return time_a < time_b;
  return a < b;
}

std::optional<CareType> recommended_care_kind(const CareState& care) {
  return recommended_care_kind(care, enabled_care_kinds(care));
}

std::optional<CareType> recommended_care_kind(const CareState& care, const std::vector<CareType>& among) {
  std::vector<CareType> kinds;
  for (const CareType type : among) {
    // The caller's list may name disabled types or repeat one; both are dropped here.
    if (is_enabled(care, type) && std::ranges::find(kinds, type) == kinds.end()) kinds.push_back(type);
  }
  if (kinds.empty()) return std::nullopt;
  std::ranges::stable_sort(kinds, [&](CareType a, CareType b) { return compare_care_kinds(care, a, b); });
  // The front holds the lowest level, so if it is full, so are the others.
  if (care_level(care.items, kinds.front()) >= kCareLevelFull) return std::nullopt;
  return kinds.front();
}

// The first match wins, so the order of the checks is the precedence: a paused run in a meeting
// reads as Paused, and Guide shows only when nothing above it applies.
CareMode care_mode(const RuntimeState& runtime, const Settings& settings, int64_t now, bool any_enabled,
                   bool guide_active) {
  if (!any_enabled) return CareMode::AllOff;
  if (runtime.paused) return CareMode::Paused;
  if (runtime.activity == ActivityState::Unknown) return CareMode::Unknown;
  // With detection off the activity value is not relied on, even if it says Active.
  if (!settings.privacy.detection_enabled) return CareMode::Unknown;
  if (runtime.activity != ActivityState::Active && runtime.activity != ActivityState::Idle) return CareMode::Away;
  if (!in_work_time(settings.work, now, runtime.manual_session_start.has_value())) return CareMode::Outside;
  if (runtime.meeting) return CareMode::Meeting;
  if (settings.notify.meeting_mute && runtime.auto_meeting) return CareMode::Meeting;
  // The end is exclusive: at now == mute_until the mute is over. The snooze below works alike.
  if (runtime.mute_until && now < *runtime.mute_until) return CareMode::Muted;
  if (runtime.snooze_until && now < *runtime.snooze_until) return CareMode::Snoozed;
  if (guide_active) return CareMode::Guide;
  return CareMode::Normal;
}

CareView care_view(const CareState& care, const RuntimeState& runtime, const Settings& settings, int64_t now,
                   const std::set<CareType>& recorded, bool first_record, bool guide_active) {
  CareView view;
  for (const CareType type : kCareTypes) {
    CareItemView item;
    if (const CareItemState* state = find_item(care.items, type)) {
      item.enabled = state->enabled;
      item.interval_min = state->interval_min;
      item.last_confirmed_at = state->last_confirmed_at;
      item.elapsed_ms = state->elapsed_ms;
    } else {
      item.interval_min = kMissingIntervalMin;
    }
    item.percent = care_level(care.items, type);
    item.recorded = recorded.contains(type);
    view.items.emplace(type, item);
  }

  const std::vector<CareType> enabled = enabled_care_kinds(care);
  view.aggregate = mean_care_level(care);
  view.enabled_count = enabled.size();
  view.is_full = all_care_full(care);
  view.mode = care_mode(runtime, settings, now, view.enabled_count > 0, guide_active);
  view.display_percent = display_percent(view.aggregate, view.is_full);

  const bool manual_session = runtime.manual_session_start.has_value();
  // Meeting, mute and snooze are not looked at, so counting can be true while the mode says Muted.
  view.counting = !runtime.paused && runtime.activity == ActivityState::Active &&
                  in_work_time(settings.work, now, manual_session);

  view.mode_label = care_mode_label(view.mode);
  // Depends on levels alone, so a recommendation can stand in any mode but AllOff.
  view.recommendation = recommended_care_kind(care);
  for (const CareType type : enabled) {
    if (care_level(care.items, type) <= kCareLevelDue) view.due_types.push_back(type);
  }
  view.first_record = first_record;
  view.last_counted_at = runtime.last_counted_at;
  return view;
}

}  // namespace vemora
