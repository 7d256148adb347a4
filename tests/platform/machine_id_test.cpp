// The machine's id as the system's two files give it, read through the file
// system seam, and the test build's stand-in for it.

#include "platform/machine_id.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/test_hooks.h"

namespace vemora {
namespace machine_id_test {

// Files by path; every other path is missing, and nothing can be written.
class FilesOnly final : public FileSystem {
 public:
  // Takes its own copy of the map, so a case's table stays unchanged.
  explicit FilesOnly(std::map<std::string, std::string> files) : files_(std::move(files)) {}

  std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                        uint64_t max_bytes) override {
    // Matches the path's exact text, with no normalising: another spelling of the same path counts
    // as missing.
    auto found = files_.find(path.string());
    if (found == files_.end()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    // The limit is inclusive, and a longer file is an error rather than a shortened text. The
    // reader therefore never sees the first part of an oversized file as if it were the whole.
    if (found->second.size() > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    return found->second;
  }
  std::expected<void, std::error_code> write_file(const std::filesystem::path&, std::string_view, Durability,
                                                  FileMode) override {
    return refused();
  }
  std::expected<void, std::error_code> rename(const std::filesystem::path&, const std::filesystem::path&) override {
    return refused();
  }
  std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path&,
                                                         const std::filesystem::path&) override {
    return refused();
  }
  std::expected<void, std::error_code> sync_folder(const std::filesystem::path&) override { return refused(); }
  std::expected<void, std::error_code> create_folders(const std::filesystem::path&) override { return refused(); }
  std::expected<void, std::error_code> remove(const std::filesystem::path&) override { return refused(); }
  std::expected<std::vector<std::string>, std::error_code> list_folder(const std::filesystem::path&) override {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  // Refused even for a path in the map, so a reader that checked metadata before reading would
  // find no id here. The cases rest on read_file alone.
  std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path&) override {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }

 private:
  // Returns the bare std::unexpected, which converts to the expected<void> of each caller.
  static std::unexpected<std::error_code> refused() {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  std::map<std::string, std::string> files_;
};

constexpr const char* kSystemd = "/etc/machine-id";
constexpr const char* kDbus = "/var/lib/dbus/machine-id";
// The two ids differ so that a result shows which file it came from.
constexpr const char* kIdA = "0123456789abcdef0123456789abcdef";
constexpr const char* kIdB = "fedcba9876543210fedcba9876543210";

TEST(MachineId, IsSystemdsFileElseTheDbusCopyAndNoneForAnEmptyOrUncommittedId) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    // The id expected from read_machine_id; nullopt means that neither file gave one.
    std::optional<std::string> id;
  };
  // The first two cases end the id with a newline and expect it without, so the line end must be
  // stripped. Where systemd's file is empty, blank or "uninitialized", the D-Bus copy holds kIdB,
  // which shows that the search goes on instead of stopping at the first file that exists. The
  // last case is one byte over the limit, so read_file fails with file_too_large, and with no copy
  // to turn to the result is nullopt.
  const Case cases[] = {
      {"systemd's file, its line ended", {{kSystemd, std::string(kIdA) + "\n"}, {kDbus, kIdB}}, kIdA},
      {"only the D-Bus copy", {{kDbus, std::string(kIdB) + "\n"}}, kIdB},
      {"systemd's file empty", {{kSystemd, ""}, {kDbus, kIdB}}, kIdB},
      {"systemd's file a blank line", {{kSystemd, "\n"}, {kDbus, kIdB}}, kIdB},
      {"uncommitted at first boot", {{kSystemd, "uninitialized\n"}, {kDbus, kIdB}}, kIdB},
      {"uncommitted, no copy", {{kSystemd, "uninitialized\n"}}, std::nullopt},
      {"both empty", {{kSystemd, ""}, {kDbus, "\n"}}, std::nullopt},
      {"no file", {}, std::nullopt},
      {"systemd's file too long to be an id", {{kSystemd, std::string(kMaxMachineIdFileBytes + 1, 'a')}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure below, which would otherwise show just the two ids.
    SCOPED_TRACE(c.name);
    FilesOnly fs(c.files);
    EXPECT_EQ(read_machine_id(fs), c.id);
  }
}

// The test build never reads the system's files: unset, every start runs on
// one machine; set, on the machine it names; empty, on one that has no id.
TEST(MachineId, TheTestBuildsIsItsVariable) {
  // Null stands for an unset variable and must stay distinct from the empty string below: the
  // first gives the fixed test id, the second none.
  EXPECT_EQ(test_machine_id(nullptr), std::string(kTestMachineId));
  EXPECT_EQ(test_machine_id(kIdB), kIdB);
  EXPECT_EQ(test_machine_id(""), std::nullopt);
  // The word that marks an uncommitted id in systemd's file means no id here as well, so it is not
  // taken as a machine's name.
  EXPECT_EQ(test_machine_id("uninitialized"), std::nullopt);
}

}  // namespace machine_id_test
}  // namespace vemora
