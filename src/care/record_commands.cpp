#include "care/record_commands.h"

#include <algorithm>
#include <utility>

#include "base/saturating.h"
#include "core/care_confirmation.h"
#include "core/history_index.h"
#include "core/prompt_decision.h"
#include "host/publication.h"
#include "store/store_file.h"
#include "store/text_limits.h"

namespace vemora {
namespace {

bool holds(const auto& ids, std::string_view id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The marks the web interface shows about one record lose their meaning when
// the record changes or goes.
void clear_marks_naming(CareRuntime& care, std::string_view id) {
  if (care.charge && care.charge->event_id == id) care.charge.reset();
  if (care.celebration && care.celebration->event_id == id) care.celebration.reset();
  if (care.undo && care.undo->event_id == id) care.undo.reset();
}

}  // namespace

std::optional<std::string> bring_start_to_now(int64_t& start_time, int64_t& end_time, int64_t now) {
  if (start_time <= now) return std::nullopt;
  if (start_time > saturating_add(now, kStartLeadMs)) return std::string(kStartAheadText);
  end_time = saturating_sub(end_time, start_time - now);
  start_time = now;
  return std::nullopt;
}

std::optional<std::string> bring_revised_start_to_now(int64_t stored_start, int64_t& start_time, int64_t& end_time,
                                                      int64_t now) {
  if (start_time == stored_start) return std::nullopt;
  return bring_start_to_now(start_time, end_time, now);
}

std::expected<Snapshot, std::string> create_backfill(Host& host, const BackfillRequest& asked,
                                                     const std::optional<std::string>& event_id,
                                                     const std::optional<std::string>& operation_id) {
  if (auto refused = backfill_refusal(asked)) return std::unexpected(std::move(*refused));
  const CareConfirmRequest texts{.event_id = event_id, .note = asked.note, .operation_id = operation_id};
  if (auto too_long = care_request_too_long(asked.types, texts)) return std::unexpected(std::move(*too_long));
  const int64_t now = host.now_ms();
  BackfillRequest request = asked;
  if (auto ahead = bring_start_to_now(request.start_time, request.end_time, now)) {
    return std::unexpected(std::move(*ahead));
  }

  // The id is looked for, the event added and the id kept in one hold of the
  // store lock, so two deliveries at once record one event; a failed save
  // drops the id with the change, and the retry is recorded. A delivery is
  // known by its operation id where it has one (the record and the id enter
  // the store together), else by the record it made under the id it gave.
  bool repeated = false;
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    if (operation_id && holds(data.ops, *operation_id)) {
      repeated = true;
      return std::unexpected(std::string());
    }
    const std::string id = event_id ? *event_id : backfill_event_id(data, now);
    if (event_id && operation_id && find_event_index(data.events, id)) {
      return std::unexpected(std::string(kEventIdTakenText));
    }
    auto recorded = apply_backfill(data, request, id, now);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    if (!*recorded) {
      repeated = true;
      return std::unexpected(std::string());
    }
    if (operation_id) remember_op_id(data, *operation_id);
    return {};
  });
  if (repeated) return publish_snapshot(host);
  if (!saved) return std::unexpected(std::move(saved.error()));

  {
    // A back-filled moment is not live care, and whatever the marks showed
    // is no longer the newest thing the user did; nothing is left to undo.
    HostStateLock state = host.lock_state();
    state->care.charge.reset();
    state->care.celebration.reset();
    state->care.undo.reset();
  }
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> revise_event(Host& host, const RevisionRequest& asked) {
  if (auto refused = revision_refusal(asked)) return std::unexpected(std::move(*refused));
  const CareConfirmRequest texts{.note = asked.note};
  if (auto too_long = care_request_too_long(asked.types, texts)) return std::unexpected(std::move(*too_long));
  const int64_t now = host.now_ms();
  RevisionRequest request = asked;
  // The prompt up before the record changes: the only one the revision can
  // have been made for.
  const std::optional<CarePrompt> seen = host.lock_state()->care.prompt;

  // The start is judged against the stored one in the hold that changes
  // it, so a revision and another correction at once never judge each
  // other's times.
  bool start_moved = false;
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    const std::optional<size_t> at = find_event_index(data.events, request.id);
    if (!at) return std::unexpected(std::string(kRecordMissingText));
    const int64_t stored_start = data.events[*at].start_time;
    if (auto ahead = bring_revised_start_to_now(stored_start, request.start_time, request.end_time, now)) {
      return std::unexpected(std::move(*ahead));
    }
    start_moved = request.start_time != stored_start;
    return apply_event_revision(data, request, now);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  {
    // Both locks, briefly and in their order, so the record's place is read
    // from the history as the prompt then follows it. A prompt made since
    // the revision was seen set the record aside when the revision was
    // already stored, and is not answered by it.
    HostLocks locks = host.lock_state_and_store();
    CareRuntime& care = locks.state().care;
    clear_marks_naming(care, request.id);
    if (start_moved && care.prompt && seen && care.prompt->id == seen->id) {
      const TrackedList<CareEvent>& events = locks.data().events;
      if (const std::optional<size_t> at = find_event_index(events, request.id)) {
        note_user_revision(*care.prompt, events, *at);
      }
    }
  }
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> undo_last(Host& host, const std::optional<std::string>& event_id) {
  const int64_t now = host.now_ms();

  // Judged and taken in one hold, so two requests never take the same entry.
  UndoEntry undo;
  {
    HostStateLock state = host.lock_state();
    if (auto refused = undo_refusal(state->care.undo, event_id, now)) return std::unexpected(std::move(*refused));
    undo = std::move(*state->care.undo);
    state->care.undo.reset();
  }

  auto saved = commit_store_change(*host.store, [&](StoreData& data) { apply_undo(data, undo, now); });
  if (!saved) {
    // Nothing was taken back, so the entry returns and the user may try
    // again; a confirmation made meanwhile has the newer claim.
    HostStateLock state = host.lock_state();
    if (!state->care.undo) state->care.undo = std::move(undo);
    return std::unexpected(std::move(saved.error()));
  }

  {
    HostStateLock state = host.lock_state();
    state->care.prompt = undo.prior_prompt;
    state->care.charge.reset();
    state->care.celebration.reset();
  }
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> delete_event(Host& host, const std::string& id) {
  const int64_t now = host.now_ms();
  auto saved = commit_store_change(*host.store, [&](StoreData& data) { return apply_event_deletion(data, id, now); });
  if (!saved) return std::unexpected(std::move(saved.error()));
  clear_marks_naming(host.lock_state()->care, id);
  return publish_snapshot(host);
}

void add_record_commands(CommandTable& table, Host& host) {
  table.add(command_row(
      "create_backfill", Runs::Sync,
      args(arg<std::optional<std::string>>("eventId"), arg<std::vector<CareType>>("types"),
           arg<int64_t>("startTime"), arg<int64_t>("endTime"), arg<std::optional<uint32_t>>("amountMl"),
           arg<std::optional<std::string>>("note"), arg<std::optional<std::string>>("operationId"),
           arg<std::optional<bool>>("timeFromClock")),
      [&host](std::optional<std::string> event_id, std::vector<CareType> types, int64_t start_time, int64_t end_time,
              std::optional<uint32_t> amount_ml, std::optional<std::string> note,
              std::optional<std::string> operation_id, std::optional<bool> time_from_clock) -> CommandResult {
        // Without the key the time is taken as typed: it stays where the
        // user put it.
        const BackfillRequest request{.types = std::move(types),
                                      .start_time = start_time,
                                      .end_time = end_time,
                                      .amount_ml = amount_ml,
                                      .note = std::move(note),
                                      .time_from_clock = time_from_clock.value_or(false)};
        return snapshot_reply(create_backfill(host, request, event_id, operation_id));
      }));
  table.add(command_row(
      "revise_event", Runs::Sync,
      args(arg<std::string>("id"), arg<std::vector<CareType>>("types"), arg<int64_t>("startTime"),
           arg<int64_t>("endTime"), arg<std::optional<std::string>>("note"), arg<std::optional<uint32_t>>("amountMl")),
      [&host](std::string id, std::vector<CareType> types, int64_t start_time, int64_t end_time,
              std::optional<std::string> note, std::optional<uint32_t> amount_ml) -> CommandResult {
        const RevisionRequest request{.id = std::move(id),
                                      .types = std::move(types),
                                      .start_time = start_time,
                                      .end_time = end_time,
                                      .note = std::move(note),
                                      .amount_ml = amount_ml};
        return snapshot_reply(revise_event(host, request));
      }));
  table.add(command_row("undo_last", Runs::Sync, args(arg<std::optional<std::string>>("eventId")),
                        [&host](std::optional<std::string> event_id) -> CommandResult {
                          return snapshot_reply(undo_last(host, event_id));
                        }));
  table.add(command_row("delete_event", Runs::Sync, args(arg<std::string>("id")),
                        [&host](std::string id) -> CommandResult { return snapshot_reply(delete_event(host, id)); }));
}

}  // namespace vemora
