#pragma once
// The trayHost part of the snapshot: whether the desktop shows the tray
// icon. The pages offer a way to quit, and stop pointing at the tray, while
// it is "missing".

#include <array>
#include <string_view>

#include "base/json/record.h"
#include "desktop_ui/desktop_ui_runtime.h"

template <>
struct vemora::json::Enum<vemora::TrayHostState> {
  static constexpr std::array<std::string_view, 3> words{"undecided", "present", "missing"};
};

namespace vemora {

TrayHostState tray_host_view(const DesktopUiRuntime& desktop);

}  // namespace vemora
