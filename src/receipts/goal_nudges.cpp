#include "receipts/goal_nudges.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/calendar/local_time.h"

namespace vemora {
namespace {

constexpr uint8_t kMaxCutoff = 6;
// A nudge shows this many characters of the goal; a longer text keeps one
// less and ends in an ellipsis so the receipt line stays one line.
constexpr size_t kNudgeTextChars = 24;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

int64_t day_number(const LocalDate& date) { return days_from_civil(date.year, date.month, date.day); }

// Characters are Unicode scalar values: every byte but a UTF-8 continuation
// byte begins one.
bool begins_scalar(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::string nudge_text(std::string_view text) {
  size_t count = 0;
  size_t cut = text.size();  // byte where the character after the first 23 begins
  for (size_t i = 0; i < text.size(); ++i) {
    if (!begins_scalar(text[i])) continue;
    if (count == kNudgeTextChars - 1) cut = i;
    if (++count > kNudgeTextChars) {
      std::string shortened(text.substr(0, cut));
      shortened += kEllipsis;
      return shortened;
    }
  }
  return std::string(text);
}

bool is_open(const Goal& goal) { return !goal.done_at && !goal.archived_at; }

}  // namespace

std::string goal_due_date(std::string_view scope, int64_t time, uint8_t cutoff) {
  cutoff = std::min(cutoff, kMaxCutoff);
  std::string day = day_key_with_cutoff(time, cutoff);
  if (goal_scope(scope) != "week") return day;
  const std::string monday_key = week_start_key(time, cutoff);
  const std::optional<LocalDate> monday = parse_day_key(monday_key);
  if (!monday || !day_key_start(monday_key)) return day;
  // The Sunday is counted on the calendar, not as six times 24 hours from
  // Monday's midnight: a clock set back during the week (Chile's falls on
  // the Saturday night) would otherwise land on Saturday evening.
  return format_day_key(add_days(*monday, 6));
}

bool goal_not_skipped_today(uint8_t cutoff, std::string_view today, const Goal& goal) {
  if (!goal.skipped_at) return true;
  return day_key_with_cutoff(*goal.skipped_at, cutoff) != today;
}

std::string goal_due_key(const Goal& goal, uint8_t cutoff) {
  if (goal.due_date && day_key_start(*goal.due_date)) return *goal.due_date;
  return goal_due_date(goal.scope, goal.created_at, cutoff);
}

namespace {

std::vector<GoalNudge> goal_nudges_on(const StoreData& data, uint8_t cutoff, const std::string& today) {
  std::vector<GoalNudge> nudges;
  const std::optional<LocalDate> today_date = parse_day_key(today);
  if (!today_date || !day_key_start(today)) return nudges;

  std::vector<const Goal*> candidates;
  for (const Goal& goal : data.goals) {
    if (is_open(goal) && goal_not_skipped_today(cutoff, today, goal)) candidates.push_back(&goal);
  }
  // Goals without a stored due date sort first (the empty text), then by
  // due day, then by age.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Goal* a, const Goal* b) {
    const std::string_view a_due = a->due_date ? std::string_view(*a->due_date) : std::string_view();
    const std::string_view b_due = b->due_date ? std::string_view(*b->due_date) : std::string_view();
    if (a_due != b_due) return a_due < b_due;
    return a->created_at < b->created_at;
  });

  for (const Goal* goal : candidates) {
    // A stored due date is used only when it names a day with one midnight,
    // so it needs no second look; a computed one is looked at here.
    const bool stored = goal->due_date && day_key_start(*goal->due_date);
    std::string due = stored ? *goal->due_date : goal_due_date(goal->scope, goal->created_at, cutoff);
    const std::optional<LocalDate> due_date = parse_day_key(due);
    if (!due_date || (!stored && !day_key_start(due))) continue;
    // Whole days on the calendar, so that the day after a 23-hour day is
    // still one day later.
    const int64_t days_past = day_number(*today_date) - day_number(*due_date);
    if (days_past < 0 || days_past >= kGoalNudgeDays) continue;
    nudges.push_back(GoalNudge{
        .goal_id = goal->id,
        .text = nudge_text(goal->text),
        .scope = goal_scope(goal->scope),
        .due_date = std::move(due),
        .days_past = static_cast<uint32_t>(days_past),
    });
    if (nudges.size() == kMaxGoalNudges) break;
  }
  return nudges;
}

}  // namespace

GoalsOnDay goals_on_day(const StoreData& data, int64_t now) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  std::string day = day_key_with_cutoff(now, cutoff);
  const std::optional<int64_t> start = day_key_start(day);
  return GoalsOnDay{data.goals.stamp(), std::move(day), cutoff, start};
}

std::vector<GoalNudge> build_goal_nudges(const StoreData& data, int64_t now) {
  static thread_local LastResult<GoalsOnDay, std::vector<GoalNudge>> last;
  const GoalsOnDay key = goals_on_day(data, now);
  return last.get(key, [&] { return goal_nudges_on(data, key.cutoff, key.day); });
}

}  // namespace vemora
