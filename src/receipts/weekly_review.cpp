/*
 * Builds the review in two passes over the document's data. The first collects the week's goals,
 * care events and reflections into lists, and the second counts those lists into seven day rows
 * and adds the activity of each day. Because the rows are counted from the collected lists, an
 * entry left out of a list is also missing from its day.
 */
#include "receipts/weekly_review.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "core/day_stats.h"
#include "receipts/receipt_builders.h"

namespace vemora {
namespace {

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kWeekMs = 7 * kDayMs;
constexpr int kDays = 7;

// The end is excluded so that neighbouring ranges share no moment: a time exactly on a boundary
// belongs to the later day.
struct Range {
  int64_t begin;
  int64_t end;  // not included
  bool holds(int64_t t) const { return t >= begin && t < end; }
};

bool has_water(const CareEvent& e) { return std::find(e.types.begin(), e.types.end(), CareType::Water) != e.types.end(); }

uint32_t clamp_u32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max())); }

}  // namespace

std::expected<WeeklyReview, std::string> build_weekly_review(const StoreData& data, std::string_view week_start,
                                                             int64_t now) {
  const std::optional<int64_t> start = day_key_start(week_start);
  const std::optional<LocalDate> first_date = parse_day_key(week_start);
  if (!start || !first_date) return std::unexpected(std::string("周起始日期格式应为 YYYY-MM-DD"));
  const uint8_t cutoff = day_cutoff(data.settings.work);
  // With a cutoff of 4 the week begins 14,400,000 ms after midnight, so care at 02:00 on the first
  // date falls before this week.
  const int64_t range_begin = saturating_add(*start, cutoff * kHourMs);
  const Range range{range_begin, saturating_add(range_begin, kWeekMs)};
  // A reflection carries only a date, which is read as its midnight. With a cutoff above 0, the
  // shifted range would lose the first day's reflection and take in the one of the day after the
  // week.
  const Range reflection_range{*start, saturating_add(*start, kWeekMs)};

  WeeklyReview review;
  review.start = std::string(week_start);
  // Dates step on the calendar: seven times 24 hours from a midnight lands
  // on the wrong date in a week whose clock changes.
  review.end = format_day_key(add_days(*first_date, kDays - 1));

  for (const Goal& goal : data.goals) {
    // Being archived does not remove a goal from the done list.
    if (goal.done_at && range.holds(*goal.done_at)) review.goals_done.push_back(goal);
    // A goal done in another week ends up in neither list.
    if (goal.done_at || goal.archived_at) continue;
    std::optional<int64_t> due;
    if (goal.due_date) due = day_key_start(*goal.due_date);
    if (range.holds(goal.created_at) || (due && range.holds(*due))) review.goals_open.push_back(goal);
  }
  for (const CareEvent& event : data.events) {
    if (event.confirmed_by_user && !event.types.empty() && range.holds(event.start_time)) {
      review.care_events.push_back(event);
    }
  }
  for (const Reflection& reflection : data.reflections) {
    const std::optional<int64_t> midnight = day_key_start(reflection.date);
    if (midnight && reflection_range.holds(*midnight)) review.reflections.push_back(reflection);
  }

  // Every row gets the goal from the current settings, including rows of past weeks.
  const uint32_t goal_ml = water_goal_ml(data.settings);
  // The activity of each day is that of its logical day, as the rhythm days
  // and the weekly receipt count it.
  const std::vector<RhythmDay> activity = day_activity_stats_from(data.segments, *first_date, kDays, cutoff, now);
  for (int i = 0; i < kDays; ++i) {
    // The seven windows fill the week's range without gaps, the third one starting 172,800,000 ms
    // after its beginning.
    const int64_t window_begin = saturating_add(range.begin, i * kDayMs);
    const Range window{window_begin, saturating_add(window_begin, kDayMs)};
    ReviewDay day;
    day.date = format_day_key(add_days(*first_date, i));
    // Summed in 64 bits and capped at the end, so a total of 5,000,000,000 becomes 4,294,967,295
    // instead of wrapping.
    uint64_t water = 0;
    for (const CareEvent& event : review.care_events) {
      if (!window.holds(event.start_time)) continue;
      ++day.care_count;
      // Water without an amount counts as care but adds 0 ml, and an amount on an event without
      // water is ignored.
      if (has_water(event)) water += event.amount_ml.value_or(0);
    }
    day.water_ml = clamp_u32(water);
    for (const Goal& goal : review.goals_done) {
      // The done time needs no check here, since only goals that have one enter this list.
      if (window.holds(*goal.done_at)) ++day.goal_count;
    }
    // Matched by the date key, not by the window, because a reflection's midnight lies before a
    // window that starts at a later cutoff.
    day.reflection = std::any_of(review.reflections.begin(), review.reflections.end(),
                                 [&](const Reflection& r) { return r.date == day.date; });
    // Relies on one entry per day in the same order, starting from the same first date.
    day.active_ms = activity[i].active_ms;
    day.longest_active_ms = activity[i].longest_active_ms;
    // A day still to come is not missing, while the current day is until something is recorded.
    day.missing = day.care_count == 0 && day.goal_count == 0 && !day.reflection && day.active_ms == 0 &&
                  now >= window.begin;
    day.water_goal_ml = goal_ml;
    review.days.push_back(std::move(day));
  }
  return review;
}

void write_review_days(json::Writer& w, const std::vector<ReviewDay>& days) { json::write_entry(w, "days", days); }

}  // namespace vemora
