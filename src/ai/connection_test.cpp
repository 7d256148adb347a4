/*
 * Sends one greeting request through the settings passed in and packs the outcome, good or bad,
 * into a ConnectionTestResult. The Ollama model listing comes first, so a result can carry models
 * even when it ends in an error. Two early returns then stop before any completion call, one for a
 * disabled provider and one for settings that are not ready. A successful answer goes through
 * connection_preview, which moves from the strictest reading to the loosest until something can be
 * shown.
 */
#include "ai/connection_test.h"

#include <chrono>

#include "base/utf8.h"
#include "ai/ai_complete.h"
#include "ai/ai_errors.h"
#include "ai/ai_messages.h"
#include "ai/prompts.h"
#include "base/white_space.h"

namespace vemora {
namespace {

constexpr size_t kPreviewChars = 25;
constexpr size_t kRawPreviewChars = 40;

}  // namespace

std::string connection_test_prompt(std::string_view nickname) {
  return "这是第一次连线测试。请用一句 25 字以内的话，像小水獭刚搬进房间那样，向「" + std::string(nickname) +
         "」轻轻打个招呼。只输出这句话。";
}

std::string connection_preview(std::string_view answer) {
  const std::optional<nlohmann::json> value = extract_reply_json(answer);
  // Stays true when the JSON had a string "line" that the cleaning refused. That skips the scan
  // below, which would otherwise offer pieces of the raw JSON as the preview.
  bool line_found = false;
  if (value && value->is_object()) {
    const auto line = value->find("line");
    if (line != value->end() && line->is_string()) {
      line_found = true;
      if (auto clean = clean_reply_line(line->get_ref<const std::string&>(), kPreviewChars)) return *clean;
    }
  }
  if (!line_found) {
    size_t start = 0;
    // With `<=`, an empty answer or one ending in a newline gets a last pass on an empty piece,
    // and the npos check then ends the loop.
    while (start <= answer.size()) {
      const size_t end = answer.find('\n', start);
      const std::string_view line = answer.substr(start, end == std::string_view::npos ? end : end - start);
      if (auto clean = clean_reply_line(line, kPreviewChars)) return *clean;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return std::string(first_chars(trim_white_space(answer), kRawPreviewChars));
}

ConnectionTestResult test_ai_connection(const AiSettings& settings, std::string_view nickname, const AiHttp& http) {
  const auto started = std::chrono::steady_clock::now();
  ConnectionTestResult result;
  result.provider = settings.provider;
  if (settings.provider == AiProvider::Ollama) {
    // A failed listing only leaves the list empty; the test goes on.
    if (auto models = list_local_models(http, settings.ollama_url)) result.models = std::move(*models);
  }
  if (settings.provider == AiProvider::Disabled) {
    result.error = std::string(ai_text::kTestNoProvider);
    return result;
  }
  if (!ai_settings_ready(settings)) {
    result.error = std::string(ai_text::kTestNotReady);
    return result;
  }

  const std::string system_prompt = compose_system_prompt(TONE_GENTLE_LINE);
  const std::string user_prompt = connection_test_prompt(nickname);
  const nlohmann::json context = nlohmann::json::object();
  const AiReply reply = ai_complete(AiRequest{.settings = settings,
                                              .task = "connection",
                                              .system_prompt = system_prompt,
                                              .user_prompt = user_prompt,
                                              .context = context},
                                    http);
  // The clock started before the model listing, so for Ollama this figure holds the listing as
  // well as the completion.
  result.latency_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  if (!reply) {
    result.error = friendly_ai_error(reply.error());
    return result;
  }
  result.ok = true;
  result.preview = connection_preview(*reply);
  return result;
}

}  // namespace vemora
