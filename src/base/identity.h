#pragma once
// Who the program is: its name, version, application id and the names of the
// files it keeps. Everything that writes one of these takes it from here.

#include <string_view>

namespace vemora {

// Window titles, notifications, package information.
inline constexpr std::string_view kProductName = "Vemora";
inline constexpr std::string_view kAppVersion = "1.0.1";
// The desktop application id: the data folder's name, the single-instance
// name on the session bus, the .desktop file's name.
inline constexpr std::string_view kApplicationId = "com.moravi.desktop";
// The package name: the store's file names and the app field of backups and
// usage statistics.
inline constexpr std::string_view kPackageName = "mora-vi";

// The files of the data folder.
inline constexpr std::string_view kStoreFileName = "mora-vi.json";
inline constexpr std::string_view kWriteProbeFileName = ".mora-vi-write-probe";
inline constexpr std::string_view kInstanceLockFileName = "vemora.lock";

}  // namespace vemora
