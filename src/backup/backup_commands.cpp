#include "backup/backup_commands.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "backup/backup_file.h"
#include "backup/backup_messages.h"
#include "backup/data_deletion.h"
#include "backup/dialog_answer.h"
#include "backup/export_file.h"
#include "backup/pre_import_copy.h"
#include "base/path_text.h"
#include "base/utf8.h"
#include "core/clock_set_back.h"
#include "core/context_signals.h"
#include "core/prompt_decision.h"
#include "host/publication.h"
#include "platform/shell.h"
#include "store/maker_tag.h"
#include "store/segment_ids.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"

namespace vemora {

namespace {

DialogOptions backup_dialog_options(bool save) {
  DialogOptions options;
  options.filters.push_back(FileFilter{std::string(kBackupFilterName), {"json"}});
  if (save) options.default_file_name = std::string(kBackupDefaultFileName);
  return options;
}

// Shows the dialog and waits for its one answer, holding no lock. Without a
// shell (tests of the parts around it) no dialog can open: it reads as
// closed.
DialogAnswer::Result ask_for_file(Host& host, bool save) {
  DialogAnswer answer;
  if (Shell* shell = host.app) {
    if (save) {
      shell->save_file_dialog(backup_dialog_options(true), answer.callback());
    } else {
      shell->open_file_dialog(backup_dialog_options(false), answer.callback());
    }
  }
  return answer.wait();
}

// A dialog answers with a local path; anything else cannot be written or
// read as a file.
std::optional<std::string> not_a_local_path(const std::filesystem::path& path) {
  if (path.is_absolute() && path.has_filename()) return std::nullopt;
  return "所选位置不是本地文件路径：" + path_text(path);
}

// The marks the snapshot shows for a while belong to the data before the
// change; after an import or a deletion they would point at nothing. The
// prompt's types that the new data still owe wait for the next prompt; the
// change reaches the file with the next save.
void clear_transient_marks(const HostLocks& locks) {
  HostState& state = locks.state();
  state.care.charge.reset();
  state.care.celebration.reset();
  if (drop_unanswered_prompt(state.care.prompt, locks.data().runtime, locks.data().care)) {
    mark_store_dirty(locks.store());
  }
  state.care.undo.reset();
}

BackupView backup_view_of(const StoreData& data, bool writable) {
  return BackupView{.last_backup_at = data.last_backup_at, .schema = data.schema, .writable = writable};
}

}  // namespace

// ----------------------------------------------------------------- export

std::expected<std::string, std::string> export_data(Host& host) {
  // Built and encoded under the store lock, which is let go before the user
  // is asked anything: the file holds the data as they were when the command
  // started.
  std::string bytes;
  auto encoded = with_store(host, [&](const StoreData& data) {
    return write_backup_of(data, host.now_ms(), bytes);
  });
  if (!encoded) return std::unexpected(std::move(encoded.error()));

  const DialogAnswer::Result answer = ask_for_file(host, /*save=*/true);
  switch (answer.outcome) {
    case DialogAnswer::Outcome::Closed: return std::unexpected(std::string(kSaveDialogClosed));
    case DialogAnswer::Outcome::Cancelled: return std::unexpected(std::string(kExportCancelled));
    case DialogAnswer::Outcome::Chosen: break;
  }
  if (auto problem = not_a_local_path(answer.path)) return std::unexpected(std::move(*problem));

  if (auto written = write_export_file(host.store->file_system(), answer.path, bytes); !written) {
    return std::unexpected(export_write_failed(written.error()));
  }
  return exported_file_name(answer.path);
}

// ---------------------------------------------------------------- preview

std::expected<ImportPreview, std::vector<std::string>> preview_import(Host& host, std::string_view text) {
  auto parsed = parse_backup(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));

  ImportPreview preview = with_store(
      host, [&](const StoreData& data) { return build_import_preview(data.events, *parsed, data.maker_tag); });
  PendingConflicts conflicts{.count = preview.conflicts.size()};
  for (const ImportConflict& c : preview.conflicts) {
    conflicts.longest_id_bytes = std::max(conflicts.longest_id_bytes, c.id.size());
  }

  std::optional<BackupPayload> earlier;
  {
    HostStateLock state = host.lock_state();
    earlier = std::exchange(state->backup.pending_import, std::move(*parsed));
    state->backup.pending_conflicts = conflicts;
  }
  // The earlier backup, which may be large, is freed outside the lock.
  earlier.reset();
  return preview;
}

std::expected<ImportPreview, std::vector<std::string>> import_preview(Host& host) {
  using Texts = std::vector<std::string>;
  const DialogAnswer::Result answer = ask_for_file(host, /*save=*/false);
  switch (answer.outcome) {
    case DialogAnswer::Outcome::Closed: return std::unexpected(Texts{std::string(kOpenDialogClosed)});
    case DialogAnswer::Outcome::Cancelled: return std::unexpected(Texts{std::string(kImportCancelled)});
    case DialogAnswer::Outcome::Chosen: break;
  }
  if (auto problem = not_a_local_path(answer.path)) return std::unexpected(Texts{std::move(*problem)});

  auto text = host.store->file_system().read_file(answer.path, kMaxBackupFileBytes);
  if (!text) {
    const std::error_code& e = text.error();
    return std::unexpected(Texts{import_read_failed(
        e == std::errc::file_too_large ? std::string(kImportFileTooLarge) : e.message())});
  }
  if (!is_valid_utf8(*text)) return std::unexpected(Texts{import_read_failed(kImportNotUtf8)});
  return preview_import(host, *text);
}

// ----------------------------------------------------------------- commit

std::expected<Snapshot, std::string> commit_import(Host& host, std::string_view mode,
                                                   const std::optional<std::string>& conflict_mode,
                                                   const std::vector<ConflictChoice>& choices) {
  std::optional<BackupPayload> pending;
  uint64_t segment_number = 0;
  {
    HostStateLock state = host.lock_state();
    pending = std::exchange(state->backup.pending_import, std::nullopt);
    state->backup.pending_conflicts = {};
    // A merge goes on with the presence in force in a segment of its own,
    // numbered as the tick numbers its segments.
    segment_number = ++state->id_counter;
  }
  if (!pending) return std::unexpected(std::string(kNoPendingImport));
  const BackupData& backup = pending->data;
  const int64_t commit_time = host.now_ms();

  Store& store = *host.store;
  FileSystem& fs = store.file_system();
  BackupView view;
  {
    // Held until the new data are saved or given up, so no command or tick
    // ever sees half an import. The live data are not touched before the
    // save has succeeded: the work happens on a copy, and the live data are
    // themselves what a failure goes back to.
    host_detail::StoreSection section;
    StoreLock locked = store.lock();

    const ConflictSet conflicts = find_conflicting_event_ids(
        locked->events, backup.events, CopyOrigins{.own_tag = locked->maker_tag, .backup_tag = backup.maker_tag});
    auto choice_map = resolve_conflict_choices(conflicts, mode, conflict_mode, choices);
    if (!choice_map) return std::unexpected(std::move(choice_map.error()));
    if (mode == kImportReplace) {
      if (auto repeated = first_repeated_event_id(backup.events)) {
        return std::unexpected(duplicate_backup_event(*repeated));
      }
    }

    StoreData working = clone_store_data(*locked);
    if (mode == kImportReplace) {
      replace_with_backup(working, backup, pending->exported_at, commit_time);
    } else {
      const std::string continued_segment_id = unused_segment_id_among(
          {working.segments.items(), backup.segments},
          with_maker_tag("seg_" + std::to_string(commit_time) + "_" + std::to_string(segment_number),
                         working.maker_tag));
      merge_backup(working, backup, conflicts, *choice_map, pending->exported_at, commit_time,
                   continued_segment_id);
    }
    settle_imported_data(working);
    cap_imported_times(working, commit_time);

    auto copy = write_pre_import_copy(fs, store.path(), *locked, host.clock());
    if (!copy) return std::unexpected(import_copy_failed(copy.error()));

    working.last_backup_at = commit_time;
    working.last_backup_path = path_text(*copy);
    if (auto saved = save_store(store, working); !saved) return std::unexpected(import_save_failed(saved.error()));
    *locked = std::move(working);
    view = backup_view_of(*locked, true);  // the save just wrote there
  }
  pending.reset();

  {
    HostLocks locks = host.lock_state_and_store();
    clear_transient_marks(locks);
    locks.state().backup.view = view;
  }
  return publish_snapshot(host);
}

// --------------------------------------------------------------- deletion

std::expected<Snapshot, std::string> delete_data(Host& host, std::string_view scope) {
  if (!is_delete_scope(scope)) return std::unexpected(std::string(kUnknownDeleteScope));
  const int64_t now = host.now_ms();
  const bool everything = scope == kDeleteAll;
  const std::string client_id = everything ? new_telemetry_client_id() : std::string();

  BackupView view;
  bool telemetry_enabled = false;
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    auto deleted = delete_by_scope(data, scope, now, client_id);
    if (!deleted) return deleted;
    telemetry_enabled = data.settings.privacy.telemetry_enabled;
    view = backup_view_of(data, false);
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  view.writable = probe_store_writable(host.store->path(), host.store->file_system());

  if (everything && host.telemetry) reset_telemetry(*host.telemetry, client_id, telemetry_enabled);
  // The fresh settings say launch at login is off, and saving the switch off
  // afterwards would change nothing stored, so the desktop's autostart entry
  // would outlive the deletion unseen. A refusal changes nothing of the
  // deletion, which is saved already.
  if (everything && host.app != nullptr) (void)host.app->set_launch_at_login(false);

  {
    HostLocks locks = host.lock_state_and_store();
    clear_transient_marks(locks);
    HostState& state = locks.state();
    state.presence.context_signals = default_context_signals();
    // The backup status follows the saved data: after "all" there has been
    // no import on them yet.
    state.backup.view = view;
  }
  return publish_snapshot(host);
}

// ------------------------------------------------------------------- rows

namespace {

constexpr std::string_view kChoicesKey = "conflictChoices";

PendingConflicts pending_conflicts(Host& host) {
  HostStateLock state = host.lock_state();
  return state->backup.pending_conflicts;
}

// The page sends at most one choice per conflict the preview showed, so the
// arguments of a commit are bounded by the pending import: a choice is three
// values (the choice, its id and its mode) and its text is the id, the mode
// and the two keys. The slack covers the mode arguments and keys the page
// may add; a longer list is refused while it is parsed, not after.
json::ParseBudget commit_budget(const PendingConflicts& conflicts) {
  constexpr size_t kSlackValues = 64;
  constexpr size_t kSlackBytes = 64 << 10;
  constexpr size_t kChoiceTextBytes = sizeof("id") - 1 + sizeof("mode") - 1 + sizeof("keepLocal") - 1;
  return json::ParseBudget{
      .max_values = kSlackValues + 3 * conflicts.count,
      .max_depth = kArgBudget.max_depth,
      .max_string_bytes = kSlackBytes + conflicts.count * (conflicts.longest_id_bytes + kChoiceTextBytes),
  };
}

// The choices are read from the argument's text form, where a key given
// twice in one choice is an error rather than silently the last one.
std::expected<std::vector<ConflictChoice>, std::string> read_choices(const json::Node& args, size_t most) {
  const json::Member* m = args.kind == json::Kind::Object ? json::find_member(args, kChoicesKey) : nullptr;
  if (m == nullptr) return std::vector<ConflictChoice>{};
  if (m->value.kind == json::Kind::Array && m->value.items.size() > most) {
    return std::unexpected(json::invalid_args(kChoicesKey, "import_commit",
                                              std::to_string(m->value.items.size()) + " choices for " +
                                                  std::to_string(most) + " conflicts of the pending import"));
  }
  auto choices = json::read_node<std::optional<std::vector<ConflictChoice>>>(m->value, json::Mode::Text);
  if (!choices) return std::unexpected(json::invalid_args(kChoicesKey, "import_commit", choices.error().message));
  return choices->value_or(std::vector<ConflictChoice>{});
}

}  // namespace

void add_backup_commands(CommandTable& table, Host& host) {
  table.add(command_row("export_data", Runs::Async, args(), [&host]() -> CommandResult {
    auto name = export_data(host);
    if (!name) return std::unexpected(std::move(name.error()));
    return reply_with(*name);
  }));

  CommandRow preview = command_row("import_preview", Runs::Async, args(), [&host]() -> CommandResult {
    auto result = import_preview(host);
    if (!result) return text_list_error(result.error());
    return reply_with(*result);
  });
  preview.errors = ErrorForm::TextList;
  table.add(std::move(preview));

  CommandRow commit{
      "import_commit", Runs::Sync, [&host](const json::Node& node) -> CommandResult {
        auto values = read_args(node, "import_commit",
                                args(arg<std::string>("mode"), arg<std::optional<std::string>>("conflictMode")));
        if (!values) return std::unexpected(std::move(values.error()));
        auto choices = read_choices(node, pending_conflicts(host).count);
        if (!choices) return std::unexpected(std::move(choices.error()));
        const auto& [mode, conflict_mode] = *values;
        return snapshot_reply(commit_import(host, mode, conflict_mode, *choices));
      }};
  // A merge sends one choice per conflicting event, and years of history can
  // conflict whole; no more than that.
  commit.budget_now = [&host] { return commit_budget(pending_conflicts(host)); };
  table.add(std::move(commit));

  table.add(command_row("delete_data", Runs::Sync, args(arg<std::string>("scope")),
                        [&host](std::string scope) -> CommandResult {
                          return snapshot_reply(delete_data(host, scope));
                        }));
}

}  // namespace vemora
