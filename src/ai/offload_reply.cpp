/*
 * Answers a worry note with one or two short lines, from the provider when AI is ready and the
 * feature is on, otherwise from fixed text. offload_reply reads a provider answer first as JSON
 * and then as plain sentences. A feature switched off, a failed call and an answer without a
 * usable line all fall through to local_offload_lines, which returns at least one line, so the
 * caller has something to show in each case.
 */
#include "ai/offload_reply.h"

#include <algorithm>
#include <array>

#include "ai/ai_complete.h"
#include "ai/job_support.h"
#include "ai/prompts.h"
#include "base/white_space.h"

namespace vemora {
namespace {

constexpr std::string_view kExample = R"({"lines": ["回音"]})";
constexpr std::string_view kDefaultOpener = "脑子很乱";
constexpr size_t kLineChars = 60;
constexpr size_t kMaxLines = 2;
// Held as strings because the full-width marks take three bytes each in UTF-8. The half-width . !
// ? don't end a sentence here.
constexpr std::array<std::string_view, 4> kSentenceEnds = {"\n", "。", "！", "？"};
constexpr std::array<std::string_view, 8> kHeavyWords = {"累", "乱", "烦", "焦虑", "难受", "撑", "压力", "糟"};

// The pieces between sentence ends, empty ones included.
std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t matched = 0;
    for (std::string_view end : kSentenceEnds) {
      if (text.substr(i).starts_with(end)) {
        matched = end.size();
        break;
      }
    }
    if (matched == 0) {
      // Stepping by single bytes can't match in the middle of a character: in valid UTF-8 the
      // first byte of a mark is never a continuation byte.
      ++i;
      continue;
    }
    pieces.push_back(text.substr(start, i - start));
    i += matched;
    start = i;
  }
  // The text after the last mark, or an empty piece when a mark ends the text: "好。走" gives "好" and
  // "走", while "好。" gives "好" and "".
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

std::string offload_opener(const std::optional<std::string>& opener) {
  if (!opener || is_blank(*opener)) return std::string(kDefaultOpener);
  return std::string(trim_white_space(*opener));
}

std::string offload_prompt(std::string_view note, std::string_view opener, const nlohmann::json& context) {
  std::string prompt = "用户在暖屋便签上写下：「";
  prompt += note;
  prompt += "」，入口是「";
  prompt += opener;
  prompt += "」。\n";
  prompt += "请用 1—2 句克制、无评判的共情回音接住情绪：先命名感受，再轻轻陪着；不要给清单、不要建议行动、不要追问。\n";
  prompt += "每句 12—40 个汉字。脱敏背景：";
  prompt += compact_json(context);
  prompt += '\n';
  prompt += json_only_instruction(kExample);
  return prompt;
}

std::vector<std::string> read_offload_reply(std::string_view reply) {
  if (const std::optional<nlohmann::json> value = extract_reply_json(reply)) {
    std::vector<std::string> lines = read_reply_lines(*value, "lines", kLineChars, kMaxLines);
    // JSON without a usable line doesn't end the reading; the whole reply is then split into
    // sentences below.
    if (!lines.empty()) return lines;
  }
  // Some models answer in plain sentences; the raw reply is taken as it
  // came, JSON punctuation and all, and the cleaning decides what stays.
  std::vector<std::string> lines;
  for (std::string_view piece : split_sentences(reply)) {
    std::optional<std::string> line = clean_reply_line(piece, kLineChars);
    // A repeated sentence is skipped, so it can't fill both places.
    if (!line || std::find(lines.begin(), lines.end(), *line) != lines.end()) continue;
    lines.push_back(std::move(*line));
    if (lines.size() >= kMaxLines) break;
  }
  return lines;
}

std::vector<std::string> local_offload_lines(std::string_view note) {
  // A plain substring test without word boundaries, so 乱 counts inside a longer word as well.
  const bool heavy = std::any_of(kHeavyWords.begin(), kHeavyWords.end(),
                                 [&](std::string_view w) { return note.find(w) != std::string_view::npos; });
  if (heavy) return {"听起来这会儿心里挤了太多东西，先不用理清。", "把这一句放下，剩下的交给两分钟呼吸就好。"};
  return {"先在这里坐一会儿，什么都不用马上想明白。"};
}

std::vector<std::string> offload_reply(const AiSettings& ai, std::string_view note,
                                       const std::optional<std::string>& opener, const nlohmann::json& context,
                                       const AiHttp& http) {
  if (ai_ready(ai) && ai.features.rest_offload_reply) {
    // The tone line is fixed for this job; the tone chosen in `ai` is not consulted.
    const std::string system_prompt = compose_system_prompt(TONE_GENTLE_LINE);
    const std::string user_prompt = offload_prompt(note, offload_opener(opener), context);
    // A failure is answered by the local lines, silently.
    if (AiReply reply = ai_complete(AiRequest{ai, "rest_offload", system_prompt, user_prompt, context}, http)) {
      std::vector<std::string> lines = read_offload_reply(*reply);
      if (!lines.empty()) return lines;
    }
  }
  return local_offload_lines(note);
}

}  // namespace vemora
