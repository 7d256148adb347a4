#pragma once
// Confirming care, the program's central act: the user reports having drunk
// water, rested the eyes or moved. The core here records or edits the care
// event, resets the confirmed timers, grants energy and bond once per type in
// ten minutes, writes the otter's diary line and reports what changed, so the
// command can leave its charge, celebration and undo marks.
//
// Everything here works on values passed in: no locks, no saving, no
// publication. The command around it keeps a copy of the document, runs the
// core, saves and only then touches the run-time marks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care_confirmation_types.h"
#include "core/care_prompt.h"
#include "store/care_events.h"
#include "store/care_timers.h"
#include "store/care_type.h"
#include "store/pet_state.h"
#include "store/reward_ledger.h"
#include "store/sessions.h"
#include "store/store_data.h"

namespace vemora {

inline constexpr std::string_view kNoCareChosenText = "没有选择任何关怀项目";
inline constexpr std::string_view kAmountOutOfRangeText = "单次水量需在 1—2000 毫升之间";
inline constexpr std::string_view kConfirmEventMissingText = "找不到要确认的记录";
// A client that names a new event with an id already stored would otherwise
// have its rewards and diary line land on the older event.
inline constexpr std::string_view kEventIdTakenText = "这条记录编号已存在，未重复记录";

inline constexpr uint32_t kMinWaterAmountMl = 1;
inline constexpr uint32_t kMaxWaterAmountMl = 2000;

// A type earns again only this long after its last ledger entry.
inline constexpr int64_t kRewardSpacingMs = 600'000;
// Care confirmed within this span of now counts as happening now and may
// animate the charge.
inline constexpr int64_t kLiveConfirmWindowMs = 300'000;
inline constexpr size_t kMaxPetDailyLines = 40;

// What a confirmation says beside its list of care types. Absent values take
// the defaults of apply_care_confirmation.
struct CareConfirmRequest {
  std::optional<std::string> event_id;           // a fresh "evt_" id when none
  std::optional<std::string> existing_event_id;  // edit this stored event instead
  std::optional<uint32_t> amount_ml;
  std::optional<std::string> note;
  std::optional<int64_t> start_time;  // now when none
  std::optional<int64_t> end_time;    // now when none
  std::optional<int64_t> duration_ms;
  std::optional<std::string> operation_id;  // recognises a repeated delivery
  std::optional<std::string> confirmation;  // "manual" when none
  std::optional<std::string> session_id;    // the guided or away session it belongs to
  bool backfill = false;                    // entered after the fact
  bool operator==(const CareConfirmRequest&) const = default;
};

// Why the texts or the list of types of a request are too long to store (the
// bounds of store/text_limits.h), or none when they fit.
std::optional<std::string> care_request_too_long(const std::vector<CareType>& types,
                                                 const CareConfirmRequest& request);

// The confirmation text of a request: its own, or "manual".
std::string confirmation_text(const CareConfirmRequest& request);

// Increments the process-wide counter and forms "evt_{now}_{n}" with its new
// value and this installation's tag after it (store/maker_tag.h). The counter
// starts over with every run, so the id may already be held: pass it through
// unused_record_id before storing a record under it.
std::string next_event_id(uint64_t& id_counter, int64_t now, const std::optional<std::string>& maker_tag);

// An id made from the time is not its maker's alone: a clock set back
// reaches the same reading again, a run's counter starts over, and a backup
// from a computer whose clock ran ahead brings ids this clock has yet to
// make. Returns `plain` when no stored record holds it, nor `answer_prefix`
// followed by it (the id an answer to it is recorded under); otherwise the
// first of `plain` followed by "_2", "_3"... of which the same holds, found
// in one look however many of those forms are held (free_id_form).
std::string unused_record_id(const TrackedList<CareEvent>& events, std::string_view plain,
                             std::string_view answer_prefix = {});

// Whether `held` is the record a confirmation of `types` asked as `request`
// made: a second delivery of it under the id it gave. Times the request
// left to the moment it came are not compared.
bool is_confirmation_of(const CareEvent& held, const std::vector<CareType>& types, const CareConfirmRequest& request);

// The whole change a confirmation makes to the document: the event, the
// timers, the rewards, the diary line and the end of a guide of a confirmed
// type. `prompt`, `guide` and `away` are the states from before the
// confirmation, kept in the undo entry. On an error text nothing in `data`
// has changed. The operation id is not remembered here: the command does that
// once its change is saved, so a failed save can be retried.
std::expected<ConfirmOutcome, std::string> apply_care_confirmation(
    StoreData& data, const std::vector<CareType>& types, std::string_view confirmation, int64_t now,
    const CareConfirmRequest& request, std::string_view fresh_event_id, const std::optional<CarePrompt>& prompt,
    const std::optional<GuideSession>& guide, const std::optional<AwaySession>& away);

// The rewards the event earns now, not yet in the ledger. Only a confirmed
// event with types earns; a type that earned less than ten minutes ago (or,
// by a clock set back, in the future) earns nothing, and a type listed twice
// earns once.
std::vector<RewardEntry> grant_care_rewards(const CareEvent& event, const TrackedList<RewardEntry>& ledger,
                                            int64_t now);

// The otter's diary line for confirmed care of these types.
std::string care_daily_line(const std::vector<CareType>& types);

// "已记录" and the type labels joined by "、"; "已记录离开" without types.
std::string confirmation_label(const std::vector<CareType>& types);

// The pet with `entry` in place of any line of the same id, at the end, and
// no more than the newest 40 lines.
PetState upsert_pet_daily(const PetState& pet, const DailyEvent& entry);

// The pet without the diary line of this care event.
PetState remove_pet_daily_for(const PetState& pet, std::string_view event_id);

// The care state with the last confirmation of each listed type (that has a
// timer) taken again from the confirmed events, as after an edit or a
// deletion of care; both notified flags are cleared. The last care is the
// latest not later than now: a record stamped ahead (the clock since set
// back, another computer's clock ahead) would read as care just taken.
CareState recompute_last_care(const CareState& care, const TrackedList<CareEvent>& events,
                              const std::vector<CareType>& types, int64_t now);

// Drops every entry the event earned ("{eventId}:" sources), keeping the
// order of the rest; the ledger then packs again only where they stood.
void remove_entries_with_prefix(TrackedList<RewardEntry>& ledger, std::string_view event_id);

nlohmann::json json_string_array(const std::vector<std::string>& texts);

// The percent shown for a moment before and after a confirmation: 100 only
// when every enabled type is full, otherwise the rounded mean, at most 99.
uint32_t confirmation_percent(const CareState& care);

// The run-time part of a live confirmation with types, on the document: the
// proactive and notice clocks restart now and the confirmed types leave the
// waiting list. Anything else changes nothing.
void note_live_confirmation(StoreData& data, const ConfirmOutcome& outcome, int64_t now);

// The host's marks a successful confirmation leaves. They live behind the
// host's lock; the caller holds it.
struct ConfirmationMarks {
  std::optional<ChargeRecord>& charge;
  std::optional<CelebrationRecord>& celebration;
  std::optional<UndoEntry>& undo;
  std::optional<CarePrompt>& prompt;
};

// A live confirmation with types sets the charge, and the celebration when it
// made all care full (once per event); every confirmation replaces the undo
// entry; a prompt asking for a confirmed type (or a notice, confirmed without
// types) is cleared.
void set_confirmation_marks(const ConfirmationMarks& marks, const ConfirmOutcome& outcome, int64_t now);

// Remembers an operation id in the host's short list, dropping the oldest
// beyond `keep`. Call it only after the confirmation was saved: an id kept
// after a failed save would turn the user's retry into a no-op.
void remember_recent_op_id(std::deque<std::string>& recent, std::string_view op_id, size_t keep);

}  // namespace vemora
