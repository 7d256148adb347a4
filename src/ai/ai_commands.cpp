#include "ai/ai_commands.h"

#include <optional>
#include <string>

#include "ai/ai_http.h"
#include "ai/prompt_context.h"

namespace vemora {

nlohmann::json ai_preview_context(Host& host) {
  std::optional<LoadVector> live;
  {
    HostStateLock state = host.lock_state();
    live = state->presence.context_signals.vector;
  }
  return with_store(host, [&](const StoreData& data) { return build_prompt_context(data, host.now_ms(), live); });
}

ConnectionTestResult ai_test_connection(Host& host, const std::optional<AiSettings>& settings) {
  AiSettings tested;
  std::string nickname;
  with_store(host, [&](const StoreData& data) {
    tested = settings ? *settings : clone_ai_settings(data.settings.ai);
    nickname = data.settings.nickname;
  });
  return test_ai_connection(tested, nickname, shared_ai_http());
}

void add_ai_commands(CommandTable& table, Host& host) {
  table.add(command_row("ai_preview_context", Runs::Sync, args(),
                        [&host]() -> CommandResult { return reply_with(ai_preview_context(host)); }));
  table.add(command_row("ai_test_connection", Runs::OnAi, args(arg<std::optional<AiSettings>>("settings")),
                        [&host](std::optional<AiSettings> settings) -> CommandResult {
                          return reply_with(ai_test_connection(host, settings));
                        }));
}

}  // namespace vemora
