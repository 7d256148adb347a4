/*
 * Turns the prompt context into a provider request, and the provider's answer into bounded cards,
 * suggestions and a bias. run_memory_refresh builds the prompt, makes the call and hands the text
 * to read_memory_refresh_reply, whose readers drop entries they can't use instead of failing the
 * whole reply. The store changes only when merge_memory_refresh and set_policy_bias are called
 * with the results, so the slow request can run apart from the store update. The caller's `t`
 * serves for ids, stamps and expiry, so everything from one reply carries the same time.
 */
#include "ai/memory_refresh.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_complete.h"
#include "ai/job_support.h"
#include "ai/prompts.h"
#include "ai/suggestions.h"

namespace vemora {
namespace {

// Key order as the provider is to copy it, not sorted.
constexpr std::string_view kExample =
    R"({"memories": [{"category": "rhythm", "text": "午后更容易忘记喝水"}], "suggestions": [{"title": )"
    R"("把喝水间隔调到 45 分钟", "reason": "午后稍后提醒较多", "actionKind": "interval", "patch": {"care": "water", )"
    R"("intervalMin": 45}}], "policyBias": {"visualBias": 0.12, "cognitiveBias": 0.08, "bodyBias": 0.0, )"
    R"("opennessShift": -0.05, "preferSeatedMicro": false, "preferGentleRest": true, "reason": )"
    R"("傍晚用眼较密，提醒更柔和"}})";

constexpr size_t kCardsPerReply = 6;
constexpr size_t kSuggestionsPerReply = 2;
// Wider than what the prompt asks for: it tells the model 22 characters for a card and 24 for the
// bias reason, while 32 are accepted for both.
constexpr size_t kCardChars = 32;
constexpr size_t kTitleChars = 18;
constexpr size_t kReasonChars = 40;
constexpr size_t kBiasReasonChars = 32;
constexpr float kBiasThreshold = 0.005f;
constexpr float kLoadBiasLimit = 0.25f;
constexpr float kOpennessLimit = 0.20f;
constexpr int64_t kBiasLifetimeMs = 172'800'000;    // two days
constexpr int64_t kBiasFurthestMs = 259'200'000;    // three days
constexpr size_t kMaxStoredSuggestions = 6;

// Absent, not a string and nothing left after cleaning all give an empty string, so a bad reason
// doesn't cost the suggestion or bias it belongs to.
std::string cleaned_or_empty(const nlohmann::json& object, std::string_view key, size_t limit) {
  const std::string* text = string_member(object, key);
  if (text == nullptr) return {};
  return clean_reply_line(*text, limit).value_or(std::string());
}

// A number in quotes, such as "0.1", is not a JSON number and reads as 0, the same as an absent
// member.
float number_or_zero(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  if (found == object.end() || !found->is_number()) return 0.0f;
  return static_cast<float>(found->get<double>());
}

// Only a JSON true counts; 1 and "true" read as false.
bool bool_or_false(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

struct Card {
  std::string category;
  std::string text;
};

std::vector<Card> read_cards(const nlohmann::json& value) {
  std::vector<Card> cards;
  if (!value.is_object()) return cards;
  const auto list = value.find("memories");
  if (list == value.end() || !list->is_array()) return cards;
  for (const nlohmann::json& item : *list) {
    if (!item.is_object()) continue;
    const std::string* category = string_member(item, "category");
    if (category == nullptr || !is_memory_category(*category)) continue;
    const std::string* text = string_member(item, "text");
    if (text == nullptr) continue;
    std::optional<std::string> cleaned = clean_reply_line(*text, kCardChars);
    if (!cleaned) continue;
    // Compared after cleaning, so texts that become equal through it give one card, which keeps
    // the category of the first.
    if (std::any_of(cards.begin(), cards.end(), [&](const Card& c) { return c.text == *cleaned; })) continue;
    cards.push_back(Card{*category, std::move(*cleaned)});
  }
  // Cut after the filtering, so refused or repeated entries don't use up any of the six places.
  if (cards.size() > kCardsPerReply) cards.resize(kCardsPerReply);
  return cards;
}

std::vector<RhythmSuggestion> read_suggestions(const nlohmann::json& value, int64_t t) {
  std::vector<RhythmSuggestion> out;
  if (!value.is_object()) return out;
  const auto list = value.find("suggestions");
  if (list == value.end() || !list->is_array()) return out;
  for (const nlohmann::json& item : *list) {
    // Counts accepted suggestions, not entries read: if the first entry is refused, the second and
    // third can still both get in.
    if (out.size() >= kSuggestionsPerReply) break;
    if (!item.is_object()) continue;
    const std::string* kind = string_member(item, "actionKind");
    const std::string action_kind = kind != nullptr ? *kind : std::string();
    const auto patch = item.find("patch");
    if (patch == item.end()) continue;
    // An absent kind reaches the validator as an empty string. What is stored further down is the
    // patch the validator returns, not the one the provider sent.
    std::optional<nlohmann::json> safe = validate_suggestion_patch(action_kind, *patch);
    if (!safe) continue;
    const std::string* title = string_member(item, "title");
    if (title == nullptr) continue;
    std::optional<std::string> cleaned = clean_reply_line(*title, kTitleChars);
    if (!cleaned) continue;
    RhythmSuggestion suggestion;
    // The last part is the place among the accepted suggestions, so at t = 1000 the ids are
    // sug_1000_0 and sug_1000_1. They are distinct only within one `t`.
    suggestion.id = "sug_" + std::to_string(t) + "_" + std::to_string(out.size());
    suggestion.title = std::move(*cleaned);
    suggestion.reason = cleaned_or_empty(item, "reason", kReasonChars);
    suggestion.action_kind = action_kind;
    suggestion.patch = std::move(*safe);
    suggestion.created_at = t;
    out.push_back(std::move(suggestion));
  }
  return out;
}

std::optional<ContextPolicyBias> read_bias(const nlohmann::json& value, int64_t t) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find("policyBias");
  if (found == value.end() || !found->is_object()) return std::nullopt;
  const nlohmann::json& object = *found;
  ContextPolicyBias bias;
  bias.reason = cleaned_or_empty(object, "reason", kBiasReasonChars);
  bias.visual_bias = number_or_zero(object, "visualBias");
  bias.cognitive_bias = number_or_zero(object, "cognitiveBias");
  bias.body_bias = number_or_zero(object, "bodyBias");
  bias.openness_shift = number_or_zero(object, "opennessShift");
  bias.prefer_seated_micro = bool_or_false(object, "preferSeatedMicro");
  bias.prefer_gentle_rest = bool_or_false(object, "preferGentleRest");
  // Numbers within 0.005 of zero and two false flags mean no bias at all, so such a reply doesn't
  // replace a stored bias. An openness shift of -0.05 alone is enough to keep it; a visual bias of
  // 0.004 alone is not.
  const bool significant =
      std::fabs(bias.visual_bias) > kBiasThreshold || std::fabs(bias.cognitive_bias) > kBiasThreshold ||
      std::fabs(bias.body_bias) > kBiasThreshold || std::fabs(bias.openness_shift) > kBiasThreshold ||
      bias.prefer_seated_micro || bias.prefer_gentle_rest;
  if (!significant) return std::nullopt;
  bias.updated_at = t;
  // Must be set before the clamp, which keeps an expiry later than `t` as long as it is within
  // three days; these two days pass through unchanged.
  bias.expires_at = t + kBiasLifetimeMs;
  return clamp_policy_bias(bias, t);
}

}  // namespace

nlohmann::json memory_settings_summary(const Settings& settings) {
  nlohmann::json care = nlohmann::json::object();
  for (const auto& [type, item] : settings.care) {
    // A braced list of pairs that each start with a string becomes a JSON object, so an entry
    // reads like "water": {"enabled": true, "intervalMin": 45}.
    care[std::string(care_type_word(type))] = {{"enabled", item.enabled}, {"intervalMin", item.interval_min}};
  }
  const WorkSettings& work = settings.work;
  return {
      {"care", care},
      {"tone", std::string(json::enum_word(settings.ai.tone))},
      {"work",
       {{"dayCutoffHour", work.day_cutoff_hour},
        {"eveningRemindHour", work.evening_remind_hour},
        {"offworkHour", work.offwork_hour}}},
  };
}

std::string memory_refresh_prompt(const nlohmann::json& context, const nlohmann::json& summary) {
  std::string prompt;
  prompt +=
      "请根据客观画像、contextMatrix 多维时段特征与近期记录，提炼 3—6 条「它对你的了解」，给出 0—2 "
      "个可选的节奏微调提案，并可选输出一份给本地实时引擎微调用的 policyBias。\n";
  prompt += "记忆只能是人类可读的一句话（22 字以内），category 取 rhythm / preference / context / care。\n";
  prompt +=
      "提案只能调这些安全范围：intervalMin 15—120 且为 5 的倍数；offworkHour 15—23；eveningRemindHour "
      "19—23；dayCutoffHour 0—6。\n";
  // These ranges only inform the model; clamp_policy_bias enforces them. Keep the numbers in step
  // with kLoadBiasLimit and kOpennessLimit when either side changes.
  prompt +=
      "policyBias 字段均可选：visualBias / cognitiveBias / bodyBias 在 -0.25..0.25；opennessShift 在 "
      "-0.20..0.20；preferSeatedMicro / preferGentleRest 为布尔值；reason 为一句 24 字以内的生活化说明。\n";
  prompt += "不要替用户做决定，提案必须温和、可忽略。\n";
  prompt += "客观上下文：";
  prompt += compact_json(context);
  prompt += "\n当前设置摘要：";
  prompt += compact_json(summary);
  prompt += '\n';
  prompt += json_only_instruction(kExample);
  return prompt;
}

std::expected<MemoryRefreshResult, std::string> read_memory_refresh_reply(std::string_view reply, int64_t t) {
  const std::optional<nlohmann::json> value = extract_reply_json(reply);
  // Only a reply from which no JSON can be extracted is a format error. JSON of another shape than
  // the readers expect yields nothing from them and ends as kMemoryNothingUsable.
  if (!value) return std::unexpected(std::string(kMemoryFormatError));
  MemoryRefreshResult result;
  const std::vector<Card> cards = read_cards(*value);
  for (size_t i = 0; i < cards.size(); ++i) {
    UserMemoryItem card;
    card.id = "mem_ai_" + std::to_string(t) + "_" + std::to_string(i);
    card.category = cards[i].category;
    card.text = cards[i].text;
    card.source = "ai";
    card.created_at = t;
    card.updated_at = t;
    result.memories.push_back(std::move(card));
  }
  result.suggestions = read_suggestions(*value, t);
  result.policy_bias = read_bias(*value, t);
  // One of the three is enough, so a good result may hold a bias and no cards.
  if (result.memories.empty() && result.suggestions.empty() && !result.policy_bias)
    return std::unexpected(std::string(kMemoryNothingUsable));
  return result;
}

std::expected<MemoryRefreshResult, std::string> run_memory_refresh(const Settings& settings,
                                                                   const nlohmann::json& context, int64_t t,
                                                                   const AiHttp& http) {
  const std::string system_prompt = compose_system_prompt(TONE_GENTLE_LINE);
  const std::string user_prompt = memory_refresh_prompt(context, memory_settings_summary(settings));
  AiReply reply = ai_complete(AiRequest{settings.ai, "memory_refresh", system_prompt, user_prompt, context}, http);
  // The provider's error text goes to the caller unchanged; the two texts of this job come only
  // from reading a reply.
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_memory_refresh_reply(*reply, t);
}

void merge_memory_refresh(StoreData& data, const std::vector<UserMemoryItem>& memories,
                          const std::vector<RhythmSuggestion>& suggestions, int64_t t) {
  std::vector<UserMemoryItem> cards;
  // Leaves out every earlier AI card, even when `memories` is empty, so a refresh that brought no
  // cards clears the old ones.
  for (const UserMemoryItem& card : data.ai.memories) {
    if (card.source != "ai") cards.push_back(card);
  }
  for (const UserMemoryItem& card : memories) {
    // The user's cards are already in the list, so a user card wins over an AI card with the same
    // text. Repeats within `memories` are dropped too.
    if (std::any_of(cards.begin(), cards.end(), [&](const UserMemoryItem& c) { return c.text == card.text; }))
      continue;
    // Limits only what is added. With 10 user cards and a limit of 12, two AI cards fit; user
    // cards at or above the limit all stay and no AI card joins them.
    if (cards.size() >= kMaxMemoryCards) break;
    cards.push_back(card);
  }
  // Sorted after the limit was applied, so the order of the reply decides which AI cards get in,
  // not the sort order.
  sort_memories(cards);
  data.ai.memories = std::move(cards);

  std::vector<RhythmSuggestion> kept;
  for (const RhythmSuggestion& s : data.ai.suggestions) {
    // A suggestion neither applied nor dismissed is dropped here, since the new ones take its
    // place.
    if (s.applied || s.dismissed) kept.push_back(s);
  }
  kept.insert(kept.end(), suggestions.begin(), suggestions.end());
  // Erases from the front, where the handled suggestions stand: five handled and two new make
  // seven, so the first handled one goes and both new ones stay.
  if (kept.size() > kMaxStoredSuggestions)
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - kMaxStoredSuggestions));
  data.ai.suggestions = std::move(kept);

  // Stamped and cleared whatever was merged, so this function is for a refresh that succeeded.
  data.ai.last_memory_refresh_at = t;
  data.ai.last_error.reset();
}

void set_policy_bias(StoreData& data, const std::optional<ContextPolicyBias>& bias, int64_t t) {
  if (!bias) return;
  // The bias may be stored later than it was read. Clamping at the new `t` moves updated_at
  // forward but keeps an expiry that still lies ahead and within the limit.
  data.context.policy_bias = clamp_policy_bias(*bias, t);
}

ContextPolicyBias clamp_policy_bias(ContextPolicyBias bias, int64_t t) {
  bias.visual_bias = std::clamp(bias.visual_bias, -kLoadBiasLimit, kLoadBiasLimit);
  bias.cognitive_bias = std::clamp(bias.cognitive_bias, -kLoadBiasLimit, kLoadBiasLimit);
  bias.body_bias = std::clamp(bias.body_bias, -kLoadBiasLimit, kLoadBiasLimit);
  bias.openness_shift = std::clamp(bias.openness_shift, -kOpennessLimit, kOpennessLimit);
  bias.updated_at = t;
  // With t = 0, an expiry two days ahead stays, one four days ahead is cut to three days, and one
  // at or before 0 is set to two days.
  bias.expires_at = bias.expires_at > t ? std::min(bias.expires_at, t + kBiasFurthestMs) : t + kBiasLifetimeMs;
  return bias;
}

}  // namespace vemora
