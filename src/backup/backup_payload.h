#pragma once
// The backup document: the portable copy of the user's data that export
// writes and import reads, and the form of the copy taken before an import.
//
// The data section carries the user's records, each in exactly the form the
// store file gives it. It leaves out what belongs to this computer and this
// moment: the quiet modes and live marks, the guide and away records, the
// receipt marks, the ids of applied actions, the backup bookkeeping and the
// usage-statistics client id. It names the computer that wrote it by the tag
// that computer's ids carry.
//
// A payload owns deep copies of its sections; nothing is shared with the live
// store data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/identity.h"
#include "store/activity.h"
#include "store/ai_state.h"
#include "store/care_events.h"
#include "store/care_timers.h"
#include "store/context_state.h"
#include "store/discoveries.h"
#include "store/goals.h"
#include "store/journeys.h"
#include "base/json/record.h"
#include "store/pet_state.h"
#include "store/reflections.h"
#include "store/reward_ledger.h"
#include "store/rhythm.h"
#include "store/settings.h"
#include "store/travel_state.h"

namespace vemora {

// Written into every backup; files of 1 and 2 are read as they are.
inline constexpr uint32_t kBackupSchema = 3;
// Marks a file as this program's backup.

// A key missing from a read backup takes the record's own default, not what a
// first start would hold: a backup without a pet reads with the bare pet
// record, not with the otter's first diary line and wish.
struct BackupData {
  Settings settings;
  CareState care;  // no care items
  std::vector<CareEvent> events;
  std::vector<RewardEntry> ledger;
  std::vector<ActivitySegment> segments;
  PetState pet;
  bool onboarding_done = false;
  int64_t created_at = 0;
  std::vector<Goal> goals;
  std::vector<Reflection> reflections;
  std::vector<JourneyState> journeys;
  std::vector<Discovery> discoveries;
  RhythmState rhythm;
  std::optional<std::string> display_collection_id;
  std::optional<std::string> active_journey_id;
  bool journey_identity_resolved = false;
  TravelState travel;
  AiState ai;
  ContextState context;
  // The tag of the computer that wrote the backup (store/maker_tag.h): a
  // segment whose id carries it is that computer's own, and its copy in a
  // later backup is that computer's word on it. None in older files.
  std::optional<std::string> maker_tag;
  bool operator==(const BackupData&) const = default;
};

inline BackupData default_backup_data() { return BackupData{}; }

struct BackupPayload {
  uint32_t schema = kBackupSchema;  // as found when read: 1, 2 or 3
  std::string app{kPackageName};
  int64_t exported_at = 0;  // Unix ms at which the document was built
  BackupData data;
  bool operator==(const BackupPayload&) const = default;
};

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::BackupData> {
  using T = vemora::BackupData;
  static constexpr std::string_view name = "BackupData";
  static constexpr auto fields = field_list(
      field("settings", &T::settings),
      field("care", &T::care),
      field("events", &T::events),
      field("ledger", &T::ledger),
      field("segments", &T::segments),
      field("pet", &T::pet),
      field("onboardingDone", &T::onboarding_done),
      field("createdAt", &T::created_at),
      field("goals", &T::goals),
      field("reflections", &T::reflections),
      field("journeys", &T::journeys),
      field("discoveries", &T::discoveries),
      field("rhythm", &T::rhythm),
      field("displayCollectionId", &T::display_collection_id),
      field("activeJourneyId", &T::active_journey_id),
      field("journeyIdentityResolved", &T::journey_identity_resolved),
      field("travel", &T::travel),
      field("ai", &T::ai),
      field("context", &T::context),
      field("makerTag", &T::maker_tag)
  );
  static T make_default() { return vemora::default_backup_data(); }
};

// Every key of the document root must be there, in either form.
template <>
struct vemora::json::Record<vemora::BackupPayload> {
  using T = vemora::BackupPayload;
  static constexpr std::string_view name = "BackupPayload";
  static constexpr auto fields = field_list(
      required("schema", &T::schema),
      required("app", &T::app),
      required("exportedAt", &T::exported_at),
      required("data", &T::data)
  );
};

namespace vemora {

// read_backup_data / read_backup_payload (text), the _value readers (a parsed
// tree), write_backup_data_entry / write_backup_payload_entry, the key
// matchers and clone_backup_data / clone_backup_payload (deep copies).
VEMORA_RECORD_OPS(BackupData, backup_data)
VEMORA_RECORD_OPS(BackupPayload, backup_payload)

}  // namespace vemora
