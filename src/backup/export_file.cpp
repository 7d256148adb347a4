#include "backup/export_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "backup/backup_messages.h"
#include "base/path_text.h"
#include "base/utf8.h"

namespace vemora {

namespace {

// Unique within the process and across processes, so two exports to one
// folder never share a temporary.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  static std::atomic<uint64_t> counter{0};
  const std::string name = "." + target.filename().native() + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1) + 1) + ".tmp";
  return target.parent_path() / name;
}

}  // namespace

std::expected<void, std::string> write_export_file(FileSystem& fs, const std::filesystem::path& target,
                                                   std::string_view bytes) {
  const std::filesystem::path tmp = temporary_beside(target);
  if (auto written = fs.write_file(tmp, bytes, Durability::Flushed); !written) {
    (void)fs.remove(tmp);
    return std::unexpected(written.error().message());
  }
  if (auto moved = fs.rename(tmp, target); !moved) {
    (void)fs.remove(tmp);
    return std::unexpected(moved.error().message());
  }
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  if (auto synced = fs.sync_folder(folder); !synced) {
    // The file is in place and whole; only its survival of a power cut right
    // now is less certain, which is no reason to call the export failed.
    std::fprintf(stderr, "[tova] export folder not flushed: %s\n", synced.error().message().c_str());
  }
  return {};
}

std::string exported_file_name(const std::filesystem::path& target) {
  const std::string name = target.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return std::string(kBackupDefaultFileName);
  return name;
}

}  // namespace vemora
