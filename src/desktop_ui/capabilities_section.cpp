/*
 * Turns live answers from the shell into plain values for the settings and the snapshot, keeping
 * nothing between calls.
 */
#include "desktop_ui/capabilities_section.h"

namespace vemora {

CapabilitiesView capabilities_view(Shell* shell, bool detection_available) {
  bool autostart = false;
  bool image_clipboard = false;
  if (shell != nullptr) {
    // An empty answer counts as off, so false can also mean the shell gave none.
    autostart = shell->launch_at_login().value_or(false);
    image_clipboard = shell->copies_images();
  }
  return CapabilitiesView{
      .notifications = "granted",
      .detection = detection_available ? "available" : "unsupported",
      .autostart = autostart,
      .tray = true,
      .image_clipboard = image_clipboard,
  };
}

bool shown_launch_at_login(Shell* shell, bool stored) {
  return stored && (shell == nullptr || !shell->launch_at_login_off_in_desktop());
}

}  // namespace vemora
