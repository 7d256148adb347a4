#pragma once
// Whether the web views composite on the graphics card. WebKitGTK's GPU
// compositing draws the pages through OpenGL: on a card with a driver made
// for it, the rest nook's moving scene costs a fraction of what the software
// path costs; without one (no card, a virtual machine's or a remote
// desktop's adapter, a driver Mesa does not drive well) OpenGL falls back
// to a software renderer that keeps a GL context and eight of its threads
// in both processes and draws more slowly than the software path, and some
// drivers leave the window blank. So it is chosen once at start: on where a
// render node's driver is one known to draw well, off everywhere else, and
// `VEMORA_GPU=on|off` forces either.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemora {

struct GpuChoice {
  bool on = false;
  // Why, for the log: "VEMORA_GPU=off", "render node driver i915", ...
  std::string reason;
};

// The drivers whose render nodes the web views composite on.
inline constexpr std::string_view kGpuDrivers[] = {"i915", "xe", "amdgpu", "radeon", "nouveau"};

// The kernel driver of each render node ("renderD128", ...) in `dev_dri`,
// in name order, as `sys_class_drm`/<node>/device/driver names it; "" for a
// node whose driver cannot be read. None without the folder.
std::vector<std::string> render_node_drivers(const std::filesystem::path& dev_dri,
                                             const std::filesystem::path& sys_class_drm);

// The choice from VEMORA_GPU's value (none when unset; "on" or "off", any
// case, white space around ignored; any other value counts as unset) and
// the render nodes' drivers.
GpuChoice choose_gpu_compositing(std::optional<std::string_view> variable, const std::vector<std::string>& drivers);

// The choice on this machine: VEMORA_GPU, /dev/dri and /sys/class/drm.
GpuChoice gpu_compositing_here();

}  // namespace vemora
