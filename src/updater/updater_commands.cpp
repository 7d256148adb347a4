#include "updater/updater_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/launch_detached.h"
#include "platform/linux/file_manager.h"
#include "platform/shell.h"

namespace vemora {
namespace {

constexpr auto kFileManagerTimeout = std::chrono::seconds(5);

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

CommandResult state_reply(const std::expected<UpdateState, std::string>& state) {
  if (!state) return std::unexpected(state.error());
  return Reply{write_update_state(*state)};
}

void run_pass(AsyncRuntime& runtime, Shell* app, std::shared_ptr<Updater> updater, std::chrono::milliseconds period) {
  const std::optional<UpdateState> last = updater->cached_update_state();
  auto checked = check_for_update(*updater, false);
  if (checked && update_state_changed(last, *checked) && app != nullptr) {
    (void)app->emit("tova://update-state", write_update_state(*checked));
  }
  runtime.after(period, [&runtime, app, updater = std::move(updater), period]() mutable {
    // The check waits on the network: in the update service's lane.
    runtime.spawn_network(NetworkService::Updates, [&runtime, app, updater = std::move(updater), period]() mutable {
      run_pass(runtime, app, std::move(updater), period);
    });
  });
}

}  // namespace

std::expected<void, std::string> launch_installer(const std::filesystem::path& path) {
  const std::string ext = lower_extension(path);
  if (ext == "deb" || ext == "rpm") return launch_detached({"xdg-open", path.string()});
  if (ext == "appimage") {
    // A running copy would only be raised by a second one, so the new one
    // is started by the user once this one has quit.
    if (::chmod(path.c_str(), 0700) != 0) return std::unexpected(std::generic_category().message(errno));
    if (file_manager_show_items({file_uri(path)}, kFileManagerTimeout)) return {};
    // A desktop without the file manager's bus service (or without a
    // session bus) still opens folders: show the one the file is in.
    return launch_detached({"xdg-open", path.parent_path().string()});
  }
  return std::unexpected("这种安装包（." + ext + "）不能在本系统上运行");
}

void update_check_loop(AsyncRuntime& runtime, Shell* app, std::shared_ptr<Updater> updater,
                       std::chrono::milliseconds first_delay, std::chrono::milliseconds period) {
  runtime.after(first_delay, [&runtime, app, updater = std::move(updater), period]() mutable {
    runtime.spawn_network(NetworkService::Updates, [&runtime, app, updater = std::move(updater), period]() mutable {
      run_pass(runtime, app, std::move(updater), period);
    });
  });
}

void add_update_commands(CommandTable& table, Host& host, std::shared_ptr<Updater> updater) {
  table.add(command_row("update_check", Runs::OnUpdates, args(arg<std::optional<bool>>("force")),
                        [updater](std::optional<bool> force) -> CommandResult {
                          return state_reply(check_for_update(*updater, force.value_or(false)));
                        }));
  table.add(command_row("update_peek", Runs::Sync, args(), [updater]() -> CommandResult {
    const std::optional<UpdateState> stored = updater->cached_update_state();
    return stored ? Reply{write_update_state(*stored)} : null_reply();
  }));
  table.add(command_row("update_open_download_page", Runs::Sync, args(arg<std::string>("url")),
                        [](std::string url) -> CommandResult {
                          auto checked = check_update_url(url);
                          if (!checked) return std::unexpected(checked.error());
                          if (auto opened = launch_detached({"xdg-open", *checked}); !opened) {
                            return std::unexpected("无法打开浏览器：" + opened.error());
                          }
                          return null_reply();
                        }));
  table.add(command_row(
      "update_download_and_install", Runs::OnUpdates,
      args(arg<std::string>("url"), arg<std::string>("version"), arg<std::optional<std::string>>("sha256")),
      [&host, updater](std::string url, std::string /*version*/, std::optional<std::string> sha256) -> CommandResult {
        Shell* app = host.app;
        auto progress = [app](const UpdateProgress& step) {
          if (app != nullptr) (void)app->emit("tova://update-progress", write_update_progress(step));
        };
        std::optional<std::string_view> digest;
        if (sha256) digest = *sha256;
        auto name = download_and_install_update(*updater, url, digest, progress);
        if (!name) return std::unexpected(name.error());
        return Reply{nlohmann::json(*name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
      }));
  table.add(command_row("update_cancel_download", Runs::Sync, args(), [updater]() -> CommandResult {
    return Reply{cancel_update_download(*updater) ? "true" : "false"};
  }));
}

}  // namespace vemora
