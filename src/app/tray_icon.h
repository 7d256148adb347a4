#pragma once
// The tray icon: the otter's head, drawn in assets/tray-icon.svg and
// rendered to assets/tray-icon.png, which the build compiles in.

#include <string_view>

namespace vemora {

// The PNG bytes of the tray icon.
std::string_view tray_icon_png();

}  // namespace vemora
