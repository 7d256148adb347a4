/*
 * Supplies the prompt texts shared by AI jobs and turns a free-form reply into checked values.
 * Outgoing text is joined by compose_system_prompt and json_only_instruction. A reply goes the
 * other way: extract_reply_json finds and parses the JSON, read_reply_lines walks one array in it,
 * and clean_reply_line decides for each string whether it is kept and in what shape. Nothing is
 * held between calls, so the functions depend only on their arguments and the constants.
 */
#include "ai/prompts.h"

#include <array>

#include "base/utf8.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "base/white_space.h"

namespace vemora {

// The slogan rule in this text is only a request to the model. clean_reply_line enforces it from
// BANNED_PHRASES, so a slogan added here is not filtered from replies until it is added there too.
const std::string_view PERSONA_PROMPT =
    "你是桌面自我duve「小水獭」，住在用户电脑边的一间暖屋里。\n"
    "你的性格：安静、温柔、克制、有生活质感，像一只会在窗边慢慢整理东西的小水獭。\n"
    "表达原则：\n"
    "- 只描述已经给出的真实事实与感受，不编造数字、地点、天气或用户行为。\n"
    "- 读取 contextMatrix "
    "里的多维节奏特征时，只转化成生活化的体感、节奏质地或自然隐喻，绝不提及任何软件名、电池/电量、屏幕形态、CPU、麦克风、"
    "摄像头等技术词，也不臆测情绪原因。\n"
    "- 不说教、不排比、不堆砌形容词，不使用感叹号轰炸。\n"
    "- 不使用 Emoji，不使用「加油 / 打工人 / 亲爱的 / 记住 / 健康是革命的本钱」之类口号。\n"
    "- 不扮演客服，不做打分与比较，不催促、不制造焦虑。\n"
    "- 一次只说一小段，留白比填满更重要。";

namespace {

constexpr std::string_view kFence = "```";
constexpr std::array<std::string_view, 3> kListMarkers = {"- ", "• ", "* "};
constexpr std::array<std::string_view, 6> kQuotes = {"'", "\"", "‘", "’", "“", "”"};

std::optional<nlohmann::json> parse_whole(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return json::to_dynamic(*parsed);
}

std::optional<nlohmann::json> brace_fallback(std::string_view reply) {
  // The last "}" is searched from the end so that nested objects stay whole. In "} {" it stands
  // before the first "{", and without the order check the length below would wrap around.
  const size_t first = reply.find('{');
  const size_t last = reply.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
  return parse_whole(reply.substr(first, last - first + 1));
}

// Each end is trimmed on its own, so an unpaired quote goes too. Passes repeat until one removes
// nothing: “'好'” loses the curly pair in the first pass, the straight pair in the second, and the
// third ends the loop.
std::string_view trim_quotes(std::string_view text) {
  bool trimmed = true;
  while (trimmed) {
    trimmed = false;
    for (std::string_view quote : kQuotes) {
      if (text.starts_with(quote)) {
        text.remove_prefix(quote.size());
        trimmed = true;
      }
      if (text.ends_with(quote)) {
        text.remove_suffix(quote.size());
        trimmed = true;
      }
    }
  }
  return text;
}

// Leading ASCII digits followed by ". ", "、" or ".", taken off; the line
// unchanged when no such mark follows the digits.
std::string_view strip_numbering(std::string_view line) {
  // For "12、喝水" two digits are counted and "喝水" is returned. "3 杯水" keeps its number, because a
  // space follows the digit and not a mark.
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0) return line;
  const std::string_view rest = line.substr(digits);
  for (std::string_view mark : {std::string_view(". "), std::string_view("、"), std::string_view(".")}) {
    if (rest.starts_with(mark)) return trim_white_space(rest.substr(mark.size()));
  }
  return line;
}

}  // namespace

std::string compose_system_prompt(std::string_view tone_line) {
  std::string prompt(PERSONA_PROMPT);
  prompt += '\n';
  prompt += tone_line;
  prompt += '\n';
  prompt += OUTPUT_RULE_LINE;
  return prompt;
}

std::string json_only_instruction(std::string_view example_json) {
  return "严格只输出一个 JSON 对象，不要 markdown 代码块、不要额外说明。结构：" + std::string(example_json);
}

std::optional<nlohmann::json> extract_reply_json(std::string_view reply) {
  const size_t open = reply.find(kFence);
  if (open == std::string_view::npos) return brace_fallback(reply);
  std::string_view rest = reply.substr(open + kFence.size());
  if (rest.starts_with("json") || rest.starts_with("JSON")) rest.remove_prefix(4);
  if (rest.starts_with('\n')) rest.remove_prefix(1);
  const size_t close = rest.find(kFence);
  // A reply cut off before its closing fence may still hold a complete object, so the whole reply
  // is searched for braces.
  if (close == std::string_view::npos) return brace_fallback(reply);
  const std::string_view content = trim_white_space(rest.substr(0, close));
  if (content.empty()) return brace_fallback(reply);
  // A fenced block that does not parse ends the attempt: the text around it
  // is prose, not an answer.
  return parse_whole(content);
}

std::vector<std::string> read_reply_lines(const nlohmann::json& value, std::string_view key, size_t char_limit,
                                          size_t line_limit) {
  std::vector<std::string> lines;
  if (!value.is_object()) return lines;
  const auto found = value.find(std::string(key));
  if (found == value.end() || !found->is_array()) return lines;
  for (const nlohmann::json& item : *found) {
    // The limit counts kept lines, not items read: with a limit of 3, two rejected items still
    // leave room for three later ones.
    if (lines.size() >= line_limit) break;
    // get_ref throws on a value of another type, so this check has to come first.
    if (!item.is_string()) continue;
    if (auto line = clean_reply_line(item.get_ref<const std::string&>(), char_limit)) lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<std::string> clean_reply_line(std::string_view line, size_t char_limit) {
  const size_t limit = char_limit == 0 ? 1 : char_limit;
  std::string_view text = trim_white_space(line);

  bool marker = false;
  for (std::string_view prefix : kListMarkers) {
    if (text.starts_with(prefix)) {
      text = trim_white_space(text.substr(prefix.size()));
      marker = true;
      break;
    }
  }
  // Numbering is looked for only when no list marker was removed, so "- 1. 喝水" becomes "1. 喝水".
  if (!marker) text = strip_numbering(text);

  // unquoted is a view into this string, which must therefore stay alive and unchanged until the
  // return.
  const std::string collapsed = collapse_white_space(text);
  const std::string_view unquoted = trim_quotes(collapsed);
  if (unquoted.empty()) return std::nullopt;
  // The search runs before the cut, so a banned phrase beyond the character limit still drops the
  // line.
  for (std::string_view banned : BANNED_PHRASES) {
    if (unquoted.find(banned) != std::string_view::npos) return std::nullopt;
  }
  return cut_to_chars(unquoted, limit);
}

}  // namespace vemora
