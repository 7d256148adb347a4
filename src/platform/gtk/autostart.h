#pragma once
// Launch at login: an XDG autostart entry in $XDG_CONFIG_HOME/autostart.
// Free of GTK, so the layer tests can reach it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vemora {

// The word the entry starts the program with, so that a start at login can
// tell itself from one by the user (the desktop's panel may not be up yet).
inline constexpr std::string_view kAutostartWord = "--autostart";

// The autostart entry of the program at `executable`, as written to
// $XDG_CONFIG_HOME/autostart: it starts the program with kAutostartWord. Its
// TryExec names the program, so a session skips the entry once the program
// is gone (uninstalled, or moved).
std::string autostart_entry(const std::filesystem::path& executable);

// Where the entry of `application_id` lives: $XDG_CONFIG_HOME/autostart, or
// ~/.config/autostart when XDG_CONFIG_HOME is unset or not absolute; read
// from the environment on every call. None without either.
std::optional<std::filesystem::path> autostart_entry_path(std::string_view application_id);

// Whether an entry's text starts the program at `executable` as written
// today: its TryExec names that very path and its command passes
// kAutostartWord. An entry from before TryExec or the word were written, or
// one naming another copy, does not.
bool autostart_entry_is_current(std::string_view entry, const std::filesystem::path& executable);

}  // namespace vemora
