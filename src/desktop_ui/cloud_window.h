#pragma once
// Where floating windows go: the display list every placement starts from,
// and the arithmetic that puts the cloud bubble in a corner of a work area.
//
// Everything here is pure but for the two display queries, which ask the
// shell. All rectangles are in logical pixels; the caller multiplies by the
// display's scale factor when it moves a window.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/monitor_info.h"
#include "platform/screen_geometry.h"
#include "platform/shell.h"
#include "store/settings_sections.h"

namespace vemora {

inline constexpr std::string_view kCloudLabel = "cloud";
inline constexpr std::string_view kCloudPreviewLabel = "cloud-preview";

// Stands in for the display list when it is empty: a common laptop screen
// with a 25-pixel menu bar on top.
MonitorInfo fallback_monitor();

// The shell's displays in enumeration order, each named ("display-{i}" when
// the system gives none) and labelled; empty when the enumeration fails.
std::vector<MonitorInfo> list_monitors(Shell& shell);

// The first display marked primary, else the first one, else the fallback.
MonitorInfo pick_primary_monitor(const std::vector<MonitorInfo>& monitors);

// Asks the shell again, so a scale changed since the list was taken is seen.
// `name` is a name from `list_monitors`; 2.0 when no display answers to it or
// the enumeration fails.
double monitor_scale_factor(Shell& shell, std::string_view name);

// The bubble grows with the font scale (percent, held to 100..200) so larger
// text still fits: 360 × 260 at 100, 460 × 400 at 200.
ScreenSize cloud_bubble_size(uint32_t font_scale);

// The bubble's rectangle in `work_area` for `corner`, shrunk to fit a small
// work area and kept 16 pixels inside it.
ScreenRect cloud_window_rect(const ScreenRect& work_area, CloudPosition corner, uint32_t width, uint32_t height);

// Whether the corner lies on the right of the screen.
bool is_right_corner(CloudPosition corner);

// Builds the bubble window `label` (hidden, 360 x 260) unless it exists;
// `preview` picks the page "index.html#cloud-preview" over "index.html#cloud".
ShellResult ensure_cloud_window(Shell& shell, std::string_view label, bool preview);

// Hides "cloud-preview" when it exists; errors are ignored.
void hide_cloud_preview_window(Shell& shell);

// Moves and sizes `label` to `rect` (logical pixels) times `scale`; false
// when the window does not exist. Errors of the move and resize are ignored.
bool move_cloud_window(Shell& shell, std::string_view label, const ScreenRect& rect, double scale);

}  // namespace vemora
