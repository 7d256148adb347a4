#pragma once
// Corrections of the care history after the fact: a back-filled moment, a
// revised record, a confirmation taken back, a deleted record, and the end
// and the answer of an away stretch. Each keeps what is derived from a record
// (its ledger entries "{id}:{type}:{kind}", its diary line "care_{id}", the
// timers of its types and an away record pointing at it) in line with it.
//
// Everything here works on the document passed in: no locks, no saving, no
// run-time marks. Every check comes before the first change, so an error text
// means nothing in `data` changed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care_confirmation_types.h"
#include "store/care_type.h"
#include "store/store_data.h"

namespace vemora {

inline constexpr std::string_view kBackfillNoTypesText = "至少选择一项要补记的内容";
inline constexpr std::string_view kEndBeforeStartText = "结束时间不能早于发生时间";
inline constexpr std::string_view kRecordMissingText = "找不到这条记录";
inline constexpr std::string_view kNothingToUndoText = "没有可撤销的记录";
inline constexpr std::string_view kUndoExpiredText = "撤销已过期，请在记录详情中更正";
inline constexpr std::string_view kUndoNotLatestText = "这条记录已不是最近一次记录";
inline constexpr std::string_view kNoAwayRunningText = "当前没有进行中的离开";
inline constexpr std::string_view kAwayAlreadyEndedText = "离开已经结束，等待确认";
inline constexpr std::string_view kAwayEventMissingText = "找不到对应的离开记录";

// A confirmation may be taken back this long after it was made, both ends
// included.
inline constexpr int64_t kUndoWindowMs = 120'000;
// A record moved further back than this counts as entered after the fact.
inline constexpr int64_t kBackfillAfterMs = 300'000;

struct BackfillRequest {
  std::vector<CareType> types;
  int64_t start_time = 0;
  int64_t end_time = 0;
  std::optional<uint32_t> amount_ml;
  std::optional<std::string> note;
  // The time was read off this computer's clock (a quick choice, or the
  // form's default) rather than typed: the time service's correction of the
  // clock moves it.
  bool time_from_clock = false;
};

// The order and length checks of a back-fill, before anything is read.
std::optional<std::string> backfill_refusal(const BackfillRequest& request);

// "evt_back_{now}_{n}" with this installation's tag, n the number of stored
// events, in its first form no stored record holds (unused_record_id): a
// deletion in the same millisecond gives n again, and a merged backup may
// hold the id.
std::string backfill_event_id(const StoreData& data, int64_t now);

// Whether `held` is the record a back-fill of `request` made: a second
// delivery of the same back-fill under the same id.
bool is_backfill_of(const CareEvent& held, const BackfillRequest& request);

// Records the back-filled moment as event `id` with its rewards (earned now,
// whatever its time), the timers of its types and its diary line. An id
// already held, changing nothing, is either the record this back-fill made
// (false, a retry answered as that record) or another record's
// (kEventIdTakenText).
std::expected<bool, std::string> apply_backfill(StoreData& data, const BackfillRequest& request, std::string_view id,
                                                int64_t now);

struct RevisionRequest {
  std::string id;
  std::vector<CareType> types;  // may be empty
  int64_t start_time = 0;
  int64_t end_time = 0;
  std::optional<std::string> note;      // absent clears the note
  std::optional<uint32_t> amount_ml;    // absent clears the amount
};

// The order and amount checks of a revision, before anything is read.
std::optional<std::string> revision_refusal(const RevisionRequest& request);

// Changes the record's types, times, note and amount, keeping the earlier
// types and times as a revision, and brings its rewards (when it had earned
// any), the timers of the old and new types and its diary line in line. A
// revision that moves the record's times gives them as typed: they no
// longer move with the clock's correction.
std::expected<void, std::string> apply_event_revision(StoreData& data, const RevisionRequest& request, int64_t now);

// The ledger of a rewarded record after its types changed: entries of types
// it keeps stay (moved after all other records' entries), types that left it
// lose theirs, and a new type earns unless another record earned that type
// less than ten minutes ago, an entry of this computer's (`own_tag`).
// The ledger is written only where the record's entries stood and at its
// end.
void rebuild_event_rewards(TrackedList<RewardEntry>& ledger, std::string_view event_id,
                           const std::vector<CareType>& types, int64_t now, const std::optional<std::string>& own_tag);

// The outcome of judging the undo entry at `now`: the error text, or the
// entry may be taken.
std::optional<std::string> undo_refusal(const std::optional<UndoEntry>& undo, const std::optional<std::string>& event_id,
                                        int64_t now);

// Takes the confirmation back on the document: the record goes (or returns
// to its prior form), its ledger entries of that confirmation go, its diary
// line goes, the timers of its types are taken again from the history, and
// the guide and the away record it replaced come back.
void apply_undo(StoreData& data, const UndoEntry& undo, int64_t now);

// The care types of the stored record `id`, or none when there is none.
std::optional<std::vector<CareType>> event_types(const StoreData& data, std::string_view id);

// Removes the record and everything derived from it. Fails with the missing
// record's text, changing nothing.
std::expected<void, std::string> apply_event_deletion(StoreData& data, std::string_view id, int64_t now);

// Ends the running away stretch: records its away event and asks the user
// about it. Returns the new event's id.
std::expected<std::string, std::string> apply_finish_away(StoreData& data, int64_t now);

// How `resolve_away` finds the event it is to answer.
enum class AwayAnswerable {
  Open,          // not yet confirmed by the user: it may be answered
  Answered,      // already answered as away time: a repeated click
  NotAway,       // a record the user confirmed as care: not an away question
  Missing,
};
AwayAnswerable away_answerable(const StoreData& data, std::string_view event_id);

// The run-time part of any successful away answer, on the document: the away
// record goes, the proactive and notice clocks restart now and the confirmed
// types leave the waiting list.
void note_away_answered(StoreData& data, const std::vector<CareType>& confirmed, int64_t now);

// The answer "just away": the event becomes confirmed plain away time
// ("away-only") and the away record goes. Fails with the away record's text
// when the event is missing or is not an open away question.
std::expected<void, std::string> mark_away_only(StoreData& data, std::string_view event_id, int64_t now);

}  // namespace vemora
