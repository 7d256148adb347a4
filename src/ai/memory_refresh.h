#pragma once
// The memory refresh: the AI reads the prompt context and a summary of the
// settings and gives back a few memory cards, at most two rhythm
// suggestions and perhaps a short-lived bias for the care engine; the
// answer is bounded here and merged into the stored AI state.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "store/settings.h"
#include "store/store_data.h"

namespace vemora {

inline constexpr std::string_view kMemoryFormatError = "记忆卡没有通过格式校验";
inline constexpr std::string_view kMemoryNothingUsable = "这次没有提炼出可用的记忆卡";

// What one refresh brought; at least one member is not empty.
struct MemoryRefreshResult {
  std::vector<UserMemoryItem> memories;        // 0 to 6 new cards, source "ai"
  std::vector<RhythmSuggestion> suggestions;   // 0 to 2, each with its safe patch
  std::optional<ContextPolicyBias> policy_bias;  // already clamped
  bool operator==(const MemoryRefreshResult&) const = default;
};

// The care, tone and work settings the refresh prompt shows, keys in byte
// order at every depth.
nlohmann::json memory_settings_summary(const Settings& settings);

// The refresh request's user prompt.
std::string memory_refresh_prompt(const nlohmann::json& context, const nlohmann::json& summary);

// What a reply yields at refresh time `t`, or kMemoryFormatError /
// kMemoryNothingUsable.
std::expected<MemoryRefreshResult, std::string> read_memory_refresh_reply(std::string_view reply, int64_t t);

// Asks the provider and reads its answer. Takes no lock and changes nothing;
// blocks while the provider thinks.
std::expected<MemoryRefreshResult, std::string> run_memory_refresh(const Settings& settings,
                                                                   const nlohmann::json& context, int64_t t,
                                                                   const AiHttp& http);

// Replaces the AI's cards with the new ones beside the user's (12 at most
// once AI cards are added), keeps handled suggestions before the new ones
// (6 at most), stamps the refresh time and clears the last error. The caller
// holds the store lock.
void merge_memory_refresh(StoreData& data, const std::vector<UserMemoryItem>& memories,
                          const std::vector<RhythmSuggestion>& suggestions, int64_t t);

// Stores a new bias (clamped again at `t`); none leaves the stored one.
void set_policy_bias(StoreData& data, const std::optional<ContextPolicyBias>& bias, int64_t t);

// The load biases within ±0.25, the openness within ±0.20, updated at `t`
// and expiring at most three days after it (two when it had expired).
ContextPolicyBias clamp_policy_bias(ContextPolicyBias bias, int64_t t);

}  // namespace vemora
