#pragma once
// The AI settings page's test button: one short greeting through the
// provider being set up, with how long it took, a one-line preview of the
// answer, a local model server's models and, on failure, a user text. The
// test changes nothing: no save, no snapshot, no usage event, no lastError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_http.h"
#include "store/ai_settings.h"
#include "base/json/record.h"

namespace vemora {

struct ConnectionTestResult {
  bool ok = false;  // the provider answered
  AiProvider provider = AiProvider::Disabled;
  uint64_t latency_ms = 0;  // start of the test to the end of the provider call; 0 when none was made
  std::string preview;      // empty unless ok
  std::vector<std::string> models;  // a local model server's, when listing them worked
  std::optional<std::string> error;  // the user text of the failure; none when ok
  bool operator==(const ConnectionTestResult&) const = default;
};

// Runs the test with `settings` (`enabled` is not looked at) and greets
// `nickname`. Blocks for as long as the provider takes.
ConnectionTestResult test_ai_connection(const AiSettings& settings, std::string_view nickname, const AiHttp& http);

// The greeting the test asks for.
std::string connection_test_prompt(std::string_view nickname);

// The short line of an answer the test shows: its JSON "line", else its
// first line fit to show, else the start of the trimmed answer.
std::string connection_preview(std::string_view answer);

}  // namespace vemora

// Written only (the answer of ai_test_connection).
template <>
struct vemora::json::Record<vemora::ConnectionTestResult> {
  using T = vemora::ConnectionTestResult;
  static constexpr std::string_view name = "ConnectionTestResult";
  static constexpr auto fields = field_list(
      field("ok", &T::ok),
      field("provider", &T::provider),
      field("latencyMs", &T::latency_ms),
      field("preview", &T::preview),
      field("models", &T::models),
      field("error", &T::error)
  );
};
