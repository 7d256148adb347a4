#pragma once
// The bookkeeping of the windows, the bubble and the tray: what the bubble
// shows and where, the sample bubble, the toast, the page waiting for the
// main window. Not saved; the HostState lock guards it.

#include <cstdint>
#include <optional>
#include <string>

#include "desktop_ui/pending_route.h"
#include "desktop_ui/tray_cache.h"
#include "store/settings_sections.h"

namespace vemora {

// How long a toast stays in the tray's tooltip.
inline constexpr int64_t kToastMs = 3500;

// The sample bubble the settings page asked for.
struct CloudPreview {
  std::string id;  // "preview_" and the time it was asked for
  PreviewAction action = PreviewAction::Water;
  CloudPosition position = CloudPosition::BottomRight;
  bool operator==(const CloudPreview&) const = default;
};

// Whether the desktop shows the tray icon: not known until the desktop has
// been asked (a start at login waits a while for its panel), then found or
// not; a tray that comes up later makes it present for good.
enum class TrayHostState : uint8_t { Undecided, Present, Missing };

struct DesktopUiRuntime {
  std::string cloud_place_key;  // display, work area and font scale of the bubble's last placement
  TrayCache tray;
  std::string display_key;  // the display layout of the last refresh
  std::optional<std::string> cloud_key;  // what the bubble shows: a prompt, guide or away key
  std::optional<CloudPreview> preview;
  std::optional<std::string> closed_away_id;
  std::optional<std::string> toast_text;
  int64_t toast_until = 0;  // meaningful only while toast_text is set
  std::optional<PendingRoute> pending_route;
  int64_t cloud_hide_not_before = 0;
  bool cloud_shown = false;
  CloudPosition cloud_corner = CloudPosition::BottomRight;  // latched when a new bubble key comes up
  TrayHostState tray_host = TrayHostState::Undecided;
  // The notification saying where a closed main window went, without a
  // tray, has been shown in this run.
  bool closed_without_tray_told = false;
};

}  // namespace vemora
