#pragma once
// Building, writing and checking the backup document.
//
// Export and the copy taken before an import both build the document from
// the live store data and write it with the store file's own section
// writers; the import preview and the check of that copy read it back through
// parse_backup, which reports every shape problem it finds as a user-facing
// line before it tries the typed read.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_payload.h"
#include "base/json/node.h"
#include "store/store_data.h"

namespace vemora {

// The largest backup file an import reads: the backup of the largest store
// file the loader reads (kMaxStoreFileBytes), whose lines the backup indents
// one level deeper, fits in it. A longer file is refused before it is read,
// so a huge file chosen by mistake cannot fill memory.
inline constexpr uint64_t kMaxBackupFileBytes = 320ull << 20;

// The document of `data` as it stands, stamped `exported_at`. The secrets of
// the AI settings (API key, agent token) are left blank: a backup is a file
// the user carries around, and an import never takes its settings anyway.
// The caller holds the store lock.
BackupPayload build_backup_payload(const StoreData& data, int64_t exported_at);

// The document of `data` stamped `exported_at`, appended to `out` by
// write_backup_json: what export and the copy before an import both write.
std::expected<void, std::string> write_backup_of(const StoreData& data, int64_t exported_at, std::string& out);

// Appends the document to `out`, indented two spaces per level, the sections
// exactly as the store file writes them, nothing after the closing brace.
// The writer has no failure of its own; the result type keeps callers ready
// for one.
std::expected<void, std::string> write_backup_json(const BackupPayload& payload, std::string& out);

// Checks and reads a backup's whole text. The messages come in the order the
// checks found them; only a text that is not JSON, a missing data section and
// a failed typed read end the list early.
//
// What the backup holds is bounded as the commands bound what they store:
// the texts the commands check (a care event's note and ids, a place's
// texts) by the same bounds, every other text by kMaxStoredTextChars, and
// every list and map by the most entries a store file the loader reads could
// hold, so that every backup such a store writes is accepted and none that
// could never be saved is.
std::expected<BackupPayload, std::vector<std::string>> parse_backup(std::string_view text);

// The bounds of parse_backup on a read backup's data: one message per value
// past its bound, at most three, in the order of the record; empty when all
// are within.
std::vector<std::string> backup_size_problems(const BackupData& data);

// parse_backup on a text already parsed, `root` being its tree, without the
// bounds: the copy taken before an import checks with it, so that a value
// stored before its bound existed never stands in the way of an import.
std::expected<BackupPayload, std::vector<std::string>> parse_backup_tree(const json::Node& root);

}  // namespace vemora
