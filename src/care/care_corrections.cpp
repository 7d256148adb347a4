/*
 * Adds, revises, undoes and deletes care records after the fact, and turns an away stretch into a
 * record. The functions edit the StoreData they are given and take no lock, so a caller runs them
 * inside its own store change. What can be refused is checked before the first edit. After that
 * the event list changes first, because the last-care times are recomputed from it; the reward
 * ledger and the pet's daily lines follow the record through its id.
 */
#include "care/care_corrections.h"

#include <algorithm>
#include <utility>

#include "base/saturating.h"
#include "core/care_confirmation.h"
#include "core/care_names.h"
#include "core/history_index.h"
#include "store/maker_tag.h"
#include "store/origin_mark.h"

namespace vemora {
namespace {

bool contains(const std::vector<CareType>& types, CareType type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The record `id`. Found by reading, so the store's list is written only at
// the element the caller then changes.
const CareEvent* find_event(const TrackedList<CareEvent>& events, std::string_view id) {
  // The pointer looks into the store's own list, so it must not be used once records are added or
  // erased.
  const std::optional<size_t> at = find_event_index(events, id);
  return at ? &events[*at] : nullptr;
}

}  // namespace

std::optional<std::string> backfill_refusal(const BackfillRequest& request) {
  if (request.types.empty()) return std::string(kBackfillNoTypesText);
  // Equal times pass: they stand for a moment, not a stretch.
  if (request.end_time < request.start_time) return std::string(kEndBeforeStartText);
  return std::nullopt;
}

// With `now` 5000 and three stored events the id starts from "evt_back_5000_3"; the maker tag is
// worked in, and the result is then made free of stored ids.
std::string backfill_event_id(const StoreData& data, int64_t now) {
  return unused_record_id(data.events, with_maker_tag("evt_back_" + std::to_string(now) + "_" +
                                                          std::to_string(data.events.size()),
                                                      data.maker_tag));
}

// Compares the fields apply_backfill fills from the request, plus its fixed marks. A record whose
// note or times were revised since no longer matches, so a late second delivery is refused instead
// of passing as a repeat.
bool is_backfill_of(const CareEvent& held, const BackfillRequest& request) {
  return held.backfill && held.confirmed_by_user && held.source == EventSource::User &&
         held.confirmation == "backfill" && held.types == request.types && held.start_time == request.start_time &&
         held.end_time == request.end_time && held.amount_ml == request.amount_ml && held.note == request.note &&
         held.time_from_clock == request.time_from_clock;
}

// Gives true when the record was added and false when the same entry was already stored; an id
// held by a different record is an error.
std::expected<bool, std::string> apply_backfill(StoreData& data, const BackfillRequest& request, std::string_view id,
                                                int64_t now) {
  // Settled before anything is written, so a second delivery earns no second reward.
  if (const CareEvent* held = find_event(data.events, id)) {
    if (is_backfill_of(*held, request)) return false;
    return std::unexpected(std::string(kEventIdTakenText));
  }

  CareEvent event;
  event.id = std::string(id);
  event.types = request.types;
  event.source = EventSource::User;
  event.confirmed_by_user = true;
  event.confirmation = "backfill";
  event.start_time = request.start_time;
  event.end_time = request.end_time;
  // Start 1000 and end 4000 give 3000; a moment with equal times keeps no duration.
  if (request.start_time < request.end_time) event.duration_ms = request.end_time - request.start_time;
  event.amount_ml = request.amount_ml;
  event.note = request.note;
  event.created_at = now;
  event.backfill = true;
  event.time_from_clock = request.time_from_clock;
  made_here(event, data.maker_tag);

  // The moment earns when it is entered, whatever its time: the spacing of
  // rewards is about how often the user is paid, not when they drank.
  std::vector<RewardEntry> rewards = grant_care_rewards(event, data.ledger, now);
  for (RewardEntry& entry : rewards) made_here(entry, data.maker_tag);
  // Must be set before the event moves into the list. apply_event_revision reads it later to
  // decide whether the ledger needs rebuilding.
  event.reward_granted = !rewards.empty();
  data.events.push_back(std::move(event));
  data.ledger.insert(data.ledger.cend(), std::make_move_iterator(rewards.begin()),
                     std::make_move_iterator(rewards.end()));

  // Follows the insertion, so the new record is counted. From here on the types come from the
  // request, since `event` has been moved away.
  data.care = recompute_last_care(data.care, data.events, request.types, now);
  data.pet = upsert_pet_daily(data.pet, DailyEvent{.id = "care_" + std::string(id),
                                                   .at = request.start_time,
                                                   .text = care_daily_line(request.types),
                                                   .kind = "care"});
  return true;
}

// An empty type list is allowed here, unlike in a backfill: the record then stays without care. A
// missing amount passes, and both amount limits are themselves valid.
std::optional<std::string> revision_refusal(const RevisionRequest& request) {
  if (request.end_time < request.start_time) return std::string(kEndBeforeStartText);
  if (request.amount_ml && (*request.amount_ml < kMinWaterAmountMl || *request.amount_ml > kMaxWaterAmountMl)) {
    return std::string(kAmountOutOfRangeText);
  }
  return std::nullopt;
}

namespace {

// The entries a revised record holds after the revision, in the order they
// follow all other records' entries: what it keeps of its own, then what a
// new type earns. Every one of them carries the record's prefix, so the
// spacing is judged against the other records' entries alone.
std::vector<RewardEntry> revised_own_entries(const TrackedList<RewardEntry>& ledger, std::string_view event_id,
                                             const std::vector<CareType>& types, int64_t now,
                                             const std::optional<std::string>& own_tag) {
  // Example: a record with entries for types A and B is revised to B and C. B's entries move to
  // `rest` unchanged, C earns new ones if the spacing allows, and A's stay behind in `own` and are
  // lost.
  std::vector<RewardEntry> own;
  for (size_t at : rewards_of_record(ledger, event_id)) own.push_back(ledger[at]);
  std::vector<RewardEntry> rest;  // this record's entries after the others'

  std::vector<CareType> handled;
  for (CareType type : types) {
    // A type listed twice is one type: its entries move once and it never
    // earns a second set under the same ids.
    if (contains(handled, type)) continue;
    handled.push_back(type);

    // Moves this type's entries to the back of `own` and keeps the old order within both groups,
    // so everything from `first_own` on belongs to the type.
    const auto first_own = std::stable_partition(
        own.begin(), own.end(), [&](const RewardEntry& e) { return reward_source_type(e.source_event_id) != type; });
    if (first_own != own.end()) {
      rest.insert(rest.end(), std::make_move_iterator(first_own), std::make_move_iterator(own.end()));
      own.erase(first_own, own.end());
      continue;
    }
    const std::optional<int64_t> last = newest_reward_of_type(ledger, type, event_id);
    // A gap of exactly kRewardSpacingMs earns. A reward dated after `now` gives a negative gap and
    // blocks the type.
    if (last && saturating_sub(now, *last) < kRewardSpacingMs) continue;

    CareEvent probe;
    // The real id is used so that the new entries belong to this record and later corrections can
    // find them.
    probe.id = std::string(event_id);
    probe.types = {type};
    probe.confirmed_by_user = true;
    // Entries of other records only: this record's own ones were judged
    // above, and the spacing is measured against the rest of the ledger.
    std::vector<RewardEntry> earned = grant_care_rewards(probe, TrackedList<RewardEntry>(), now);
    for (RewardEntry& entry : earned) made_here(entry, own_tag);
    rest.insert(rest.end(), std::make_move_iterator(earned.begin()), std::make_move_iterator(earned.end()));
  }
  return rest;
}

}  // namespace

void rebuild_event_rewards(TrackedList<RewardEntry>& ledger, std::string_view event_id,
                           const std::vector<CareType>& types, int64_t now, const std::optional<std::string>& own_tag) {
  // Computed before the removal, because the entries to keep are read from the ledger itself.
  std::vector<RewardEntry> own = revised_own_entries(ledger, event_id, types, now, own_tag);
  remove_entries_with_prefix(ledger, event_id);
  ledger.insert(ledger.cend(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
}

std::expected<void, std::string> apply_event_revision(StoreData& data, const RevisionRequest& request, int64_t now) {
  if (auto refused = revision_refusal(request)) return std::unexpected(std::move(*refused));
  const std::optional<size_t> at = find_event_index(data.events, request.id);
  if (!at) return std::unexpected(std::string(kRecordMissingText));
  // Used through the whole revision; nothing below adds or erases a record, which would put the
  // pointer at risk.
  CareEvent* event = &data.events[*at];

  // Kept because the record's types are overwritten below, while the last-care times of a dropped
  // type still have to be worked out again.
  const std::vector<CareType> old_types = event->types;
  // The revise form has a typed time only: a time it moves is typed.
  if (request.start_time != event->start_time || request.end_time != event->end_time) {
    event->time_from_clock = false;
  }
  record_revision(*event, now, data.maker_tag);
  event->types = request.types;
  event->start_time = request.start_time;
  event->end_time = request.end_time;
  // Cleared when the times are equal, so a stretch revised to a moment does not keep its old
  // duration.
  event->duration_ms = request.end_time > request.start_time
                           ? std::optional<int64_t>(request.end_time - request.start_time)
                           : std::nullopt;
  event->note = request.note;
  event->amount_ml = request.amount_ml;
  // Once entered after the fact, always so: moving it back later does not
  // make it live care.
  event->backfill = event->backfill || request.start_time < saturating_sub(now, kBackfillAfterMs);

  // A record that earned nothing when it was made earns nothing through a revision either.
  if (event->reward_granted) rebuild_event_rewards(data.ledger, request.id, request.types, now, data.maker_tag);

  // Two passes: the first covers types the revision took away, the second those it holds now and
  // builds on the first one's result. Both need the record already changed.
  data.care = recompute_last_care(data.care, data.events, old_types, now);
  data.care = recompute_last_care(data.care, data.events, request.types, now);

  if (request.types.empty()) {
    data.pet = remove_pet_daily_for(data.pet, request.id);
  } else {
    // Uses the id that apply_backfill gave the line. A start before zero is shown at zero.
    data.pet = upsert_pet_daily(data.pet, DailyEvent{.id = "care_" + request.id,
                                                     .at = std::max<int64_t>(request.start_time, 0),
                                                     .text = care_daily_line(request.types),
                                                     .kind = "care"});
  }
  return {};
}

std::optional<std::string> undo_refusal(const std::optional<UndoEntry>& undo, const std::optional<std::string>& event_id,
                                        int64_t now) {
  if (!undo) return std::string(kNothingToUndoText);
  // An undo exactly kUndoWindowMs after the confirmation still passes.
  if (saturating_sub(now, undo->at) > kUndoWindowMs) return std::string(kUndoExpiredText);
  // Without an event id the caller means the latest confirmation, whichever it was.
  if (event_id && *event_id != undo->event_id) return std::string(kUndoNotLatestText);
  return std::nullopt;
}

// Does not judge whether the undo is allowed; undo_refusal answers that. Without a prior event the
// confirmation had created the record, so the record and its rewards go; otherwise the earlier
// state is put back.
void apply_undo(StoreData& data, const UndoEntry& undo, int64_t now) {
  if (!undo.prior_event) {
    data.events.erase_at(events_with_id(data.events, undo.event_id));
    remove_entries_with_prefix(data.ledger, undo.event_id);
  } else {
    if (const std::optional<size_t> at = find_event_index(data.events, undo.prior_event->id)) {
      data.events[*at] = *undo.prior_event;
    } else {
      // The record was deleted in the meantime, so the undo brings it back at the end of the list.
      data.events.push_back(*undo.prior_event);
    }
    // The record existed before the confirmation and may have earned then;
    // only what this confirmation granted goes, so the restored record and
    // the ledger still agree.
    std::vector<size_t> granted = rewards_of_record(data.ledger, undo.event_id);
    // Drops from the list the entries to keep. With undo.at 5000, an entry made at 1000 stays in
    // the ledger and one made at 5000 is erased. The positions hold only until the ledger changes.
    std::erase_if(granted, [&](size_t at) { return data.ledger[at].created_at != undo.at; });
    data.ledger.erase_at(granted);
  }
  data.pet = remove_pet_daily_for(data.pet, undo.event_id);
  data.care = recompute_last_care(data.care, data.events, undo.types, now);
  // An undo that kept no guide or away session leaves the present one alone.
  if (undo.prior_guide) data.guide = undo.prior_guide;
  if (undo.prior_away) data.away = undo.prior_away;
}

// A missing record gives no value, while a record without types, such as an unanswered away event,
// gives an empty list.
std::optional<std::vector<CareType>> event_types(const StoreData& data, std::string_view id) {
  const CareEvent* event = find_event(data.events, id);
  if (event == nullptr) return std::nullopt;
  return event->types;
}

std::expected<void, std::string> apply_event_deletion(StoreData& data, std::string_view id, int64_t now) {
  // Read before the record is erased, as the last-care times of these types are recomputed
  // afterwards.
  const std::optional<std::vector<CareType>> types = event_types(data, id);
  if (!types) return std::unexpected(std::string(kRecordMissingText));
  data.events.erase_at(events_with_id(data.events, id));
  remove_entries_with_prefix(data.ledger, id);
  data.pet = remove_pet_daily_for(data.pet, id);
  data.care = recompute_last_care(data.care, data.events, *types, now);
  // The away session goes only if its question was about this record; another session, such as a
  // newer running one, stays.
  if (data.away && data.away->inferred_event_id == id) data.away.reset();
  return {};
}

// Links both sides: the event holds the away session's id and the session holds the event's id,
// which is also returned.
std::expected<std::string, std::string> apply_finish_away(StoreData& data, int64_t now) {
  if (!data.away) return std::unexpected(std::string(kNoAwayRunningText));
  if (data.away->end) return std::unexpected(std::string(kAwayAlreadyEndedText));
  AwaySession& record = *data.away;

  CareEvent event;
  event.id = unused_record_id(
      data.events,
      with_maker_tag("evt_away_" + std::to_string(now) + "_" + std::to_string(data.events.size()), data.maker_tag));
  event.source = EventSource::User;
  // Unconfirmed and without types, the event counts as open in away_answerable until the user
  // answers.
  event.confirmed_by_user = false;
  event.start_time = record.start;
  event.end_time = now;
  event.duration_ms = saturating_sub(now, record.start);
  event.activity_kind = record.kind ? *record.kind : std::string("away");
  event.reward_granted = false;
  event.created_at = now;
  event.session_id = record.id;
  event.backfill = false;
  made_here(event, data.maker_tag);
  std::string id = event.id;
  data.events.push_back(std::move(event));

  // With an end set, a second finish is refused, and start_away may put a new session in its
  // place.
  record.end = now;
  record.inferred_event_id = id;
  record.asked = true;
  return id;
}

AwayAnswerable away_answerable(const StoreData& data, std::string_view event_id) {
  const CareEvent* event = find_event(data.events, event_id);
  if (event == nullptr) return AwayAnswerable::Missing;
  // Tested first, so an unconfirmed record is open whatever its confirmation text says. Of the two
  // texts below, resolve_with_care sends "away" and mark_away_only writes "away-only".
  if (!event->confirmed_by_user) return AwayAnswerable::Open;
  if (event->confirmation == "away" || event->confirmation == "away-only") return AwayAnswerable::Answered;
  return AwayAnswerable::NotAway;
}

// Sets both reminder times to the answer, so spacing counts from it. Types not confirmed stay
// pending; for plain away time the list is empty and nothing is removed.
void note_away_answered(StoreData& data, const std::vector<CareType>& confirmed, int64_t now) {
  data.away.reset();
  data.runtime.last_proactive_at = now;
  data.rhythm.last_notify_at = now;
  std::erase_if(data.runtime.pending_types, [&](CareType type) { return contains(confirmed, type); });
}

std::expected<void, std::string> mark_away_only(StoreData& data, std::string_view event_id, int64_t now) {
  if (away_answerable(data, event_id) != AwayAnswerable::Open) {
    return std::unexpected(std::string(kAwayEventMissingText));
  }
  // The lookup needs no test of its own: an open event has just been found under this id.
  CareEvent& event = data.events[*find_event_index(data.events, event_id)];
  event.confirmed_by_user = true;
  event.confirmation = "away-only";
  note_away_answered(data, {}, now);
  return {};
}

}  // namespace vemora
