#pragma once
// The copy of the current data an import writes before it changes anything:
// an ordinary backup file in the folder "backups" beside the store file,
// which the user can later pick in the import preview like any other.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "platform/file_system.h"
#include "store/store_data.h"

namespace vemora {

// The folder of the copies: "backups" beside the store file.
std::filesystem::path pre_import_folder(const std::filesystem::path& store_path);

// Writes the backup of `data` as "pre-import-{ms}.json" (the first of
// "-1", "-2", … before ".json" that is free, never replacing a file), 0600,
// flushed with its folder, then reads it back from the disk and checks it
// byte for byte and as a backup. The path of the checked copy, or the text of
// the step that failed. A copy that reads back but does not pass as a backup
// is deleted; any other copy written stays. The folder must be a real one,
// not a link to another; the temporary copies a killed import left there go
// first. The caller holds the store lock.
std::expected<std::filesystem::path, std::string> write_pre_import_copy(FileSystem& fs,
                                                                        const std::filesystem::path& store_path,
                                                                        const StoreData& data, const Clock& clock);

// Removes the temporary copies (".pre-import-{ms}.json.tmp") that imports
// killed while writing left in the backups folder: each is a whole store.
// Nothing else there is touched, and nothing at all when the folder is not a
// real folder. Run at start-up, before any import can run, and by every
// pre-import copy under the store lock. Returns how many were removed.
size_t remove_stale_pre_import_temporaries(FileSystem& fs, const std::filesystem::path& store_path);

}  // namespace vemora
