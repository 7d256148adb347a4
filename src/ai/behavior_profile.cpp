#include "ai/behavior_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/calendar/local_time.h"
#include "base/list_blocks.h"
#include "base/saturating.h"
#include "base/white_space.h"
#include "core/activity_union.h"

namespace vemora {
namespace {

constexpr int64_t kMsPerHour = 3'600'000;
constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kMsPerMinute = 60'000;
// The prompt outcomes count from 13 times 24 hours before today's start.
constexpr int64_t kOutcomeLookBackMs = (kProfileDays - 1) * kMsPerDay;
constexpr size_t kMaxSnoozePeakHours = 2;

struct ProfileDay {
  int64_t start = 0;
  int64_t end = 0;
  std::string date;  // the local date of the start, "" off the calendar
  int64_t active_ms = 0;
  uint32_t confirmed = 0;
  std::optional<int64_t> latest_confirmed;
};

struct MoodWord {
  std::string_view mood;
  std::string_view word;
};
constexpr std::array<MoodWord, 4> kMoodWords{{
    {"low", "有点低落"},
    {"ok", "还行"},
    {"good", "不错"},
    {"great", "很好"},
}};
constexpr std::string_view kUnclearMoodWord = "说不清";

std::string_view mood_word(std::string_view mood) {
  for (const MoodWord& entry : kMoodWords) {
    if (entry.mood == mood) return entry.word;
  }
  return kUnclearMoodWord;
}

bool is_answer(std::string_view action) {
  return action == "confirmed" || action == "dismissed" || action == "snoozed";
}

}  // namespace

std::optional<uint32_t> confirm_rate_percent(std::span<const PromptOutcome* const> outcomes, CareType kind) {
  uint64_t answered = 0;
  uint64_t confirmed = 0;
  for (const PromptOutcome* outcome : outcomes) {
    if (outcome->care_type != kind || !is_answer(outcome->action)) continue;
    answered += 1;
    if (outcome->action == "confirmed") confirmed += 1;
  }
  if (answered == 0) return std::nullopt;
  return static_cast<uint32_t>((answered / 2 + confirmed * 100) / answered);
}

nlohmann::json care_kind_json(CareType kind) { return std::string(care_type_word(kind)); }

BehaviorProfile build_behavior_profile(const StoreData& data, int64_t now) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const int64_t cutoff_ms = int64_t{cutoff} * kMsPerHour;
  BehaviorProfile profile;

  // The fourteen days, by day key.
  std::map<std::string, ProfileDay> days;
  for (int64_t n = kProfileDays - 1; n >= 0; --n) {
    ProfileDay day;
    day.start = saturating_add(day_start_days_ago(now, n), cutoff_ms);
    day.end = saturating_add(day.start, kMsPerDay);
    day.date = day_key(saturating_add(day.start, 1000));
    days.insert_or_assign(day_key_with_cutoff(saturating_add(day.start, 1000), cutoff), std::move(day));
  }

  std::vector<ProfileDay*> ordered;  // the days in key order
  std::vector<int64_t> starts;
  for (auto& [key, day] : days) {
    ordered.push_back(&day);
    starts.push_back(day.start);
  }

  // Each moment of use counts once: overlapping segments (another computer's
  // merged hours, a clock set back) count as their union, and a day ends
  // where the next begins, so the hour a clock change gives two days is not
  // counted in both.
  const std::vector<TimePiece> timeline = activity_timeline(data.segments, *std::ranges::min_element(starts), now);
  for (size_t i = 0; i < ordered.size(); ++i) {
    int64_t end = ordered[i]->end;
    if (i + 1 < ordered.size() && starts[i + 1] > starts[i]) end = std::min(end, starts[i + 1]);
    ordered[i]->active_ms = span_figures(timeline, ordered[i]->start, end).active_ms;
  }

  // An event's day key is the local date of its time moved back by the
  // rollover, so when the days are fourteen days in a row each starting at
  // its rollover, the days' starts tell an event's day by comparison alone.
  // That spares formatting a key for every event of the history.
  const int64_t after_last = saturating_add(day_start_days_ago(now, -1), cutoff_ms);
  const bool by_start = ordered.size() == static_cast<size_t>(kProfileDays) &&
                        std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<>()) == starts.end() &&
                        starts.back() < after_last;
  // The days' counts are kept per block of the events while
  // the days keep their bounds: the snapshot asks every second, and a
  // confirmation touches the last block of years of events. A block holds
  // counts only for the days its events fall on.
  struct DayCount {
    size_t day = 0;  // index in `ordered`
    uint32_t confirmed = 0;
    int64_t latest = 0;
  };
  using Counts = std::vector<DayCount>;
  using Key = std::tuple<std::vector<int64_t>, int64_t, uint8_t>;
  static KeyedListSummary<Key, CareEvent, Counts> kept;
  auto count = [](Counts& counts, size_t day, uint32_t confirmed, int64_t latest) {
    for (DayCount& c : counts) {
      if (c.day != day) continue;
      c.confirmed += confirmed;
      c.latest = std::max(c.latest, latest);
      return;
    }
    counts.push_back({day, confirmed, latest});
  };
  const Counts& counts = kept.get(
      Key(starts, after_last, cutoff), data.events,
      [&](const std::vector<CareEvent>& events, size_t begin, size_t end) {
        Counts made;
        for (size_t i = begin; i < end; ++i) {
          const CareEvent& event = events[i];
          if (!event.confirmed_by_user) continue;
          size_t day = 0;
          if (by_start) {
            if (event.start_time < starts.front() || event.start_time >= after_last) continue;
            day = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), event.start_time) - starts.begin()) - 1;
          } else {
            const auto found = days.find(day_key_with_cutoff(event.start_time, cutoff));
            if (found == days.end()) continue;
            day = static_cast<size_t>(std::distance(days.begin(), found));
          }
          count(made, day, 1, event.start_time);
        }
        return made;
      },
      [&](Counts& whole, const Counts& part) {
        for (const DayCount& c : part) count(whole, c.day, c.confirmed, c.latest);
      });
  for (const DayCount& c : counts) {
    if (c.day >= ordered.size()) continue;
    ordered[c.day]->confirmed = c.confirmed;
    ordered[c.day]->latest_confirmed = c.latest;
  }

  int64_t total_active_ms = 0;
  uint64_t offwork_hours = 0;
  uint64_t offwork_days = 0;
  for (const ProfileDay* day : ordered) {
    total_active_ms = saturating_add(total_active_ms, day->active_ms);
    if (day->active_ms > 0 || day->confirmed > 0) profile.sample_days += 1;
    if (day->latest_confirmed && *day->latest_confirmed > 0) {
      const std::optional<LocalDateTime> local = local_datetime(*day->latest_confirmed);
      uint32_t hour = local ? local->hour() : 0;
      // Care after midnight but before the rollover ends the evening before:
      // count it as hour 24 and on, so that 23:00 and 01:00 average to
      // midnight rather than to noon.
      if (hour < cutoff) hour += 24;
      offwork_hours += hour;
      offwork_days += 1;
    }
  }
  if (profile.sample_days > 0) {
    const double average = std::round(static_cast<double>(total_active_ms / kMsPerMinute) / profile.sample_days);
    profile.avg_active_min = static_cast<uint32_t>(std::clamp(average, 0.0, 4'294'967'295.0));
  }
  if (offwork_days > 0) profile.avg_offwork_hour = static_cast<uint8_t>(offwork_hours / offwork_days % 24);

  // The prompt outcomes from 13 days before today's start up to now.
  const int64_t today_start = saturating_add(day_start_days_ago(now, 0), cutoff_ms);
  const int64_t window_start = saturating_add(today_start, -kOutcomeLookBackMs);
  std::vector<const PromptOutcome*> outcomes;
  for (const PromptOutcome& outcome : data.ai.prompt_outcomes) {
    if (outcome.at >= window_start && outcome.at <= now) outcomes.push_back(&outcome);
  }
  profile.water_confirm_rate = confirm_rate_percent(outcomes, CareType::Water);
  profile.eyes_confirm_rate = confirm_rate_percent(outcomes, CareType::Eyes);
  profile.movement_confirm_rate = confirm_rate_percent(outcomes, CareType::Movement);

  std::array<uint32_t, 256> snoozes{};
  for (const PromptOutcome* outcome : outcomes) {
    if (outcome->action == "snoozed") snoozes[outcome->hour] += 1;
  }
  std::vector<uint8_t> hours;
  for (size_t hour = 0; hour < snoozes.size(); ++hour) {
    if (snoozes[hour] > 0) hours.push_back(static_cast<uint8_t>(hour));
  }
  // Busiest first; among equals the earlier hour (the list is in hour order).
  std::stable_sort(hours.begin(), hours.end(), [&](uint8_t a, uint8_t b) { return snoozes[a] > snoozes[b]; });
  if (hours.size() > kMaxSnoozePeakHours) hours.resize(kMaxSnoozePeakHours);
  profile.snooze_peak_hours = std::move(hours);

  struct Rate {
    CareType kind;
    uint32_t percent;
  };
  std::vector<Rate> rates;
  for (const auto& [kind, rate] : {std::pair{CareType::Water, profile.water_confirm_rate},
                                   std::pair{CareType::Eyes, profile.eyes_confirm_rate},
                                   std::pair{CareType::Movement, profile.movement_confirm_rate}}) {
    if (rate) rates.push_back({kind, *rate});
  }
  if (rates.size() == 1) {
    profile.strongest_care = rates.front().kind;
  } else if (rates.size() > 1) {
    // Ties: the strongest is the last in care order, the weakest the first.
    Rate strongest = rates.front();
    Rate weakest = rates.front();
    for (const Rate& rate : rates) {
      if (rate.percent >= strongest.percent) strongest = rate;
      if (rate.percent < weakest.percent) weakest = rate;
    }
    profile.strongest_care = strongest.kind;
    profile.weakest_care = weakest.kind;
  }

  std::vector<std::string_view> dates;
  for (const ProfileDay* day : ordered) dates.push_back(day->date);
  std::sort(dates.begin(), dates.end());
  // The summary is kept per thread while the reflections keep their stamp
  // and the fourteen days their dates: the snapshot asks every second.
  using MoodKey = std::pair<uint64_t, std::vector<std::string>>;
  static thread_local LastResult<MoodKey, std::optional<std::string>> last_mood;
  profile.recent_mood_summary =
      last_mood.get(MoodKey(data.reflections.stamp(), std::vector<std::string>(dates.begin(), dates.end())), [&] {
        std::optional<std::string> mood_summary;
        std::map<std::string_view, uint32_t> moods;  // by the stored text, untrimmed
        uint32_t mood_total = 0;
        for (const Reflection& reflection : data.reflections) {
          if (!reflection.mood ||
              !std::binary_search(dates.begin(), dates.end(), std::string_view(reflection.date)) ||
              is_blank(*reflection.mood)) {
            continue;
          }
          moods[*reflection.mood] += 1;
          mood_total += 1;
        }
        if (mood_total > 0) {
          // The most frequent mood; among equals the one that sorts last.
          auto top = moods.begin();
          for (auto it = moods.begin(); it != moods.end(); ++it) {
            if (it->second >= top->second) top = it;
          }
          std::string summary = "近两周心情多在「";
          summary += mood_word(top->first);
          summary += "」（" + std::to_string(top->second) + "/" + std::to_string(mood_total) + " 天有记录）";
          mood_summary = std::move(summary);
        }
        return mood_summary;
      });
  return profile;
}

}  // namespace vemora
