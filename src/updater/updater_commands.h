#pragma once
// The update commands, the background update loop and the installer's start
// on this desktop.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "updater/updater.h"

namespace vemora {

class Shell;

// update_check, update_peek, update_open_download_page,
// update_download_and_install and update_cancel_download, on `updater`.
void add_update_commands(CommandTable& table, Host& host, std::shared_ptr<Updater> updater);

// Checks after `first_delay` and then `period` after the end of each pass,
// for the life of the runtime; emits "tova://update-state" to every window
// on a first result or when the status or latest version changed. Failures
// are dropped and tried again next pass.
void update_check_loop(AsyncRuntime& runtime, Shell* app, std::shared_ptr<Updater> updater,
                       std::chrono::milliseconds first_delay, std::chrono::milliseconds period);

// Starts a finished installer the way this desktop does: a .deb or .rpm
// opens in the package installer (xdg-open); an .AppImage is made
// executable for its owner and shown in the file manager (or, without the
// file manager's bus service, its folder opened), to be started after
// quitting; anything else cannot be started here.
std::expected<void, std::string> launch_installer(const std::filesystem::path& path);

}  // namespace vemora
