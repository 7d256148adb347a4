#pragma once
// Turning the current data and a backup into the data after an import: the
// conflicting care events, the user's choices for them, and the two modes.
//
// Merge keeps everything on this computer and adds what the backup has that
// is missing, with a choice per conflicting care event; replace takes the
// backup's records, goals, keepsakes and growth. Neither takes the backup's
// settings, onboarding mark or creation time.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_payload.h"
#include "backup/copy_meet.h"
#include "base/json/record.h"
#include "store/care_events.h"
#include "store/reward_ledger.h"
#include "store/store_data.h"

namespace vemora {

// The user's answer for one conflicting event: "keepLocal", "useImport" or
// "skip". The mode is checked by resolve_conflict_choices, not when read.
struct ConflictChoice {
  std::string id;
  std::string mode;
  bool operator==(const ConflictChoice&) const = default;
};

// The ids of backup events that clash with local ones, in byte order.
using ConflictSet = std::set<std::string, std::less<>>;
// Conflict id -> the mode chosen for it.
using ChoiceMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kImportMerge = "merge";
inline constexpr std::string_view kImportReplace = "replace";

// The first id that two events of `events` share, in list order; none when
// every id is its own.
std::optional<std::string> first_repeated_event_id(const std::vector<CareEvent>& events);

// The ids whose local event differs from a backup event with that id
// (CopyMeet::Differs, backup/copy_meet.h): a difference only in the source
// an import sets, or a maker's earlier or later copy, is none. Events whose
// id is not local never conflict.
ConflictSet find_conflicting_event_ids(const std::vector<CareEvent>& local, const std::vector<CareEvent>& backup,
                                       const CopyOrigins& origins = {});

// Checks the choices against the conflicts, in the order the user meets the
// failures: every conflict needs a choice (except in replace mode), a merge's
// choice for a conflict must name a known mode, and the mode must be merge or
// replace. An empty choice list with `conflict_mode` given applies that mode
// to every conflict. The map of a merge; empty for replace.
std::expected<ChoiceMap, std::string> resolve_conflict_choices(const ConflictSet& conflicts, std::string_view mode,
                                                               const std::optional<std::string>& conflict_mode,
                                                               const std::vector<ConflictChoice>& choices);


// Adds the backup to `working` by the merge rules, then sorts the merged
// lists by time. Events copied in from the backup that the user recorded are
// marked as imported. Every copy taken keeps its maker (store/origin_mark.h);
// of a segment, record or reward entry stored under the same id, the maker's
// later version replaces the stored copy unasked, an earlier one changes
// nothing, and this computer's own items are never replaced. Segments: this computer's open segment ends `now` and
// its presence goes on from there in a fresh open segment named
// `continued_segment_id`, the last of the list; the backup's open segment
// ends when the backup was taken (`exported_at`). A backup segment under a
// stored id is told by the tag the id carries (store/maker_tag.h): this
// computer's own stays as it is, the backup's computer's own replaces the
// stored copy, held or not, unless it is the same span cut sooner; an id of
// the older form gives a copy an import held to the backup's, and with the
// same start and state and a later end extends the stored one, and with
// another start or state keeps both. A backup's copy of a segment this
// computer stored under the older form, now under that id with this
// computer's tag, is that segment. What the backup stamped ahead of now is
// held (store/open_segments.h); what an extension brings before now counts.
void merge_backup(StoreData& working, const BackupData& backup, const ConflictSet& conflicts,
                  const ChoiceMap& choices, int64_t exported_at, int64_t now, std::string_view continued_segment_id);

// Puts the backup's sections in place of the working copy's, keeping this
// computer's settings, onboarding mark, creation time, receipt marks and
// applied actions; the backup's care timers are brought in line with this
// computer's care switches and intervals (sync_care_timers); the live marks,
// the guide and the away record start over, but for the time of this
// computer's last prompt, and every type low in the care so brought in waits
// for the next prompt. The backup's notice time is taken no later than
// `now`. The backup's segments come in as in merge_backup: its open one ends
// at `exported_at`, and every one stamped ahead of now is held.
void replace_with_backup(StoreData& working, const BackupData& backup, int64_t exported_at, int64_t now);

// True when the journey catalogue has `id` and it is not a growth stage.
bool is_open_journey_kind(std::string_view id);

// What both modes check once the sections are set: the stage reached never
// falls, and the shown keepsake and the running journey must still exist.
void settle_imported_data(StoreData& working);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::ConflictChoice> {
  using T = vemora::ConflictChoice;
  static constexpr std::string_view name = "ConflictChoice";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("mode", &T::mode)
  );
};
