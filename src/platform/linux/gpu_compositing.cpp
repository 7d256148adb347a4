#include "platform/linux/gpu_compositing.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/utf8.h"
#include "base/white_space.h"

namespace vemora {
namespace {

bool same_word(std::string_view text, std::string_view word) {
  return std::ranges::equal(text, word, [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

std::vector<std::string> render_node_drivers(const std::filesystem::path& dev_dri,
                                             const std::filesystem::path& sys_class_drm) {
  std::vector<std::string> nodes;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dev_dri, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(name);
  }
  std::ranges::sort(nodes);
  std::vector<std::string> drivers;
  for (const std::string& node : nodes) {
    std::error_code unread;
    const std::filesystem::path driver = std::filesystem::read_symlink(sys_class_drm / node / "device" / "driver", unread);
    drivers.push_back(unread ? std::string() : driver.filename().string());
  }
  return drivers;
}

GpuChoice choose_gpu_compositing(std::optional<std::string_view> variable, const std::vector<std::string>& drivers) {
  if (variable && is_valid_utf8(*variable)) {
    const std::string_view word = trim_white_space(*variable);
    if (same_word(word, "on")) return {true, "VEMORA_GPU=on"};
    if (same_word(word, "off")) return {false, "VEMORA_GPU=off"};
  }
  for (const std::string& driver : drivers) {
    if (std::ranges::find(kGpuDrivers, std::string_view(driver)) != std::ranges::end(kGpuDrivers)) {
      return {true, "render node driver " + driver};
    }
  }
  if (drivers.empty()) return {false, "no render node"};
  std::string seen;
  for (const std::string& driver : drivers) seen += (seen.empty() ? "" : ", ") + (driver.empty() ? "unknown" : driver);
  return {false, "render node driver " + seen + " not among those drawn on"};
}

GpuChoice gpu_compositing_here() {
  const char* variable = std::getenv("VEMORA_GPU");
  return choose_gpu_compositing(variable != nullptr ? std::optional<std::string_view>(variable) : std::nullopt,
                                render_node_drivers("/dev/dri", "/sys/class/drm"));
}

}  // namespace vemora
