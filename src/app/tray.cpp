#include "app/tray.h"

#include <utility>

#include "platform/shell.h"

namespace vemora {
namespace {

std::vector<TrayMenuItem> shell_menu(std::vector<tray_detail::MenuLine> lines) {
  std::vector<TrayMenuItem> items;
  items.reserve(lines.size());
  for (tray_detail::MenuLine& line : lines) {
    items.push_back(line.separator ? TrayMenuItem::separator()
                                   : TrayMenuItem::item(std::move(line.id), std::move(line.label)));
  }
  return items;
}

}  // namespace

std::expected<void, std::string> build_tray(Host& host, const Snapshot& snapshot, std::string png) {
  if (host.app == nullptr) return std::unexpected(std::string("no desktop shell to put the tray on"));
  Shell& shell = *host.app;
  tray_detail::InitialTray tray = tray_detail::initial_tray(snapshot);

  if (ShellResult made = shell.set_tray_icon(std::move(png)); !made) return made;
  if (ShellResult set = shell.set_tray_tooltip(std::move(tray.tooltip)); !set) return set;
  if (ShellResult set = shell.set_tray_menu(shell_menu(std::move(tray.menu))); !set) return set;

  host.lock_state()->tray = std::move(tray.cache);
  return {};
}

void refresh_tray(Shell* app, TrayCache& cache, const Snapshot& snapshot, const std::optional<std::string>& toast,
                  bool force) {
  std::optional<tray_detail::TrayJob> job = tray_detail::plan_tray_job(cache, snapshot, toast, force);
  // A status line that changed while the tooltip is held back leaves only
  // the cache to update.
  if (app == nullptr || !job || (!job->tooltip && !job->menu)) return;
  // The cache already says what the job will show, so a job the loop drops
  // (it has ended) is only repaired by a later change; that is fine at exit.
  (void)app->post([app, job = std::move(*job)]() mutable {
    if (job.tooltip) (void)app->set_tray_tooltip(std::move(*job.tooltip));
    if (job.menu) (void)app->set_tray_menu(shell_menu(std::move(*job.menu)));
  });
}

}  // namespace vemora
