#pragma once
// What the tray shows, worked out from a snapshot: the status line, the
// tooltip, the menu's items and whether a publication has to touch the tray
// at all. Everything here is pure; the shell applies the result on the event
// loop thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/snapshot.h"
#include "desktop_ui/tray_cache.h"
#include "core/care_levels.h"
#include "platform/tray_menu.h"
#include "store/care_type.h"

namespace vemora {

inline constexpr std::string_view kTrayIconId = "main-tray";

// The values the tray's texts are computed from.
struct TrayView {
  std::optional<std::string> toast;            // the confirmation shown for a while after a tray action
  std::optional<std::string> trip_place_name;  // none while no trip is under way
  std::vector<CareType> due_types;
  CareMap<CareItemView> care_items;
  std::string pet_activity;
  CareMode care_mode = CareMode::Normal;
  bool show_status = true;
  bool paused = false;
  bool operator==(const TrayView&) const = default;
};

TrayView tray_view(const Snapshot& snapshot, const std::optional<std::string>& toast);

// None when the status is switched off and no toast is showing.
std::optional<std::string> tray_status_line(const TrayView& view);

// "Vemora · " and the status line, which the tooltip always carries whatever
// the show-status setting says.
std::string tray_tooltip(const TrayView& view);

QuietMode tray_quiet_mode(const Snapshot& snapshot);

// What the menu is built from; a change of any of these rebuilds it.
struct TrayMenuInputs {
  uint32_t cup = 250;     // mL in one cup of water
  uint32_t seconds = 20;  // length of the gaze exercise
  QuietMode quiet = QuietMode::None;
  bool manual_mode = false;
  bool manual_running = false;
  bool operator==(const TrayMenuInputs&) const = default;
};

TrayMenuInputs tray_menu_inputs(const Snapshot& snapshot);

std::vector<TrayMenuItem> tray_menu_items(const TrayMenuInputs& inputs);

// The cache as it stands once the tray has been built from `snapshot`.
TrayCache initial_tray_cache(const Snapshot& snapshot);

// The work a publication leaves for the event loop thread.
struct TrayUpdate {
  std::string tooltip;
  bool tooltip_update = false;
  bool menu_rebuild = false;
  TrayMenuInputs menu;
  bool operator==(const TrayUpdate&) const = default;
};

// Compares what `snapshot` (with `toast`) shows with `cache` and records in
// the cache what is about to be applied. None when the tray is not installed
// or nothing visible changed. The tooltip follows a status line that changes
// by itself (the minutes since the last drink) at most every 2 s; a toast, a
// forced refresh or a change of show-status, pause or quiet mode passes at
// once.
std::optional<TrayUpdate> plan_tray_refresh(TrayCache& cache, const Snapshot& snapshot,
                                            const std::optional<std::string>& toast, bool force);

}  // namespace vemora
