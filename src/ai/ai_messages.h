#pragma once
// The AI layer's own texts: the raw errors of the requests (for diagnosis,
// each passed through friendly_ai_error before a user sees it) and the user
// texts of the connection test.

#include <string_view>

namespace vemora::ai_text {

// Configuration gaps, found before anything is sent.
inline constexpr std::string_view kNoProvider = "还没有选择 AI 接入方式";
inline constexpr std::string_view kNoBaseUrl = "还没有填写接口地址";
inline constexpr std::string_view kNoApiKey = "还没有填写 API Key";
inline constexpr std::string_view kNoModel = "还没有填写模型名";
inline constexpr std::string_view kNoOllamaModel = "还没有选择本机模型";
inline constexpr std::string_view kNoAgent = "还没有选择本机 Agent";
inline constexpr std::string_view kNoAcpAgent = "还没有选择本机 ACP Agent";
inline constexpr std::string_view kNoGatewayUrl = "还没有填写本机 Agent 网关地址";

// Answers without a usable text.
inline constexpr std::string_view kEmptyServiceReply = "服务没有返回内容";
inline constexpr std::string_view kEmptyLocalModelReply = "本机模型没有返回内容";
inline constexpr std::string_view kUnreadableGatewayReply = "本机 Agent 没有返回可识别的内容";
// "{}": why the agent job ended without a result.
inline constexpr std::string_view kAgentJobUnfinished = "本机 Agent 任务未完成：";

// post_ai_json.
inline constexpr std::string_view kRequestTimedOut = "请求超时";
inline constexpr std::string_view kCannotConnect = "连不上服务";
inline constexpr std::string_view kRequestFailed = "请求失败：";       // + the client's description
inline constexpr std::string_view kReadFailed = "读取响应失败：";      // + the client's description
inline constexpr std::string_view kServiceAnswered = "服务返回 ";      // + the status text
inline constexpr std::string_view kReplyNotJson = "返回内容不是有效 JSON";
inline constexpr std::string_view kServiceError = "服务返回错误";
inline constexpr std::string_view kColon = "：";

// list_local_models.
inline constexpr std::string_view kOllamaTimedOut = "连接 Ollama 超时";
inline constexpr std::string_view kOllamaFailed = "连接 Ollama 失败：";      // + the client's description
inline constexpr std::string_view kOllamaAnswered = "Ollama 返回 ";          // + the status text
inline constexpr std::string_view kOllamaUnreadable = "Ollama 响应无法解析：";  // + the description

// The user texts friendly_ai_error chooses from.
inline constexpr std::string_view kFriendlyLogin = "该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。";
inline constexpr std::string_view kFriendlyTimeout = "AI 这次想得有点久，先把这一步交给本地的小规则。";
inline constexpr std::string_view kFriendlyKey = "密钥没有通过验证，请检查 API Key。";
inline constexpr std::string_view kFriendlyOffline = "暂时连不上 AI 服务，本地的关怀照常运行。";
inline constexpr std::string_view kFriendlyUnreadable = "AI 的回复没有读懂，已改用本地文案。";
inline constexpr std::string_view kFriendlyFallback = "AI 暂时没有回应，已改用本地文案。";

// Local agent runs, one-shot and over ACP; a text with a detail in its
// middle is given as its pieces.
inline constexpr std::string_view kNoAgentCommand = "还没有选择本机 Agent 命令";
inline constexpr std::string_view kUnknownPresetOpen = "不认识的 Agent 预设「";  // + the id as passed
inline constexpr std::string_view kStartFailedOpen = "无法启动本机 Agent「";     // + the command
inline constexpr std::string_view kStartFailedClose = "」：";                    // + the system's text
// Why a run was not started: a NUL would cut the text the agent receives.
inline constexpr std::string_view kPromptHoldsNul = "提示或参数中含有空字符（NUL），已停止运行";
inline constexpr std::string_view kQuoteClose = "」";
inline constexpr std::string_view kWaitFailed = "等待本机 Agent 失败：";  // + the system's text
inline constexpr std::string_view kAgentTimedOut = "本机 Agent 超时未返回";
inline constexpr std::string_view kAgentFailed = "本机 Agent 出错：";  // + the start of its standard error
inline constexpr std::string_view kAgentEndedBadly = "本机 Agent 没有正常结束";
inline constexpr std::string_view kAgentNoOutput = "本机 Agent 没有输出内容";
inline constexpr std::string_view kAcpNoInput = "无法连接本机 Agent 的输入";
inline constexpr std::string_view kAcpNoOutput = "无法读取本机 Agent 的输出";
inline constexpr std::string_view kAcpCannotEncode = "无法编码 ACP 请求：";  // + the description
inline constexpr std::string_view kAcpCannotSend = "无法发送 ACP 请求：";    // + the system's text
inline constexpr std::string_view kAcpError = "ACP：";                     // + what went wrong
inline constexpr std::string_view kAcpNoSession = "没有开启会话";
inline constexpr std::string_view kAcpAgentError = "本机 Agent 返回错误";
// An agent that has not been signed in (the same text the user sees).
inline constexpr std::string_view kAgentLoggedOut = kFriendlyLogin;

// The connection test.
inline constexpr std::string_view kTestNoProvider = "先在设置里选择一种接入方式";
inline constexpr std::string_view kTestNotReady = "接入参数还没填完整";

}  // namespace vemora::ai_text
