#include "core/clock_set_back.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "core/prompt_decision.h"

namespace vemora {
namespace {

bool cap(std::optional<int64_t>& time, int64_t bound) {
  if (!time || *time <= bound) return false;
  time = bound;
  return true;
}

bool clear_if_after(std::optional<std::string>& mark, const std::string& key) {
  if (!mark || *mark <= key) return false;
  mark.reset();
  return true;
}

// Notice ids that name the day they were given for.
constexpr std::array<std::string_view, 3> kDatedNoticePrefixes{"three_day_", "day_high_", "evening_"};

bool dated_after(std::string_view id, const std::string& today) {
  return std::ranges::any_of(kDatedNoticePrefixes, [&](std::string_view prefix) {
    return id.starts_with(prefix) && id.substr(prefix.size()) > today;
  });
}

}  // namespace

int64_t moved_back(int64_t time, int64_t now, int64_t step) {
  return time <= now ? time : saturating_sub(time, step);
}

bool move_back(std::optional<int64_t>& time, int64_t now, int64_t step) {
  if (!time || *time <= now) return false;
  time = moved_back(*time, now, step);
  return true;
}

bool move_stored_times_back(StoreData& data, int64_t now, int64_t step) {
  if (step <= 0) return false;
  RuntimeState& runtime = data.runtime;
  bool changed = move_back(runtime.last_proactive_at, now, step);
  changed |= move_back(data.rhythm.last_notify_at, now, step);
  changed |= move_back(runtime.snooze_until, now, step);
  changed |= move_back(runtime.meeting_until, now, step);
  changed |= move_back(runtime.mute_until, now, step);
  return changed;
}

bool cap_stored_times_at_start(StoreData& data, int64_t now) {
  RuntimeState& runtime = data.runtime;
  bool changed = cap(runtime.snooze_until, saturating_add(now, kLongestSnoozeMs));
  changed |= cap(runtime.meeting_until, saturating_add(now, kLongestMeetingMs));
  const bool snoozed = runtime.snooze_until && now < *runtime.snooze_until;
  const int64_t proactive_bound = snoozed ? saturating_sub(*runtime.snooze_until, kPromptSpacingMs) : now;
  const int64_t notify_bound = snoozed ? *runtime.snooze_until : now;
  changed |= cap(runtime.last_proactive_at, proactive_bound);
  changed |= cap(data.rhythm.last_notify_at, notify_bound);
  return changed;
}

bool clear_marks_after_today(StoreData& data, int64_t now, const Clock& clock) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const std::string today = day_key_with_cutoff(now, cutoff, clock);
  if (today.empty()) return false;
  bool changed = clear_if_after(data.daily_summary_shown_on, today);
  changed |= clear_if_after(data.offwork_printed_on, today);
  changed |= clear_if_after(data.weekly_summary_shown_week, week_start_key(now, cutoff, clock));
  RhythmState& rhythm = data.rhythm;
  changed |= clear_if_after(rhythm.last_evening_key, today);
  changed |= std::erase_if(rhythm.fired, [&](const std::string& id) { return dated_after(id, today); }) > 0;
  changed |= std::erase_if(rhythm.high_days, [&](const std::string& day) { return day > today; }) > 0;
  return changed;
}

}  // namespace vemora
