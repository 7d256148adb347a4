#include "desktop_ui/cloud_window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace vemora {

namespace {

constexpr double kUnknownScale = 2.0;

// The name a display without a system name goes by.
std::string unnamed_display_name(size_t index) { return "display-" + std::to_string(index); }

// The index inside a name of the "display-{i}" form, written as
// `unnamed_display_name` writes it (no sign, no leading zeros).
std::optional<size_t> unnamed_display_index(std::string_view name) {
  constexpr std::string_view prefix = "display-";
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  size_t index = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

int32_t clamp_to_i32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Rounds half away from zero; only ever given small positive values.
int64_t round_half_away(double v) { return static_cast<int64_t>(std::round(v)); }

bool is_top(CloudPosition corner) { return static_cast<uint8_t>(corner) < 2; }

}  // namespace

bool is_right_corner(CloudPosition corner) { return (static_cast<uint8_t>(corner) & 1U) != 0; }

MonitorInfo fallback_monitor() {
  MonitorInfo display;
  display.name = "fallback";
  display.label = "主显示器";
  display.work_area = ScreenRect{0, 25, 1440, 875};
  display.position = ScreenPoint{0, 0};
  display.size = ScreenSize{1440, 900};
  display.primary = true;
  return display;
}

std::vector<MonitorInfo> list_monitors(Shell& shell) {
  auto enumerated = shell.monitors();
  if (!enumerated) return {};
  std::vector<MonitorInfo> displays = std::move(*enumerated);

  // The shell marks the primary display itself, so the mark stays on that
  // entry: matching by name would move it to the first display whenever the
  // primary one has no system name, and the bubble would open on a screen
  // the user does not look at.
  auto primary = std::ranges::find_if(displays, &MonitorInfo::primary);
  for (size_t i = 0; i < displays.size(); ++i) {
    MonitorInfo& display = displays[i];
    if (display.name.empty()) display.name = unnamed_display_name(i);
    display.primary = primary != displays.end() && &display == &*primary;
    display.label = display.primary ? display.name + "（主显示器）" : display.name;
  }
  return displays;
}

MonitorInfo pick_primary_monitor(const std::vector<MonitorInfo>& monitors) {
  auto primary = std::ranges::find_if(monitors, &MonitorInfo::primary);
  if (primary != monitors.end()) return *primary;
  if (!monitors.empty()) return monitors.front();
  return fallback_monitor();
}

double monitor_scale_factor(Shell& shell, std::string_view name) {
  auto enumerated = shell.monitors();
  if (!enumerated) return kUnknownScale;
  const std::vector<MonitorInfo>& displays = *enumerated;
  for (const MonitorInfo& display : displays)
    if (!display.name.empty() && display.name == name) return display.scale_factor;
  // A display without a system name is known only by its place in the
  // enumeration; guessing 2.0 for it would double or halve the bubble on
  // every screen whose scale is not 2.
  if (auto index = unnamed_display_index(name); index && *index < displays.size() && displays[*index].name.empty())
    return displays[*index].scale_factor;
  return kUnknownScale;
}

ScreenSize cloud_bubble_size(uint32_t font_scale) {
  const double f = static_cast<double>(std::clamp<uint32_t>(font_scale, 100, 200) - 100) / 100.0;
  return ScreenSize{static_cast<uint32_t>(round_half_away(100.0 * f + 360.0)),
                    static_cast<uint32_t>(round_half_away(140.0 * f + 260.0))};
}

ScreenRect cloud_window_rect(const ScreenRect& work_area, CloudPosition corner, uint32_t width, uint32_t height) {
  const int64_t wx = work_area.x;
  const int64_t wy = work_area.y;
  const int64_t ww = work_area.width;
  const int64_t wh = work_area.height;

  // The bubble's centre sits a quarter down for the top corners and a little
  // above the bottom for the bottom ones, clear of panels at either edge.
  const int64_t cy = round_half_away(static_cast<double>(wh) * (is_top(corner) ? 0.25 : 0.77));
  const int64_t w = std::min<int64_t>(width, std::max<int64_t>(std::max<int64_t>(ww - 48, 0), 1));
  const int64_t h = std::min<int64_t>(height, std::max<int64_t>(std::max<int64_t>(wh - 32, 0), 1));

  int64_t x = is_right_corner(corner) ? wx + ww - w - 24 : wx + 24;
  int64_t y = wy + cy - h / 2;
  x = std::clamp(x, wx + 16, std::max(wx + ww - w - 16, wx + 16));
  y = std::clamp(y, wy + 16, std::max(wy + wh - h - 16, wy + 16));

  return ScreenRect{clamp_to_i32(x), clamp_to_i32(y), static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

namespace {

template <class Int>
Int to_physical(double logical, double scale) {
  const double v = std::round(logical * scale);
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  return static_cast<Int>(std::clamp(v, lo, hi));
}

}  // namespace

ShellResult ensure_cloud_window(Shell& shell, std::string_view label, bool preview) {
  if (shell.window_exists(label)) return {};
  WindowOptions options{
      .label = std::string(label),
      .fragment = preview ? std::string(kCloudPreviewLabel) : std::string(kCloudLabel),
      .inner_size = ScreenSize{360, 260},
      .visible = false,
      .transparent = true,
      .decorations = false,
      .resizable = false,
      .minimizable = false,
      .maximizable = false,
      .always_on_top = true,
      .visible_on_all_workspaces = true,
      // A floating bubble, not an application window of its own.
      .skip_taskbar = true,
      .focused = false,
      // The real bubble never takes typing away from the user; the preview
      // belongs to the settings page the user is working in.
      .focusable = label != kCloudLabel,
  };
  if (ShellResult built = shell.create_window(options); !built) return built;
  (void)shell.set_window_click_through(label, false);
  return {};
}

void hide_cloud_preview_window(Shell& shell) {
  if (shell.window_exists(kCloudPreviewLabel)) (void)shell.hide_window(kCloudPreviewLabel);
}

bool move_cloud_window(Shell& shell, std::string_view label, const ScreenRect& rect, double scale) {
  if (!shell.window_exists(label)) return false;
  (void)shell.set_window_position(
      label, ScreenPoint{to_physical<int32_t>(rect.x, scale), to_physical<int32_t>(rect.y, scale)});
  (void)shell.set_window_size(
      label, ScreenSize{to_physical<uint32_t>(rect.width, scale), to_physical<uint32_t>(rect.height, scale)});
  return true;
}

}  // namespace vemora
