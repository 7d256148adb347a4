#pragma once
// Asks the desktop's file manager to show files, through the session bus's
// org.freedesktop.FileManager1 service (Nautilus, Dolphin, Nemo, Thunar and
// others offer it). Blocks for at most `timeout`; run it off the event loop.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vemora {

// Calls ShowItems with the file URIs. Fails with the bus's own text when
// there is no session bus, no such service, or no answer in time.
std::expected<void, std::string> file_manager_show_items(const std::vector<std::string>& uris,
                                                         std::chrono::milliseconds timeout);

// "file://" and the path with every byte but the unreserved ones and "/"
// percent-encoded, as ShowItems takes it.
std::string file_uri(const std::filesystem::path& path);

}  // namespace vemora
