#pragma once
// The commands of backup, import and data deletion: export_data,
// import_preview, import_commit and delete_data.
//
// Export and the preview wait on a file dialog, so they run on the async
// runtime and hold no lock while the dialog is open. The commit and the
// deletion run inside the dispatch call and hold the store lock across their
// whole change and save; they take the HostState lock only before (to take
// the pending import) and after (to clear the marks), never with the store's.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/import_merge.h"
#include "backup/import_preview.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"

namespace vemora {

// Builds the backup of the data as they are now, asks where to save it and
// writes it there; the name of the file written.
std::expected<std::string, std::string> export_data(Host& host);

// Checks a backup's text, compares its events with the local ones and keeps
// it as the pending import, replacing an earlier one. A rejected text leaves
// the pending import as it was.
std::expected<ImportPreview, std::vector<std::string>> preview_import(Host& host, std::string_view text);

// Asks for a backup file, reads it and previews it.
std::expected<ImportPreview, std::vector<std::string>> import_preview(Host& host);

// Applies the pending import, which is gone afterwards whatever the outcome:
// checks the choices, merges or replaces, writes and checks the copy of the
// data before the import, saves and publishes. Any failure leaves memory and
// the store file as they were.
std::expected<Snapshot, std::string> commit_import(Host& host, std::string_view mode,
                                                   const std::optional<std::string>& conflict_mode,
                                                   const std::vector<ConflictChoice>& choices);

// Deletes data by scope, saves, clears the marks the snapshot shows for a
// while and the monitor's context signals, and publishes.
std::expected<Snapshot, std::string> delete_data(Host& host, std::string_view scope);

// The rows export_data, import_preview, import_commit {mode, conflictMode?,
// conflictChoices?} and delete_data {scope}.
void add_backup_commands(CommandTable& table, Host& host);

}  // namespace vemora
