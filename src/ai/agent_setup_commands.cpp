#include "ai/agent_setup_commands.h"

#include <exception>

#include "platform/launch_detached.h"

namespace vemora {
namespace {

constexpr std::string_view kInstallBusy = "已经有一个 Agent 正在安装，等它结束或先取消再试。";
constexpr std::string_view kJobBrokeDown = "安装任务没有正常结束：";

const AiHttp& http_of(const AgentSetupOptions& options) {
  return options.http != nullptr ? *options.http : shared_ai_http();
}

std::string stored_ollama_url(Host& host) {
  return with_store(host, [](const StoreData& data) { return data.settings.ai.ollama_url; });
}

uint64_t seconds_since(InstallClock::time_point start) {
  const auto passed = std::chrono::duration_cast<std::chrono::seconds>(InstallClock::now() - start).count();
  return passed < 0 ? 0 : static_cast<uint64_t>(passed);
}

}  // namespace

LocalAiEnv ai_detect_local_env(Host& host, const std::optional<std::string>& ollama_url,
                               const AgentSetupOptions& options) {
  const std::string url = ollama_url ? *ollama_url : stored_ollama_url(host);
  return detect_local_ai_env(http_of(options), url, options.install.find);
}

std::expected<InstallResult, std::string> ai_install_agent(Host& host, const std::string& agent_id,
                                                           bool use_cn_mirror, const AgentSetupOptions& options) {
  const std::string ollama_url = stored_ollama_url(host);

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(host.agent_install.mutex);
    if (host.agent_install.job) return std::unexpected(std::string(kInstallBusy));
    host.agent_install.job = AgentInstallJob{cancel};
  }
  // Empties the slot however this ends, but only of this install's own
  // flag: the slot never holds another's while this one runs, and nothing
  // else may empty it.
  struct SlotRelease {
    AgentInstallSlot& slot;
    const std::shared_ptr<std::atomic<bool>>& flag;
    ~SlotRelease() {
      std::lock_guard lock(slot.mutex);
      if (slot.job && slot.job->cancel == flag) slot.job.reset();
    }
  } release{host.agent_install, cancel};

  const auto started = InstallClock::now();
  Shell* app = host.app;
  const InstallProgressSink emit = [app](const InstallProgress& payload) { emit_install_progress(app, payload); };
  InstallResult result;
  try {
    result = install_agent_job(emit, agent_id, use_cn_mirror, cancel, options.install);
  } catch (const std::exception& e) {
    result = InstallResult{};
    result.agent_id = agent_id;
    result.error = std::string(kJobBrokeDown) + e.what();
  } catch (...) {
    result = InstallResult{};
    result.agent_id = agent_id;
    result.error = std::string(kJobBrokeDown) + "unknown";
  }

  result.env = detect_local_ai_env(http_of(options), ollama_url, options.install.find);

  if (result.ok) {
    const AgentPreset* preset = find_agent_preset(result.agent_id);
    emit(InstallProgress{result.agent_id, preset != nullptr ? std::string(preset->name) : result.agent_id,
                         std::string(install_stage::kDone), kInstallDonePercent, std::string(kInstallDoneText),
                         seconds_since(started), std::nullopt});
  }
  return result;
}

bool ai_install_agent_cancel(Host& host) {
  std::lock_guard lock(host.agent_install.mutex);
  if (!host.agent_install.job) return false;
  host.agent_install.job->cancel->store(true);
  return true;
}

void add_agent_setup_commands(CommandTable& table, Host& host, AgentSetupOptions options) {
  if (!options.launch) options.launch = launch_detached;
  const auto shared = std::make_shared<const AgentSetupOptions>(std::move(options));

  table.add(command_row("ai_detect_local_env", Runs::OnAi, args(arg<std::optional<std::string>>("ollamaUrl")),
                        [&host, shared](std::optional<std::string> url) -> CommandResult {
                          return Reply{local_ai_env_json(ai_detect_local_env(host, url, *shared))};
                        }));
  table.add(command_row("ai_open_agent_login", Runs::Sync, args(arg<std::string>("agentId")),
                        [shared](std::string agent_id) -> CommandResult {
                          auto opened = open_agent_login(agent_id, shared->launch);
                          if (!opened) return std::unexpected(std::move(opened.error()));
                          return reply_with(*opened);
                        }));
  table.add(command_row("ai_install_agent", Runs::OnAi,
                        args(arg<std::string>("agentId"), arg<std::optional<bool>>("useCnMirror")),
                        [&host, shared](std::string agent_id, std::optional<bool> mirror) -> CommandResult {
                          auto result = ai_install_agent(host, agent_id, mirror.value_or(false), *shared);
                          if (!result) return std::unexpected(std::move(result.error()));
                          return reply_with(*result);
                        }));
  table.add(command_row("ai_install_agent_cancel", Runs::Sync, args(),
                        [&host]() -> CommandResult { return reply_with(ai_install_agent_cancel(host)); }));
}

}  // namespace vemora
