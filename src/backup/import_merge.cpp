#include "backup/import_merge.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "backup/backup_messages.h"
#include "backup/event_index.h"
#include "core/experience_catalogue.h"
#include "core/care_timer_sync.h"
#include "core/growth.h"
#include "core/prompt_decision.h"
#include "store/maker_tag.h"
#include "store/open_segments.h"
#include "store/origin_mark.h"
#include "store/pet_life.h"

namespace vemora {

namespace {

constexpr std::string_view kKeepLocal = "keepLocal";
constexpr std::string_view kUseImport = "useImport";
constexpr std::string_view kSkip = "skip";

constexpr size_t kMaxMemories = 12;
constexpr size_t kMaxSuggestions = 6;
constexpr size_t kMaxPromptOutcomes = 120;
constexpr size_t kMaxContextSlots = 75;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

template <class T, class Key>
TextSet keys_of(const std::vector<T>& list, Key key) {
  TextSet keys;
  keys.reserve(list.size());
  for (const T& item : list) keys.insert(std::string(key(item)));
  return keys;
}

// Appends every backup item whose key is not yet there; each key taken joins
// the set, so a key repeated within the backup is taken once.
template <class T, class Key>
void union_by_key(std::vector<T>& working, const std::vector<T>& backup, Key key) {
  TextSet known = keys_of(working, key);
  for (const T& item : backup) {
    if (known.insert(std::string(key(item))).second) working.push_back(item);
  }
}

template <class T>
void keep_last(std::vector<T>& list, size_t n) {
  if (list.size() > n) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(n));
}

template <class T>
void keep_first(std::vector<T>& list, size_t n) {
  if (list.size() > n) list.resize(n);
}

// The conflict id that `source_event_id` belongs to: the longest conflict id
// that, followed by ":", begins it. Event ids hold no ":", so there is at
// most one in practice.
template <class Set>
std::optional<std::string_view> owning_id(std::string_view source_event_id, const Set& ids) {
  std::optional<std::string_view> found;
  for (size_t colon = source_event_id.find(':'); colon != std::string_view::npos;
       colon = source_event_id.find(':', colon + 1)) {
    const std::string_view prefix = source_event_id.substr(0, colon);
    if (ids.find(prefix) != ids.end()) found = prefix;
  }
  return found;
}

// A backup's record as it is stored here: what the user recorded there is
// imported here, and it keeps its maker, as its revisions do (a revision
// kept before the mark is taken for the record's maker's).
CareEvent imported_copy(const CareEvent& event, const std::optional<std::string>& backup_tag) {
  CareEvent copy = event;
  if (copy.source == EventSource::User) copy.source = EventSource::Import;
  keep_backup_maker(copy, backup_tag);
  for (Revision& r : copy.revisions) {
    if (!r.maker) r.maker = copy.maker;
  }
  return copy;
}

RewardEntry imported_entry(const RewardEntry& entry, const std::optional<std::string>& backup_tag) {
  RewardEntry copy = entry;
  keep_backup_maker(copy, backup_tag);
  return copy;
}

ActivitySegment imported_segment(const ActivitySegment& segment, const std::optional<std::string>& backup_tag) {
  ActivitySegment copy = segment;
  keep_backup_maker(copy, backup_tag);
  return copy;
}

void merge_events_and_ledger(StoreData& working, const BackupData& backup, const ConflictSet& conflicts,
                             const ChoiceMap& choices, const CopyOrigins& origins) {
  std::vector<CareEvent>& events = working.events.edit();
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> first_at;
  first_at.reserve(events.size() + backup.events.size());
  for (size_t i = 0; i < events.size(); ++i) first_at.try_emplace(events[i].id, i);

  // The events whose backup version the user chose, or which are their
  // maker's later word, in backup order, once each.
  std::vector<std::string_view> use_import;
  TextSet use_import_ids;
  for (const CareEvent& incoming : backup.events) {
    auto at = first_at.find(incoming.id);
    if (at == first_at.end()) {
      first_at.emplace(incoming.id, events.size());
      events.push_back(imported_copy(incoming, origins.backup_tag));
      continue;
    }
    auto choice = choices.find(incoming.id);
    const bool chosen = choice != choices.end() && choice->second == kUseImport;
    if (!chosen && meet_care_event(events[at->second], incoming, origins) != CopyMeet::Newer) continue;
    events[at->second] = imported_copy(incoming, origins.backup_tag);
    if (use_import_ids.insert(incoming.id).second) use_import.push_back(incoming.id);
  }

  // The taken events' rewards are those of the backup: the local ones go,
  // then the backup's follow, event by event. One pass over each ledger
  // rather than one per event, which is the same because no event id holds
  // a ":" and so no prefix can begin another.
  if (!use_import.empty()) {
    std::erase_if(working.ledger.edit(), [&](const RewardEntry& entry) {
      return owning_id(entry.source_event_id, use_import_ids).has_value();
    });
    std::unordered_map<std::string_view, std::vector<size_t>> taken_for;
    for (size_t i = 0; i < backup.ledger.size(); ++i) {
      if (auto owner = owning_id(backup.ledger[i].source_event_id, use_import_ids)) taken_for[*owner].push_back(i);
    }
    TextSet ledger_ids = keys_of(working.ledger.items(), [](const RewardEntry& e) -> const std::string& { return e.id; });
    for (std::string_view id : use_import) {
      auto bucket = taken_for.find(id);
      if (bucket == taken_for.end()) continue;
      for (size_t i : bucket->second) {
        if (ledger_ids.insert(backup.ledger[i].id).second) {
          working.ledger.push_back(imported_entry(backup.ledger[i], origins.backup_tag));
        }
      }
    }
  }

  // Every other backup reward, unless it belongs to a conflict the user did
  // not take from the backup; one stored under its id gives way to its
  // maker's later version.
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> ledger_at;
  {
    const std::vector<RewardEntry>& stored = working.ledger.items();
    ledger_at.reserve(stored.size() + backup.ledger.size());
    for (size_t i = 0; i < stored.size(); ++i) ledger_at.try_emplace(stored[i].id, i);
  }
  for (const RewardEntry& entry : backup.ledger) {
    if (auto owner = owning_id(entry.source_event_id, conflicts)) {
      auto choice = choices.find(*owner);
      if (choice == choices.end() || choice->second != kUseImport) continue;
    }
    auto [at, added] = ledger_at.try_emplace(entry.id, working.ledger.size());
    if (added) {
      working.ledger.push_back(imported_entry(entry, origins.backup_tag));
      continue;
    }
    const RewardEntry& stored = std::as_const(working.ledger)[at->second];
    if (version_order(maker_of(stored), stored, entry, origins) == CopyMeet::Newer) {
      working.ledger[at->second] = imported_entry(entry, origins.backup_tag);
    }
  }
}

void merge_ai(AiState& working, const AiState& backup) {
  {
    std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> at;
    for (size_t i = 0; i < working.memories.size(); ++i) at.try_emplace(working.memories[i].id, i);
    for (const UserMemoryItem& card : backup.memories) {
      auto known = at.find(card.id);
      if (known != at.end()) {
        if (card.updated_at > working.memories[known->second].updated_at) working.memories[known->second] = card;
      } else if (working.memories.size() < kMaxMemories) {
        at.emplace(card.id, working.memories.size());
        working.memories.push_back(card);
      }
    }
  }
  union_by_key(working.suggestions, backup.suggestions,
               [](const RhythmSuggestion& s) -> const std::string& { return s.id; });
  keep_last(working.suggestions, kMaxSuggestions);

  {
    using Key = std::tuple<int64_t, uint8_t, std::string, std::optional<CareType>>;
    std::set<Key> seen;
    for (const PromptOutcome& o : working.prompt_outcomes) seen.emplace(o.at, o.hour, o.action, o.care_type);
    for (const PromptOutcome& o : backup.prompt_outcomes) {
      if (seen.emplace(o.at, o.hour, o.action, o.care_type).second) working.prompt_outcomes.push_back(o);
    }
    std::ranges::stable_sort(working.prompt_outcomes, {}, &PromptOutcome::at);
    keep_last(working.prompt_outcomes, kMaxPromptOutcomes);
  }

  if (!working.ambient_cache) working.ambient_cache = backup.ambient_cache;
  for (const auto& [key, draft] : backup.travel_drafts) working.travel_drafts.try_emplace(key, draft);
  for (const auto& [key, lines] : backup.receipt_insights) working.receipt_insights.try_emplace(key, lines);
  if (working.last_memory_refresh_at && backup.last_memory_refresh_at) {
    working.last_memory_refresh_at = std::max(*working.last_memory_refresh_at, *backup.last_memory_refresh_at);
  } else if (!working.last_memory_refresh_at) {
    working.last_memory_refresh_at = backup.last_memory_refresh_at;
  }
  if (!working.last_error) working.last_error = backup.last_error;
}

void sort_and_trim_slots(std::vector<ContextSlotAggregate>& slots) {
  std::ranges::stable_sort(slots, [](const ContextSlotAggregate& a, const ContextSlotAggregate& b) {
    return std::tie(a.date, a.slot) < std::tie(b.date, b.slot);
  });
  keep_last(slots, kMaxContextSlots);
}

void merge_context(ContextState& working, const ContextState& backup) {
  std::map<std::pair<std::string, std::string>, size_t> at;
  for (size_t i = 0; i < working.slots.size(); ++i) at.try_emplace({working.slots[i].date, working.slots[i].slot}, i);
  for (const ContextSlotAggregate& slot : backup.slots) {
    auto [it, added] = at.try_emplace({slot.date, slot.slot}, working.slots.size());
    if (added) {
      working.slots.push_back(slot);
    } else if (slot.active_sec > working.slots[it->second].active_sec) {
      working.slots[it->second] = slot;
    }
  }
  sort_and_trim_slots(working.slots);
  if (working.weights.samples == 0 && backup.weights.samples != 0) working.weights = backup.weights;
  if (!working.policy_bias) working.policy_bias = backup.policy_bias;
}

// A backup's segment as it comes in: one the backup left running (an export
// writes none; an older file or one written by hand may hold one) ends when
// the backup was taken, and one ending before it starts ends at its start
// (close_segment). An end ahead of now is not cut: the import holds it.
ActivitySegment backup_segment(const ActivitySegment& segment, int64_t exported_at) {
  ActivitySegment incoming = segment;
  if (!incoming.end) {
    close_segment(incoming, exported_at);
  } else if (*incoming.end < incoming.start) {
    close_segment(incoming, incoming.start);
  }
  return incoming;
}

// Holds what `segment` brings later than now, from now on: a clock ahead
// stamped it (store/open_segments.h). A hold it brings that begins sooner
// stays.
void hold_from_now(ActivitySegment& segment, int64_t now) {
  if (!segment.end || *segment.end <= now) return;
  const int64_t from = std::max(segment.start, now);
  if (!segment.held_from || *segment.held_from > from) segment.held_from = from;
}

// A backup taken while a segment ran holds it cut where the backup was
// taken, and a later backup brings its true end: the same id, start and
// state and a later end extend the stored segment. A merge shortens none.
// Of what the segment now spans, what lies before this computer's now
// counts, the part an earlier merge held because it lay ahead of that
// merge's now included (the later backup says it was lived); what lies
// ahead of now is held, and so is what the backup held itself, but never
// the time the stored copy counted.
void extend_stored(ActivitySegment& stored, const ActivitySegment& incoming, int64_t now) {
  if (incoming.start != stored.start || incoming.state != stored.state) return;
  if (!stored.end || !incoming.end || *incoming.end <= *stored.end) return;
  const int64_t counted_to = std::max(stored.start, std::min(*stored.end, stored.held_from.value_or(*stored.end)));
  stored.end = incoming.end;
  stored.held_from.reset();
  if (incoming.held_from) stored.held_from = std::max(*incoming.held_from, counted_to);
  hold_from_now(stored, now);
  if (stored.held_from && *stored.held_from >= *stored.end) stored.held_from.reset();
}

// The copy a backup brings of a segment its computer made is that
// computer's word on it: a later backup's copy takes the stored one's place,
// held or not, as the computer that made it moved it (a correction of its
// clock while it ran moves its segments under the same ids) or ran it on.
// Only a copy of an earlier backup, the same span cut sooner, leaves the
// stored one as it is.
void take_makers_copy(ActivitySegment& stored, const ActivitySegment& incoming, int64_t now) {
  const bool cut_sooner = incoming.start == stored.start && incoming.state == stored.state && stored.end &&
                          incoming.end && *incoming.end <= *stored.end;
  if (cut_sooner) return;
  stored = incoming;
  hold_from_now(stored, now);
}

// How the backup's segments meet the stored ones that share their ids.
//
// Every copy keeps its maker (keep_backup_maker). A stored segment this
// computer made, whatever its id's form, is never changed: only a segment
// of another computer that happened on its id of the older form (another
// start or state) is kept beside it. Of two copies by one maker with
// different versions, the later version replaces the stored copy, held or
// not, and the earlier changes nothing (version_order), whoever brought it.
//
// Copies whose versions do not tell are told by the tag their id carries:
// an id with the backup's tag is the backup's computer's own, and its copy
// replaces the stored one (take_makers_copy); an id with a third
// computer's tag came to the backup through a merge of its own, and only
// extends the stored copy (extend_stored).
//
// An id of the older form names no maker. A stored copy held by an earlier
// import gives way to the backup's as the maker's would; otherwise the same
// start and state extend it, and a copy with another start or state is
// another computer's segment that happened on the same id (the same
// millisecond and counter): both are kept, the backup's under its id with
// its maker's tag after it, so the next backup of that computer finds it
// there as its own. A copy without a maker (an older file without a tag)
// cannot be named, and the stored one stays alone.
//
// One span is stored once: a backup's copy under an id with this
// computer's tag whose id of the older form is stored with the same start
// and state is that stored segment, renamed by the other computer when it
// kept it beside one of its own.
class SegmentMerge {
 public:
  SegmentMerge(std::vector<ActivitySegment>& list, const CopyOrigins& origins, int64_t now)
      : list_(list), origins_(origins), now_(now) {
    if (origins.own_tag && is_maker_tag(*origins.own_tag)) own_tag_ = *origins.own_tag;
    if (origins.backup_tag && is_maker_tag(*origins.backup_tag) && origins.backup_tag != origins.own_tag) {
      backup_tag_ = *origins.backup_tag;
    }
    at_.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) at_.try_emplace(list[i].id, i);
  }

  void add(ActivitySegment incoming) {
    keep_backup_maker(incoming, origins_.backup_tag);
    auto known = at_.find(incoming.id);
    if (known == at_.end()) {
      if (stored_under_older_form(incoming)) return;
      at_.emplace(incoming.id, list_.size());
      list_.push_back(std::move(incoming));
      return;
    }
    ActivitySegment& stored = list_[known->second];
    const std::optional<std::string_view> stored_maker = maker_of(stored);
    const std::optional<std::string_view> maker = maker_of(incoming);
    const bool same_span = incoming.start == stored.start && incoming.state == stored.state;
    const std::optional<std::string_view> tag = maker_tag_of(incoming.id);
    if (!own_tag_.empty() && stored_maker == own_tag_) {
      if (!tag && maker && *maker != own_tag_ && !same_span) keep_beside(incoming, std::string(*maker));
      return;
    }
    if (const std::optional<CopyMeet> order = version_order(stored_maker, stored, incoming, origins_)) {
      if (*order == CopyMeet::Newer) {
        stored = std::move(incoming);
        hold_from_now(stored, now_);
      }
      return;
    }
    if (tag) {
      if (*tag == own_tag_) return;
      if (*tag == backup_tag_) {
        take_makers_copy(stored, incoming, now_);
      } else {
        extend_stored(stored, incoming, now_);
      }
      return;
    }
    if (stored.held_from) {
      take_makers_copy(stored, incoming, now_);
    } else if (same_span) {
      extend_stored(stored, incoming, now_);
    } else if (maker && *maker != own_tag_) {
      keep_beside(incoming, std::string(*maker));
    }
  }

 private:
  // Another computer's segment on an id of the older form that is stored
  // here for another span: kept under the id with its maker's tag.
  void keep_beside(ActivitySegment incoming, std::string maker) {
    if (!is_maker_tag(maker)) return;
    incoming.id = with_maker_tag(std::move(incoming.id), maker);
    add(std::move(incoming));
  }

  bool stored_under_older_form(const ActivitySegment& incoming) const {
    if (own_tag_.empty() || maker_tag_of(incoming.id) != own_tag_) return false;
    const std::string_view id = incoming.id;
    const size_t mark = id.size() - own_tag_.size() - 1;
    if (!id.ends_with(own_tag_) || id[mark] != kMakerTagMark) return false;
    auto older = at_.find(id.substr(0, mark));
    if (older == at_.end()) return false;
    const ActivitySegment& stored = list_[older->second];
    return stored.start == incoming.start && stored.state == incoming.state;
  }

  std::vector<ActivitySegment>& list_;
  const CopyOrigins& origins_;
  int64_t now_;
  std::string own_tag_;
  std::string backup_tag_;
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> at_;
};

// This computer's segments and the backup's. This computer's running segment
// ends now, and the presence in force goes on in a fresh open segment from
// that very moment (`continued_id`), the last of the list: left for the
// next tick to open, the second between would be nobody's, and a later
// import of the other computer's rest over it would break the stretch of
// use there. The backup's segments come in as backup_segment makes them and
// meet the stored ones as SegmentMerge says; those stamped ahead of now are
// held (store/open_segments.h), with any hold they bring. This computer's
// own are never held by an import.
void merge_segments(TrackedList<ActivitySegment>& working, const std::vector<ActivitySegment>& backup,
                    int64_t exported_at, int64_t now, std::string_view continued_id, const CopyOrigins& origins) {
  std::optional<ActivitySegment> continued;
  const TrackedList<ActivitySegment>& view = working;
  if (!view.empty() && !view.back().end) {
    const ActivitySegment& running = view.back();
    continued = ActivitySegment{.id = std::string(continued_id),
                                .start = std::max(running.start, now),
                                .end = std::nullopt,
                                .state = running.state,
                                .maker = origins.own_tag};
    close_segment(working.back(), now);
    count_own_change(working.back(), origins.own_tag);
  }
  close_open_segments(working, 0, now);

  const size_t own = working.size();
  {
    SegmentMerge merge(working.edit(), origins, now);
    for (const ActivitySegment& segment : backup) merge.add(backup_segment(segment, exported_at));
  }
  hold_segments_ahead(working, own, now);

  std::ranges::stable_sort(working.edit(), {}, &ActivitySegment::start);
  if (continued) working.push_back(std::move(*continued));
}

// The live marks start over, but two things of this computer's carry on. The
// backup's care comes back with its announcements made (a prompt was up when
// it was taken), and an announced type is never announced again by a
// crossing: every type low now that no dismissal holds waits for the next
// prompt the gate allows. `care` is the backup's brought in line with this
// computer's switches, so a type switched off here never waits. The spacing from this computer's last prompt still
// holds, or a prompt could follow one shown seconds before the import; a
// time ahead of now is a snooze's, and the snooze ends with the replace.
RuntimeState runtime_after_replace(const RuntimeState& own, const CareState& care, int64_t now) {
  RuntimeState runtime = default_runtime_state();
  if (own.last_proactive_at) runtime.last_proactive_at = std::min(*own.last_proactive_at, now);
  runtime.pending_types = collect_low_kinds(care);
  return runtime;
}

// The backup's notice spacing, never ahead of now: a notice time stamped by a
// clock ahead would hold every notice until this clock passed it.
RhythmState rhythm_after_replace(const RhythmState& backup, int64_t now) {
  RhythmState rhythm = backup;
  if (rhythm.last_notify_at && *rhythm.last_notify_at > now) rhythm.last_notify_at = now;
  return rhythm;
}

bool travel_untouched(const TravelState& travel) {
  return !travel.home && !travel.active && travel.trips.empty();
}

}  // namespace

std::optional<std::string> first_repeated_event_id(const std::vector<CareEvent>& events) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(events.size());
  for (const CareEvent& e : events) {
    if (!seen.insert(e.id).second) return e.id;
  }
  return std::nullopt;
}

ConflictSet find_conflicting_event_ids(const std::vector<CareEvent>& local, const std::vector<CareEvent>& backup,
                                       const CopyOrigins& origins) {
  ConflictSet conflicts;
  if (local.empty() || backup.empty()) return conflicts;
  const EventIndex index(local, origins);
  for (const CareEvent& incoming : backup) {
    if (index.match(incoming).differing != nullptr) conflicts.insert(incoming.id);
  }
  return conflicts;
}

std::expected<ChoiceMap, std::string> resolve_conflict_choices(const ConflictSet& conflicts, std::string_view mode,
                                                               const std::optional<std::string>& conflict_mode,
                                                               const std::vector<ConflictChoice>& given) {
  std::vector<ConflictChoice> expanded;
  const std::vector<ConflictChoice>* choices = &given;
  if (given.empty() && conflict_mode) {
    expanded.reserve(conflicts.size());
    for (const std::string& id : conflicts) expanded.push_back({id, *conflict_mode});
    choices = &expanded;
  }

  if (mode != kImportReplace && !conflicts.empty()) {
    TextSet answered = keys_of(*choices, [](const ConflictChoice& c) -> const std::string& { return c.id; });
    for (const std::string& id : conflicts) {
      if (!answered.contains(id)) return std::unexpected(std::string(kConflictsNeedChoices));
    }
  }

  if (mode == kImportReplace) return ChoiceMap{};
  if (mode != kImportMerge) return std::unexpected(std::string(kUnknownImportMode));

  ChoiceMap map;
  for (const ConflictChoice& choice : *choices) {
    if (!conflicts.contains(choice.id)) continue;
    if (choice.mode != kKeepLocal && choice.mode != kUseImport && choice.mode != kSkip) {
      return std::unexpected(std::string(kBadConflictChoice));
    }
    map.insert_or_assign(choice.id, choice.mode);
  }
  return map;
}

void merge_backup(StoreData& working, const BackupData& backup, const ConflictSet& conflicts,
                  const ChoiceMap& choices, int64_t exported_at, int64_t now, std::string_view continued_segment_id) {
  const CopyOrigins origins{.own_tag = working.maker_tag, .backup_tag = backup.maker_tag};
  merge_events_and_ledger(working, backup, conflicts, choices, origins);
  merge_segments(working.segments, backup.segments, exported_at, now, continued_segment_id, origins);
  union_by_key(working.goals.edit(), backup.goals, [](const Goal& g) -> const std::string& { return g.id; });
  union_by_key(working.reflections.edit(), backup.reflections, [](const Reflection& r) -> const std::string& { return r.date; });
  union_by_key(working.journeys, backup.journeys, [](const JourneyState& j) -> const std::string& { return j.id; });
  union_by_key(working.discoveries, backup.discoveries, [](const Discovery& d) -> const std::string& { return d.id; });
  if (travel_untouched(working.travel)) working.travel = backup.travel;
  merge_ai(working.ai, backup.ai);
  merge_context(working.context, backup.context);

  std::ranges::stable_sort(working.events.edit(), {}, &CareEvent::start_time);
  std::ranges::stable_sort(working.goals.edit(), {}, &Goal::created_at);
  std::ranges::stable_sort(working.reflections.edit(), {}, &Reflection::created_at);
  std::ranges::stable_sort(working.ai.memories, std::greater<>{}, &UserMemoryItem::updated_at);
}

void replace_with_backup(StoreData& working, const BackupData& backup, int64_t exported_at, int64_t now) {
  // The settings stay this computer's, so the timers follow them: a type
  // switched off here stays off whatever the backup's care says, an interval
  // set here is the one counted, and a type switched on here that the backup
  // had off starts its rhythm now. A type that stays as it was keeps the
  // backup's progress and announcements. Done before anything reads which
  // types are low.
  working.care = sync_care_timers(backup.care, working.settings.care, now);
  // The backup's records keep their sources and their makers.
  std::vector<CareEvent> events;
  events.reserve(backup.events.size());
  for (const CareEvent& event : backup.events) {
    CareEvent copy = imported_copy(event, backup.maker_tag);
    copy.source = event.source;
    events.push_back(std::move(copy));
  }
  working.events = std::move(events);
  std::ranges::stable_sort(working.events.edit(), {}, &CareEvent::start_time);
  std::vector<RewardEntry> ledger;
  ledger.reserve(backup.ledger.size());
  for (const RewardEntry& entry : backup.ledger) ledger.push_back(imported_entry(entry, backup.maker_tag));
  working.ledger = std::move(ledger);
  std::vector<ActivitySegment> segments;
  segments.reserve(backup.segments.size());
  for (const ActivitySegment& segment : backup.segments) {
    segments.push_back(backup_segment(imported_segment(segment, backup.maker_tag), exported_at));
  }
  working.segments = std::move(segments);
  hold_segments_ahead(working.segments, 0, now);
  std::ranges::stable_sort(working.segments.edit(), {}, &ActivitySegment::start);
  working.pet = backup.pet;
  refresh_pet_life(working.pet, now);
  working.runtime = runtime_after_replace(working.runtime, working.care, now);
  working.guide.reset();
  working.away.reset();
  working.goals = backup.goals;
  working.reflections = backup.reflections;
  working.journeys = backup.journeys;
  working.discoveries = backup.discoveries;
  working.rhythm = rhythm_after_replace(backup.rhythm, now);
  working.display_collection_id = backup.display_collection_id;
  working.active_journey_id = backup.active_journey_id;
  working.journey_identity_resolved = backup.journey_identity_resolved;
  working.travel = backup.travel;
  working.ai = backup.ai;
  keep_first(working.ai.memories, kMaxMemories);
  keep_first(working.ai.suggestions, kMaxSuggestions);
  keep_first(working.ai.prompt_outcomes, kMaxPromptOutcomes);
  working.context = backup.context;
  keep_last(working.context.slots, kMaxContextSlots);
}

bool is_open_journey_kind(std::string_view id) {
  const ExperienceTemplate* row = find_experience(id);
  return row != nullptr && row->kind != "stage";
}

void settle_imported_data(StoreData& working) {
  working.travel.max_stage = std::max(working.travel.max_stage, current_stage(working));
  if (working.display_collection_id) {
    const bool shown = std::ranges::any_of(
        working.discoveries, [&](const Discovery& d) { return d.id == *working.display_collection_id; });
    if (!shown) working.display_collection_id.reset();
  }
  if (working.active_journey_id) {
    const std::string& id = *working.active_journey_id;
    const bool running =
        is_open_journey_kind(id) && std::ranges::any_of(working.journeys, [&](const JourneyState& j) {
          return j.id == id && j.started_at && !j.completed_at;
        });
    if (!running) working.active_journey_id.reset();
  }
}

}  // namespace vemora
