/*
 * Covers the steps around an AI request for receipt sentences: receipt_insight_prompt writes the
 * request, read_insight_reply checks the answer, and put_receipt_insight stores accepted lines in
 * the caller's map. The request itself is made by the caller.
 */
#include "ai/receipt_insight.h"

#include <optional>

#include "ai/job_support.h"
#include "ai/prompts.h"

namespace vemora {
namespace {

constexpr std::string_view kExample = R"({"lines": ["句子1", "句子2"]})";
constexpr size_t kLineChars = 42;
constexpr size_t kMaxLines = 3;
constexpr size_t kMinLines = 2;

}  // namespace

std::string receipt_insight_prompt(std::string_view label, const nlohmann::json& facts,
                                   const nlohmann::json& context) {
  std::string prompt = "请为";
  prompt += label;
  prompt +=
      "写 2—3 句温柔洞察。只能基于给出的真实统计与 contextMatrix "
      "里的多维节奏质地，不打分、不比较、不催促进步，也绝不提及软件名或任何设备/传感器参数。\n";
  prompt += "把冷冰冰的数据化成生活体感（例如：连轴长谈后的安静、埋头很久后的抬头、晚收工时把灯调暗、移动奔波后松松肩）。\n";
  prompt += "真实统计：";
  prompt += compact_json(facts);
  prompt += "\n脱敏背景：";
  prompt += compact_json(context);
  // The upper bound matches kLineChars, which read_insight_reply enforces by cutting. The lower
  // bound of 16 is only a request and is not checked.
  prompt += "\n每句 16—42 个汉字。\n";
  prompt += json_only_instruction(kExample);
  return prompt;
}

std::expected<std::vector<std::string>, std::string> read_insight_reply(std::string_view reply) {
  const std::optional<nlohmann::json> value = extract_reply_json(reply);
  if (!value) return std::unexpected(std::string(kInsightFormatError));
  // Extra lines are ignored, so four good sentences give three. If cleaning leaves just one, or
  // the value is not an object with a "lines" array, the result is the format error.
  std::vector<std::string> lines = read_reply_lines(*value, "lines", kLineChars, kMaxLines);
  if (lines.size() < kMinLines) return std::unexpected(std::string(kInsightFormatError));
  return lines;
}

void put_receipt_insight(ReceiptInsights& insights, const std::string& key, std::vector<std::string> lines) {
  while (insights.size() > kMaxReceiptInsights - 1) insights.erase(insights.begin());
  insights[key] = std::move(lines);
}

}  // namespace vemora
