#include "receipts/goal_rules.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "base/white_space.h"
#include "receipts/goal_nudges.h"
#include "store/text_limits.h"

namespace vemora {
namespace {

constexpr std::string_view kRewardPrefix = "goal:";
constexpr std::string_view kRewardSuffix = ":energy";

constexpr std::string_view kNoSuchGoal = "找不到这条目标";

uint8_t cutoff_of(const StoreData& data) { return day_cutoff(data.settings.work); }

// Looked for by reading, so the list is written only at the goal found.
Goal* find_goal(StoreData& data, std::string_view id) {
  const std::vector<Goal>& goals = data.goals;
  auto it = std::find_if(goals.begin(), goals.end(), [&](const Goal& g) { return g.id == id; });
  return it == goals.end() ? nullptr : &data.goals[static_cast<size_t>(it - goals.begin())];
}

std::string scope_of(const std::optional<std::string>& scope) { return goal_scope(scope.value_or(std::string())); }

bool is_goal_reward(const RewardEntry& entry) {
  return entry.id.starts_with(kRewardPrefix) && entry.id.ends_with(kRewardSuffix);
}

// Goals whose reward was granted on the logical day `today`, each once.
size_t goals_rewarded_on(const StoreData& data, uint8_t cutoff, std::string_view today) {
  std::set<std::string_view> goals;
  for (const RewardEntry& entry : data.ledger) {
    if (is_goal_reward(entry) && day_key_with_cutoff(entry.created_at, cutoff) == today) {
      goals.insert(entry.source_event_id);
    }
  }
  return goals.size();
}

bool holds_entry(const StoreData& data, std::string_view id) {
  return std::any_of(data.ledger.begin(), data.ledger.end(), [&](const RewardEntry& e) { return e.id == id; });
}

}  // namespace

std::expected<std::string, std::string> check_goal_text(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(std::string("写一句话再保存"));
  if (count_chars(trimmed) > kMaxGoalTextChars) return std::unexpected(std::string("目标最多 80 个字符"));
  return std::string(trimmed);
}

std::string goal_reward_id(std::string_view goal_id) {
  std::string id(kRewardPrefix);
  id += goal_id;
  id += kRewardSuffix;
  return id;
}

std::expected<void, std::string> apply_goal_add(StoreData& data, const std::optional<std::string>& id,
                                                std::string_view text, const std::optional<std::string>& scope,
                                                int64_t now) {
  std::string goal_id =
      id ? *id : "goal_" + std::to_string(now) + "_" + std::to_string(data.goals.size());
  auto checked = check_goal_text(text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // The page's own ids are short; one without bound would be carried by every
  // save and every snapshot.
  if (auto too_long = text_too_long("目标编号", goal_id, kMaxRecordIdChars)) return std::unexpected(std::move(*too_long));
  if (find_goal(data, goal_id)) return std::unexpected(std::string("这条目标已经存在"));

  std::string goal_scope_word = scope_of(scope);
  std::string due = goal_due_date(goal_scope_word, now, cutoff_of(data));
  data.goals.push_back(Goal{
      .id = std::move(goal_id),
      .text = std::move(*checked),
      .created_at = now,
      .updated_at = now,
      .due_date = std::move(due),
      .scope = std::move(goal_scope_word),
  });
  return {};
}

std::expected<void, std::string> apply_goal_update(StoreData& data, std::string_view id, std::string_view text,
                                                   const std::optional<std::string>& scope, int64_t now) {
  auto checked = check_goal_text(text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  Goal* goal = find_goal(data, id);
  if (!goal) return std::unexpected(std::string(kNoSuchGoal));
  if (goal->archived_at) return std::unexpected(std::string("目标已删除"));

  goal->text = std::move(*checked);
  goal->scope = scope_of(scope);
  // Counted from the creation, with today's rollover setting.
  goal->due_date = goal_due_date(goal->scope, goal->created_at, cutoff_of(data));
  goal->updated_at = now;
  return {};
}

std::expected<void, std::string> apply_goal_done(StoreData& data, std::string_view id, bool done, int64_t now) {
  const uint8_t cutoff = cutoff_of(data);
  const std::string today = day_key_with_cutoff(now, cutoff);
  Goal* goal = find_goal(data, id);
  if (!goal) return std::unexpected(std::string(kNoSuchGoal));
  const bool was_done = goal->done_at.has_value();
  goal->done_at = done ? std::optional<int64_t>(now) : std::nullopt;
  goal->skipped_at.reset();
  goal->updated_at = now;

  const std::string reward_id = goal_reward_id(goal->id);
  if (!done) {
    erase_if(data.ledger, [&](const RewardEntry& e) { return e.id == reward_id; });
    return {};
  }
  // A goal holds its reward at most once: a skip opens the goal again but
  // leaves the entry, and without this test every skip and done would pay
  // again. Done false takes the entry back, so undoing and redoing nets one.
  const bool pays = saturating_sub(now, goal->created_at) >= kGoalRewardMinAgeMs && !was_done &&
                    !goal->archived_at && goals_rewarded_on(data, cutoff, today) < kGoalRewardsPerDay &&
                    !holds_entry(data, reward_id);
  if (pays) {
    data.ledger.push_back(RewardEntry{
        .id = reward_id,
        .kind = RewardKind::Energy,
        .amount = kGoalRewardEnergy,
        .source_event_id = std::string(kRewardPrefix) + goal->id,
        .created_at = now,
        .maker = data.maker_tag,
    });
  }
  return {};
}

std::expected<void, std::string> apply_goal_skip(StoreData& data, std::string_view id, int64_t now) {
  Goal* goal = find_goal(data, id);
  if (!goal) return std::unexpected(std::string(kNoSuchGoal));
  goal->skipped_at = now;
  goal->done_at.reset();
  goal->updated_at = now;
  return {};
}

std::expected<void, std::string> apply_goal_archive(StoreData& data, std::string_view id, int64_t now) {
  Goal* goal = find_goal(data, id);
  if (!goal) return std::unexpected(std::string(kNoSuchGoal));
  goal->archived_at = now;
  goal->updated_at = now;
  return {};
}

}  // namespace vemora
