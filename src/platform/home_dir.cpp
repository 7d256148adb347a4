#include "platform/home_dir.h"

#include <cstdlib>

namespace vemora {
namespace {

const char* env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = env_text("HOME")) return std::filesystem::path(home);
  if (const char* home = env_text("USERPROFILE")) return std::filesystem::path(home);
  return std::nullopt;
}

}  // namespace vemora
