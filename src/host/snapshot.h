#pragma once
// The snapshot: the one view model every window of the web interface renders,
// built afresh for each publication and each command that answers with it,
// written once as compact JSON and dropped. The back end never reads it back.
//
// This is the snapshot's frame: the top-level record, its version and clock,
// and its writer. Most members embed stored records whole; each section that
// exists only for the snapshot is declared with its builder in the feature
// that owns it, as a `*_section` file of the feature's pure rules (so the
// frame can hold it), and the build (snapshot_assembly.h) calls that builder.
// Every record here is written only.
//
// The long history lists (care events, activity segments, trip receipts,
// goals and reflections) do not travel as records: they travel as their
// finished JSON text (ArrayText),
// which the text cache (snapshot_text_cache.h) keeps and hands out again
// while the stored list is unchanged. A publication every second would
// otherwise copy and re-serialise the whole history each time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_section.h"
#include "backup/backup_section.h"
#include "base/identity.h"
#include "base/json/array_text.h"
#include "base/json/record.h"
#include "care/care_section.h"
#include "care/rhythm_section.h"
#include "core/care_confirmation_types.h"
#include "core/care_levels.h"
#include "core/care_prompt.h"
#include "core/growth.h"
#include "desktop_ui/capabilities_section.h"
#include "desktop_ui/cloud_section.h"
#include "desktop_ui/tray_host_section.h"
#include "host/host_state.h"
#include "receipts/goal_nudge.h"
#include "receipts/receipt_window_section.h"
#include "store/activity.h"
#include "store/care_events.h"
#include "store/goals.h"
#include "store/pet_state.h"
#include "store/reflections.h"
#include "store/runtime_state.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "travel/totals_section.h"
#include "travel/travel_section.h"

namespace vemora {

// How a published snapshot travelled to the pages: the text of the frame
// publication sent for it (see snapshot_frames.h), which a command that
// changed something answers with. Not part of what the snapshot says, so two
// snapshots compare equal whatever their frames.
struct SentFrame {
  std::shared_ptr<const std::string> text;
  bool operator==(const SentFrame&) const { return true; }
};

struct Snapshot {
  uint64_t version = 0;
  // The stored settings; launch at login as the pages show it
  // (shown_launch_at_login) in what compose_snapshot builds.
  Settings settings;
  CareView care;
  WaterView water;
  ActivityState activity = ActivityState::Unknown;
  RuntimeState runtime;
  ArrayText<CareEvent> events;  // all of them: the whole snapshot's
  // What the frames carry in their place (snapshot_frames.h): the window of
  // the care events (snapshot_event_window.h), how many are stored, and the
  // history revision. get_snapshot's text holds none of these.
  ArrayText<CareEvent> event_window;
  uint64_t events_total = 0;
  uint64_t history_revision = 0;
  ArrayText<ActivitySegment> segments;
  TotalsView totals;
  PetState pet;
  std::optional<GuideSession> guide;
  std::optional<AwaySession> away;
  CapabilitiesView capabilities;
  TrayHostState tray_host = TrayHostState::Undecided;
  std::optional<ChargeView> charge;
  std::optional<CelebrationView> celebration;
  std::optional<PromptView> prompt;
  CloudView cloud;
  std::optional<UndoEntry> undo;  // written as its view: the prior state stays here
  bool onboarding_done = false;
  std::string app_version{kAppVersion};
  int64_t now = 0;
  ArrayText<Goal> goals;
  std::vector<GoalNudge> goal_nudges;
  ArrayText<Reflection> reflections;
  GrowthView growth;
  RhythmView rhythm;
  BackupView backup;
  uint32_t schema = 0;
  std::optional<std::string> display_collection_id;
  std::optional<std::string> active_journey_id;
  bool journey_identity_resolved = false;
  TravelView travel;
  ReceiptView receipt;
  AiView ai;
  SentFrame frame;  // set by publication when it sent one; never written
  bool operator==(const Snapshot&) const = default;
};

// Writes the whole snapshot object, every key in its place: all the care
// events and none of the frames' own members. Snapshot and
// TravelView hold ArrayText members, which the record writer cannot splice,
// so these two are written member by member rather than declared as records.
// Writing into a string cannot fail.
void write_snapshot_json(json::Writer& w, const Snapshot& snapshot);

// The compact text of the snapshot: the reply of every command that answers
// with it and the payload of every publication.
// The same into `out`, replacing its content. Publication keeps one buffer
// and writes every snapshot into it: a fresh buffer of a few megabytes is
// handed back to the system and faulted in again on every tick, which costs
// more than the whole build.
void snapshot_to_json(const Snapshot& snapshot, std::string& out);
std::string snapshot_to_json(const Snapshot& snapshot);

// List writers shared with the weekly review, so that its lists have the
// element form of the snapshot's: each writes `key` and the array.
void write_care_events(json::Writer& w, std::string_view key, const std::vector<CareEvent>& events);
void write_goals(json::Writer& w, std::string_view key, const std::vector<Goal>& goals);
// Writes the member "reflections".
void write_reflections(json::Writer& w, const std::vector<Reflection>& reflections);


}  // namespace vemora
