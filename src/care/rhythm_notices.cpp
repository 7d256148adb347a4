#include "care/rhythm_notices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "core/day_stats.h"

namespace vemora {
namespace {

constexpr uint32_t kLastHour = 23;
// The evening notice needs an hour of use on that day.
constexpr int64_t kEveningMinActiveMs = 3'600'000;

struct StreakLevel {
  int64_t threshold_ms;
  int level;
};
constexpr std::array<StreakLevel, 4> kStreakLevels{{
    {1'800'000, 1},
    {3'000'000, 2},
    {4'500'000, 3},
    {6'000'000, 4},
}};
// Levels 1 and 2 are never offered while any care type is on (and with none
// on, reminders are off and no notice is made at all).
constexpr int kLowestOfferedLevel = 3;

constexpr std::string_view kLongDayText = "今天在电脑前已经超过 8 小时。剩下的时间，可以给自己留一点空白。";
constexpr std::string_view kStreak3Text = "75 分钟没有离开座位了，起身走两步吧。";
constexpr std::string_view kStreak4Text = "超过 100 分钟连续活动，建议离开屏幕休息一下。";

std::string_view three_days_text(ProfilePreset profile) {
  switch (profile) {
    case ProfilePreset::Student: return "这三天连续在电脑前学习了很久。今晚早点合上书歇歇也没关系，明早效率更高。";
    case ProfilePreset::Minimal: return "连续三天电脑使用超过 8 小时，今晚建议早点休息。";
    case ProfilePreset::Office:
    case ProfilePreset::NightOwl: break;
  }
  return "这三天的电脑使用都比较久。今晚早点收工也没关系，明早再看也来得及。";
}

std::string_view evening_text(ProfilePreset profile) {
  switch (profile) {
    case ProfilePreset::Student: return "已经不早啦，今晚学习就到这里吧。给大脑留点消化时间，明天继续。";
    case ProfilePreset::NightOwl: return "夜深了，今天就先画个句号吧。合上屏幕歇一会儿，剩下的留给明天。";
    case ProfilePreset::Minimal: return "已到晚间提醒时间，今天用机辛苦了，记得适时休息。";
    case ProfilePreset::Office: break;
  }
  return "已经很晚了，今天就到这里吧。把屏幕调暗，留给明天。";
}

std::string streak_id(int64_t start, int level) {
  return "streak_" + std::to_string(start) + "_" + std::to_string(level);
}

// Whether `level` was noticed in the current stretch: an id of that level
// whose start lies within the stretch. A streak id names the stretch's start
// when it was made, and a merge (another computer's use before this one's)
// or a clock step may since have moved that start earlier; the level was
// still noticed in this stretch. An id from a stretch that ended before this
// one began names an earlier start and counts for nothing here.
bool streak_noticed(const std::vector<std::string>& fired, const Interval& streak, int level) {
  constexpr std::string_view kPrefix = "streak_";
  const std::string suffix = "_" + std::to_string(level);
  for (const std::string& id : fired) {
    const std::string_view text = id;
    if (!text.starts_with(kPrefix) || !text.ends_with(suffix) || text.size() <= kPrefix.size() + suffix.size()) {
      continue;
    }
    const std::string_view digits = text.substr(kPrefix.size(), text.size() - kPrefix.size() - suffix.size());
    int64_t start = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
    if (error != std::errc{} || end != digits.data() + digits.size()) continue;
    if (streak.start <= start && start <= streak.end) return true;
  }
  return false;
}

// The chosen notice before it is recorded.
struct Choice {
  std::string id;
  std::string kind;
  std::string_view message;
  // Ids remembered before the notice's own: the long day a three-day notice
  // stands for, every level a streak notice passed.
  std::vector<std::string> also_fired;
};

void keep_last(std::vector<std::string>& list, size_t count) {
  if (list.size() > count) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(count));
}

bool spaced_enough(const StoreData& data, int64_t now) {
  std::optional<int64_t> last = data.rhythm.last_notify_at;
  if (data.runtime.last_proactive_at && (!last || *data.runtime.last_proactive_at > *last))
    last = data.runtime.last_proactive_at;
  if (!last) return true;
  int64_t since = 0;
  if (__builtin_sub_overflow(now, *last, &since)) return now > *last;
  return since >= kNoticeSpacingMs;
}

}  // namespace

bool list_contains(const std::vector<std::string>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

void remember_notice_id(RhythmState& rhythm, std::string_view id) {
  if (!list_contains(rhythm.fired, id)) rhythm.fired.emplace_back(id);
  keep_last(rhythm.fired, kMaxFiredNotices);
}

NoticeStep rhythm_notice_step(StoreData& data, int64_t now, const NoticeGate& gate) {
  const WorkSettings& work = data.settings.work;
  const uint8_t cutoff = day_cutoff(work);
  RhythmState rhythm = data.rhythm;

  // 1-2. Today's figures and the high-usage days.
  const RecentActivity recent = recent_activity(data.segments, now, 7, cutoff);
  const std::vector<RhythmDay>& rows = recent.days;
  const RhythmDay* today = rows.empty() ? nullptr : &rows.back();
  const std::string day = day_key_with_cutoff(now, cutoff);
  if (today != nullptr && today->high_usage && !list_contains(rhythm.high_days, day)) {
    rhythm.high_days.push_back(day);
    keep_last(rhythm.high_days, kMaxHighDays);
  }

  // 3. Three long days: the last three high days are today and the two before.
  const std::vector<std::string>& high = rhythm.high_days;
  const bool three_long_days = high.size() >= 3 && high[high.size() - 1] == day &&
                               high[high.size() - 2] == day_key_days_before(now, cutoff, 1) &&
                               high[high.size() - 3] == day_key_days_before(now, cutoff, 2);

  // 4-5.
  // The current stretch of use (core/activity_union.h) and its length.
  const std::optional<Interval>& streak = recent.current_stretch;
  const int64_t streak_ms = streak ? saturating_sub(streak->end, streak->start) : 0;
  const bool evening = work.evening_remind_enabled && today != nullptr && today->active_ms >= kEveningMinActiveMs &&
                       is_past_hour(now, std::min<uint32_t>(work.evening_remind_hour, kLastHour), cutoff);

  // 6-7.
  std::optional<Choice> choice;
  if (gate.care_mode_normal && !gate.blocked && !gate.prompt_current && spaced_enough(data, now)) {
    const ProfilePreset profile = data.settings.profile;
    const std::string three_id = "three_day_" + day;
    const std::string long_id = "day_high_" + day;
    const std::string evening_id = "evening_" + day;
    if (three_long_days && !list_contains(rhythm.fired, three_id)) {
      choice = Choice{three_id, "gentle", three_days_text(profile), {long_id}};
    } else if (today != nullptr && today->high_usage && !list_contains(rhythm.fired, long_id)) {
      choice = Choice{long_id, "high_usage", kLongDayText, {}};
    } else if (evening && !list_contains(rhythm.fired, evening_id)) {
      choice = Choice{evening_id, "evening", evening_text(profile), {}};
    } else if (streak) {
      const auto reached = std::ranges::find_if(kStreakLevels.rbegin(), kStreakLevels.rend(),
                                                [&](const StreakLevel& l) { return l.threshold_ms <= streak_ms; });
      if (reached != kStreakLevels.rend() && reached->level >= kLowestOfferedLevel) {
        std::string id = streak_id(streak->start, reached->level);
        // A level already noticed in this stretch stops here: lower levels
        // are not offered in its place.
        if (!streak_noticed(rhythm.fired, *streak, reached->level)) {
          std::vector<std::string> passed;
          for (const StreakLevel& l : kStreakLevels)
            if (l.threshold_ms <= streak_ms) passed.push_back(streak_id(streak->start, l.level));
          choice = Choice{std::move(id), "rhythm", reached->level >= 4 ? kStreak4Text : kStreak3Text,
                          std::move(passed)};
        }
      }
    }
  }

  // 8-9.
  NoticeStep step;
  if (choice) {
    for (const std::string& id : choice->also_fired) remember_notice_id(rhythm, id);
    remember_notice_id(rhythm, choice->id);
    rhythm.last_notify_at = now;
    step.notice = CarePrompt{
        .id = "prompt_rhythm_" + std::to_string(now),
        .kinds = {choice->kind, choice->id},
        .types = {},
        .message = std::string(choice->message),
        .timing_cue = "rhythm",
        .rest_hint = std::nullopt,
        .at = now,
        .recommended = CareType::Movement,
    };
  }

  // 10.
  if (rhythm != data.rhythm) {
    data.rhythm = std::move(rhythm);
    step.changed = true;
  }
  return step;
}

}  // namespace vemora
