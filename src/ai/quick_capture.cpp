/*
 * Turns one note into a QuickCaptureProposal by either of two routes. parse_quick_capture first
 * tries the provider, sending the text of quick_capture_prompt and passing the answer to
 * read_quick_capture_reply. When that route is switched off or yields nothing usable,
 * local_quick_capture builds the proposal from keywords alone. Nothing is stored here; the result
 * is only returned to the caller.
 */
#include "ai/quick_capture.h"

#include <algorithm>
#include <array>

#include "ai/ai_complete.h"
#include "ai/job_support.h"
#include "ai/prompts.h"
#include "base/white_space.h"

namespace vemora {
namespace {

// Key order as the provider is to copy it, not sorted.
constexpr std::string_view kExample =
    R"({"careTypes": ["water"], "waterMl": 250, "reflectionText": null, "mood": null, "goals": [], )"
    R"("suggestRestMin": null, "otterReply": "收到"})";

constexpr uint32_t kDefaultCupMl = 250;
constexpr size_t kReflectionChars = 60;
// The goal and reply limits also appear as plain numbers in the text of quick_capture_prompt, so a
// change here needs the same change there.
constexpr size_t kGoalChars = 18;
constexpr size_t kMaxGoals = 2;
constexpr size_t kReplyChars = 20;

// Matches raw bytes. In valid UTF-8 a character's bytes cannot match from the middle of another
// character, so no decoding is needed.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// UTF-8 continuation bytes have 10 as their top two bits. In "水" (E6 B0 B4) the last two bytes
// pass this test and the first does not.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts code points by their first bytes and cuts just before the one that would exceed the
// limit. With a limit of 2, "喝水了" has starts at 0, 3 and 6, and the first 6 bytes are returned. No
// "…" is added.
std::string first_chars(std::string_view text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == chars) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::optional<uint64_t> whole_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  if (found == object.end()) return std::nullopt;
  return unsigned_integer(*found);
}

}  // namespace

uint32_t quick_capture_cup_ml(const Settings& settings) {
  const auto water = settings.care.find(CareType::Water);
  return water == settings.care.end() ? kDefaultCupMl : water->second.cup_ml;
}

// The keyword groups are tested independently, so one note can fill several fields. "喝了一杯水，看看窗外"
// with a 250 ml cup gives Water and Eyes, 250 ml, no mood and no reflection.
QuickCaptureProposal local_quick_capture(std::string_view note, uint32_t cup_ml) {
  const std::string_view text = trim_white_space(note);
  QuickCaptureProposal proposal;
  if (contains_any(text, {"水", "渴", "杯"})) proposal.care_types.push_back(CareType::Water);
  if (contains_any(text, {"眼睛", "看远", "窗", "屏幕"})) proposal.care_types.push_back(CareType::Eyes);
  if (contains_any(text, {"起身", "走", "散步", "伸", "腰"})) proposal.care_types.push_back(CareType::Movement);
  // Looking at the front is enough because Water is tested first above; reordering those tests
  // would break this.
  const bool water = !proposal.care_types.empty() && proposal.care_types.front() == CareType::Water;
  // An amount is proposed only when a cup is mentioned, so "渴" alone gives Water without one. A
  // stored cup of 50 ml counts as 100, one of 1000 as 800.
  if (water && text.find("杯") != std::string_view::npos) proposal.water_ml = std::clamp<uint32_t>(cup_ml, 100, 800);
  if (contains_any(text, {"累", "乱", "烦", "焦虑", "撑", "压力"})) proposal.suggest_rest_min = 2;
  // The cheerful words win over the tired ones: "虽然累但开心" gets the mood "good" and still the
  // two-minute rest from the line above.
  if (contains_any(text, {"开心", "不错", "挺好", "松"})) {
    proposal.mood = "good";
  } else if (contains_any(text, {"累", "烦", "难过", "低落", "糟"})) {
    proposal.mood = "low";
  }
  if (!proposal.care_types.empty()) {
    proposal.otter_reply = "收到，先想一想再记录。";
  } else {
    proposal.reflection_text = first_chars(text, kReflectionChars);
    proposal.otter_reply = "先记在这里，慢慢来。";
  }
  return proposal;
}

std::string quick_capture_prompt(std::string_view note, uint32_t cup_ml) {
  std::string prompt = "用户随手说了一句：「";
  prompt += note;
  prompt += "」，ta 的杯子容量是 ";
  prompt += std::to_string(cup_ml);
  prompt += " ml。\n";
  prompt += "请把它归置为一份待用户确认的提案，不要假装已经记录。\n";
  // These ranges are only asked of the model. read_quick_capture_reply applies its own checks to
  // what comes back, so both places have to agree.
  prompt += "规则：careTypes 只能取 water / eyes / movement；waterMl 只在明确提到水量时给出（50—800），否则 null；\n";
  prompt += "mood 只能是 low / ok / good / great 或 null；goals 最多 2 条，每条 18 字以内；\n";
  prompt += "suggestRestMin 只在明显疲惫/心烦时给 2—10 分钟，否则 null；otterReply 一句 20 字以内的回应。\n";
  prompt += json_only_instruction(kExample);
  return prompt;
}

std::optional<QuickCaptureProposal> read_quick_capture_reply(std::string_view reply) {
  const std::optional<nlohmann::json> value = extract_reply_json(reply);
  if (!value || !value->is_object()) return std::nullopt;
  const nlohmann::json& object = *value;
  QuickCaptureProposal proposal;
  // The care kinds are read before waterMl, because an amount is accepted only if Water is among
  // them.
  if (const auto list = object.find("careTypes"); list != object.end() && list->is_array()) {
    for (const nlohmann::json& item : *list) {
      if (!item.is_string()) continue;
      auto type = care_type_variant(item.get_ref<const std::string&>());
      // Keeps the first of any repeats: ["water", "water", "eyes"] gives Water, Eyes.
      if (type && std::find(proposal.care_types.begin(), proposal.care_types.end(), *type) == proposal.care_types.end())
        proposal.care_types.push_back(*type);
    }
  }
  const bool water = std::find(proposal.care_types.begin(), proposal.care_types.end(), CareType::Water) !=
                     proposal.care_types.end();
  // The clamp runs in 64 bits before the narrowing. Cast first, 4294967546 would wrap to a
  // plausible 250; this way it becomes 800. A value of 20 becomes 50.
  if (const std::optional<uint64_t> ml = whole_member(object, "waterMl"); ml && water)
    proposal.water_ml = static_cast<uint32_t>(std::clamp<uint64_t>(*ml, 50, 800));
  if (const std::string* text = string_member(object, "reflectionText"))
    proposal.reflection_text = clean_reply_line(*text, kReflectionChars);
  if (const std::string* mood = string_member(object, "mood")) {
    // The match is exact, so "Good" leaves the mood unset while the rest of the proposal stands.
    if (*mood == "low" || *mood == "ok" || *mood == "good" || *mood == "great") proposal.mood = *mood;
  }
  if (const auto list = object.find("goals"); list != object.end() && list->is_array()) {
    for (const nlohmann::json& item : *list) {
      if (proposal.goals.size() >= kMaxGoals) break;
      if (!item.is_string()) continue;
      if (auto goal = clean_reply_line(item.get_ref<const std::string&>(), kGoalChars))
        proposal.goals.push_back(std::move(*goal));
    }
  }
  // Unlike the water amount, a rest outside the range is dropped and not clamped: 15 gives no
  // suggestion.
  if (const std::optional<uint64_t> rest = whole_member(object, "suggestRestMin"); rest && *rest >= 2 && *rest <= 10)
    proposal.suggest_rest_min = static_cast<uint32_t>(*rest);
  // A rejected reply line becomes an empty string and does not invalidate the proposal.
  if (const std::string* text = string_member(object, "otterReply"))
    proposal.otter_reply = clean_reply_line(*text, kReplyChars).value_or(std::string());
  // A mood, an amount or a reply alone gives the user nothing to confirm.
  if (proposal.care_types.empty() && !proposal.reflection_text && proposal.goals.empty() &&
      !proposal.suggest_rest_min)
    return std::nullopt;
  return proposal;
}

QuickCaptureProposal parse_quick_capture(const AiSettings& ai, std::string_view note, uint32_t cup_ml,
                                         const AiHttp& http) {
  if (ai_ready(ai) && ai.features.quick_capture) {
    const std::string system_prompt = compose_system_prompt(TONE_CONCISE_LINE);
    const std::string user_prompt = quick_capture_prompt(note, cup_ml);
    // The context is an empty object, so only the note and the cup size go into this job's
    // user-specific input.
    const nlohmann::json no_context = nlohmann::json::object();
    // Any failure is the keyword parse's turn; the user never sees it.
    if (AiReply reply = ai_complete(AiRequest{ai, "quick_capture", system_prompt, user_prompt, no_context}, http)) {
      if (std::optional<QuickCaptureProposal> proposal = read_quick_capture_reply(*reply)) return std::move(*proposal);
    }
  }
  return local_quick_capture(note, cup_ml);
}

}  // namespace vemora
