#pragma once
// The user's home folder, read from the environment on every call.

#include <filesystem>
#include <optional>

namespace vemora {

// HOME, else USERPROFILE; none when neither is set to a non-empty text.
std::optional<std::filesystem::path> home_dir();

}  // namespace vemora
