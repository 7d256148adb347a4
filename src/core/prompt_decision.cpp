#include "core/prompt_decision.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <span>
#include <system_error>
#include <string_view>

#include "core/care_confirmation.h"
#include "core/care_levels.h"
#include "core/care_names.h"
#include "base/saturating.h"

namespace vemora {
namespace {

constexpr std::string_view kKindLow = "low";
constexpr std::string_view kKindDue = "due";
constexpr std::string_view kKindCatchUp = "catch_up";

// A prompt that has waited this long goes out whatever the moment; a type
// already due halves the patience.
constexpr int64_t kWaitForMomentMs = 480'000;
constexpr int64_t kWaitForMomentDueMs = 240'000;
constexpr float kOpenMoment = 0.4f;

constexpr double kBaseWeight = 0.55;

const CareItemState* find_item(const CareState& care, CareType type) {
  const auto it = care.items.find(type);
  return it == care.items.end() ? nullptr : &it->second;
}

bool is_enabled(const CareState& care, CareType type) {
  const CareItemState* item = find_item(care, type);
  return item != nullptr && item->enabled;
}

double level_of(const CareState& care, CareType type) { return care_level(care.items, type); }

// A dismissed type keeps to its own interval: until recall_dismissed_types
// reaches its mark no prompt names it, not even one another type's recall or
// crossing brings.
bool held_by_dismissal(const CareState& care, CareType type) {
  const CareItemState* item = find_item(care, type);
  return item != nullptr && item->dismissed_until_elapsed_ms.has_value();
}

// Whether a prompt may name the type now.
bool may_be_named(const CareState& care, CareType type) {
  return is_enabled(care, type) && !held_by_dismissal(care, type);
}

void add_once(std::vector<std::string>& kinds, std::string_view kind) {
  if (std::ranges::find(kinds, kind) == kinds.end()) kinds.emplace_back(kind);
}

void add_once(std::vector<CareType>& types, CareType type) {
  if (std::ranges::find(types, type) == types.end()) types.push_back(type);
}

// A prompt names each of its types, so none of them is announced again until
// the user cares for it or its timer restarts.
void mark_notified(CareState& care, const std::vector<CareType>& types) {
  for (const CareType type : types) {
    const auto it = care.items.find(type);
    if (it == care.items.end()) continue;
    it->second.low_notified = true;
    if (level_of(care, type) <= kCareLevelDue) it->second.due_notified = true;
  }
}

std::vector<CareType> enabled_pending(const CareState& care, const std::vector<CareType>& pending) {
  std::vector<CareType> types;
  for (const CareType type : pending) {
    if (may_be_named(care, type)) types.push_back(type);
  }
  return types;
}

// The types a prompt is about: those low now, else those still waiting from
// an earlier crossing.
std::vector<CareType> prompt_types(const CareState& care, const std::vector<CareType>& pending) {
  std::vector<CareType> types = collect_low_kinds(care);
  if (types.empty()) types = enabled_pending(care, pending);
  return types;
}

bool within_spacing(const RuntimeState& runtime, int64_t now) {
  return runtime.last_proactive_at && saturating_sub(now, *runtime.last_proactive_at) < kPromptSpacingMs;
}

// The quiet modes the user chose or the meeting detection set.
bool quiet_runtime(const RuntimeState& runtime, int64_t now) {
  return runtime.paused || runtime.meeting || runtime.auto_meeting ||
         (runtime.mute_until && now < *runtime.mute_until) || (runtime.snooze_until && now < *runtime.snooze_until);
}

// Whether no prompt may be made this tick; crossings are kept either way.
bool prompt_suppressed(const RuntimeState& runtime, int64_t now, bool may_prompt, bool guide_active, bool busy) {
  return !may_prompt || guide_active || busy || quiet_runtime(runtime, now) || runtime.pending_types.empty() ||
         within_spacing(runtime, now);
}

CarePrompt new_prompt(int64_t now) {
  CarePrompt prompt;
  prompt.id = "prompt_" + std::to_string(now);
  prompt.at = now;
  return prompt;
}

CareType oldest_confirmed(const CareState& care, std::vector<CareType> types) {
  std::ranges::stable_sort(types, [&](CareType a, CareType b) { return confirmed_earlier(care, a, b); });
  return types.front();
}

// Marks the prompt as made: everything pending is answered by it and the
// spacing starts again.
void prompt_made(RuntimeState& runtime, int64_t now) {
  runtime.pending_types.clear();
  runtime.last_proactive_at = now;
}

bool seated_micro_asked(const ContextState& context, int64_t now) {
  return context.policy_bias && context.policy_bias->expires_at > now && context.policy_bias->prefer_seated_micro;
}

double score_of(const ContextSignals& signals, const ContextState& context, int64_t now, CareType type,
                double level) {
  const LoadVector& v = signals.vector;
  const double base = std::clamp((kCareLevelFull - level) / 100.0, 0.0, 1.0) * kBaseWeight;
  switch (type) {
    case CareType::Water: {
      double score = base + 0.1 * v.rhythm_drift + 0.2 * v.cognitive_load;
      if (signals.timing_cue == kCuePostMeeting) score += 0.25;
      return score;
    }
    case CareType::Eyes: {
      double score = base + 0.35 * v.visual_load;
      if (signals.after_sunset) score += 0.12;
      if (signals.mobile_mode) score += 0.1;
      return score;
    }
    case CareType::Movement: {
      double score = base + 0.35 * v.body_load;
      if (signals.mobile_mode || seated_micro_asked(context, now)) score -= 0.22;
      if (v.rhythm_drift >= 0.6f && signals.after_sunset) score -= 0.1;
      return score;
    }
  }
  return base;
}

// Writes the decision's care state and the two runtime fields it owns back
// into the store document; tells whether anything there changed.
bool write_back(StoreData& data, const PromptDecision& decision) {
  const bool changed = data.care != decision.care || data.runtime.pending_types != decision.runtime.pending_types ||
                       data.runtime.last_proactive_at != decision.runtime.last_proactive_at;
  data.care = decision.care;
  data.runtime.pending_types = decision.runtime.pending_types;
  data.runtime.last_proactive_at = decision.runtime.last_proactive_at;
  return changed;
}

// Moves `places` (of elements of a list when its first write below began)
// along the list's writes, oldest first: a place removed leaves, the places
// after an insertion or a removal move with it, and every element inserted
// (and, `with_sets`, every element rewritten) joins. A write of the whole
// list empties `places`, which no place survives, and says so.
bool follow_writes(std::vector<size_t>& places, std::span<const ListChange> changes, bool with_sets) {
  bool whole = false;
  for (const ListChange& change : changes) {
    const size_t end = change.at + change.count;
    switch (change.kind) {
      case ListChange::Kind::Insert:
        for (size_t& at : places) {
          if (at >= change.at) at += change.count;
        }
        for (size_t at = change.at; at < end; ++at) places.push_back(at);
        break;
      case ListChange::Kind::Erase:
        std::erase_if(places, [&](size_t at) { return at >= change.at && at < end; });
        for (size_t& at : places) {
          if (at >= end) at -= change.count;
        }
        break;
      case ListChange::Kind::Set:
        if (with_sets) {
          for (size_t at = change.at; at < end; ++at) {
            if (std::ranges::find(places, at) == places.end()) places.push_back(at);
          }
        }
        break;
      case ListChange::Kind::Whole:
        places.clear();
        whole = true;
        break;
    }
  }
  return whole;
}

// Brings the prompt's places of the records added since it was made up to
// the history as it is (see prompt_answered). A record rewritten in place
// stays what it was: stored before the prompt, or added since.
void follow_added_records(CarePrompt& prompt, const TrackedList<CareEvent>& events) {
  if (prompt.history_stamp == events.stamp()) return;
  const std::optional<std::span<const ListChange>> changes = events.changes_since(prompt.history_stamp);
  if (changes) {
    follow_writes(prompt.added_since, *changes, false);
  } else {
    prompt.added_since.clear();
  }
  prompt.history_stamp = events.stamp();
}

// The time an id of a prompt's form was made from: a care prompt's
// ("prompt_" and the time), a notice's ("prompt_rhythm_" and the time),
// either with a form of its own after it ("_2"...), or the bubble's answer
// to one ("cloud_" before it). None for any other id.
std::optional<int64_t> prompt_time_of(std::string_view id) {
  if (id.starts_with(kBubbleAnswerPrefix)) id.remove_prefix(kBubbleAnswerPrefix.size());
  constexpr std::string_view kPrompt = "prompt_";
  constexpr std::string_view kRhythm = "rhythm_";
  if (!id.starts_with(kPrompt)) return std::nullopt;
  id.remove_prefix(kPrompt.size());
  if (id.starts_with(kRhythm)) id.remove_prefix(kRhythm.size());
  int64_t ms = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), ms);
  if (error != std::errc() || end == id.data()) return std::nullopt;
  return ms;
}

// The times the ids of a prompt's form in the care history were made from,
// so a prompt made at a time none was made from takes its plain id without
// a look into the history (every prompt but those of a clock set back past
// an answered one, or of a backup from a clock ahead). Kept for the
// process, for the last list asked about, and brought up to it from the
// writes it logged: only the records written since are read. A time whose
// records were removed since stays, which only sends that time's prompt to
// the exact look-up.
class PromptTimesHeld {
 public:
  bool may_hold(const TrackedList<CareEvent>& events, int64_t at) {
    std::lock_guard lock(mutex_);
    follow(events);
    return std::ranges::binary_search(times_, at);
  }

 private:
  void follow(const TrackedList<CareEvent>& events) {
    if (stamp_ == events.stamp()) return;
    const std::optional<std::span<const ListChange>> changes =
        stamp_ ? events.changes_since(*stamp_) : std::nullopt;
    std::vector<size_t> written;
    if (!changes || follow_writes(written, *changes, true)) {
      times_.clear();
      for (const CareEvent& event : events) {
        if (const std::optional<int64_t> at = prompt_time_of(event.id)) times_.push_back(*at);
      }
      std::ranges::sort(times_);
      const auto repeated = std::ranges::unique(times_);
      times_.erase(repeated.begin(), repeated.end());
    } else {
      for (const size_t at : written) note(events[at].id);
    }
    stamp_ = events.stamp();
  }
  void note(std::string_view id) {
    const std::optional<int64_t> at = prompt_time_of(id);
    if (!at) return;
    const auto place = std::ranges::lower_bound(times_, *at);
    if (place == times_.end() || *place != *at) times_.insert(place, *at);
  }

  std::mutex mutex_;
  std::optional<uint64_t> stamp_;
  std::vector<int64_t> times_;  // ascending, each once
};

PromptTimesHeld& prompt_times_held() {
  static PromptTimesHeld kept;
  return kept;
}

}  // namespace

std::optional<CareType> next_low_kind(size_t& position, const std::vector<CareType>& list, const CareState& care) {
  while (position < list.size()) {
    const CareType type = list[position++];
    if (may_be_named(care, type) && level_of(care, type) <= kCareLevelLow) return type;
  }
  return std::nullopt;
}

std::vector<CareType> collect_low_kinds(const CareState& care) {
  const std::vector<CareType> all(kCareTypes.begin(), kCareTypes.end());
  std::vector<CareType> lows;
  size_t position = 0;
  while (const std::optional<CareType> type = next_low_kind(position, all, care)) lows.push_back(*type);
  return lows;
}

std::vector<CareType> filter_low_kinds(const std::vector<CareType>& list, const CareState& care) {
  std::vector<CareType> lows;
  for (const CareType type : list) {
    if (!held_by_dismissal(care, type) && level_of(care, type) <= kCareLevelLow) lows.push_back(type);
  }
  return lows;
}

bool confirmed_earlier(const CareState& care, CareType a, CareType b) {
  const auto key = [&](CareType type) -> int64_t {
    const CareItemState* item = find_item(care, type);
    if (item == nullptr) return 0;
    return item->last_confirmed_at.value_or(item->started_at);
  };
  return key(a) < key(b);
}

PromptDecision decide_care_prompt(const CareState& before, const CareState& after, const RuntimeState& runtime,
                                  int64_t now, bool may_prompt, bool guide_active, bool busy) {
  PromptDecision out{.runtime = runtime, .prompt = std::nullopt, .care = after};

  // Each mark raises one edge per interval: the flags stay set until the care
  // is confirmed or the timer restarts.
  std::vector<CareType> edges;
  std::vector<std::string> kinds;
  for (const CareType type : kCareTypes) {
    const auto it = out.care.items.find(type);
    if (it == out.care.items.end() || !it->second.enabled) continue;
    CareItemState& item = it->second;
    const double prev = level_of(before, type);
    const double next = level_of(after, type);
    const bool low_at_start = item.low_notified;
    if (prev > kCareLevelLow && next <= kCareLevelLow && !item.low_notified) {
      item.low_notified = true;
      add_once(edges, type);
      add_once(kinds, kKindLow);
    }
    if (prev > kCareLevelDue && next <= kCareLevelDue && !item.due_notified) {
      item.due_notified = true;
      // A type announced as low earlier gets no second prompt for being due.
      if (!low_at_start) {
        item.low_notified = true;
        add_once(edges, type);
        add_once(kinds, kKindDue);
      }
    }
  }
  for (const CareType type : edges) add_once(out.runtime.pending_types, type);

  if (prompt_suppressed(out.runtime, now, may_prompt, guide_active, busy)) return out;

  const std::vector<CareType> types = prompt_types(out.care, out.runtime.pending_types);
  if (types.empty()) {
    out.runtime.pending_types.clear();
    return out;
  }
  mark_notified(out.care, types);

  CarePrompt prompt = new_prompt(now);
  prompt.kinds = std::move(kinds);
  prompt.types = types;
  prompt.timing_cue = std::string(kCueSteady);
  prompt.recommended = recommended_care_kind(out.care, types).value_or(oldest_confirmed(out.care, types));
  out.prompt = std::move(prompt);
  prompt_made(out.runtime, now);
  return out;
}

CatchUpOutcome try_catch_up_prompt(StoreData& data, int64_t now) {
  CatchUpOutcome out;
  if (quiet_runtime(data.runtime, now) || within_spacing(data.runtime, now)) return out;
  out.spent = true;

  const std::vector<CareType> lows = collect_low_kinds(data.care);
  if (lows.empty()) {
    out.changed = !data.runtime.pending_types.empty();
    data.runtime.pending_types.clear();
    return out;
  }
  mark_notified(data.care, lows);

  CarePrompt prompt = new_prompt(now);
  prompt.kinds = {std::string(kKindCatchUp)};
  prompt.types = lows;
  prompt.timing_cue = std::string(kCueSteady);
  prompt.recommended = recommended_care_kind(data.care, lows).value_or(lows.front());
  out.prompt = std::move(prompt);
  prompt_made(data.runtime, now);
  out.changed = true;  // the spacing now counts from this prompt
  return out;
}

CareScore score_care_kinds(ContextSignals& signals, const CareState& care, const std::vector<CareType>& candidates,
                           const ContextState& context, int64_t now) {
  CareScore out;
  out.timing_cue = signals.timing_cue;
  out.rest_hint = signals.rest_hint;
  out.window_openness = signals.vector.window_openness;

  bool any_due = false;
  bool first = true;
  double best_score = 0;
  for (const CareType type : candidates) {
    const double level = level_of(care, type);
    if (level <= kCareLevelDue) any_due = true;
    const double score = score_of(signals, context, now, type, level);
    if (first || score > best_score) {
      out.best = type;
      best_score = score;
      first = false;
    }
  }

  int64_t waited = 0;
  if (!signals.prompt_waiting_since) {
    signals.prompt_waiting_since = now;
  } else {
    waited = std::max<int64_t>(0, saturating_sub(now, *signals.prompt_waiting_since));
  }
  const int64_t need = any_due ? kWaitForMomentDueMs : kWaitForMomentMs;
  out.ready = waited >= need || out.window_openness >= kOpenMoment;
  if (out.ready) signals.prompt_waiting_since.reset();
  return out;
}

PromptOutcomeOfTick care_prompt_step(const CareState& care_before, StoreData& data, ContextSignals& signals,
                                     int64_t now, const PromptTickFlags& flags) {
  PromptOutcomeOfTick out;
  if (!flags.signals_computed) {
    signals.prompt_waiting_since.reset();
    PromptDecision decision = decide_care_prompt(care_before, data.care, data.runtime, now, flags.may_prompt,
                                                 flags.guide_active, flags.busy);
    out.changed = write_back(data, decision);
    out.prompt = std::move(decision.prompt);
    return out;
  }

  // The scored path records the crossings through the plain decision and
  // then waits for a good moment itself.
  const PromptDecision edges =
      decide_care_prompt(care_before, data.care, data.runtime, now, flags.may_prompt, flags.guide_active, true);
  out.changed = write_back(data, edges);

  if (data.runtime.pending_types.empty()) signals.prompt_waiting_since.reset();
  if (prompt_suppressed(data.runtime, now, flags.may_prompt, flags.guide_active, flags.busy)) return out;

  const std::vector<CareType> candidates = prompt_types(data.care, data.runtime.pending_types);
  if (candidates.empty()) {
    data.runtime.pending_types.clear();
    signals.prompt_waiting_since.reset();
    out.changed = true;  // pending was not empty, or the step would be suppressed
    return out;
  }

  const CareScore score = score_care_kinds(signals, data.care, candidates, data.context, now);
  if (!score.ready) return out;

  std::vector<std::string> kinds;
  for (const CareType type : candidates) {
    add_once(kinds, level_of(data.care, type) <= kCareLevelDue ? kKindDue : kKindLow);
  }
  mark_notified(data.care, candidates);

  CarePrompt prompt = new_prompt(now);
  prompt.kinds = std::move(kinds);
  prompt.types = candidates;
  prompt.timing_cue = score.timing_cue;
  prompt.rest_hint = score.rest_hint;
  prompt.recommended = score.best;
  out.prompt = std::move(prompt);
  prompt_made(data.runtime, now);
  out.changed = true;
  return out;
}

bool return_unanswered_types(RuntimeState& runtime, const CareState& care, const CarePrompt& prompt) {
  const size_t waiting = runtime.pending_types.size();
  for (const CareType type : prompt.types) {
    const CareItemState* item = find_item(care, type);
    if (item != nullptr && item->enabled && item->low_notified) add_once(runtime.pending_types, type);
  }
  return runtime.pending_types.size() != waiting;
}

bool drop_unanswered_prompt(std::optional<CarePrompt>& prompt, RuntimeState& runtime, const CareState& care) {
  const bool changed = prompt && return_unanswered_types(runtime, care, *prompt);
  prompt.reset();
  return changed;
}

bool recall_dismissed_types(CareState& care, RuntimeState& runtime) {
  bool changed = false;
  for (const CareType type : kCareTypes) {
    const auto it = care.items.find(type);
    if (it == care.items.end() || !it->second.enabled) continue;
    CareItemState& item = it->second;
    if (!item.dismissed_until_elapsed_ms || item.elapsed_ms < *item.dismissed_until_elapsed_ms) continue;
    changed = true;
    if (level_of(care, type) <= kCareLevelLow) {
      item.dismissed_until_elapsed_ms.reset();
      add_once(runtime.pending_types, type);
    } else {
      clear_announcements(item);
    }
  }
  return changed;
}

bool prompt_answered(CarePrompt& prompt, const TrackedList<CareEvent>& events, int64_t now) {
  if (prompt.types.empty()) return false;
  follow_added_records(prompt, events);
  return std::ranges::all_of(prompt.types, [&](CareType type) {
    return std::ranges::any_of(prompt.added_since, [&](size_t at) {
      const CareEvent& event = events[at];
      return event.confirmed_by_user && std::ranges::find(event.types, type) != event.types.end() &&
             event.start_time >= prompt.at && event.start_time <= now;
    });
  });
}

void note_user_revision(CarePrompt& prompt, const TrackedList<CareEvent>& events, size_t place) {
  if (place >= events.size()) return;
  // The places kept are those of the list as it is now, so the new one
  // joins them only once they have followed the writes up to now.
  follow_added_records(prompt, events);
  if (std::ranges::find(prompt.added_since, place) == prompt.added_since.end()) prompt.added_since.push_back(place);
}

std::string own_prompt_id(const TrackedList<CareEvent>& events, std::string_view plain) {
  const std::optional<int64_t> at = prompt_time_of(plain);
  if (at && !prompt_times_held().may_hold(events, *at)) return std::string(plain);
  return unused_record_id(events, plain, kBubbleAnswerPrefix);
}

void set_aside_stored_records(CarePrompt& prompt, const TrackedList<CareEvent>& events) {
  prompt.history_stamp = events.stamp();
  prompt.added_since.clear();
}

std::string care_notification_body(const CarePrompt& prompt) {
  if (prompt.message) return *prompt.message;
  if (prompt.types.empty()) return "来给自己留一点空档吧";
  std::string body;
  for (const CareType type : prompt.types) {
    if (!body.empty()) body += "、";
    body += care_type_label(type);
  }
  body += " · 来补充一点吧";
  return body;
}

}  // namespace vemora
