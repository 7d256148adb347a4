// The otter's prompts, the reply readers, and the small pure pieces of the
// AI requests: friendly error texts, status texts, joined addresses and the
// text of a body in whatever encoding it came.

#include "ai/prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_complete.h"
#include "ai/ai_errors.h"
#include "ai/ai_http.h"
#include "ai/response_text.h"

namespace vemora {
namespace prompts_test {

using Json = nlohmann::json;

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SystemPrompt, IsThePersonaTheToneAndTheOutputRule) {
  const std::string gentle =
      "你是桌面自我duve「小水獭」，住在用户电脑边的一间暖屋里。\n"
      "你的性格：安静、温柔、克制、有生活质感，像一只会在窗边慢慢整理东西的小水獭。\n"
      "表达原则：\n"
      "- 只描述已经给出的真实事实与感受，不编造数字、地点、天气或用户行为。\n"
      "- 读取 contextMatrix 里的多维节奏特征时，只转化成生活化的体感、节奏质地或自然隐喻，绝不提及任何软件名、"
      "电池/电量、屏幕形态、CPU、麦克风、摄像头等技术词，也不臆测情绪原因。\n"
      "- 不说教、不排比、不堆砌形容词，不使用感叹号轰炸。\n"
      "- 不使用 Emoji，不使用「加油 / 打工人 / 亲爱的 / 记住 / 健康是革命的本钱」之类口号。\n"
      "- 不扮演客服，不做打分与比较，不催促、不制造焦虑。\n"
      "- 一次只说一小段，留白比填满更重要。\n"
      "语感：温和、细腻，像低声说话，句子短而有余温。\n"
      "只输出任务要求的内容，不要解释你的思路。";
  EXPECT_EQ(compose_system_prompt(TONE_GENTLE_LINE), gentle);

  EXPECT_EQ(PERSONA_PROMPT.size(), 883u);
  EXPECT_EQ(std::count(PERSONA_PROMPT.begin(), PERSONA_PROMPT.end(), '\n'), 8) << "nine lines";
  EXPECT_FALSE(PERSONA_PROMPT.ends_with('\n'));
  const std::string concise = compose_system_prompt(TONE_CONCISE_LINE);
  EXPECT_EQ(concise, std::string(PERSONA_PROMPT) + "\n语感：简洁、干净，一句话能说完就不写第二句。\n" +
                         "只输出任务要求的内容，不要解释你的思路。");
  EXPECT_EQ(std::count(concise.begin(), concise.end(), '\n'), 10);

  EXPECT_EQ(json_only_instruction(R"({"lines":["..."]})"),
            R"(严格只输出一个 JSON 对象，不要 markdown 代码块、不要额外说明。结构：{"lines":["..."]})");
}

TEST(ExtractReplyJson, FencedBlockFirstThenTheOutermostBraces) {
  struct Case {
    std::string reply;
    std::optional<Json> expected;
  };
  const Json lines = Json::parse(R"({"lines":["看看窗外"]})");
  const std::vector<Case> cases = {
      {"```json\n{\"lines\":[\"看看窗外\"]}\n```", lines},
      {"```JSON\n{\"lines\":[\"看看窗外\"]}\n```", lines},
      {"```\n{\"lines\":[\"看看窗外\"]}\n```", lines},
      {"```json\r\n{\"lines\":[\"看看窗外\"]}\r\n```", lines},
      {"好的，这是结果：{\"lines\":[\"看看窗外\"]} 希望你喜欢。", lines},
      {"```json\n[1,2]\n```", Json::array({1, 2})},
      {"```Json\n{\"a\":1}\n```", std::nullopt},
      {"```python\n{\"a\":1}\n```\n另外 {\"b\":2}", std::nullopt},
      {"```json\n{\"a\":1,}\n``` {\"b\":2}", std::nullopt},
      {"```json\n{\"a\":1}", Json{{"a", 1}}},
      {"```json\n \n``` 其后 {\"b\":2}", Json{{"b", 2}}},
      {"} 倒过来 {", std::nullopt},
      {"{\"a\":1} 和 {\"b\":2}", std::nullopt},
      {"没有 JSON", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_reply_json(c.reply), c.expected) << c.reply;
}

TEST(ReadReplyLines, SkipsWhatCannotBeShownAndStopsAtTheLimit) {
  const Json reply = Json::parse(R"({"lines":["今天也加油","3",7,"“引号里的话”","一","二","三"],"n":"x"})");
  EXPECT_EQ(read_reply_lines(reply, "lines", 34, 3), (std::vector<std::string>{"3", "引号里的话", "一"}));
  EXPECT_EQ(read_reply_lines(reply, "lines", 34, 2), (std::vector<std::string>{"3", "引号里的话"}));
  for (const Json& empty : {Json::array({"a"}), Json("text"), Json::parse(R"({"lines":"a"})"), Json::object(),
                            Json::parse(R"({"lines":["  ","加油"]})")}) {
    EXPECT_TRUE(read_reply_lines(empty, "lines", 34, 3).empty()) << empty.dump();
  }
}

TEST(CleanReplyLine, MakesOneLineFitToShow) {
  struct Case {
    std::string line;
    size_t limit;
    std::optional<std::string> expected;
  };
  const std::string fifty = repeat("水", 50);
  const std::vector<Case> cases = {
      {"  - 喝口水  ", 34, "喝口水"},
      {"- - 两个记号", 34, "- 两个记号"},
      {"• 看看远处", 34, "看看远处"},
      {"•看看远处", 34, "•看看远处"},
      {"* 站起来", 34, "站起来"},
      {"1. 第一", 34, "第一"},
      {"23、第二", 34, "第二"},
      {"4.第三", 34, "第三"},
      {"5) 括号", 34, "5) 括号"},
      {"6 空格", 34, "6 空格"},
      {"１. 全角数字", 34, "１. 全角数字"},
      {"7", 34, "7"},
      {"第一行\n\n第二\u3000行", 34, "第一行 第二 行"},
      {"\u201C\u2018两层引号\u2019\u201D", 34, "两层引号"},
      {"\"'\u201C", 34, std::nullopt},
      {" \t\u3000", 34, std::nullopt},
      {"\u201A低九引号\u201B", 34, "\u201A低九引号\u201B"},
      {"今天也要加油", 34, std::nullopt},
      {repeat("长", 40) + "一定要", 10, std::nullopt},
      {fifty, 34, repeat("水", 33) + "…"},
      {repeat("水", 34), 34, repeat("水", 34)},
      {"两个字", 0, "…"},
      {"一", 0, "一"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_reply_line(c.line, c.limit), c.expected) << c.line;
}

TEST(FriendlyAiError, FirstMatchingRowDecides) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "AI 暂时没有回应，已改用本地文案。"},
      {" \u3000 ", "AI 暂时没有回应，已改用本地文案。"},
      {"Error: Authentication required", "该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。"},
      {"please run /login first", "该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。"},
      {"连接 Ollama 超时", "AI 这次想得有点久，先把这一步交给本地的小规则。"},
      {"请求超时", "AI 这次想得有点久，先把这一步交给本地的小规则。"},
      {"401 Unauthorized：Invalid token", "密钥没有通过验证，请检查 API Key。"},
      {"Key 未配置", "密钥没有通过验证，请检查 API Key。"},
      {"请求失败：Failed to connect", "暂时连不上 AI 服务，本地的关怀照常运行。"},
      {"连不上服务", "暂时连不上 AI 服务，本地的关怀照常运行。"},
      {"dns lookup failed", "暂时连不上 AI 服务，本地的关怀照常运行。"},
      {"DNS lookup failed", "AI 暂时没有回应，已改用本地文案。"},
      {"返回内容不是有效 JSON", "AI 的回复没有读懂，已改用本地文案。"},
      {"本机模型没有返回内容", "AI 的回复没有读懂，已改用本地文案。"},
      {"  还没有填写模型名 ", "还没有填写模型名"},
      {"还没有填写 API Key", "还没有填写 API Key"},
      {"Ollama 返回 404 Not Found", "Ollama 返回 404 Not Found"},
      {"还没有选择本机 Agent", "AI 暂时没有回应，已改用本地文案。"},
      {"服务返回 502 Bad Gateway", "AI 暂时没有回应，已改用本地文案。"},
  };
  for (const auto& [raw, friendly] : cases) EXPECT_EQ(friendly_ai_error(raw), friendly) << raw;
}

TEST(AiHttpTexts, StatusTextsAndJoinedAddresses) {
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(401), "401 Unauthorized");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");

  EXPECT_EQ(join_api_url(" https://host/v1/// ", "/chat/completions"), "https://host/v1/chat/completions");
  EXPECT_EQ(join_api_url("http://127.0.0.1:11434", "api/tags"), "http://127.0.0.1:11434/api/tags");
  EXPECT_EQ(join_api_url("http://h/", "//api/chat"), "http://h/api/chat");
  EXPECT_EQ(join_api_url("http://h", " a "), "http://h/ a ") << "the path is not trimmed";
  EXPECT_EQ(join_api_url("", "x"), "/x");
}

TEST(OpenaiReplyText, OnlyTheFirstChoicesMessageContent) {
  EXPECT_EQ(openai_reply_text(Json::parse(R"({"choices":[{"message":{"content":" "}},{"message":{"content":"b"}}]})")),
            " ");
  for (const char* text : {R"({"choices":[]})", R"({"choices":[{"message":{"content":1}}]})",
                           R"({"choices":[{"text":"a"}]})", R"({"choices":{"message":{"content":"a"}}})", "null",
                           R"(["a"])"}) {
    EXPECT_EQ(openai_reply_text(Json::parse(text)), std::nullopt) << text;
  }
}

TEST(ResponseText, CharsetOrByteOrderMarkAndReplacementCharacters) {
  const std::string gbk = "\xC4\xE3\xBA\xC3";  // 你好
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string body;
    std::string content_type;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "", "plain"},
      {"\xEF\xBB\xBF{}", "application/json; charset=gbk", "{}"},
      {gbk, "text/plain; charset=\"GBK\"", "你好"},
      {gbk, "text/plain;charset=gb2312", "你好"},
      {gbk, "text/plain; charset=no-such-thing", r + r + r},
      {"\xFE\xFF\x4F\x60\x59\x7D", "", "你好"},
      {"\xFF\xFE\x60\x4F\x7D", "", "你" + r},
      {"\x60\x4F\x7D\x59", "application/json; charset=utf-16", "你好"},
      {std::string("\x00\xD8\x41\x00", 4), "application/json; charset=utf-16le", r + "A"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "café"},
      {"\xED\xA0\x80", "", r + r + r},
      {"\xF0\x9F\x98", "", r},
      {"a\xC0\xAF" "b", "", "a" + r + r + "b"},
      {"\xF0\x9F\x98\x80", "text/plain; charset=utf-8", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_response_text(c.body, c.content_type), c.expected) << c.content_type;
  }
  EXPECT_EQ(charset_of("application/json; Charset = \"UTF-8\" ; q=1"), "utf-8");
  EXPECT_EQ(charset_of("text/plain"), "");
}

}  // namespace
}  // namespace vemora
