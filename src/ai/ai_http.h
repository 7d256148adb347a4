#pragma once
// The AI layer's HTTP: the one AI client shared by every AI call of the
// process, the JSON POST every HTTP provider goes through, with its error
// texts, and the model list of a local model server.
//
// Nothing here writes to stderr: no URL, header, key or body reaches a log.
// An error text that would repeat the bearer token (a service echoing it
// back) shows "***" in its place (ai/secret_mask.h).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"

namespace vemora {

struct AiHttpOptions {
  // When set, every AI request goes to this address instead of the one in
  // the settings, keeping its path: the test build's stand-in for the AI
  // services, so that no test reaches a real one. Never set in the program.
  std::optional<std::string> service_url;
  // A CA file trusted besides the system's (tests).
  std::optional<std::filesystem::path> extra_ca_file;
};

// The AI client: its own user agent, connections given up after 5 s, idle
// ones closed after 30 s; every request carries its own deadline.
class AiHttp {
 public:
  explicit AiHttp(AiHttpOptions options = {});

  const HttpClient& client() const { return client_; }
  // Where a request for `url` goes: the stand-in when one is set and `url`
  // is an address a request could be sent to, else `url` itself.
  std::string address(std::string_view url) const;

 private:
  std::optional<std::string> service_url_;
  HttpClient client_;
};

inline constexpr std::string_view kAiUserAgent = "mora-vi/1.0 (desktop self-care companion)";

// The process's AI client, built by its first use from the options given to
// configure_shared_ai_http (the defaults when none were).
const AiHttp& shared_ai_http();

// Sets the options the shared client is built with. Only before its first
// use (the test build calls it at start); false, changing nothing, after.
bool configure_shared_ai_http(AiHttpOptions options);

// The base address without surrounding white space and trailing "/", then
// one "/", then the path without leading "/".
std::string join_api_url(std::string_view base, std::string_view path);

// "{code} {reason phrase}", with "<unknown status code>" for a code that has
// no standard phrase.
std::string http_status_text(long status);

// POSTs `body` as JSON to `url` with a deadline of `timeout_sec` seconds
// and, when `bearer_token` is not blank, "Authorization: Bearer {token}".
// The reply's JSON value, or a short error text: "请求超时", "连不上服务",
// "请求失败：{}", "读取响应失败：{}", "服务返回 {}", "返回内容不是有效 JSON" or
// "{status}：{message}". No redirect is followed, so the token never reaches
// a second host.
std::expected<nlohmann::json, std::string> post_ai_json(const AiHttp& http, uint32_t timeout_sec,
                                                        std::string_view url, const nlohmann::json& body,
                                                        std::optional<std::string_view> bearer_token);

// The model names a local model server lists under "api/tags" of
// `base_url`, sorted by bytes without repeats; or "连接 Ollama 超时",
// "连接 Ollama 失败：{}", "Ollama 返回 {}" or "Ollama 响应无法解析：{}".
std::expected<std::vector<std::string>, std::string> list_local_models(const AiHttp& http,
                                                                       std::string_view base_url);

}  // namespace vemora
