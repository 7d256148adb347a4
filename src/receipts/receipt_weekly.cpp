// The weekly receipt: a week's care, the days the water goal was reached,
// what the context signals say about the week, and the places the otter
// went to.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "core/ai_context.h"
#include "core/day_stats.h"
#include "receipts/receipt_builders.h"
#include "receipts/receipt_text.h"

namespace vemora {
namespace {

using Family3 = std::array<std::string_view, 3>;
using Family2 = std::array<std::string_view, 2>;

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kWeekMs = 7 * kDayMs;
constexpr int kWeekDays = 7;
constexpr uint32_t kManyCare = 15;
constexpr size_t kMaxPlaces = 5;
// 90 minutes, compared with the longest stretch found within one day.
constexpr int64_t kLongStretchMs = 5'400'000;
// Thresholds of the week's context: a late evening, a day on battery, a long
// focus, and how many of them make a pattern.
constexpr uint32_t kLateNightSec = 1'800;
// The active time a day needs before its battery share is looked at, so ten minutes spent wholly
// on battery do not make a mobile day.
constexpr uint32_t kMobileDaySec = 1'800;
constexpr uint32_t kFocusSec = 3'600;
constexpr uint32_t kLateDays = 3;
// Counts meetings over the whole week, while the other three patterns count days.
constexpr uint64_t kTalkMeetings = 4;
constexpr uint32_t kMobileDays = 2;
constexpr uint32_t kFocusDays = 3;

constexpr Family3 kMany{
    "这一周你停下来照顾了自己 {} 次，把细小的停顿织成了日常。",
    "七天里一共收下 {} 次关怀，你正在悄悄长出很稳的生活节奏。",
    "本周记录了 {} 次对自己的照顾，这样的耐心本身就很珍贵。",
};
constexpr Family2 kQuiet{
    "这一周安静地过去了，周末先喘口气。",
    "这一周过得飞快，周末给自己留一点空白。",
};
constexpr Family3 kSome{
    "这一周记下了 {} 次对自己的照顾，每一次停下来，身体都收到了。",
    "忙忙碌碌的七天里，还是为自己留出了 {} 次温柔空档。",
    "本周一共留下 {} 枚照顾印记，慢慢来，已经很好了。",
};
// Both wordings take the days first and the millilitres second. fill_line fills by position, so a
// new wording has to keep that order.
constexpr Family2 kGoal{
    "有 {} 天喝够了每日饮水目标，总共喝下 {} ml 温水。",
    "本周 {} 天喝到满水，累计 {} ml 的水分都在默默撑着你。",
};
constexpr Family2 kClose{
    "辛苦了一周，周末放心合上电脑，好好犒劳自己。",
    "七天已经稳稳折好入册，周末只管去过松弛自在的时间。",
};
constexpr std::string_view kWaterLine = "这周一共喝下 {} ml 水，下周也可以继续顺手端起杯子。";
constexpr std::string_view kLate = "这周有好几个晚上收工偏晚，下周试着把最后一件事留给明天早上吧。";
constexpr std::string_view kTalk = "这一周长谈和沟通不少，辛苦嗓子啦，周末多给自己留些安静空白。";
constexpr std::string_view kMobile = "这周有几天在移动中对着小屏奔波，记得多抬头看看窗外、松松肩颈。";
constexpr std::string_view kFocus = "这周有好几段沉进去一气呵成的专注，专注之余也别忘了中间歇一口气。";
constexpr std::string_view kStretchLine = "本周最长连续专注 {}，下周记得偶尔把长段落切小一点。";
constexpr std::string_view kEmptyFirst = "这一周还没有留下关怀记录，先好好过个周末吧。";
constexpr std::string_view kEmptySecond = "下周从一杯温水开始，慢慢来就好。";

struct WeekActivity {
  int64_t active_ms = 0;
  int64_t longest_active_ms = 0;
  uint32_t rest_count = 0;
};

// The seven logical days from the week's first date, cut as the rhythm days
// are, so both split the hours of a clock change alike.
WeekActivity week_activity(const std::vector<ActivitySegment>& segments, const LocalDate& first, uint8_t cutoff,
                           int64_t now) {
  WeekActivity week;
  for (const RhythmDay& day : day_activity_stats_from(segments, first, kWeekDays, cutoff, now)) {
    week.active_ms = saturating_add(week.active_ms, day.active_ms);
    // The week's longest stretch is the best single day's, not a sum: days of 40, 95 and 60
    // minutes give 95.
    week.longest_active_ms = std::max(week.longest_active_ms, day.longest_active_ms);
    week.rest_count += day.rest_count;
  }
  return week;
}

// The context sentence of the week, from the slot rows of its seven days.
std::optional<std::string_view> context_sentence(const std::vector<ContextSlotAggregate>& slots,
                                                 const std::array<std::string, kWeekDays>& days) {
  uint32_t late_days = 0;
  // Declared outside the day loop because it runs on across the week; the seconds and the focus
  // flag below start afresh for each day.
  uint64_t long_meetings = 0;
  uint32_t mobile_days = 0;
  uint32_t focus_days = 0;
  for (const std::string& day : days) {
    bool any = false;
    uint64_t night_sec = 0;
    uint64_t active_sec = 0;
    uint64_t battery_sec = 0;
    bool focus = false;
    for (const ContextSlotAggregate& row : slots) {
      if (row.date != day) continue;
      any = true;
      if (row.slot == "night") night_sec += row.active_sec;
      active_sec += row.active_sec;
      battery_sec += row.battery_sec;
      long_meetings += row.long_meetings;
      // One slot row with an unbroken hour is enough to make the day a focus day; further rows do
      // not count it twice.
      focus = focus || row.max_unbroken_sec >= kFocusSec;
    }
    if (!any) continue;
    if (night_sec >= kLateNightSec) ++late_days;
    // At least half of the active time on battery. Doubling the battery side avoids rounding: of
    // 3,600 active seconds, 1,800 on battery count and 1,799 do not.
    if (active_sec >= kMobileDaySec && 2 * battery_sec >= active_sec) ++mobile_days;
    if (focus) ++focus_days;
  }
  // The order is the priority, as only one sentence is printed: three late days and five long
  // meetings give the late-evening line alone.
  if (late_days >= kLateDays) return kLate;
  if (long_meetings >= kTalkMeetings) return kTalk;
  if (mobile_days >= kMobileDays) return kMobile;
  if (focus_days >= kFocusDays) return kFocus;
  return std::nullopt;
}

// `places` must not be empty, because front() is read; the builder checks this before calling. The
// two wordings name the place and the count in opposite order, so the values are swapped to match.
std::string trip_sentence(const std::vector<std::string>& places, uint64_t h) {
  const std::string count = std::to_string(places.size());
  if (variant_bit(h) == 0) return fill_line("小水獭替你去了 {} 等 {} 处真实风景，把安静带回了桌边。", {places.front(), count});
  return fill_line("这一周共攒下 {} 处足迹（去过 {}），票册又厚了一点点。", {count, places.front()});
}

}  // namespace

// Gathers the figures first, then chooses the sentences from them. Gives nothing when the week
// text cannot be read as a day or when the week has nothing to report.
std::optional<WeeklyReceipt> build_weekly_receipt(const StoreData& data, std::string_view week_start_text,
                                                  int64_t now) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const std::optional<int64_t> midnight = day_key_start(week_start_text);
  const std::optional<LocalDate> first_date = parse_day_key(week_start_text);
  if (!midnight || !first_date) return std::nullopt;
  // The week begins at the day cutoff, not at midnight: with a cutoff of 4 it starts at 04:00 on
  // its first day, and an event at 02:00 that day still belongs to the week before.
  const int64_t start = *midnight + cutoff * kHourMs;
  const int64_t end = start + kWeekMs;
  // The end is excluded, so an event exactly on the boundary counts in one week only.
  auto in_week = [&](int64_t t) { return t >= start && t < end; };

  WeeklyReceipt receipt{
      .week_start = std::string(week_start_text),
      .week_end = day_key_with_cutoff(start + kWeekMs - 1'000, cutoff),
      .generated_at = now,
      .trips_places = {},
      .lines = {},
  };
  std::array<std::string, kWeekDays> days;
  // Keys are taken one second into each day and kept in week order. The water sums use the same
  // index, and the context rows are matched against these texts.
  for (int d = 0; d < kWeekDays; ++d) days[d] = day_key_with_cutoff(start + 1'000 + d * kDayMs, cutoff);

  CareTally care;
  std::array<uint64_t, kWeekDays> water_by_day{};
  for (const CareEvent& event : data.events) {
    if (!counts_as_care(event) || !in_week(event.start_time)) continue;
    care.add(event);
    if (std::ranges::find(event.types, CareType::Water) == event.types.end()) continue;
    // The key follows the cutoff too, so a glass drunk after midnight but before the cutoff adds
    // to the evening's day.
    const std::string key = day_key_with_cutoff(event.start_time, cutoff);
    const auto day = std::ranges::find(days, key);
    if (day != days.end()) water_by_day[day - days.begin()] += event.amount_ml.value_or(0);
  }
  const uint32_t goal = water_goal_ml(data.settings);
  if (care.care_count > 0) {
    // With a goal of 1,700 ml, a day of 1,700 counts and one of 1,699 does not. The goal is at
    // least 500, so a day without water cannot reach it.
    receipt.water_goal_days = static_cast<uint32_t>(std::ranges::count_if(water_by_day, [&](uint64_t ml) { return ml >= goal; }));
  }
  receipt.care_count = care.care_count;
  receipt.water_count = care.water_count;
  receipt.water_ml = care.water_ml;
  receipt.eyes_count = care.eyes_count;
  receipt.movement_count = care.movement_count;

  const WeekActivity activity = week_activity(data.segments, *first_date, cutoff, now);
  receipt.active_ms = activity.active_ms;
  receipt.longest_active_ms = activity.longest_active_ms;
  receipt.rest_count = activity.rest_count;
  for (const RewardEntry& entry : data.ledger) {
    if (entry.kind == RewardKind::Energy && in_week(entry.created_at)) {
      receipt.vitality_earned = saturating_add(receipt.vitality_earned, entry.amount);
    }
  }
  for (const Trip& trip : data.travel.trips) {
    if (receipt.trips_places.size() >= kMaxPlaces) break;
    // A trip belongs to the week it ended in, even if it set out earlier. Names are taken in
    // stored order, and a place visited twice fills one of the five places.
    if (trip.status != "settled" || !in_week(trip.ends_at)) continue;
    if (std::ranges::find(receipt.trips_places, trip.place.name) == receipt.trips_places.end()) {
      receipt.trips_places.push_back(trip.place.name);
    }
  }
  // Rests or vitality alone do not make a receipt. weekly_step leaves its mark unwritten in this
  // case, so the week can still get its receipt on a later tick.
  if (care.care_count == 0 && receipt.trips_places.empty() && receipt.active_ms <= 0) return std::nullopt;

  // Only the week, care count, water and number of places choose the wording, so more active time
  // alone does not change it. The to_string temporaries live until the whole expression ends,
  // which keeps the views valid while fill_line reads them.
  const uint64_t h = receipt_variant_hash(fill_line(
      "week:{}:{}:{}:{}", {week_start_text, std::to_string(care.care_count), std::to_string(care.water_ml),
                           std::to_string(receipt.trips_places.size())}));
  std::vector<std::string>& lines = receipt.lines;
  const std::string count = std::to_string(care.care_count);
  // 15 or more takes a kMany wording and 1 to 14 a kSome one. Zero gets here only through a trip
  // or active time, and its wording has no place for a count.
  if (care.care_count >= kManyCare) {
    push_unique_line(lines, fill_line(kMany[variant_of_three(h)], {count}));
  } else if (care.care_count == 0) {
    push_unique_line(lines, std::string(kQuiet[variant_bit(h)]));
  } else {
    push_unique_line(lines, fill_line(kSome[variant_of_three(h)], {count}));
  }
  if (receipt.water_goal_days > 0) {
    // Uses the opposite bit from the closing line: an even hash gives the second goal wording here
    // and the first trip or closing wording below.
    push_unique_line(lines, fill_line(kGoal[variant_not_bit(h)],
                                      {std::to_string(receipt.water_goal_days), std::to_string(care.water_ml)}));
  } else if (care.water_ml > 0) {
    push_unique_line(lines, fill_line(kWaterLine, {std::to_string(care.water_ml)}));
  }
  // Both switches are asked here, so stored slot rows are not spoken of once either is off.
  if (data.settings.privacy.detection_enabled && data.settings.privacy.context_signals_enabled) {
    if (std::optional<std::string_view> sentence = context_sentence(data.context.slots, days)) {
      push_unique_line(lines, std::string(*sentence));
    }
  }
  // One closing line is chosen: a trip comes before a long stretch, and the plain farewell is left
  // for weeks with neither.
  if (!receipt.trips_places.empty()) {
    push_unique_line(lines, trip_sentence(receipt.trips_places, h));
  } else if (receipt.longest_active_ms >= kLongStretchMs) {
    push_unique_line(lines, fill_line(kStretchLine, {format_duration_zh(receipt.longest_active_ms)}));
  } else {
    push_unique_line(lines, std::string(kClose[variant_bit(h)]));
  }
  // Comes after all the pushes, since it replaces the whole list. The key uses the week text
  // exactly as passed in.
  apply_ai_takeover(data.ai.receipt_insights, "weekly:" + std::string(week_start_text), lines);
  return receipt;
}

// Reads no records: the figures stay at zero, the two lines are fixed and stored AI lines are not
// looked up. `week_end` is the logical day of `now`.
WeeklyReceipt empty_week_receipt(const StoreData& data, std::string_view week_start, int64_t now) {
  return WeeklyReceipt{
      .week_start = std::string(week_start),
      .week_end = day_key_with_cutoff(now, day_cutoff(data.settings.work)),
      .generated_at = now,
      .trips_places = {},
      .lines = {std::string(kEmptyFirst), std::string(kEmptySecond)},
  };
}

uint32_t water_goal_ml(const Settings& settings) {
  // A goal below 500 ml counts as 500; without a water item, 1,700 ml.
  constexpr uint32_t kLeastMl = 500;
  constexpr uint32_t kDefaultMl = 1'700;
  const auto water = settings.care.find(CareType::Water);
  if (water == settings.care.end()) return kDefaultMl;
  // A stored 300 becomes 500 and 2,000 stays. Without the floor, a goal of 0 would let days
  // without water count as reached in the weekly figures.
  return std::max(water->second.daily_ml, kLeastMl);
}

}  // namespace vemora
