#pragma once
// The tray icon on the desktop: built once at start-up from the first
// snapshot, then kept in step with every publication.
//
// The tray is touched only on the event-loop thread. A refresh runs under
// the HostState lock on whatever thread publishes, so it only decides what
// changed, records that in the tray cache and posts the desktop work; it
// never waits for the loop, whose tray handlers take the HostState lock
// themselves.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/snapshot.h"
#include "desktop_ui/tray_cache.h"
#include "platform/tray_menu.h"

namespace vemora {

class Shell;

// Builds the tray from `snapshot`: the icon from `png` (PNG bytes), the
// tooltip and the menu, then fills `HostState.tray` from the same snapshot
// (taking the HostState lock after the desktop calls, so the caller holds
// no lock). Called once by start-up on the event-loop thread; an error means
// no usable tray, and start-up stops. The menu's clicks go to whatever
// handler start-up gives the shell.
std::expected<void, std::string> build_tray(Host& host, const Snapshot& snapshot, std::string png);

// The part of a snapshot the tray reads (the care timers, the otter's
// activity, the trip under way, the run-time state, the settings and the
// time), built without the history the pages need: start-up builds the tray
// from it, so the tray does not wait for a year of history to be written as
// text; the monitor's first tick publishes the whole snapshot a second
// later. Takes the HostState and store locks.
Snapshot tray_start_snapshot(Host& host);

// Brings the tray in line with `snapshot` (and the toast, when one is
// showing). The caller holds the HostState lock that guards `cache`. Does
// nothing while the tray is not installed; posts one job to the event-loop
// thread when the tooltip or the menu must change and returns without
// waiting. `app` may be null (nothing is posted then, the cache still
// follows).
void refresh_tray(Shell* app, TrayCache& cache, const Snapshot& snapshot, const std::optional<std::string>& toast,
                  bool force);

namespace tray_detail {

// The tray as start-up builds it: what it shows and the cache that says so.
struct InitialTray {
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  TrayCache cache;
};

InitialTray initial_tray(const Snapshot& snapshot);

}  // namespace tray_detail

}  // namespace vemora
