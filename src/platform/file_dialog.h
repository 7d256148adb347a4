#pragma once
// The open and save dialogs of the platform.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemora {

enum class DialogKind : uint8_t { Open, Save };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "json"
  bool operator==(const FileFilter&) const = default;
};

struct DialogOptions {
  std::vector<FileFilter> filters;
  // The name the save dialog proposes; empty for none.
  std::string default_file_name;
  bool operator==(const DialogOptions&) const = default;
};

// The chosen file, or none when the dialog was closed without a choice.
using DialogCallback = std::function<void(std::optional<std::filesystem::path>)>;

}  // namespace vemora
