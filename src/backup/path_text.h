#pragma once
// File names and paths as the texts stored and shown: a path on Linux is
// bytes, a stored text must be UTF-8.

#include <filesystem>
#include <string>
#include <string_view>

namespace vemora {

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

inline std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace vemora
