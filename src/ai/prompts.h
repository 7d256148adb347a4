#pragma once
// The otter's voice and how its answers are read: the fixed texts every AI
// job puts into its prompts, how a system prompt is composed from them, and
// the readers that take a JSON value, a list of lines and one clean line out
// of a reply. The readers never fail: an unusable reply gives no value, an
// empty list or a dropped line, which each job turns into its own fallback.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vemora {

// The persona: nine lines joined by LF, no LF at the end.
extern const std::string_view PERSONA_PROMPT;
inline constexpr std::string_view TONE_GENTLE_LINE = "语感：温和、细腻，像低声说话，句子短而有余温。";
inline constexpr std::string_view TONE_CONCISE_LINE = "语感：简洁、干净，一句话能说完就不写第二句。";
inline constexpr std::string_view OUTPUT_RULE_LINE = "只输出任务要求的内容，不要解释你的思路。";

// Slogans no shown line may hold, wherever they stand in it.
inline constexpr std::string_view BANNED_PHRASES[] = {"加油", "打工人", "亲爱的", "记住", "健康是革命的本钱",
                                                      "革命的本钱", "一定要"};

// The persona, the tone line and the output rule, one per line.
std::string compose_system_prompt(std::string_view tone_line);

// The last line of a prompt that wants a JSON object back, showing the
// object's shape with `example_json`.
std::string json_only_instruction(std::string_view example_json);

// The JSON value a reply carries: the content of its first fenced block
// (tagged "json", "JSON" or not at all), or else the text from its first
// "{" through its last "}".
std::optional<nlohmann::json> extract_reply_json(std::string_view reply);

// The cleaned strings of the array under `key` of an object: strings that
// clean to nothing are skipped, others are dropped, and reading stops at
// `line_limit` lines.
std::vector<std::string> read_reply_lines(const nlohmann::json& value, std::string_view key, size_t char_limit,
                                          size_t line_limit);

// One line made fit to show: trimmed, without a list marker or numbering,
// white space collapsed, outer quotes removed, cut to `char_limit`
// characters with "…"; none when it is empty or holds a banned phrase.
std::optional<std::string> clean_reply_line(std::string_view line, size_t char_limit);

}  // namespace vemora
