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

// Whether the desktop's own start-up settings switched the entry off: its
// [Desktop Entry] group says Hidden=true (Xfce's way) or
// X-GNOME-Autostart-enabled=false (GNOME's), read by GLib's key-file reader
// as the session reads them ("true ", "1" and "0" are booleans there, and
// the last of a key counts). Text GLib cannot read is not switched off.
bool autostart_entry_switched_off(std::string_view entry);

// What renewing the entry does besides renewing its command.
enum class EntrySwitch {
  AsItIs,    // a switch made in the desktop's start-up settings stays
  SwitchOn,  // Hidden=true is taken out, X-GNOME-Autostart-enabled set to true
};

// The entry's text with its [Desktop Entry] group's Exec and TryExec naming
// the program at `executable` (as autostart_entry writes them; one missing is
// added after the group's last key, ending as the file's lines end) and every
// other line and comment kept as it was, in its place. None when the text is
// no entry a desktop can read (a line that is neither a comment, a group nor
// a key, or no [Desktop Entry] group): such a file is written anew.
std::optional<std::string> renewed_autostart_entry(std::string_view entry, const std::filesystem::path& executable,
                                                   EntrySwitch change);

}  // namespace vemora
