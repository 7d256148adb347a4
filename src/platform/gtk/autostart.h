#pragma once
// Launch at login: an XDG autostart entry in $XDG_CONFIG_HOME/autostart.
// Free of GTK, so the layer tests can reach it.

#include <filesystem>
#include <string>

namespace vemora {

// The autostart entry of the program at `executable`, as written to
// $XDG_CONFIG_HOME/autostart.
std::string autostart_entry(const std::filesystem::path& executable);

}  // namespace vemora
