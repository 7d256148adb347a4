#pragma once
// The capabilities part of the snapshot: what the platform offers.

#include <string>

#include "base/json/record.h"
#include "platform/shell.h"

namespace vemora {

// What the platform offers.
struct CapabilitiesView {
  std::string notifications = "granted";
  std::string detection = "available";  // or "unsupported"
  bool autostart = false;
  bool tray = true;
  // The shell puts pictures on the desktop's clipboard ("receipt_copy_image"),
  // for pages whose own clipboard takes none.
  bool image_clipboard = false;
  bool operator==(const CapabilitiesView&) const = default;
};

// `shell` is asked about launch at login and the picture clipboard (no
// shell: off for both); it is called under
// the snapshot's locks, so that query must not wait for the event-loop
// thread. `detection_available` is whether the last idle-time reading worked.
CapabilitiesView capabilities_view(Shell* shell, bool detection_available);

// Launch at login as the settings show it: the stored switch (what this
// program last set), off while the desktop keeps the program from starting
// at login (its own start-up settings switched the entry off or took it
// away), so that switching it on in the settings switches it on there. Asks
// `shell` (none: the stored switch) only when the stored switch is on; the
// same rule as for capabilities_view holds for the query.
bool shown_launch_at_login(Shell* shell, bool stored);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::CapabilitiesView> {
  using T = vemora::CapabilitiesView;
  static constexpr std::string_view name = "CapabilitiesView";
  static constexpr auto fields = field_list(
      field("notifications", &T::notifications),
      field("detection", &T::detection),
      field("autostart", &T::autostart),
      field("tray", &T::tray),
      field("imageClipboard", &T::image_clipboard)
  );
};
