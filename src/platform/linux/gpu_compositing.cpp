/*
 * Decides from an override and the machine's render nodes whether to composite on the GPU, and
 * words the reason. Drivers are read from sysfs links first, then the choice is made from plain
 * values, so it can be tried without the hardware.
 */
#include "platform/linux/gpu_compositing.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/ascii.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace vemora {

std::vector<std::string> render_node_drivers(const std::filesystem::path& dev_dri,
                                             const std::filesystem::path& sys_class_drm) {
  std::vector<std::string> nodes;
  std::error_code error;
  // A missing folder or a failed step sets the error and ends the loop without throwing.
  for (std::filesystem::directory_iterator it(dev_dri, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(name);
  }
  std::ranges::sort(nodes);
  std::vector<std::string> drivers;
  for (const std::string& node : nodes) {
    std::error_code unread;
    const std::filesystem::path driver = std::filesystem::read_symlink(sys_class_drm / node / "device" / "driver", unread);
    // An unreadable link still adds an entry, so "no render node" stays distinct from an unknown
    // driver.
    drivers.push_back(unread ? std::string() : driver.filename().string());
  }
  return drivers;
}

GpuChoice choose_gpu_compositing(std::optional<std::string_view> variable, const std::vector<std::string>& drivers) {
  if (variable && is_valid_utf8(*variable)) {
    const std::string word = ascii_lower(trim_white_space(*variable));
    if (word == "on") return {true, "VEMORA_GPU=on"};
    if (word == "off") return {false, "VEMORA_GPU=off"};
  }
  for (const std::string& driver : drivers) {
    // One listed driver is enough: {"vgem", "i915"} turns it on and names i915.
    if (std::ranges::find(kGpuDrivers, std::string_view(driver)) != std::ranges::end(kGpuDrivers)) {
      return {true, "render node driver " + driver};
    }
  }
  if (drivers.empty()) return {false, "no render node"};
  std::string seen;
  // {"", "vgem"} reads "unknown, vgem".
  for (const std::string& driver : drivers) seen += (seen.empty() ? "" : ", ") + (driver.empty() ? "unknown" : driver);
  return {false, "render node driver " + seen + " not among those drawn on"};
}

GpuChoice gpu_compositing_here() {
  const char* variable = std::getenv("VEMORA_GPU");
  // A null pointer cannot make a string_view, so unset is passed as nullopt.
  return choose_gpu_compositing(variable != nullptr ? std::optional<std::string_view>(variable) : std::nullopt,
                                render_node_drivers("/dev/dri", "/sys/class/drm"));
}

}  // namespace vemora
