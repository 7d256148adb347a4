#pragma once
// The tray icon on the desktop: built once at start-up from the first
// snapshot, then kept in step with every publication.
//
// The tray is touched only on the event-loop thread. A refresh runs under
// the HostState lock on whatever thread publishes, so it only decides what
// changed, records that in the tray cache and posts the desktop work; it
// never waits for the loop, whose tray handlers take the HostState lock
// themselves.
//
// This header names neither the shell's nor the tray model's menu item (they
// share a name), so that publication, which works with the shell, can
// include it; the model's side lives in tray_plan.cpp.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/host.h"
#include "app/snapshot.h"
#include "app/tray_cache.h"

namespace vemora {

class Shell;

// Builds the tray from `snapshot`: the icon from `png` (PNG bytes), the
// tooltip and the menu, then fills `HostState.tray` from the same snapshot
// (taking the HostState lock after the desktop calls, so the caller holds
// no lock). Called once by start-up on the event-loop thread; an error means
// no usable tray, and start-up stops. The menu's clicks go to whatever
// handler start-up gives the shell.
std::expected<void, std::string> build_tray(Host& host, const Snapshot& snapshot, std::string png);

// Brings the tray in line with `snapshot` (and the toast, when one is
// showing). The caller holds the HostState lock that guards `cache`. Does
// nothing while the tray is not installed; posts one job to the event-loop
// thread when the tooltip or the menu must change and returns without
// waiting. `app` may be null (nothing is posted then, the cache still
// follows).
void refresh_tray(Shell* app, TrayCache& cache, const Snapshot& snapshot, const std::optional<std::string>& toast,
                  bool force);

namespace tray_detail {

// One line of the menu, separators included.
struct MenuLine {
  std::string id;
  std::string label;
  bool separator = false;
  bool operator==(const MenuLine&) const = default;
};

// The tray as start-up builds it: what it shows and the cache that says so.
struct InitialTray {
  std::string tooltip;
  std::vector<MenuLine> menu;
  TrayCache cache;
};

InitialTray initial_tray(const Snapshot& snapshot);

// The desktop work one refresh leaves for the event-loop thread.
struct TrayJob {
  std::optional<std::string> tooltip;         // set when the tooltip changes
  std::optional<std::vector<MenuLine>> menu;  // set when the menu is rebuilt
};

// Compares and records in `cache` (see plan_tray_refresh); none when the
// tray stays as it is.
std::optional<TrayJob> plan_tray_job(TrayCache& cache, const Snapshot& snapshot,
                                     const std::optional<std::string>& toast, bool force);

}  // namespace tray_detail

}  // namespace vemora
