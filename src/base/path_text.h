#pragma once
// File names and paths as the texts stored and shown: a path on Linux is
// bytes, a stored text must be UTF-8.

#include <filesystem>
#include <string>

#include "base/utf8.h"

namespace vemora {

inline std::string path_text(const std::filesystem::path& path) { return utf8_with_replacements(path.native()); }

}  // namespace vemora
