#include "host/snapshot.h"

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "host/snapshot_frames.h"
#include "host/snapshot_patch.h"

namespace vemora {

namespace {

// The history arrays are most of the text and their sizes are known; the
// rest of a snapshot usually fits in this, so one allocation holds it all.
constexpr size_t kInitialBuffer = 1 << 16;

}  // namespace


namespace {

// A top-level member: its key and where it sits in the record.
template <class M>
struct Member {
  std::string_view key;
  M Snapshot::*field;
};

template <class M>
constexpr Member<M> member(std::string_view key, M Snapshot::*field) {
  return {key, field};
}

// Every member, in the order of the text. The writer and the frames both
// walk this one list.
constexpr auto kMembers = std::make_tuple(
    member("version", &Snapshot::version), member("settings", &Snapshot::settings), member("care", &Snapshot::care),
    member("water", &Snapshot::water), member("activity", &Snapshot::activity), member("runtime", &Snapshot::runtime),
    member("events", &Snapshot::events), member("segments", &Snapshot::segments), member("totals", &Snapshot::totals),
    member("pet", &Snapshot::pet), member("guide", &Snapshot::guide), member("away", &Snapshot::away),
    member("capabilities", &Snapshot::capabilities), member("trayHost", &Snapshot::tray_host),
    member("charge", &Snapshot::charge),
    member("celebration", &Snapshot::celebration), member("prompt", &Snapshot::prompt), member("cloud", &Snapshot::cloud),
    member("undo", &Snapshot::undo), member("onboardingDone", &Snapshot::onboarding_done),
    member("appVersion", &Snapshot::app_version), member("now", &Snapshot::now), member("goals", &Snapshot::goals),
    member("goalNudges", &Snapshot::goal_nudges), member("reflections", &Snapshot::reflections),
    member("growth", &Snapshot::growth), member("rhythm", &Snapshot::rhythm), member("backup", &Snapshot::backup),
    member("schema", &Snapshot::schema), member("displayCollectionId", &Snapshot::display_collection_id),
    member("activeJourneyId", &Snapshot::active_journey_id),
    member("journeyIdentityResolved", &Snapshot::journey_identity_resolved), member("travel", &Snapshot::travel),
    member("receipt", &Snapshot::receipt), member("ai", &Snapshot::ai));

template <class M>
constexpr bool is_array_text = false;
template <class T>
constexpr bool is_array_text<ArrayText<T>> = true;

template <class T>
void write_member(json::Writer& w, std::string_view key, const ArrayText<T>& list) {
  w.key(key);
  w.raw(list.json());
}

void write_member(json::Writer& w, std::string_view key, const TravelView& travel) {
  w.key(key);
  write_travel_view(w, travel);
}

template <class M>
void write_member(json::Writer& w, std::string_view key, const M& value) {
  json::write_entry(w, key, value);
}

template <class F>
void for_each_member(F&& f) {
  std::apply([&](const auto&... m) { (f(m), ...); }, kMembers);
}

// Whether `m` is the member of the care events, which the frames carry as
// their window followed by two members of their own.
template <class M>
bool is_events(const Member<M>& m) {
  if constexpr (std::is_same_v<M, ArrayText<CareEvent>>) {
    return m.field == &Snapshot::events;
  } else {
    return false;
  }
}

// The snapshot as get_snapshot answers it (Form::Whole) or as a whole frame
// carries it (Form::Frame).
enum class Form : uint8_t { Whole, Frame };

void write_snapshot_object(json::Writer& w, const Snapshot& s, Form form) {
  w.begin_object();
  for_each_member([&](const auto& m) {
    if (form == Form::Frame && is_events(m)) {
      write_member(w, m.key, s.event_window);
      json::write_entry(w, kEventsTotalMember, s.events_total);
      json::write_entry(w, kHistoryRevisionMember, s.history_revision);
      return;
    }
    write_member(w, m.key, s.*(m.field));
  });
  w.end_object();
}

// The compact text of one member's value.
template <class M>
std::string member_text(const M& value) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  json::write_value(w, value);
  return out;
}

}  // namespace

void write_snapshot_json(json::Writer& w, const Snapshot& s) { write_snapshot_object(w, s, Form::Whole); }

void write_frame_snapshot(json::Writer& w, const Snapshot& s) { write_snapshot_object(w, s, Form::Frame); }

std::string frame_snapshot_to_json(const Snapshot& snapshot) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  write_frame_snapshot(w, snapshot);
  return out;
}

// --- frames ---------------------------------------------------------------------------

namespace {

// A history list that changed: the elements that did, as a splice, when
// both texts know where their elements end; else the member whole.
template <class T>
void write_changed_list(json::Writer& members, json::Writer& lists, bool& any_list, std::string_view key,
                        const ArrayText<T>& was, const ArrayText<T>& now) {
  const std::optional<ListSplice> splice = list_splice(was, now);
  if (!splice) {
    write_member(members, key, now);
    return;
  }
  any_list = true;
  lists.key(key);
  lists.begin_object();
  json::write_entry(lists, "head", static_cast<uint64_t>(splice->head));
  json::write_entry(lists, "tail", static_cast<uint64_t>(splice->tail));
  lists.key("items");
  std::string items;
  items.reserve(splice->items.size() + 2);
  items.push_back('[');
  items.append(splice->items);
  items.push_back(']');
  lists.raw(items);
  lists.end_object();
}

}  // namespace

void write_delta_frame(const Snapshot& before, const Snapshot& after, uint64_t base, uint64_t seq, std::string& out) {
  out.clear();
  std::string list_text;
  json::Writer lists(list_text, json::Style::Compact);
  lists.begin_object();
  bool any_list = false;
  std::string patch_text;
  json::Writer patches(patch_text, json::Style::Compact);
  patches.begin_object();
  bool any_patch = false;

  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  json::write_entry(w, kFrameKey, std::string(kDeltaFrame));
  json::write_entry(w, "seq", seq);
  json::write_entry(w, "base", base);
  w.key("members");
  w.begin_object();
  for_each_member([&](const auto& m) {
    using M = std::remove_cvref_t<decltype(after.*(m.field))>;
    const M& was = before.*(m.field);
    const M& now = after.*(m.field);
    if constexpr (std::is_same_v<M, TravelView>) {
      // The receipts are a history list of their own: a change elsewhere in
      // the travel section does not send them again, nor they the rest.
      if (was == now) return;
      const bool receipts_changed = !(was.receipts == now.receipts);
      TravelView rest = now;
      rest.receipts = was.receipts;
      if (!(rest == was)) {
        rest.receipts = ArrayText<TripReceiptView>();  // held by the page, or sent just below
        write_member(w, m.key, rest);
      }
      if (receipts_changed) write_changed_list(w, lists, any_list, kTravelReceiptsMember, was.receipts, now.receipts);
    } else if constexpr (is_array_text<M>) {
      if (is_events(m)) {
        // The pages hold the window, and the two members that go with it.
        if (!(before.event_window == after.event_window))
          write_changed_list(w, lists, any_list, m.key, before.event_window, after.event_window);
        if (before.events_total != after.events_total)
          json::write_entry(w, kEventsTotalMember, after.events_total);
        if (before.history_revision != after.history_revision)
          json::write_entry(w, kHistoryRevisionMember, after.history_revision);
        return;
      }
      if (was == now) return;
      write_changed_list(w, lists, any_list, m.key, was, now);
    } else {
      if (was == now) return;
      // A member that moved in a small part of it sends that part.
      std::string now_text = member_text(now);
      if (now_text.starts_with('{')) {
        if (std::optional<std::string> patch = json_patch(member_text(was), now_text)) {
          any_patch = true;
          patches.key(m.key);
          patches.raw(*patch);
          return;
        }
      }
      w.key(m.key);
      w.raw(now_text);
    }
  });
  w.end_object();
  patches.end_object();
  lists.end_object();
  if (any_patch) {
    w.key("patches");
    w.raw(patch_text);
  }
  if (any_list) {
    w.key("lists");
    w.raw(list_text);
  }
  w.end_object();
}

void write_whole_frame(const Snapshot& snapshot, uint64_t seq, std::string& out) {
  out.clear();
  out.reserve(kInitialBuffer + snapshot.event_window.size() + snapshot.segments.size() +
              snapshot.travel.receipts.size() + snapshot.goals.size() +
              snapshot.reflections.size());
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  json::write_entry(w, kFrameKey, std::string(kWholeFrame));
  json::write_entry(w, "seq", seq);
  w.key("snapshot");
  write_snapshot_object(w, snapshot, Form::Frame);
  w.end_object();
}

void snapshot_to_json(const Snapshot& snapshot, std::string& out) {
  out.clear();
  out.reserve(kInitialBuffer + snapshot.events.size() + snapshot.segments.size() +
              snapshot.travel.receipts.size() + snapshot.goals.size() +
              snapshot.reflections.size());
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
