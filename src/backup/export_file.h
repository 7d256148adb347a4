#pragma once
// Writing an exported backup to the place the user chose.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vemora {

// Writes `bytes` to a new temporary file beside `target` (0600, flushed),
// renames it over `target` and flushes the folder. On failure the temporary
// is removed and a file already at `target` stays whole; the error is the
// system's text.
std::expected<void, std::string> write_export_file(FileSystem& fs, const std::filesystem::path& target,
                                                   std::string_view bytes);

// What the export reports: the last component of the path written, or the
// default name when the path has none or it is not valid UTF-8.
std::string exported_file_name(const std::filesystem::path& target);

}  // namespace vemora
