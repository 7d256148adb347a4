#include "host/snapshot.h"

namespace vemora {

namespace {

// The history arrays are most of the text and their sizes are known; the
// rest of a snapshot usually fits in this, so one allocation holds it all.
constexpr size_t kInitialBuffer = 1 << 16;

}  // namespace


void write_snapshot_json(json::Writer& w, const Snapshot& s) {
  w.begin_object();
  json::write_entry(w, "version", s.version);
  json::write_entry(w, "settings", s.settings);
  json::write_entry(w, "care", s.care);
  json::write_entry(w, "water", s.water);
  json::write_entry(w, "activity", s.activity);
  json::write_entry(w, "runtime", s.runtime);
  w.key("events");
  w.raw(s.events.json());
  w.key("segments");
  w.raw(s.segments.json());
  json::write_entry(w, "totals", s.totals);
  json::write_entry(w, "pet", s.pet);
  json::write_entry(w, "guide", s.guide);
  json::write_entry(w, "away", s.away);
  json::write_entry(w, "capabilities", s.capabilities);
  json::write_entry(w, "charge", s.charge);
  json::write_entry(w, "celebration", s.celebration);
  json::write_entry(w, "prompt", s.prompt);
  json::write_entry(w, "cloud", s.cloud);
  json::write_entry(w, "undo", s.undo);
  json::write_entry(w, "onboardingDone", s.onboarding_done);
  json::write_entry(w, "appVersion", s.app_version);
  json::write_entry(w, "now", s.now);
  w.key("goals");
  w.raw(s.goals.json());
  json::write_entry(w, "goalNudges", s.goal_nudges);
  w.key("reflections");
  w.raw(s.reflections.json());
  json::write_entry(w, "growth", s.growth);
  json::write_entry(w, "rhythm", s.rhythm);
  json::write_entry(w, "backup", s.backup);
  json::write_entry(w, "schema", s.schema);
  json::write_entry(w, "displayCollectionId", s.display_collection_id);
  json::write_entry(w, "activeJourneyId", s.active_journey_id);
  json::write_entry(w, "journeyIdentityResolved", s.journey_identity_resolved);
  w.key("travel");
  write_travel_view(w, s.travel);
  json::write_entry(w, "receipt", s.receipt);
  json::write_entry(w, "ai", s.ai);
  w.end_object();
}

void snapshot_to_json(const Snapshot& snapshot, std::string& out) {
  out.clear();
  out.reserve(kInitialBuffer + snapshot.events.json().size() + snapshot.segments.json().size() +
              snapshot.travel.receipts.json().size() + snapshot.goals.json().size() +
              snapshot.reflections.json().size());
  json::Writer w(out, json::Style::Compact);
  write_snapshot_json(w, snapshot);
}

std::string snapshot_to_json(const Snapshot& snapshot) {
  std::string out;
  snapshot_to_json(snapshot, out);
  return out;
}

void write_care_events(json::Writer& w, std::string_view key, const std::vector<CareEvent>& events) {
  json::write_entry(w, key, events);
}

void write_goals(json::Writer& w, std::string_view key, const std::vector<Goal>& goals) {
  json::write_entry(w, key, goals);
}

void write_reflections(json::Writer& w, const std::vector<Reflection>& reflections) {
  json::write_entry(w, "reflections", reflections);
}


}  // namespace vemora
