// The tray model's answers in the form tray.cpp hands to the shell.

#include <utility>

#include "app/tray.h"
#include "app/tray_model.h"

namespace vemora::tray_detail {
namespace {

std::vector<MenuLine> menu_lines(const TrayMenuInputs& inputs) {
  std::vector<MenuLine> lines;
  for (TrayMenuEntry& item : tray_menu_items(inputs)) {
    lines.push_back(MenuLine{std::move(item.id), std::move(item.label), item.separator});
  }
  return lines;
}

}  // namespace

InitialTray initial_tray(const Snapshot& snapshot) {
  return InitialTray{
      .tooltip = tray_tooltip(tray_view(snapshot, std::nullopt)),
      .menu = menu_lines(tray_menu_inputs(snapshot)),
      .cache = initial_tray_cache(snapshot),
  };
}

std::optional<TrayJob> plan_tray_job(TrayCache& cache, const Snapshot& snapshot,
                                     const std::optional<std::string>& toast, bool force) {
  std::optional<TrayUpdate> update = plan_tray_refresh(cache, snapshot, toast, force);
  if (!update) return std::nullopt;
  TrayJob job;
  if (update->tooltip_update) job.tooltip = std::move(update->tooltip);
  if (update->menu_rebuild) job.menu = menu_lines(update->menu);
  return job;
}

}  // namespace vemora::tray_detail
