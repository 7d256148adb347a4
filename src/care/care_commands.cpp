#include "care/care_commands.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/publication.h"
#include "core/context_model.h"
#include "core/history_index.h"
#include "core/prompt_decision.h"
#include "base/saturating.h"
#include "store/maker_tag.h"
#include "store/store_file.h"
#include "store/text_limits.h"
#include "telemetry/telemetry.h"

namespace vemora {
namespace {

bool holds(const auto& ids, std::string_view id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }


// The moment a prompt was answered, as the context model learns from it.
struct PromptMoment {
  std::optional<CarePrompt> prompt;
  bool mobile = false;
  bool after_sunset = false;
};

PromptMoment current_prompt_moment(Host& host) {
  HostStateLock state = host.lock_state();
  return PromptMoment{state->care.prompt, state->presence.context_signals.mobile_mode, state->presence.context_signals.after_sunset};
}

}  // namespace

std::expected<Snapshot, std::string> record_care_confirmation(Host& host, const std::vector<CareType>& types,
                                                              const CareConfirmRequest& request, const Publish& how) {
  if (types.empty() && !request.existing_event_id) return std::unexpected(std::string(kNoCareChosenText));
  if (auto too_long = care_request_too_long(types, request)) return std::unexpected(std::move(*too_long));
  const int64_t now = host.now_ms();
  const std::optional<std::string>& op_id = request.operation_id;

  if (op_id) {
    const bool seen_here = holds(host.lock_state()->care.recent_op_ids, *op_id);
    if (seen_here || with_store(host, [&](const StoreData& data) { return holds(data.ops, *op_id); })) {
      return publish_snapshot(host, how);
    }
  }

  const PromptMoment moment = current_prompt_moment(host);
  const std::string confirmation = confirmation_text(request);
  // Read apart: the tag is made once, before the first command, and never
  // changes.
  const std::optional<std::string> maker_tag = with_store(host, [](const StoreData& data) { return data.maker_tag; });
  std::string event_id;
  {
    HostStateLock state = host.lock_state();
    event_id = next_event_id(state->id_counter, now, maker_tag);
    // Every new attempt ends the chance to take back the previous one, even
    // an attempt that fails later.
    state->care.undo.reset();
  }
  if (request.event_id) event_id = *request.event_id;
  const std::optional<GuideSession> guide = with_store(host, [](const StoreData& data) { return data.guide; });
  const std::optional<AwaySession> away = with_store(host, [](const StoreData& data) { return data.away; });

  // A second delivery of the same id that raced past the checks above while
  // this one was saving finds it in the store here: the id enters the store
  // in the same locked change as the event, so only one of them records.
  // Without an operation id, a delivery is known by the record it made under
  // the id it gave; under any other record that id is refused.
  bool repeated = false;
  ConfirmOutcome outcome;
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    if (op_id && holds(data.ops, *op_id)) {
      repeated = true;
      return std::unexpected(std::string());
    }
    if (!op_id && request.event_id && !request.existing_event_id) {
      const std::optional<size_t> held = find_event_index(data.events, *request.event_id);
      if (held && is_confirmation_of(std::as_const(data.events)[*held], types, request)) {
        repeated = true;
        return std::unexpected(std::string());
      }
    }
    // A fresh id is made free of the records stored under the lock that
    // stores it: the run's counter starts over, and a backup from a clock
    // ahead may hold the same id.
    if (!request.event_id) event_id = unused_record_id(data.events, event_id);
    auto applied = apply_care_confirmation(data, types, confirmation, now, request, event_id, moment.prompt,
                                           guide, away);
    if (!applied) return std::unexpected(std::move(applied.error()));
    outcome = std::move(*applied);
    if (op_id) remember_op_id(data, *op_id);
    note_live_confirmation(data, outcome, now);
    // The prompt goes with a confirmation of any of its types; the others
    // are still owed.
    if (moment.prompt && std::ranges::find_first_of(moment.prompt->types, types) != moment.prompt->types.end()) {
      return_unanswered_types(data.runtime, data.care, *moment.prompt);
    }
    record_prompt_outcome(data, moment.prompt, "confirmed", now, moment.mobile, moment.after_sunset);
    return {};
  });
  if (repeated) return publish_snapshot(host, how);
  if (!saved) return std::unexpected(std::move(saved.error()));

  {
    HostStateLock state = host.lock_state();
    set_confirmation_marks(ConfirmationMarks{state->care.charge, state->care.celebration, state->care.undo, state->care.prompt},
                           outcome, now);
    if (op_id) remember_recent_op_id(state->care.recent_op_ids, *op_id, kMaxRecentOpIds);
  }

  if (!types.empty() && !request.backfill) {
    std::vector<std::string> words;
    words.reserve(types.size());
    for (CareType type : types) words.emplace_back(care_type_word(type));
    // The usage queue is sent in batches by its own sender; nothing here
    // waits for the network.
    if (host.telemetry) record_event(*host.telemetry, "care_confirm", "care",
                nlohmann::json{{"types", json_string_array(words)}, {"via", confirmation}, {"live", outcome.live}});
  }
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> start_away(Host& host, std::optional<std::string> kind) {
  if (kind) {
    if (auto too_long = text_too_long("离开类型", *kind, kMaxCareWordChars)) return std::unexpected(std::move(*too_long));
  }
  const int64_t now = host.now_ms();
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    // A session already running is the one the user is in; a second start
    // (a double click, a second window) must not restart its clock.
    if (data.away && !data.away->end) return;
    data.away = AwaySession{
        .id = with_maker_tag("away_" + std::to_string(now) + "_" + std::to_string(data.events.size()), data.maker_tag),
        .start = now,
        .end = std::nullopt,
        .inferred_event_id = std::nullopt,
        .asked = false,
        .kind = std::move(kind),
        .manual = true,
    };
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> dismiss_away(Host& host) {
  const int64_t now = host.now_ms();
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    data.away.reset();
    data.runtime.last_proactive_at = now;
    data.rhythm.last_notify_at = now;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  hold_prompts_until(*host.lock_state(), saturating_add(now, kAwayDismissQuietMs));
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> snooze(Host& host, uint32_t minutes) {
  if (minutes != 10 && minutes != 30 && minutes != 60) return std::unexpected(std::string(kSnoozeMinutesText));
  const int64_t now = host.now_ms();
  const PromptMoment moment = current_prompt_moment(host);

  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    const int64_t until = saturating_add(now, static_cast<int64_t>(minutes) * 60'000);
    data.runtime.snooze_until = until;
    data.runtime.pending_types.clear();
    // The type the prompt led with comes back first when the snooze ends.
    if (moment.prompt && !moment.prompt->types.empty()) data.runtime.pending_types = {moment.prompt->recommended};
    data.runtime.last_proactive_at = saturating_sub(until, kProactiveSpacingMs);
    data.rhythm.last_notify_at = until;
    record_prompt_outcome(data, moment.prompt, "snoozed", now, moment.mobile, moment.after_sunset);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));

  // The monitor may have raised a new prompt while the store was saved;
  // that one was not snoozed and stays.
  drop_prompt_if_seen(host.lock_state()->care, moment.prompt);
  if (host.telemetry) record_event(*host.telemetry, "prompt_snooze", "care", nlohmann::json{{"minutes", minutes}});
  return publish_snapshot(host);
}

void add_care_commands(CommandTable& table, Host& host) {
  table.add(command_row(
      "confirm_care", Runs::Sync,
      args(arg<std::vector<CareType>>("types"), arg<std::optional<std::string>>("eventId"),
           arg<std::optional<std::string>>("existingEventId"), arg<std::optional<uint32_t>>("amountMl"),
           arg<std::optional<std::string>>("note"), arg<std::optional<int64_t>>("startTime"),
           arg<std::optional<int64_t>>("endTime"), arg<std::optional<int64_t>>("durationMs"),
           arg<std::optional<std::string>>("operationId"), arg<std::optional<std::string>>("confirmation")),
      [&host](std::vector<CareType> types, std::optional<std::string> event_id,
              std::optional<std::string> existing_event_id, std::optional<uint32_t> amount_ml,
              std::optional<std::string> note, std::optional<int64_t> start_time, std::optional<int64_t> end_time,
              std::optional<int64_t> duration_ms, std::optional<std::string> operation_id,
              std::optional<std::string> confirmation) -> CommandResult {
        const CareConfirmRequest request{
            .event_id = std::move(event_id),
            .existing_event_id = std::move(existing_event_id),
            .amount_ml = amount_ml,
            .note = std::move(note),
            .start_time = start_time,
            .end_time = end_time,
            .duration_ms = duration_ms,
            .operation_id = std::move(operation_id),
            .confirmation = std::move(confirmation),
            .session_id = std::nullopt,
            .backfill = false,
        };
        return snapshot_reply(record_care_confirmation(host, types, request));
      }));
  table.add(command_row("start_away", Runs::Sync, args(arg<std::optional<std::string>>("kind")),
                        [&host](std::optional<std::string> kind) -> CommandResult {
                          return snapshot_reply(start_away(host, std::move(kind)));
                        }));
  table.add(command_row("dismiss_away", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(dismiss_away(host)); }));
  table.add(command_row("snooze", Runs::Sync, args(arg<uint32_t>("minutes")),
                        [&host](uint32_t minutes) -> CommandResult { return snapshot_reply(snooze(host, minutes)); }));
}

}  // namespace vemora
