#include "core/ai_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/calendar/local_time.h"
#include "base/saturating.h"

namespace vemora {
namespace {

using nlohmann::json;

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

// The receipts' day insight sentences.
constexpr std::string_view kInsightTalk = "今天讲了不少话、连轴沟通的段落挺长，晚上记得让嗓子和耳朵也一起静下来。";
constexpr std::string_view kInsightLate = "忙到夜深才慢慢收尾，把灯光和屏幕都调柔一点，早点歇着吧。";
constexpr std::string_view kInsightMobile = "今天好像多半是在小屏幕前移动着忙完的，回去记得把肩颈慢慢松一松。";
constexpr std::string_view kInsightFocus = "今天有好一段埋头连着没停的专注，现在终于可以抬头看看远处了。";

// The model reads the part of the day in the user's language.
std::string_view slot_word(std::string_view slot) {
  if (slot == "morning") return "上午";
  if (slot == "noon") return "午间";
  if (slot == "afternoon") return "下午";
  if (slot == "evening") return "傍晚";
  return "夜里";
}

// A figure that is not finite would read as a number to nobody; it goes out
// as null.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// std::round keeps halves away from zero, as every figure here does.
json round2(double v) { return number(std::round(v * 100) / 100); }
json round1(double v) { return number(std::round(v * 10) / 10); }

json whole(double v) {
  if (!(v > 0)) return json(uint64_t{0});  // NaN too
  const double rounded = std::round(v);
  return json(rounded >= static_cast<double>(kU32Max) ? kU32Max : static_cast<uint64_t>(rounded));
}

// Seconds as whole minutes, halves up; exact in integers.
json minutes(uint32_t sec) { return json((uint64_t{sec} + 30) / 60); }

// Today and the six logical days before it, newest first. Counted on the
// calendar rather than in 24-hour steps back from now: near midnight on the
// night the clocks change, a 24-hour step lands on the same date twice (or
// skips one), and that day's texture would count double.
std::vector<std::string> last_seven_days(const std::optional<LocalDate>& today) {
  if (!today) return {std::string()};
  std::vector<std::string> days;
  for (int64_t back = 0; back < 7; ++back) days.push_back(format_day_key(add_days(*today, -back)));
  return days;
}

json slot_features(const ContextSlotAggregate& row, const ContextBaseline& baseline) {
  const double active = row.active_sec;
  const auto ratio = [active](uint32_t sec) { return round2(sec / active); };

  const double active_min = active / 60;
  const double switches = active_min >= 5 ? row.app_switches / (active_min / 10) : 0;
  // A baseline this low means too little history to compare against.
  const double against = baseline.normal_switch_per10m > 0.5f ? switches / baseline.normal_switch_per10m : 1;

  return json{
      {"slot", slot_word(row.slot)},
      {"activeMin", minutes(row.active_sec)},
      {"maxUnbrokenMin", minutes(row.max_unbroken_sec)},
      {"microPauses", row.micro_pause_count},
      {"buckets",
       {{"create", ratio(row.bucket_create_sec)},
        {"read", ratio(row.bucket_read_sec)},
        {"comm", ratio(row.bucket_comm_sec)},
        {"media", ratio(row.bucket_media_sec)}}},
      {"switchVsBaseline", round1(against)},
      {"media",
       {{"micMin", minutes(row.mic_sec)},
        {"camMin", minutes(row.cam_sec)},
        {"audioOutMin", minutes(row.audio_out_sec)},
        {"meetingMin", minutes(row.meeting_sec)},
        {"longMeetings", row.long_meetings}}},
      {"env",
       {{"batteryRatio", ratio(row.battery_sec)},
        {"builtinOnlyRatio", ratio(row.builtin_only_sec)},
        {"lightAfterSunsetMin",
         row.after_sunset_sec != 0 ? minutes(std::min(row.after_sunset_sec, row.light_mode_sec)) : json(0u)}}},
      {"cpuIdleGaps", row.cpu_idle_gaps},
      {"care", {{"confirmed", row.care_confirmed}, {"snoozed", row.care_snoozed}}},
  };
}

json week_texture(const std::vector<ContextSlotAggregate>& slots, const std::vector<std::string>& days) {
  uint64_t long_meetings = 0;
  uint64_t cpu_idle_gaps = 0;
  uint64_t late_night_days = 0;
  uint64_t mobile_work_days = 0;
  uint64_t deep_focus_days = 0;
  for (const std::string& day : days) {
    bool seen = false;
    uint64_t active = 0;
    uint64_t battery = 0;
    uint64_t night_active = 0;
    bool deep_focus = false;
    for (const ContextSlotAggregate& row : slots) {
      if (row.date != day) continue;
      seen = true;
      long_meetings += row.long_meetings;
      cpu_idle_gaps += row.cpu_idle_gaps;
      active += row.active_sec;
      battery += row.battery_sec;
      if (row.slot == "night") night_active += row.active_sec;
      if (row.max_unbroken_sec >= 3000) deep_focus = true;
    }
    if (!seen) continue;
    if (night_active >= 1200) ++late_night_days;
    if (active >= 1200 && 2 * battery >= active) ++mobile_work_days;
    if (deep_focus) ++deep_focus_days;
  }
  return json{
      {"longMeetings", long_meetings},     {"lateNightDays", late_night_days},
      {"mobileWorkDays", mobile_work_days}, {"deepFocusDays", deep_focus_days},
      {"cpuIdleGaps", cpu_idle_gaps},
  };
}

}  // namespace

nlohmann::json build_ai_context(const ContextState& context, const ContextBaseline& baseline,
                                const std::optional<LoadVector>& live, int64_t now, uint8_t cutoff_hour) {
  using nlohmann::json;
  const std::optional<LocalDate> today_date = logical_date_or_today(now, cutoff_hour);
  const std::string today = today_date ? format_day_key(*today_date) : std::string();

  json today_slots = json::array();
  for (const ContextSlotAggregate& row : context.slots) {
    // Under a minute says nothing about the slot, and would blow up its ratios.
    if (row.date == today && row.active_sec >= 60) today_slots.push_back(slot_features(row, baseline));
  }

  json document{
      {"todaySlots", std::move(today_slots)},
      {"weekTexture", week_texture(context.slots, last_seven_days(today_date))},
      {"baseline",
       {{"sampleDays", baseline.sample_days},
        {"typicalOffworkHour",
         baseline.typical_offwork_hour ? json(uint64_t{*baseline.typical_offwork_hour}) : json(nullptr)},
        {"medianUnbrokenMin", whole(baseline.median_unbroken_min)},
        {"normalSwitchPer10m", round1(baseline.normal_switch_per10m)}}},
      {"feedbackSamples", context.weights.samples},
  };
  if (live) {
    document["liveVector"] = json{
        {"visualLoad", round2(live->visual_load)},
        {"cognitiveLoad", round2(live->cognitive_load)},
        {"bodyLoad", round2(live->body_load)},
        {"windowOpenness", round2(live->window_openness)},
        {"rhythmDrift", round2(live->rhythm_drift)},
    };
  }
  return document;
}

std::optional<std::string> day_insight_line(const std::vector<ContextSlotAggregate>& slots, std::string_view day) {
  bool seen = false;
  uint64_t active = 0;
  uint64_t meeting = 0;
  uint64_t long_meetings = 0;
  uint64_t battery = 0;
  uint64_t builtin_only = 0;
  uint64_t night_active = 0;
  uint32_t longest = 0;
  for (const ContextSlotAggregate& row : slots) {
    if (row.date != day) continue;
    seen = true;
    active += row.active_sec;
    meeting += row.meeting_sec;
    long_meetings += row.long_meetings;
    battery += row.battery_sec;
    builtin_only += row.builtin_only_sec;
    if (row.slot == "night") night_active += row.active_sec;
    longest = std::max(longest, row.max_unbroken_sec);
  }
  // Under 25 minutes at the computer is too little to say anything true.
  if (!seen || active < 1500) return std::nullopt;

  if (long_meetings > 1 || meeting >= 4500) return std::string(kInsightTalk);
  if (night_active >= 2700) return std::string(kInsightLate);
  if (2 * battery >= active && 2 * builtin_only >= active) return std::string(kInsightMobile);
  if (longest >= 3900) return std::string(kInsightFocus);
  return std::nullopt;
}

int64_t vitality_on_day(const std::vector<RewardEntry>& ledger, uint8_t cutoff_hour, std::string_view day) {
  int64_t sum = 0;
  for (const RewardEntry& entry : ledger) {
    if (entry.kind != RewardKind::Energy || day_key_with_cutoff(entry.created_at, cutoff_hour) != day) continue;
    // An imported ledger may hold any amounts; the figure stops at the ends
    // of its range instead of wrapping round to the other sign.
    sum = saturating_add(sum, entry.amount);
  }
  return sum;
}

bool confirmed_on_day(uint8_t cutoff_hour, std::string_view day, const CareEvent& event) {
  return event.confirmed_by_user && !event.types.empty() && day_key_with_cutoff(event.start_time, cutoff_hour) == day;
}

void push_unique_line(std::vector<std::string>& lines, std::string line) {
  if (lines.size() >= 3 || std::find(lines.begin(), lines.end(), line) != lines.end()) return;
  lines.push_back(std::move(line));
}

std::string format_duration_zh(int64_t ms) {
  const int64_t total = std::max<int64_t>(ms, 0) / 60000;
  if (ms < 3600000) return std::to_string(total) + " 分钟";
  const int64_t hours = total / 60;
  const int64_t rest = total % 60;
  if (rest == 0) return std::to_string(hours) + " 小时";
  return std::to_string(hours) + " 小时 " + std::to_string(rest) + " 分";
}

}  // namespace vemora
