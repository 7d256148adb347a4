#pragma once
// What the goal commands do to the document: add, edit, done or not done
// (with the energy a finished goal earns), skip for today and archive. Each
// works on the live document inside the command's change-and-save step and
// returns the refusal text when it changes nothing.
//
// A goal is found by the exact bytes of its id; when several share one, the
// first in list order is the one meant.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/store_data.h"

namespace vemora {

inline constexpr size_t kMaxGoalTextChars = 80;
// A goal finished sooner than this after it was written earns nothing, so
// writing down what was just done does not pay.
inline constexpr int64_t kGoalRewardMinAgeMs = 1'800'000;
// Goals whose completion pays on one logical day.
inline constexpr size_t kGoalRewardsPerDay = 2;
inline constexpr int64_t kGoalRewardEnergy = 6;

// The trimmed goal text, or the refusal of an empty or too long one.
std::expected<std::string, std::string> check_goal_text(std::string_view text);

// "goal:{id}:energy": the ledger entry a goal's completion earns.
std::string goal_reward_id(std::string_view goal_id);

// Appends a new open goal. Without an id one is made from `now` and the
// number of goals.
std::expected<void, std::string> apply_goal_add(StoreData& data, const std::optional<std::string>& id,
                                                std::string_view text, const std::optional<std::string>& scope,
                                                int64_t now);

// New text and scope; the due date is counted again from the creation time.
std::expected<void, std::string> apply_goal_update(StoreData& data, std::string_view id, std::string_view text,
                                                   const std::optional<std::string>& scope, int64_t now);

// Marks the goal done (`done`) or open again. Done pays the goal's reward
// when the goal is old enough, was not done already, is not archived, fewer
// than two goals have paid today and it holds no reward yet; open again
// takes its reward back.
std::expected<void, std::string> apply_goal_done(StoreData& data, std::string_view id, bool done, int64_t now);

// Puts the goal aside for today (and opens a done one); its reward stays.
std::expected<void, std::string> apply_goal_skip(StoreData& data, std::string_view id, int64_t now);

// Archives the goal, or moves the archive time of an archived one to now.
std::expected<void, std::string> apply_goal_archive(StoreData& data, std::string_view id, int64_t now);

}  // namespace vemora
