#pragma once
// A file system that keeps nothing and counts the bytes written: what saves
// cost the disk, measured without the disk's own time and without writing
// gigabytes to measure it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace vemora::bench {

class CountingFileSystem final : public FileSystem {
 public:
  uint64_t bytes = 0;
  uint64_t writes = 0;

  std::expected<std::string, std::error_code> read_file(const std::filesystem::path&, uint64_t) override {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  std::expected<void, std::error_code> write_file(const std::filesystem::path&, std::string_view text,
                                                  Durability, FileMode = kOwnerOnly) override {
    bytes += text.size();
    ++writes;
    return {};
  }
  // The stretches counted as they come: the save decompresses its kept text as
  // it writes, and the time of that belongs to the save.
  std::expected<void, std::error_code> write_file_stream(const std::filesystem::path&, const NextStretch& next,
                                                         Durability) override {
    while (std::optional<std::string_view> stretch = next()) bytes += stretch->size();
    ++writes;
    return {};
  }
  std::expected<void, std::error_code> rename(const std::filesystem::path&, const std::filesystem::path&) override {
    return {};
  }
  std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path&,
                                                         const std::filesystem::path&) override {
    return {};
  }
  std::expected<void, std::error_code> sync_folder(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::error_code> create_folders(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::error_code> remove(const std::filesystem::path&) override { return {}; }
  std::expected<std::vector<std::string>, std::error_code> list_folder(const std::filesystem::path&) override {
    return std::vector<std::string>{};
  }
  std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path&) override {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
};

}  // namespace vemora::bench
