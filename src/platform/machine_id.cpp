/*
 * Finds the machine's id by trying the known files in order: each file's text goes through
 * machine_id_from_text(), and a missing, unreadable or unusable one makes read_machine_id() go on
 * to the next.
 */
#include "platform/machine_id.h"

#include <filesystem>

#include "base/white_space.h"

namespace vemora {

std::optional<std::string> machine_id_from_text(std::string_view text) {
  const std::string_view id = trim_white_space(text);
  if (id.empty() || id == "uninitialized") return std::nullopt;
  return std::string(id);
}

std::optional<std::string> read_machine_id(FileSystem& fs) {
  for (std::string_view file : kMachineIdFiles) {
    auto text = fs.read_file(std::filesystem::path(file), kMaxMachineIdFileBytes);
    if (!text) continue;
    if (std::optional<std::string> id = machine_id_from_text(*text)) return id;
  }
  return std::nullopt;
}

}  // namespace vemora
