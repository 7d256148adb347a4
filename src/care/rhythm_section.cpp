/*
 * Derives the snapshot's rhythm figures from the store, which it only reads. One recent_activity
 * call supplies both the day rows and the current stretch; the week's sum, the streak level and
 * the evening hint's usage test build on these. The three-day flag and the check that silences the
 * hint read the remembered rhythm record instead.
 */
#include "care/rhythm_section.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "base/calendar/local_time.h"
#include "base/saturating.h"

namespace vemora {
namespace {

// The evening hint waits until the day has held an hour of use.
constexpr int64_t kEveningMinActiveMs = 3'600'000;
constexpr uint32_t kRhythmDays = 7;

std::string_view evening_hint(ProfilePreset profile) {
  switch (profile) {
    case ProfilePreset::Office:
      return "已经很晚了，今天就到这里吧。把屏幕调暗，留给明天。";
    case ProfilePreset::Student:
      return "已经不早啦，今晚学习就到这里吧。给大脑留点消化时间，明天继续。";
    case ProfilePreset::NightOwl:
      return "夜深了，今天就先画个句号吧。合上屏幕歇一会儿，剩下的留给明天。";
    case ProfilePreset::Minimal:
      break;
  }
  return "已到晚间提醒时间，今天用机辛苦了，记得适时休息。";
}

// The current run of use: 30, 50, 75 and 100 minutes raise the level.
uint32_t streak_level(int64_t streak_ms) {
  // Tested from the longest down, so the first match is the highest level reached: 80 minutes,
  // 4,800,000 ms, fails the first test and gives 3.
  if (streak_ms >= 6'000'000) return 4;
  if (streak_ms >= 4'500'000) return 3;
  if (streak_ms >= 3'000'000) return 2;
  if (streak_ms >= 1'800'000) return 1;
  return 0;
}

// No stretch, or one ending before it starts, counts as 0.
int64_t current_streak_ms(const std::optional<Interval>& stretch) {
  return stretch ? std::max<int64_t>(saturating_sub(stretch->end, stretch->start), 0) : 0;
}

}  // namespace

RhythmView rhythm_view(const StoreData& data, int64_t now, uint8_t cutoff, const LogicalDay& today,
                       const Clock& clock) {
  RhythmView rhythm;
  RecentActivity recent = recent_activity(data.segments, now, kRhythmDays, cutoff);
  rhythm.days = std::move(recent.days);
  for (const RhythmDay& day : rhythm.days) rhythm.week_active_ms = saturating_add(rhythm.week_active_ms, day.active_ms);
  rhythm.current_streak_ms = current_streak_ms(recent.current_stretch);
  rhythm.level = streak_level(rhythm.current_streak_ms);

  const WorkSettings& work = data.settings.work;
  // The empty test must come before back(). Once today's evening id is in the fired list, the hint
  // stays away.
  if (work.evening_remind_enabled && !rhythm.days.empty() && rhythm.days.back().active_ms >= kEveningMinActiveMs &&
      is_past_hour(now, std::min<uint32_t>(work.evening_remind_hour, 23), cutoff) &&
      std::ranges::find(data.rhythm.fired, "evening_" + today.key()) == data.rhythm.fired.end()) {
    rhythm.evening_hint = std::string(evening_hint(data.settings.profile));
  }

  const std::vector<std::string>& high = data.rhythm.high_days;
  // The days must be consecutive: high days on the 3rd, 5th and 6th give false on the 6th.
  if (high.size() >= 3) {
    const size_t n = high.size();
    rhythm.three_day_high = high[n - 1] == today.key() &&
                            high[n - 2] == day_key_days_before(now, cutoff, 1, clock) &&
                            high[n - 3] == day_key_days_before(now, cutoff, 2, clock);
  }
  return rhythm;
}

}  // namespace vemora
