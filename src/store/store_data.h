#pragma once
// The store document: the root record of everything the user keeps, held in
// memory under the store lock and written whole to the store file.
//
// A key missing from a read document takes the value the fresh document of
// the moment 0 gives it, whatever the other keys hold, so a missing "care"
// gets the default timers even beside settings with other intervals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/activity.h"
#include "store/ai_state.h"
#include "store/care_events.h"
#include "store/care_timers.h"
#include "store/clock_record.h"
#include "store/context_state.h"
#include "store/discoveries.h"
#include "store/goals.h"
#include "store/journeys.h"
#include "store/machine_tags.h"
#include "base/json/record.h"
#include "base/tracked_list.h"
#include "store/pet_state.h"
#include "store/reflections.h"
#include "store/reward_ledger.h"
#include "store/rhythm.h"
#include "store/runtime_state.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/travel_state.h"

namespace vemora {

// The document format this program writes; files of 1 and 2 load as 3.
inline constexpr uint32_t kStoreSchema = 3;

struct StoreData {
  uint32_t schema = kStoreSchema;
  Settings settings;
  CareState care;
  RuntimeState runtime;
  // The long history lists carry stamps (base/tracked_list.h), so readers
  // that run every second see "unchanged" without walking them; so do the
  // goals and reflections further down, which grow with the years too.
  TrackedList<CareEvent> events;
  TrackedList<RewardEntry> ledger;
  TrackedList<ActivitySegment> segments;
  PetState pet;
  std::optional<GuideSession> guide;
  std::optional<AwaySession> away;
  bool onboarding_done = false;
  std::optional<std::string> daily_summary_shown_on;    // the day the last automatic yesterday receipt reported
  std::optional<std::string> offwork_printed_on;        // day key of the last end-of-work receipt
  std::optional<std::string> weekly_summary_shown_week;  // week key of the last weekly receipt
  int64_t created_at = 0;
  TrackedList<Goal> goals;
  TrackedList<Reflection> reflections;
  std::vector<JourneyState> journeys;
  std::vector<Discovery> discoveries;
  RhythmState rhythm;
  // Ids of recently applied actions, oldest first, at most 256, so an action
  // delivered twice is applied once (see remember_op_id).
  std::vector<std::string> ops;
  std::optional<int64_t> last_backup_at;  // the copy taken before the last import
  std::optional<std::string> last_backup_path;
  std::optional<std::string> display_collection_id;
  std::optional<std::string> active_journey_id;
  bool journey_identity_resolved = false;
  TravelState travel;
  AiState ai;
  ContextState context;
  std::optional<std::string> telemetry_client_id;
  // This installation's part of the ids it makes from the time
  // (store/maker_tag.h); made at the first start, kept through a deletion of
  // everything and an import of either mode.
  std::optional<std::string> maker_tag;
  // The tag made on each machine the store has run on, beside that
  // machine's fingerprint (store/machine_tags.h): a start takes its own
  // machine's. Never in a backup; kept through a deletion of everything and
  // either import.
  std::vector<MachineTag> machine_tags;
  ClockRecord clock;
  bool operator==(const StoreData&) const = default;
};

// The document of a new user at the moment `t` (Unix ms): default settings,
// timers started at t and the otter just moved in. Its dates follow the local
// time zone.
StoreData fresh_store_data(int64_t t);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::StoreData> {
  using T = vemora::StoreData;
  static constexpr std::string_view name = "StoreData";
  static constexpr auto fields = field_list(
      field("schema", &T::schema),
      field("settings", &T::settings),
      field("care", &T::care),
      field("runtime", &T::runtime),
      field("events", &T::events),
      field("ledger", &T::ledger),
      field("segments", &T::segments),
      field("pet", &T::pet),
      field("guide", &T::guide),
      field("away", &T::away),
      field("onboardingDone", &T::onboarding_done),
      field("dailySummaryShownOn", &T::daily_summary_shown_on),
      field("offworkPrintedOn", &T::offwork_printed_on),
      field("weeklySummaryShownWeek", &T::weekly_summary_shown_week),
      field("createdAt", &T::created_at),
      field("goals", &T::goals),
      field("reflections", &T::reflections),
      field("journeys", &T::journeys),
      field("discoveries", &T::discoveries),
      field("rhythm", &T::rhythm),
      field("ops", &T::ops),
      field("lastBackupAt", &T::last_backup_at),
      field("lastBackupPath", &T::last_backup_path),
      field("displayCollectionId", &T::display_collection_id),
      field("activeJourneyId", &T::active_journey_id),
      field("journeyIdentityResolved", &T::journey_identity_resolved),
      field("travel", &T::travel),
      field("ai", &T::ai),
      field("context", &T::context),
      field("telemetryClientId", &T::telemetry_client_id),
      field("makerTag", &T::maker_tag),
      field("machineTags", &T::machine_tags),
      field("clock", &T::clock)
  );
  static T make_default() { return vemora::fresh_store_data(0); }
};

namespace vemora {

// read_store_data (text: the document, then only white space),
// read_store_data_value (a parsed tree; the last of a repeated key wins),
// write_store_data_entry, store_data_field and clone_store_data (a complete,
// independent copy).
VEMORA_RECORD_OPS(StoreData, store_data)

}  // namespace vemora
