#include "desktop_ui/tray_view.h"

#include <utility>

#include "desktop_ui/tray_model_view.h"
#include "host/snapshot_assembly.h"
#include "platform/shell.h"

namespace vemora {
namespace {

// The desktop work one refresh leaves for the event-loop thread.
struct TrayJob {
  std::optional<std::string> tooltip;             // set when the tooltip changes
  std::optional<std::vector<TrayMenuItem>> menu;  // set when the menu is rebuilt
};

// Compares and records in `cache` (see plan_tray_refresh); none when the
// tray stays as it is.
std::optional<TrayJob> plan_tray_job(TrayCache& cache, const Snapshot& snapshot,
                                     const std::optional<std::string>& toast, bool force) {
  std::optional<TrayUpdate> update = plan_tray_refresh(cache, snapshot, toast, force);
  if (!update) return std::nullopt;
  TrayJob job;
  if (update->tooltip_update) job.tooltip = std::move(update->tooltip);
  if (update->menu_rebuild) job.menu = tray_menu_items(update->menu);
  return job;
}

}  // namespace

Snapshot tray_start_snapshot(Host& host) {
  HostLocks locks = host.lock_state_and_store();
  return tray_part_snapshot(locks.state(), locks.data(), host.now_ms(), host.clock());
}

namespace tray_detail {

InitialTray initial_tray(const Snapshot& snapshot) {
  return InitialTray{
      .tooltip = tray_tooltip(tray_view(snapshot, std::nullopt)),
      .menu = tray_menu_items(tray_menu_inputs(snapshot)),
      .cache = initial_tray_cache(snapshot),
  };
}

}  // namespace tray_detail

std::expected<void, std::string> build_tray(Host& host, const Snapshot& snapshot, std::string png) {
  if (host.app == nullptr) return std::unexpected(std::string("no desktop shell to put the tray on"));
  Shell& shell = *host.app;
  tray_detail::InitialTray tray = tray_detail::initial_tray(snapshot);

  if (ShellResult made = shell.set_tray_icon(std::move(png)); !made) return made;
  if (ShellResult set = shell.set_tray_tooltip(std::move(tray.tooltip)); !set) return set;
  if (ShellResult set = shell.set_tray_menu(std::move(tray.menu)); !set) return set;

  host.lock_state()->desktop.tray = std::move(tray.cache);
  return {};
}

void refresh_tray(Shell* app, TrayCache& cache, const Snapshot& snapshot, const std::optional<std::string>& toast,
                  bool force) {
  std::optional<TrayJob> job = plan_tray_job(cache, snapshot, toast, force);
  // A status line that changed while the tooltip is held back leaves only
  // the cache to update.
  if (app == nullptr || !job || (!job->tooltip && !job->menu)) return;
  // The cache already says what the job will show, so a job the loop drops
  // (it has ended) is only repaired by a later change; that is fine at exit.
  (void)app->post([app, job = std::move(*job)]() mutable {
    if (job.tooltip) (void)app->set_tray_tooltip(std::move(*job.tooltip));
    if (job.menu) (void)app->set_tray_menu(std::move(*job.menu));
  });
}

}  // namespace vemora
