#include "desktop_ui/capabilities_section.h"

namespace vemora {

CapabilitiesView capabilities_view(Shell* shell, bool detection_available) {
  bool autostart = false;
  if (shell != nullptr) autostart = shell->launch_at_login().value_or(false);
  return CapabilitiesView{
      .notifications = "granted",
      .detection = detection_available ? "available" : "unsupported",
      .autostart = autostart,
      .tray = true,
  };
}

}  // namespace vemora
