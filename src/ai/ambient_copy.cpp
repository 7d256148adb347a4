/*
 * Builds the Chinese prompt for a line pack, sends it through ai_complete and turns the reply into
 * an AmbientCopyCache. The reading is strict about the three line lists and lenient about the
 * rest: a reply without them is refused whole, a wish or rest action that can't be read is left
 * out, and poor details inside the rest action fall back to a default or an empty value. The store
 * is not touched here; keeping the pack is the caller's job.
 */
#include "ai/ambient_copy.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "ai/ai_complete.h"
#include "ai/job_support.h"
#include "ai/prompts.h"
#include "base/white_space.h"
#include "store/text_limits.h"

namespace vemora {
namespace {

// Key order as the provider is to copy it, not sorted.
constexpr std::string_view kExample =
    R"({"waterLines": ["三句"], "eyesLines": ["三句"], "movementLines": ["三句"], "wish": "想晒一会儿太阳", )"
    R"("restMicroAction": {"title": "两分钟远眺", "minutes": 2, "why": "眼睛有点累", "lead": "把视线放到窗外", )"
    R"("endLine": "回来啦，窗外看过的光还在眼睛里。", "resetTypes": ["eyes"]}})";

// Limits for cleaning the reply, tied to the lengths ambient_user_prompt asks for. Lines get
// exactly the 34 characters requested, while others leave slack: a wish is asked for in 18 and may
// have 24, a title in 14 and may have 16. Raise a request in the prompt and its limit here
// together.
constexpr size_t kLineChars = 34;
constexpr size_t kLinesPerKind = 3;
constexpr size_t kWishChars = 24;
constexpr size_t kTitleChars = 16;
constexpr size_t kRestTextChars = 40;
constexpr uint32_t kDefaultMinutes = 2;

// A closing line is shown once the user is back at the desk, so it must read
// as a finished sentence about having come back, not as an instruction.
constexpr std::array<std::string_view, 5> kEndMarks = {"。", "！", "？", "～", "~"};
// Openings that still look ahead to the return. They are refused even when the line ends properly:
// "回来时，喝口水。" has its full stop but starts with "回来时".
constexpr std::array<std::string_view, 6> kDanglingStarts = {"坐回来时", "回来时", "等你", "到时候", "起身后", "走出去"};
constexpr size_t kEndLineMinChars = 6;

// A missing text and one that cleaning rejects both come back as "", so callers can't tell them
// apart.
std::string cleaned_or_empty(const nlohmann::json& object, std::string_view key, size_t limit) {
  const std::string* text = string_member(object, key);
  if (text == nullptr) return {};
  return clean_reply_line(*text, limit).value_or(std::string());
}

// The prompt asks for 2 to 5 minutes, but 1 to 10 is accepted. A missing or unreadable value gives
// 2, 0 becomes 1 and 45 becomes 10. The clamp works on 64 bits before the narrowing; otherwise
// 4294967297 would wrap to 1 instead of giving 10.
uint32_t read_minutes(const nlohmann::json& object) {
  const auto found = object.find("minutes");
  if (found == object.end()) return kDefaultMinutes;
  const std::optional<uint64_t> whole = unsigned_integer(*found);
  if (!whole) return kDefaultMinutes;
  // Anything past 32 bits is simply more than ten minutes.
  return static_cast<uint32_t>(std::clamp<uint64_t>(*whole, 1, 10));
}

// Returns "" for a line that fails a check, which drops only the closing line and keeps the rest
// action.
std::string read_end_line(const nlohmann::json& object) {
  std::string line = cleaned_or_empty(object, "endLine", kRestTextChars);
  // The checks look at the trimmed text, so spaces around it neither count towards the six
  // characters nor hide an end mark. The view points into `line`, which must stay unchanged while
  // it is used.
  const std::string_view trimmed = trim_white_space(line);
  if (count_chars(trimmed) < kEndLineMinChars) return {};
  if (std::none_of(kEndMarks.begin(), kEndMarks.end(), [&](std::string_view m) { return trimmed.ends_with(m); }))
    return {};
  if (std::any_of(kDanglingStarts.begin(), kDanglingStarts.end(),
                  [&](std::string_view s) { return trimmed.starts_with(s); }))
    return {};
  return line;
}

// Keeps the order of first mention and skips what is not a known care type, so ["eyes", 3, "eyes"]
// gives a single entry. A missing or malformed list gives an empty one.
std::vector<CareType> read_reset_types(const nlohmann::json& object) {
  std::vector<CareType> types;
  const auto found = object.find("resetTypes");
  if (found == object.end() || !found->is_array()) return types;
  for (const nlohmann::json& item : *found) {
    if (!item.is_string()) continue;
    auto type = care_type_variant(item.get_ref<const std::string&>());
    if (type && std::find(types.begin(), types.end(), *type) == types.end()) types.push_back(*type);
  }
  return types;
}

std::optional<AiRestAction> read_rest_action(const nlohmann::json& reply) {
  const auto found = reply.find("restMicroAction");
  if (found == reply.end() || !found->is_object()) return std::nullopt;
  const nlohmann::json& object = *found;
  const std::string* title = string_member(object, "title");
  // The title is the one required part: without a usable title there is no rest action at all,
  // whatever the other fields hold.
  if (title == nullptr) return std::nullopt;
  std::optional<std::string> cleaned = clean_reply_line(*title, kTitleChars);
  if (!cleaned) return std::nullopt;
  AiRestAction action;
  action.title = std::move(*cleaned);
  action.minutes = read_minutes(object);
  action.why = cleaned_or_empty(object, "why", kRestTextChars);
  action.lead = cleaned_or_empty(object, "lead", kRestTextChars);
  action.end_line = read_end_line(object);
  action.reset_types = read_reset_types(object);
  return action;
}

}  // namespace

std::string ambient_user_prompt(std::string_view slot, std::string_view weather, const nlohmann::json& context) {
  const std::string_view shown = is_blank(weather) ? std::string_view("未获取") : weather;
  std::string prompt;
  prompt += "请为桌面小水獭生成当天的语境台词包，时段是「";
  prompt += slot;
  prompt += "」，天气「";
  prompt += shown;
  prompt += "」。\n";
  // The counts in this text repeat kLinesPerKind and kLineChars by hand and have to follow them
  // when they change.
  prompt += "waterLines / eyesLines / movementLines 各 3 句，每句 12—34 个汉字，用于不同时刻轮换；\n";
  prompt += "wish 是今日一个小愿望，18 字以内，生活化、可实现；\n";
  prompt += "restMicroAction 是一条 2—5 分钟的微歇建议，resetTypes 只能取 water / eyes / movement。\n";
  prompt += "title 是 6—14 字的动作名（如「去接杯温水」）；why 是 12—24 字说清为什么（如「忙过一阵，喉咙有点干」）；\n";
  prompt += "lead 是出发前的一句指引，说明怎么做（如「起身走到水边，慢慢接一杯」）；\n";
  prompt += "endLine 是用户回到座位后显示的一句话，必须写成「已经回来」的完整句子、以句号或波浪号收尾，\n";
  prompt += "不能写成半截短语、不能以「时」「后」「就」这类词悬空结尾，也不要写成祈使句（如「坐回来时，喝上第一口」不合格）。\n";
  prompt += "脱敏背景：";
  prompt += compact_json(context);
  prompt += '\n';
  prompt += json_only_instruction(kExample);
  return prompt;
}

// Date and slot are the caller's, never the reply's, so the provider can't misdate a pack.
std::expected<AmbientCopyCache, std::string> read_ambient_reply(std::string_view reply, std::string_view date,
                                                                std::string_view slot, int64_t now) {
  const std::optional<nlohmann::json> value = extract_reply_json(reply);
  if (!value || !value->is_object()) return std::unexpected(std::string(kAmbientFormatError));
  AmbientCopyCache pack;
  pack.date = std::string(date);
  pack.slot = std::string(slot);
  pack.water_lines = read_reply_lines(*value, "waterLines", kLineChars, kLinesPerKind);
  pack.eyes_lines = read_reply_lines(*value, "eyesLines", kLineChars, kLinesPerKind);
  pack.movement_lines = read_reply_lines(*value, "movementLines", kLineChars, kLinesPerKind);
  // One empty list is enough to refuse the reply: three good water lines and three good eyes lines
  // don't save it when no movement line is left.
  if (pack.water_lines.empty() || pack.eyes_lines.empty() || pack.movement_lines.empty())
    return std::unexpected(std::string(kAmbientFormatError));
  if (const std::string* wish = string_member(*value, "wish")) pack.wish = clean_reply_line(*wish, kWishChars);
  pack.rest_micro_action = read_rest_action(*value);
  pack.generated_at = now;
  return pack;
}

// `now` is taken before the request and becomes generated_at, so the pack's age includes the time
// the provider needed.
std::expected<AmbientCopyCache, std::string> generate_ambient_copy(const AiSettings& settings,
                                                                   const nlohmann::json& context,
                                                                   std::string_view date, std::string_view slot,
                                                                   std::string_view weather, int64_t now,
                                                                   const AiHttp& http) {
  const std::string system_prompt = compose_system_prompt(TONE_GENTLE_LINE);
  const std::string user_prompt = ambient_user_prompt(slot, weather, context);
  AiReply reply = ai_complete(AiRequest{settings, "ambient_copy", system_prompt, user_prompt, context}, http);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_ambient_reply(*reply, date, slot, now);
}

}  // namespace vemora
