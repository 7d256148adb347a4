/*
 * Answers to prompts go into a bounded history and, where the privacy settings allow, move the
 * learned weights and count into the slot row of the current day and part of the day. The same
 * rows are read back as the user's normal figures, which lean on fixed defaults until seven days
 * have counted. slot_aggregate_entry is the way into the rows: it finds or appends one and trims
 * the oldest, so a reference it gave earlier may no longer hold after the next call.
 */
#include "core/context_model.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <set>
#include <utility>

#include "base/calendar/local_time.h"

namespace vemora {
namespace {

// Where the hour of an answer cannot be read, it is filed under a working
// morning rather than dropped.
constexpr uint8_t kFallbackHour = 9;

// How strongly the first answers teach, and the floor the step shrinks to as
// answers accumulate, so the weights keep adapting but never swing.
constexpr float kFirstStep = 0.08f;
// After n answers the step is 0.08 / (0.03 n + 1): 0.08 for the first, about 0.04 after 33, and
// the floor of 0.025 from 74 on.
constexpr float kStepDecay = 0.03f;
constexpr float kMinStep = 0.025f;

// Only slots with two minutes of activity say anything about a normal day.
constexpr uint32_t kMinActiveSec = 120;
constexpr uint32_t kMinUnbrokenSec = 180;
// A short slot would blow up the switch rate: 3 switches in 2 minutes would read as 15 per ten
// minutes.
constexpr float kMinSwitchWindowMin = 10;
constexpr float kFullWeightDays = 7;

constexpr float kDefaultSlotActiveMin = 60;
constexpr float kDefaultUnbrokenMin = 35;
constexpr float kDefaultSwitchPer10m = 6;

// The sign gives the direction and the size the share of the step, so a first mute moves a weight
// by -0.08 and a first dismissal by -0.04. No value means that neither the weights nor the sample
// count change.
std::optional<float> learning_value(std::string_view action) {
  if (action == "confirmed") return 1.0f;
  if (action == "dismissed") return -0.5f;
  if (action == "snoozed") return -0.8f;
  if (action == "muted") return -1.0f;
  return std::nullopt;
}

// The weight a timing cue owns; none for "steady" and any other word.
float* cue_weight(FeedbackWeights& weights, const std::optional<std::string>& cue) {
  if (!cue) return nullptr;
  if (*cue == "app_switch") return &weights.on_app_switch;
  if (*cue == "micro_pause") return &weights.on_micro_pause;
  if (*cue == "post_meeting") return &weights.on_post_meeting;
  if (*cue == "cpu_gap") return &weights.on_cpu_gap;
  return nullptr;
}

// A weight resting at a bound ignores further pushes outward but answers the first one back
// inward.
void nudge(float& weight, float step) {
  weight = std::clamp(weight + step, -kMaxFeedbackWeight, kMaxFeedbackWeight);
}

void add_saturating(uint32_t& counter) {
  if (counter < std::numeric_limits<uint32_t>::max()) ++counter;
}

// Relies on entries being appended in order of age, since it drops from the front. Erasing shifts
// the rest, so references into the list do not survive it.
template <class T>
void keep_newest(std::vector<T>& list, size_t limit) {
  if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
}

uint8_t local_hour(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  return local ? static_cast<uint8_t>(local->hour()) : kFallbackHour;
}

// The list must not be empty, or this divides by zero; context_baseline tests for that first.
float mean(const std::vector<float>& values) {
  float sum = 0;
  for (const float v : values) sum += v;
  return sum / static_cast<float>(values.size());
}

}  // namespace

std::string ambient_slot(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  if (!local) return "morning";
  const uint32_t hour = local->hour();
  if (hour >= 5 && hour <= 10) return "morning";
  if (hour >= 11 && hour <= 13) return "noon";
  if (hour >= 14 && hour <= 17) return "afternoon";
  if (hour >= 18 && hour <= 22) return "evening";
  return "night";
}

void record_prompt_outcome(StoreData& data, const std::optional<CarePrompt>& prompt, std::string_view action,
                           int64_t now, bool mobile, bool after_sunset) {
  if (!prompt) return;
  // A prompt that names several types is filed under the first alone; the recommended type stands
  // in when it names none.
  const std::optional<CareType> care_type =
      prompt->types.empty() ? std::optional<CareType>(prompt->recommended) : prompt->types.front();

  std::vector<PromptOutcome>& outcomes = data.ai.prompt_outcomes;
  outcomes.push_back(PromptOutcome{
      .at = now,
      .care_type = care_type,
      .hour = local_hour(now),
      .action = std::string(action),
      .timing_cue = prompt->timing_cue,
      .mobile = mobile,
      .after_sunset = after_sunset,
  });
  keep_newest(outcomes, kMaxPromptOutcomes);

  const PrivacySettings& privacy = data.settings.privacy;
  if (!privacy.detection_enabled || !privacy.context_signals_enabled) return;

  ContextState& context = data.context;
  if (const std::optional<float> u = learning_value(action)) {
    FeedbackWeights& weights = context.weights;
    const float n = static_cast<float>(weights.samples);
    // The floor is taken before the answer's sign is applied; the other way round, each negative
    // answer would come out as a positive step. A snooze after 10 samples gives 0.08 / 1.3 * -0.8,
    // about -0.049.
    const float step = std::max(kFirstStep / (n * kStepDecay + 1.0f), kMinStep) * *u;
    if (float* weight = cue_weight(weights, prompt->timing_cue)) nudge(*weight, step);
    if (mobile && care_type == CareType::Movement) {
      nudge(weights.mobile_movement_bias, step);
    } else if (after_sunset && care_type == CareType::Eyes) {
      nudge(weights.evening_eyes_bias, step);
    }
    // Counts even when no weight owned the cue, so answers at a "steady" moment also shrink the
    // later steps.
    add_saturating(weights.samples);
  }

  const uint8_t rollover = day_cutoff(data.settings.work);
  // The day key follows the cutoff hour but the slot word follows the plain local hour. An action
  // word that matches no counter below may still append a row here, which context_baseline passes
  // over for its lack of activity.
  ContextSlotAggregate& row = slot_aggregate_entry(context, day_key_with_cutoff(now, rollover), ambient_slot(now));
  if (action == "confirmed") {
    add_saturating(row.care_confirmed);
  } else if (action == "snoozed") {
    add_saturating(row.care_snoozed);
  } else if (action == "dismissed" || action == "muted") {
    add_saturating(row.care_dismissed);
  }
}

ContextSlotAggregate& slot_aggregate_entry(ContextState& context, std::string_view day, std::string_view slot) {
  std::vector<ContextSlotAggregate>& rows = context.slots;
  const auto found = std::ranges::find_if(rows, [&](const ContextSlotAggregate& r) {
    return r.date == day && r.slot == slot;
  });
  if (found != rows.end()) return *found;
  ContextSlotAggregate row;
  row.date = std::string(day);
  row.slot = std::string(slot);
  rows.push_back(std::move(row));
  // Trimming comes after the append so that the new row, at the back, survives; the reference is
  // taken last because the erase moves the rows.
  keep_newest(rows, kMaxContextSlotRows);
  return rows.back();
}

ContextBaseline context_baseline(const std::vector<ContextSlotAggregate>& rows,
                                 std::optional<uint8_t> typical_offwork_hour) {
  std::set<std::string> days;
  std::vector<float> active;
  std::vector<float> unbroken;
  std::vector<float> switches;
  for (const ContextSlotAggregate& row : rows) {
    if (row.active_sec < kMinActiveSec) continue;
    // A set, so several slots of one day raise the sample days by one.
    days.insert(row.date);
    const float minutes = static_cast<float>(row.active_sec) / 60.0f;
    active.push_back(minutes);
    if (row.max_unbroken_sec >= kMinUnbrokenSec) unbroken.push_back(static_cast<float>(row.max_unbroken_sec) / 60.0f);
    // Scaled to ten minutes: 18 switches in 45 active minutes give 18 / 4.5 = 4.
    if (minutes >= kMinSwitchWindowMin) switches.push_back(static_cast<float>(row.app_switches) / (minutes / 10.0f));
  }

  ContextBaseline baseline;
  baseline.sample_days = static_cast<uint32_t>(days.size());
  // Three days give w = 3/7, so a mean of 90 active minutes blends with the default 60 to about
  // 73.
  const float w = std::min(1.0f, static_cast<float>(baseline.sample_days) / kFullWeightDays);
  const float active_min =
      active.empty() ? kDefaultSlotActiveMin : mean(active) * w + kDefaultSlotActiveMin * (1.0f - w);
  baseline.avg_slot_active_min = std::clamp(active_min, 20.0f, 180.0f);
  baseline.median_unbroken_min = std::clamp(median_or_default(w, std::move(unbroken), kDefaultUnbrokenMin), 15.0f, 90.0f);
  baseline.normal_switch_per10m = std::clamp(median_or_default(w, std::move(switches), kDefaultSwitchPer10m), 2.0f, 30.0f);
  baseline.typical_offwork_hour = typical_offwork_hour;
  return baseline;
}

float median_or_default(float w, std::vector<float> values, float fallback) {
  if (values.empty()) return fallback;
  // Sorts its own copy, so a caller that still needs its order keeps it. An even count averages
  // the middle two: 20 and 40 give 30, and at w = 0.5 against 35 the result is 32.5.
  std::ranges::sort(values);
  const size_t mid = values.size() / 2;
  const float median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0f;
  return fallback * (1.0f - w) + median * w;
}

}  // namespace vemora
