#pragma once
// The id the system gives this machine (machine-id(5)): 32 hex digits made
// at installation, the same for every user and every boot. It is read only
// to tell one machine from another, and never leaves the process as it is:
// what is kept of it is a keyed hash (store/machine_tags.h), as the manual
// asks of programs that need an id of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vemora {

// Where the id is read, in order: systemd's file, then the older D-Bus copy
// a system without systemd may have alone.
inline constexpr std::array<std::string_view, 2> kMachineIdFiles{"/etc/machine-id", "/var/lib/dbus/machine-id"};

// A file holds one line; more than this is no machine id.
inline constexpr uint64_t kMaxMachineIdFileBytes = 4096;

// The id a file's text names: the text without the white space around it,
// or none when that is empty or "uninitialized" (what a first boot leaves
// until systemd has committed the id).
std::optional<std::string> machine_id_from_text(std::string_view text);

// The id of the first of kMachineIdFiles that names one; none when none
// does (missing, unreadable, empty, uninitialized).
std::optional<std::string> read_machine_id(FileSystem& fs);

}  // namespace vemora
