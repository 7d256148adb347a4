#pragma once
// The real file system with failures injected on demand, for tests that must
// show what a failed step leaves behind. Each operation can be told to fail
// (always, or only for paths ending in a given name) with a chosen error, or
// to let the test act on the disk right after it, as another process could.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_system.h"

namespace vemora::testing {

enum class FsOp { Read, Write, Rename, RenameNoReplace, SyncFolder, CreateFolders, Remove, Metadata, List };

class FaultyFileSystem final : public FileSystem {
 public:
  // Makes `op` fail with `error`; when `name` is given, only for paths whose
  // file name is `name` (for a rename: the target's; for rename_no_replace:
  // the source's, the file being set aside).
  void fail(FsOp op, std::errc error = std::errc::io_error, std::optional<std::string> name = std::nullopt) {
    faults_[op] = Fault{std::make_error_code(error), std::move(name)};
  }
  void heal(FsOp op) { faults_.erase(op); }
  // Runs `act` once, right after the next write_file of a path whose file
  // name is `name` is done, whether it failed or not.
  void after_write(std::string name, std::function<void()> act) {
    after_write_ = After{std::move(name), std::move(act)};
  }
  // Takes every fault away, and every act not yet run.
  void heal_all() {
    faults_.clear();
    after_write_.reset();
  }
  // How often `op` was asked for, failed or not.
  int calls(FsOp op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }

  std::expected<std::string, std::error_code> read_file(const std::filesystem::path& p,
                                                        uint64_t max_bytes) override {
    if (auto e = fault(FsOp::Read, p)) return std::unexpected(*e);
    return real_.read_file(p, max_bytes);
  }
  std::expected<void, std::error_code> write_file(const std::filesystem::path& p, std::string_view bytes,
                                                  Durability d, FileMode mode = kOwnerOnly) override {
    if (auto e = fault(FsOp::Write, p)) return std::unexpected(*e);
    auto written = real_.write_file(p, bytes, d, mode);
    if (after_write_ && p.filename() == after_write_->name) std::exchange(after_write_, std::nullopt)->act();
    return written;
  }
  // A write in any form counts and fails as FsOp::Write, and reaches the
  // real file system in the form it was asked for.
  std::expected<void, std::error_code> write_file_pieces(const std::filesystem::path& p,
                                                         std::span<const std::string_view> pieces,
                                                         Durability d) override {
    if (auto e = fault(FsOp::Write, p)) return std::unexpected(*e);
    return real_.write_file_pieces(p, pieces, d);
  }
  std::expected<void, std::error_code> write_file_stream(const std::filesystem::path& p, const NextStretch& next,
                                                         Durability d) override {
    if (auto e = fault(FsOp::Write, p)) return std::unexpected(*e);
    return real_.write_file_stream(p, next, d);
  }
  std::expected<std::unique_ptr<WrittenFile>, std::error_code> write_file_kept(const std::filesystem::path& p,
                                                                               const NextWriteStretch& next,
                                                                               const WrittenFile* from,
                                                                               Durability d) override {
    if (auto e = fault(FsOp::Write, p)) return std::unexpected(*e);
    return real_.write_file_kept(
        p,
        [&]() {
          std::optional<WriteStretch> stretch = next();
          if (stretch) copied_ += stretch->copy_length;
          return stretch;
        },
        from, d);
  }
  // The bytes write_file_kept was asked to copy from an earlier file, in all.
  uint64_t copied() const { return copied_; }
  std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) override {
    if (auto e = fault(FsOp::Rename, to)) return std::unexpected(*e);
    return real_.rename(from, to);
  }
  std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) override {
    if (auto e = fault(FsOp::RenameNoReplace, from)) return std::unexpected(*e);
    return real_.rename_no_replace(from, to);
  }
  std::expected<void, std::error_code> sync_folder(const std::filesystem::path& p) override {
    if (auto e = fault(FsOp::SyncFolder, p)) return std::unexpected(*e);
    return real_.sync_folder(p);
  }
  std::expected<void, std::error_code> create_folders(const std::filesystem::path& p) override {
    if (auto e = fault(FsOp::CreateFolders, p)) return std::unexpected(*e);
    return real_.create_folders(p);
  }
  std::expected<void, std::error_code> remove(const std::filesystem::path& p) override {
    if (auto e = fault(FsOp::Remove, p)) return std::unexpected(*e);
    return real_.remove(p);
  }
  std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path& p) override {
    if (auto e = fault(FsOp::Metadata, p)) return std::unexpected(*e);
    return real_.metadata(p);
  }
  std::expected<std::vector<std::string>, std::error_code> list_folder(const std::filesystem::path& p) override {
    if (auto e = fault(FsOp::List, p)) return std::unexpected(*e);
    return real_.list_folder(p);
  }

 private:
  struct Fault {
    std::error_code error;
    std::optional<std::string> name;
  };
  struct After {
    std::string name;
    std::function<void()> act;
  };

  std::optional<std::error_code> fault(FsOp op, const std::filesystem::path& p) {
    ++calls_[op];
    auto it = faults_.find(op);
    if (it == faults_.end()) return std::nullopt;
    if (it->second.name && p.filename() != *it->second.name) return std::nullopt;
    return it->second.error;
  }

  RealFileSystem real_;
  uint64_t copied_ = 0;
  std::map<FsOp, Fault> faults_;
  std::optional<After> after_write_;
  std::map<FsOp, int> calls_;
};

}  // namespace vemora::testing
