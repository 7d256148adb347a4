/*
 * Gathers what a prompt tells the provider about the user into one JSON object.
 * build_prompt_context fixes the time window and the behavior profile first, then fills the
 * members, mostly through helpers that count, trim or cap their part of the store. Only
 * contextMatrix can be left out; where other data is lacking, its place holds null, zero, an empty
 * string or an empty list. The store is only read, and `now` comes from the caller, so the figures
 * refer to one moment.
 */
#include "ai/prompt_context.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/behavior_profile.h"
#include "core/activity_union.h"
#include "core/ai_context.h"
#include "core/context_model.h"
#include "base/calendar/local_time.h"
#include "base/white_space.h"

namespace vemora {
namespace {

constexpr int64_t kMsPerHour = 3'600'000;
constexpr int64_t kMsPerMinute = 60'000;
constexpr size_t kMaxReflections = 5;
constexpr size_t kMaxGoals = 5;

template <class T>
nlohmann::json optional_json(const std::optional<T>& value) {
  // Both branches are made JSON values explicitly, since the conditional needs one common type. An
  // absent value keeps its key in the prompt, with null.
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Apart from optional_json because a care kind gets its JSON form from care_kind_json.
nlohmann::json care_kind_or_null(const std::optional<CareType>& kind) {
  return kind ? care_kind_json(*kind) : nlohmann::json(nullptr);
}

nlohmann::json behavior_json(const BehaviorProfile& profile) {
  return nlohmann::json{
      {"avgActiveMin", profile.avg_active_min},
      {"avgOffworkHour", optional_json(profile.avg_offwork_hour)},
      {"eyesConfirmRate", optional_json(profile.eyes_confirm_rate)},
      {"movementConfirmRate", optional_json(profile.movement_confirm_rate)},
      {"recentMoodSummary", optional_json(profile.recent_mood_summary)},
      {"sampleDays", profile.sample_days},
      {"snoozePeakHours", profile.snooze_peak_hours},
      {"strongestCare", care_kind_or_null(profile.strongest_care)},
      {"waterConfirmRate", optional_json(profile.water_confirm_rate)},
      {"weakestCare", care_kind_or_null(profile.weakest_care)},
  };
}

bool has_type(const CareEvent& event, CareType type) {
  return std::ranges::find(event.types, type) != event.types.end();
}

nlohmann::json last_seven_days(const StoreData& data, int64_t window_start, int64_t now) {
  uint64_t care_count = 0;
  uint64_t water_ml = 0;
  uint64_t eyes_count = 0;
  uint64_t movement_count = 0;
  for (const CareEvent& event : data.events) {
    // Only events the user confirmed count, and only their start is compared with the window; one
    // that began before it is left out even if it ran on inside.
    if (!event.confirmed_by_user || event.start_time < window_start) continue;
    care_count += 1;
    // An event can have several types. One with both Water and Eyes adds 1 to careCount, its
    // amount to waterMl and 1 to eyesCount, so the figures by type can add up to more than
    // careCount.
    if (has_type(event, CareType::Water)) water_ml += event.amount_ml.value_or(0);
    if (has_type(event, CareType::Eyes)) eyes_count += 1;
    if (has_type(event, CareType::Movement)) movement_count += 1;
  }
  // Overlapping segments (another computer's merged hours) count once.
  const int64_t active_ms = span_figures(activity_timeline(data.segments, window_start, now), window_start, now).active_ms;
  // Whole minutes, rounded down: 119,999 ms give 1.
  return nlohmann::json{
      {"activeMin", active_ms / kMsPerMinute},
      {"careCount", care_count},
      {"eyesCount", eyes_count},
      {"movementCount", movement_count},
      {"waterMl", water_ml},
  };
}

std::string city_of(const StoreData& data) {
  if (data.settings.user_city) {
    const std::string_view city = trim_white_space(*data.settings.user_city);
    // A city that is only white space counts as not set, and the travel home's city is used
    // instead.
    if (!city.empty()) return std::string(city);
  }
  if (data.travel.home) return data.travel.home->city;
  return {};
}

nlohmann::json recent_reflections(const std::vector<Reflection>& reflections) {
  std::vector<const Reflection*> newest;
  newest.reserve(reflections.size());
  for (const Reflection& reflection : reflections) newest.push_back(&reflection);
  // Sorts pointers, so no reflection text is copied and the stored order stays as it is. Being
  // stable, it keeps reflections with equal created_at in their stored order.
  std::ranges::stable_sort(newest, [](const Reflection* a, const Reflection* b) { return a->created_at > b->created_at; });
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < newest.size() && i < kMaxReflections; ++i) {
    list.push_back({{"date", newest[i]->date}, {"mood", optional_json(newest[i]->mood)}, {"text", newest[i]->text}});
  }
  return list;
}

nlohmann::json open_goals(const std::vector<Goal>& goals) {
  nlohmann::json list = nlohmann::json::array();
  for (const Goal& goal : goals) {
    // The list holds open goals only, so finished and archived ones don't use up places. The first
    // five in stored order are taken, whatever their due dates.
    if (list.size() >= kMaxGoals) break;
    if (goal.done_at || goal.archived_at) continue;
    list.push_back({{"dueDate", optional_json(goal.due_date)}, {"text", goal.text}});
  }
  return list;
}

nlohmann::json memory_cards(const std::vector<UserMemoryItem>& memories) {
  nlohmann::json list = nlohmann::json::array();
  for (const UserMemoryItem& memory : memories) list.push_back({{"category", memory.category}, {"text", memory.text}});
  return list;
}

std::string local_time_text(int64_t now) {
  const std::optional<LocalDateTime> local = local_datetime(now);
  if (!local) return {};
  std::array<char, 16> time{};
  // A two-digit hour and minute need seven bytes with the leading space and the terminator, which
  // the 16 hold.
  std::snprintf(time.data(), time.size(), " %02u:%02u", local->hour(), local->minute());
  return format_day_key(local->date()) + time.data();
}

}  // namespace

nlohmann::json build_prompt_context(const StoreData& data, int64_t now, const std::optional<LoadVector>& live) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  // Counts today as one of the seven days, hence 6. A cutoff of 4 moves the start four hours into
  // the first day, so activity before then is left out.
  const int64_t window_start = day_start_days_ago(now, 6) + cutoff * kMsPerHour;
  const BehaviorProfile profile = build_behavior_profile(data, now);

  nlohmann::json context = nlohmann::json::object();
  context["behavior"] = behavior_json(profile);
  context["city"] = city_of(data);
  const PrivacySettings& privacy = data.settings.privacy;
  // Both switches must be on. Otherwise the key is missing altogether, not null, and the provider
  // gets no context signals.
  if (privacy.detection_enabled && privacy.context_signals_enabled) {
    // Takes the average off-work hour from the profile, which must therefore be built first.
    const ContextBaseline baseline = context_baseline(data.context.slots, profile.avg_offwork_hour);
    context["contextMatrix"] = build_ai_context(data.context, baseline, live, now, cutoff);
  }
  context["goals"] = open_goals(data.goals);
  context["last7"] = last_seven_days(data, window_start, now);
  context["localTime"] = local_time_text(now);
  context["memories"] = memory_cards(data.ai.memories);
  context["nickname"] = data.settings.nickname;
  context["profile"] = std::string(json::enum_word(data.settings.profile));
  context["recentReflections"] = recent_reflections(data.reflections);
  return context;
}

}  // namespace vemora
