#include "ai/suggestions.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "base/white_space.h"
#include "core/care_timer_sync.h"
#include "store/settings_validation.h"
#include "store/text_limits.h"

namespace vemora {
namespace {

constexpr std::string_view kBadCategory = "记忆分类只能是节奏、偏好、近况或关怀";
constexpr std::string_view kEmptyText = "写一句话再保存吧";
constexpr std::string_view kTooManyCards = "记忆卡最多 12 张，先删掉一张再加";
constexpr std::string_view kNoCard = "找不到这张记忆卡";
constexpr std::string_view kNoSuggestion = "找不到这条建议";
constexpr std::string_view kAlreadyHandled = "这条建议已经处理过了";
constexpr std::string_view kUnsafePatch = "这份建议不在安全范围内，未作修改";
constexpr std::string_view kAlreadyApplied = "这条建议已经采纳过了";

constexpr size_t kCardChars = 40;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The member `key` as a whole number within lo..hi.
std::optional<uint64_t> member_in_range(const nlohmann::json& patch, std::string_view key, uint64_t lo, uint64_t hi) {
  const auto found = patch.find(std::string(key));
  if (found == patch.end() || !found->is_number_unsigned()) return std::nullopt;
  const uint64_t value = found->get<uint64_t>();
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

RhythmSuggestion* find_suggestion(StoreData& data, std::string_view id) {
  auto found = std::find_if(data.ai.suggestions.begin(), data.ai.suggestions.end(),
                            [&](const RhythmSuggestion& s) { return s.id == id; });
  return found == data.ai.suggestions.end() ? nullptr : &*found;
}

}  // namespace

bool is_memory_category(std::string_view category) {
  return category == "rhythm" || category == "preference" || category == "context" || category == "care";
}

std::optional<nlohmann::json> validate_suggestion_patch(std::string_view kind, const nlohmann::json& patch) {
  if (!patch.is_object()) return std::nullopt;
  if (kind == "rest") return nlohmann::json::object();
  struct OneHour {
    std::string_view kind;
    std::string_view key;
    uint64_t lo;
    uint64_t hi;
  };
  constexpr std::array<OneHour, 3> kHours = {{
      {"cutoff", "dayCutoffHour", 0, 6},
      {"offwork", "offworkHour", 15, 23},
      {"evening", "eveningRemindHour", 19, 23},
  }};
  for (const OneHour& row : kHours) {
    if (kind != row.kind) continue;
    std::optional<uint64_t> hour = member_in_range(patch, row.key, row.lo, row.hi);
    if (!hour) return std::nullopt;
    return nlohmann::json{{std::string(row.key), *hour}};
  }
  if (kind == "interval") {
    std::optional<uint64_t> minutes = member_in_range(patch, "intervalMin", 15, 120);
    if (!minutes || *minutes % 5 != 0) return std::nullopt;
    std::string care = "water";
    const auto named = patch.find("care");
    if (named != patch.end() && named->is_string() && care_type_variant(named->get_ref<const std::string&>()))
      care = named->get<std::string>();
    return nlohmann::json{{"care", care}, {"intervalMin", *minutes}};
  }
  return std::nullopt;
}

std::string clean_memory_text(std::string_view text) {
  std::string out = collapse_white_space(text);
  return cut_to_chars(out, kCardChars);
}

void sort_memories(std::vector<UserMemoryItem>& memories) {
  std::stable_sort(memories.begin(), memories.end(),
                   [](const UserMemoryItem& a, const UserMemoryItem& b) { return a.updated_at > b.updated_at; });
}

std::expected<void, std::string> upsert_memory(StoreData& data, const std::optional<std::string>& id,
                                               std::string_view category, std::string_view text, int64_t now) {
  if (!is_memory_category(category)) return refuse(kBadCategory);
  std::string cleaned = clean_memory_text(text);
  if (cleaned.empty()) return refuse(kEmptyText);
  std::vector<UserMemoryItem>& memories = data.ai.memories;
  if (!id) {
    if (memories.size() >= kMaxMemoryCards) return refuse(kTooManyCards);
    UserMemoryItem card;
    card.id = "mem_" + std::to_string(now) + "_" + std::to_string(memories.size() + 1);
    card.category = std::string(category);
    card.text = std::move(cleaned);
    card.source = "user";
    card.created_at = now;
    card.updated_at = now;
    memories.push_back(std::move(card));
  } else {
    auto found = std::find_if(memories.begin(), memories.end(), [&](const UserMemoryItem& m) { return m.id == *id; });
    if (found == memories.end()) return refuse(kNoCard);
    found->category = std::string(category);
    found->text = std::move(cleaned);
    found->source = "user";
    found->updated_at = now;
  }
  sort_memories(memories);
  return {};
}

std::expected<void, std::string> delete_memory(StoreData& data, std::string_view id) {
  const size_t removed = std::erase_if(data.ai.memories, [&](const UserMemoryItem& m) { return m.id == id; });
  if (removed == 0) return refuse(kNoCard);
  return {};
}

std::expected<void, std::string> apply_suggestion(StoreData& data, std::string_view id, int64_t now) {
  RhythmSuggestion* suggestion = find_suggestion(data, id);
  if (suggestion == nullptr) return refuse(kNoSuggestion);
  if (suggestion->applied || suggestion->dismissed) return refuse(kAlreadyHandled);
  std::optional<nlohmann::json> safe = validate_suggestion_patch(suggestion->action_kind, suggestion->patch);
  if (!safe) return refuse(kUnsafePatch);

  Settings settings = clone_settings(data.settings);
  const std::string& kind = suggestion->action_kind;
  WorkSettings& work = settings.work;
  if (kind == "cutoff") {
    work.day_cutoff_hour = safe->at("dayCutoffHour").get<uint8_t>();
  } else if (kind == "offwork") {
    work.offwork_hour = safe->at("offworkHour").get<uint8_t>();
  } else if (kind == "evening") {
    work.evening_remind_hour = safe->at("eveningRemindHour").get<uint8_t>();
  } else if (kind == "interval") {
    const CareType type = *care_type_variant(safe->at("care").get<std::string>());
    // Settings without an entry for that care keep it that way.
    if (auto entry = settings.care.find(type); entry != settings.care.end())
      entry->second.interval_min = safe->at("intervalMin").get<uint32_t>();
  }
  if (std::vector<FieldError> errors = validate_settings(settings); !errors.empty())
    return std::unexpected(errors.front().message);

  data.settings = std::move(settings);
  data.care = sync_care_timers(data.care, data.settings.care, now);
  suggestion->applied = true;
  return {};
}

std::expected<void, std::string> dismiss_suggestion(StoreData& data, std::string_view id) {
  RhythmSuggestion* suggestion = find_suggestion(data, id);
  if (suggestion == nullptr) return refuse(kNoSuggestion);
  if (suggestion->applied) return refuse(kAlreadyApplied);
  suggestion->dismissed = true;
  return {};
}

}  // namespace vemora
