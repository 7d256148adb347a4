#pragma once
// Building, writing and checking the backup document.
//
// Export and the copy taken before an import both build the document from
// the live store data and write it with the store file's own section
// writers; the import preview and the check of that copy read it back through
// parse_backup, which reports every shape problem it finds as a user-facing
// line before it tries the typed read.

#include <cstddef>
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

// The document of `data` as it stands, stamped `exported_at`, with the open
// activity segment ended at `exported_at`. The secrets of the AI settings
// (API key, agent token) are left blank: a backup is a file the user carries
// around, and an import never takes its settings anyway. The caller holds
// the store lock.
BackupPayload build_backup_payload(const StoreData& data, int64_t exported_at);

// The document of `data` stamped `exported_at`, appended to `out` by
// write_backup_json: what export and the copy before an import both write.
std::expected<void, std::string> write_backup_of(const StoreData& data, int64_t exported_at, std::string& out);

// Appends the document to `out`, indented two spaces per level, the sections
// exactly as the store file writes them, nothing after the closing brace.
// The writer has no failure of its own; the result type keeps callers ready
// for one.
std::expected<void, std::string> write_backup_json(const BackupPayload& payload, std::string& out);

// What reading one backup may take besides its text: three bytes for every
// byte of the file and 64 MiB for any file, so that with the text itself a
// preview stays within four times the file's size and 100 MB.
inline constexpr size_t kBackupReadBytesPerFileByte = 3;
inline constexpr size_t kBackupReadBaseBytes = 64u << 20;
size_t backup_read_allowance(size_t text_bytes);

// The most values the JSON tree of a backup of `text_bytes` may hold, when
// the text must be read through the tree (see read_backup_text): the
// allowance shared out at what one value can cost, its tree node while the
// tree is built and the largest record it can become; and never more than a
// store file the loader reads can hold. That is one value per 827 bytes of
// the file and 27,060 more; the levels are the parser's 127, as the loader's.
size_t backup_tree_value_budget(size_t text_bytes);

// Checks and reads a backup's whole text, with the checks and messages of
// the import in their order; only a text that is not JSON, a missing data
// section and a failed typed read end the list early. A document that
// reads as this program writes it is read straight from its text within the
// allowance; any other (a key given twice, a value that does not read, a
// shape the checks question) is read through its tree within the value
// budget, which names each fault. Past either, the typed read fails
// ("备份字段不完整：…") naming the bound.
std::expected<BackupPayload, std::vector<std::string>> read_backup_text(std::string_view text);

// read_backup_text, then the bounds an import adds: every text within
// kMaxStoredTextChars and every list and map within the most entries a store
// file the loader reads could hold, so that every backup such a store writes
// is accepted and none that could never be saved is. A text over a command's
// own tighter bound (a note, an id, a place's name) is taken, as the loader
// keeps one stored before that bound existed: what export writes, import
// takes back.
std::expected<BackupPayload, std::vector<std::string>> parse_backup(std::string_view text);

// The bounds of parse_backup on a read backup's data: one message per value
// past its bound, at most three, in the order of the record; empty when all
// are within.
std::vector<std::string> backup_size_problems(const BackupData& data);

// The checks and the typed read of read_backup_text on a text already
// parsed, `root` being its tree.
std::expected<BackupPayload, std::vector<std::string>> parse_backup_tree(const json::Node& root);

}  // namespace vemora
