#pragma once
// What a chosen backup holds next to the data on this computer: the counts
// the import page shows and the care events that clash with local ones.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/backup_payload.h"
#include "base/json/record.h"
#include "store/care_events.h"

namespace vemora {

// A backup event whose id is known here and whose content differs.
struct ImportConflict {
  std::string id;
  std::string local_summary;
  std::string incoming_summary;
  bool operator==(const ImportConflict&) const = default;
};

struct ImportPreview {
  int64_t exported_at = 0;
  uint64_t event_count = 0;
  uint64_t ledger_count = 0;
  uint64_t segment_count = 0;
  uint64_t new_event_count = 0;
  // Known ids, conflicting ones included: new + duplicate = event_count.
  uint64_t duplicate_event_count = 0;
  uint64_t conflict_event_count = 0;  // the length of `conflicts`
  std::string nickname;
  std::vector<ImportConflict> conflicts;  // in the order of the backup's events
  bool operator==(const ImportPreview&) const = default;
};

// An event's JSON form, keys as the store file writes them. Two events are
// the same record when these are equal.
nlohmann::json care_event_to_value(const CareEvent& event);

// One line for an event: "喝水、活动 250ml · 03-07 08:05", or
// "离开·{activityKind}" ("离开·未分类" without one) for an event without care
// types. The time part is empty for a moment the calendar cannot place.
std::string event_summary(const CareEvent& event);

// The overview of `backup` against the local events. A backup event is in
// conflict when some local event with its id differs from it, the same test
// the commit applies, so the commit never asks about an event not listed
// here; its local summary is that of the first such local event.
// A backup event that is its maker's earlier or later copy of a local one
// (backup/copy_meet.h) is known, not a conflict; `own_tag` is this
// computer's tag.
ImportPreview build_import_preview(const std::vector<CareEvent>& local, const BackupPayload& backup,
                                   const std::optional<std::string>& own_tag = std::nullopt);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::ImportConflict> {
  using T = vemora::ImportConflict;
  static constexpr std::string_view name = "ImportConflict";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("localSummary", &T::local_summary),
      field("incomingSummary", &T::incoming_summary)
  );
};

template <>
struct vemora::json::Record<vemora::ImportPreview> {
  using T = vemora::ImportPreview;
  static constexpr std::string_view name = "ImportPreview";
  static constexpr auto fields = field_list(
      field("exportedAt", &T::exported_at),
      field("eventCount", &T::event_count),
      field("ledgerCount", &T::ledger_count),
      field("segmentCount", &T::segment_count),
      field("newEventCount", &T::new_event_count),
      field("duplicateEventCount", &T::duplicate_event_count),
      field("conflictEventCount", &T::conflict_event_count),
      field("nickname", &T::nickname),
      field("conflicts", &T::conflicts)
  );
};
