/*
 * Copies the tray state out of the lock-guarded runtime bookkeeping.
 */
#include "desktop_ui/tray_host_section.h"

namespace vemora {

TrayHostState tray_host_view(const DesktopUiRuntime& desktop) { return desktop.tray_host; }

}  // namespace vemora
