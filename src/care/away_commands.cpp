/*
 * Ends an away stretch and stores the user's answer about it. finish_away turns the running
 * stretch into an unconfirmed event; resolve_away then records that event as plain away time or as
 * care, depending on the confirmation and the types. Both answers judge the event inside the store
 * change that alters it, so a second click finds the first one's result. The prompt and the quiet
 * time in the HostState change only after a successful save; a repeated click skips them and just
 * gets the snapshot.
 */
#include "care/away_commands.h"

#include <utility>

#include "care/care_corrections.h"
#include "core/care_confirmation.h"
#include "core/prompt_decision.h"
#include "host/publication.h"
#include "store/store_file.h"

namespace vemora {
namespace {

// An answer was given: the question and any prompt showing are done, and the
// user is left alone for a while.
void quiet_after_answer(Host& host, int64_t now) {
  // Both changes share one hold of the lock. An answer at 1,000,000 ms holds prompts back until
  // 1,600,000.
  HostStateLock state = host.lock_state();
  state->care.prompt.reset();
  hold_prompts_until(*state, now + kAwayAnswerQuietMs);
}

std::expected<Snapshot, std::string> resolve_away_only(Host& host, const std::string& event_id, int64_t now) {
  // The lock ends with this statement, so the store change below runs without it; the copy is what
  // that change works from.
  const std::optional<CarePrompt> prompt = host.lock_state()->care.prompt;
  bool repeated = false;
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    if (away_answerable(data, event_id) == AwayAnswerable::Answered) {
      repeated = true;
      return std::unexpected(std::string());
    }
    auto marked = mark_away_only(data, event_id, now);
    // The answer records no care: a prompt it closes leaves its types owed.
    if (marked && prompt) return_unanswered_types(data.runtime, data.care, *prompt);
    return marked;
  });
  // Tested before `saved`, which holds an error in this case too: a repeated click would otherwise
  // be answered with an empty message.
  if (repeated) return publish_snapshot(host);
  if (!saved) return std::unexpected(std::move(saved.error()));
  quiet_after_answer(host, now);
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> resolve_with_care(Host& host, const std::string& event_id,
                                                       const std::vector<CareType>& types,
                                                       std::optional<uint32_t> amount_ml, int64_t now) {
  const std::optional<CarePrompt> prompt = host.lock_state()->care.prompt;
  struct Before {
    std::optional<AwaySession> away;
    std::optional<GuideSession> guide;
  };
  // Copied ahead of the change, because note_away_answered clears the stored away record within
  // it.
  const Before before = with_store(host, [](const StoreData& data) { return Before{data.away, data.guide}; });

  bool repeated = false;
  ConfirmOutcome outcome;
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    // Judged again here: the monitor or a second click may have changed the
    // event since the copies above.
    switch (away_answerable(data, event_id)) {
      case AwayAnswerable::Answered: repeated = true; return std::unexpected(std::string());
      case AwayAnswerable::NotAway: return std::unexpected(std::string(kAwayEventMissingText));
      case AwayAnswerable::Missing:
      case AwayAnswerable::Open: break;  // a missing event gets the confirmation's own text
    }
    // The event carries the id of its away record, put there by apply_finish_away; the
    // confirmation passes it on. It stays unset when the event is missing.
    std::optional<std::string> session_id;
    for (const CareEvent& e : data.events.items()) {
      if (e.id == event_id) session_id = e.session_id;
    }
    const CareConfirmRequest request{
        .existing_event_id = event_id,
        .amount_ml = amount_ml,
        .confirmation = "away",
        .session_id = std::move(session_id),
    };
    auto applied = apply_care_confirmation(data, types, "away", now, request, "", prompt, before.guide, before.away);
    if (!applied) return std::unexpected(std::move(applied.error()));
    outcome = std::move(*applied);
    // Reached only once the confirmation was accepted, so a refused one leaves the away record and
    // the pending types as they were.
    note_away_answered(data, types, now);
    // The prompt closed with the answer leaves what the answer did not
    // record owed.
    if (prompt) return_unanswered_types(data.runtime, data.care, *prompt);
    return {};
  });
  if (repeated) return publish_snapshot(host);
  // After a failed save the prompt and the marks stay untouched, and the same answer can be sent
  // again.
  if (!saved) return std::unexpected(std::move(saved.error()));

  {
    // The block ends the lock before the snapshot is published.
    HostStateLock state = host.lock_state();
    set_confirmation_marks(
        ConfirmationMarks{state->care.charge, state->care.celebration, state->care.undo, state->care.prompt}, outcome,
        now);
    state->care.prompt.reset();
    hold_prompts_until(*state, now + kAwayAnswerQuietMs);
  }
  return publish_snapshot(host);
}

}  // namespace

std::expected<Snapshot, std::string> finish_away(Host& host) {
  const int64_t now = host.now_ms();
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    auto finished = apply_finish_away(data, now);
    if (!finished) return std::unexpected(std::move(finished.error()));
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> resolve_away(Host& host, const std::string& event_id, bool confirmed,
                                                  const std::vector<CareType>& types,
                                                  std::optional<uint32_t> amount_ml) {
  // Read once, so the stored answer and the quiet time count from the same moment.
  const int64_t now = host.now_ms();
  // A confirmation without types counts as plain away time; types sent without a confirmation are
  // ignored.
  if (!confirmed || types.empty()) return resolve_away_only(host, event_id, now);
  if (auto too_long = care_request_too_long(types, CareConfirmRequest{})) return std::unexpected(std::move(*too_long));
  return resolve_with_care(host, event_id, types, amount_ml, now);
}

// The handlers keep a reference to `host`, which must therefore outlive the table.
void add_away_commands(CommandTable& table, Host& host) {
  table.add(command_row("finish_away", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(finish_away(host)); }));
  table.add(command_row(
      "resolve_away", Runs::Sync,
      args(arg<std::string>("eventId"), arg<bool>("confirmed"), arg<std::vector<CareType>>("types"),
           arg<std::optional<uint32_t>>("amountMl")),
      [&host](std::string event_id, bool confirmed, std::vector<CareType> types,
              std::optional<uint32_t> amount_ml) -> CommandResult {
        return snapshot_reply(resolve_away(host, event_id, confirmed, types, amount_ml));
      }));
}

}  // namespace vemora
