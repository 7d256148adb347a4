/*
 * Turns a reported confirmation into changes on the store document and on the host's marks.
 * apply_care_confirmation checks the request, then creates or edits the event, restarts the
 * timers, books the rewards, rewrites the diary line and ends a matching guide. It returns an
 * outcome with before and after figures and an undo entry. note_live_confirmation and
 * set_confirmation_marks read that outcome afterwards, so they can run only once the core has
 * succeeded. The rest are the pieces the core is built from, plus helpers for ids, repeated
 * deliveries and length limits. The event id ties it together: diary line ids and reward sources
 * are both derived from it.
 */
#include "core/care_confirmation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/care_levels.h"
#include "core/care_names.h"
#include "core/history_index.h"
#include "base/saturating.h"
#include "store/maker_tag.h"
#include "store/text_limits.h"
#include "store/origin_mark.h"

namespace vemora {
namespace {

// Each field becomes a ledger entry of its own kind in grant_care_rewards.
struct CareReward {
  int64_t energy;
  int64_t bond;
};

// Moving asks more of the user than a sip or a glance, so it earns more.
CareReward reward_of(CareType type) {
  switch (type) {
    case CareType::Water: return {4, 1};
    case CareType::Eyes: return {4, 1};
    case CareType::Movement: return {6, 2};
  }
  // Reached only by a value that is none of the three enumerators; without it control would run
  // off the end of the function, which is undefined. The two text switches below end the same way.
  return {4, 1};
}

std::string_view user_action(CareType type) {
  switch (type) {
    case CareType::Water: return "喝了口水";
    case CareType::Eyes: return "看了看远处";
    case CareType::Movement: return "起身活动了";
  }
  return "喝了口水";
}

std::string_view pet_part(CareType type) {
  switch (type) {
    case CareType::Water: return "给自己倒了杯水";
    case CareType::Eyes: return "趴到窗边望了望";
    case CareType::Movement: return "跟着伸了个懒腰";
  }
  return "给自己倒了杯水";
}

std::string joined_labels(const std::vector<CareType>& types) {
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += "、";
    out += care_type_label(types[i]);
  }
  return out;
}

bool contains(const std::vector<CareType>& types, CareType type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Because the id is derived from the event, a later edit or removal can find the line without
// storing a link: event "evt_5_1" has the line "care_evt_5_1".
std::string daily_id_for(std::string_view event_id) { return "care_" + std::string(event_id); }

}  // namespace

// The count of types is checked first, then the texts in table order; the message names the first
// one over its limit, not all of them.
std::optional<std::string> care_request_too_long(const std::vector<CareType>& types,
                                                 const CareConfirmRequest& request) {
  if (types.size() > kMaxCareTypesPerEvent) {
    return "关怀项目最多 " + std::to_string(kMaxCareTypesPerEvent) + " 项，当前 " + std::to_string(types.size()) +
           " 项";
  }
  // The table holds references to the request's own optionals, so no text is copied; it is valid
  // only as long as the request is.
  const struct {
    std::string_view label;
    const std::optional<std::string>& text;
    size_t max;
  } texts[] = {
      {"记录编号", request.event_id, kMaxRecordIdChars},
      {"要修改的记录编号", request.existing_event_id, kMaxRecordIdChars},
      {"备注", request.note, kMaxCareNoteChars},
      {"操作编号", request.operation_id, kMaxRecordIdChars},
      {"确认方式", request.confirmation, kMaxCareWordChars},
      {"会话编号", request.session_id, kMaxRecordIdChars},
  };
  for (const auto& t : texts) {
    if (!t.text) continue;
    if (auto message = text_too_long(t.label, *t.text, t.max)) return message;
  }
  return std::nullopt;
}

std::string confirmation_text(const CareConfirmRequest& request) { return request.confirmation.value_or("manual"); }

// The counter goes up before it is used, so a run starting at 0 gives "evt_1000_1" at time 1000,
// then "evt_1000_2" in the same millisecond, each before the tag is added.
std::string next_event_id(uint64_t& id_counter, int64_t now, const std::optional<std::string>& maker_tag) {
  ++id_counter;
  return with_maker_tag("evt_" + std::to_string(now) + "_" + std::to_string(id_counter), maker_tag);
}

std::string unused_record_id(const TrackedList<CareEvent>& events, std::string_view plain,
                             std::string_view answer_prefix) {
  // No list holds every form to the integer's limit; were one to, the id
  // would stay held and the record be refused as a repeat, never take a
  // form wrapped round to one held.
  const uint64_t n = free_id_form(events, plain, answer_prefix);
  // A result below 2 means the plain form itself is free, so no suffix "_1" is ever made; a result
  // of 3 gives the plain text followed by "_3".
  if (n < 2) return std::string(plain);
  return std::string(plain) + "_" + std::to_string(n);
}

uint32_t confirmation_percent(const CareState& care) {
  const double mean = mean_care_level(care);
  if (mean >= kCareLevelFull) return 100;
  // The clamp matters for a mean short of full that rounds up to 100: it shows 99. It also keeps
  // the value non-negative for the unsigned cast. A mean of 42.5 shows 43.
  const double rounded = std::clamp(std::round(mean), 0.0, 99.0);  // halves away from zero
  return static_cast<uint32_t>(rounded);
}

// An absent time falls back to the held one and so matches itself, while an absent amount, note,
// duration or session matches only an absent one. Types are compared in order, so the same two
// types listed the other way round do not match. The operation id plays no part.
bool is_confirmation_of(const CareEvent& held, const std::vector<CareType>& types, const CareConfirmRequest& request) {
  return held.source == EventSource::User && held.confirmed_by_user && held.types == types &&
         held.confirmation == confirmation_text(request) && held.backfill == request.backfill &&
         held.start_time == request.start_time.value_or(held.start_time) &&
         held.end_time == request.end_time.value_or(held.end_time) && held.duration_ms == request.duration_ms &&
         held.amount_ml == request.amount_ml && held.note == request.note && held.session_id == request.session_id;
}

// The text stored is `confirmation`, not the request's own field, and `fresh_event_id` is used
// only when the request names neither a new nor an existing event.
std::expected<ConfirmOutcome, std::string> apply_care_confirmation(
    StoreData& data, const std::vector<CareType>& types, std::string_view confirmation, int64_t now,
    const CareConfirmRequest& request, std::string_view fresh_event_id, const std::optional<CarePrompt>& prompt,
    const std::optional<GuideSession>& guide, const std::optional<AwaySession>& away) {
  // Every check comes before the first change, so a refusal leaves the
  // document as it was.
  if (types.empty() && !request.existing_event_id) return std::unexpected(std::string(kNoCareChosenText));
  // Checked whatever the types are, so an amount sent with care other than water must be in range
  // too.
  if (request.amount_ml && (*request.amount_ml < kMinWaterAmountMl || *request.amount_ml > kMaxWaterAmountMl)) {
    return std::unexpected(std::string(kAmountOutOfRangeText));
  }
  std::optional<size_t> existing_at;
  if (request.existing_event_id) {
    // When an existing event is named, request.event_id is ignored; the check for a taken id below
    // concerns new events only.
    existing_at = find_event_index(data.events, *request.existing_event_id);
    if (!existing_at) return std::unexpected(std::string(kConfirmEventMissingText));
  } else if (find_event_index(data.events, request.event_id.value_or(std::string(fresh_event_id)))) {
    return std::unexpected(std::string(kEventIdTakenText));
  }

  ConfirmOutcome outcome;
  // Both figures must be read before the timers are reset below, or the charge would show no
  // change and the celebration could not tell that care has just become full.
  outcome.from = confirmation_percent(data.care);
  outcome.full_before = all_care_full(data.care);
  // Judged by the start time, not the end: with now at 1,000,000 a start at 700,000 is still live
  // and one at 699,999 is not. A request without a start time counts as starting now.
  outcome.live = request.start_time.value_or(now) >= now - kLiveConfirmWindowMs && !request.backfill;
  outcome.types = types;

  std::optional<CareEvent> prior_event;
  size_t event_at = 0;
  if (!existing_at) {
    CareEvent event;
    event.id = request.event_id.value_or(std::string(fresh_event_id));
    event.types = types;
    event.source = EventSource::User;
    event.confirmed_by_user = true;
    event.confirmation = std::string(confirmation);
    event.start_time = request.start_time.value_or(now);
    event.end_time = request.end_time.value_or(now);
    event.duration_ms = request.duration_ms;
    event.amount_ml = request.amount_ml;
    event.note = request.note;
    event.session_id = request.session_id;
    event.created_at = now;
    event.backfill = request.backfill;
    made_here(event, data.maker_tag);
    data.events.push_back(std::move(event));
    event_at = data.events.size() - 1;
    outcome.event_id = data.events.items().back().id;
  } else {
    event_at = *existing_at;
    CareEvent* existing = &data.events[event_at];
    // Copied before the revision is recorded and before any field changes, so the undo entry holds
    // the event exactly as it stood.
    prior_event = *existing;
    record_revision(*existing, now, data.maker_tag);
    // Types and confirmation are replaced outright, and an empty list is allowed here. The
    // optional fields below change only when given, so leaving one out cannot clear it, and absent
    // times keep the held ones instead of becoming now. Source and backfill stay as they were.
    existing->types = types;
    existing->confirmed_by_user = true;
    existing->confirmation = std::string(confirmation);
    if (request.start_time) existing->start_time = *request.start_time;
    if (request.end_time) existing->end_time = *request.end_time;
    if (request.duration_ms) existing->duration_ms = request.duration_ms;
    if (request.amount_ml) existing->amount_ml = request.amount_ml;
    if (request.note) existing->note = request.note;
    if (request.session_id) existing->session_id = request.session_id;
    outcome.event_id = existing->id;
  }

  // Care reported for earlier still restarts the timers now: the user has
  // just told us they are looked after.
  for (CareType type : types) {
    const auto it = data.care.items.find(type);
    // A type without an enabled timer has nothing to restart, but it stays on the event and can
    // still earn.
    if (it == data.care.items.end() || !it->second.enabled) continue;
    CareItemState& item = it->second;
    item.elapsed_ms = 0;
    item.last_confirmed_at = now;
    clear_announcements(item);
  }

  // Taken by index now that any push_back is done. Rewards come after the event has its final
  // types and confirmed flag, since grant_care_rewards reads both.
  CareEvent& event = data.events[event_at];
  std::vector<RewardEntry> rewards = grant_care_rewards(event, data.ledger, now);
  for (RewardEntry& entry : rewards) made_here(entry, data.maker_tag);
  if (!rewards.empty()) {
    event.reward_granted = true;
    for (const RewardEntry& entry : rewards) {
      switch (entry.kind) {
        case RewardKind::Energy: outcome.rewards.energy += entry.amount; break;
        case RewardKind::Xp: outcome.rewards.xp += entry.amount; break;
        case RewardKind::Bond: outcome.rewards.bond += entry.amount; break;
      }
    }
    outcome.granted = true;
  } else {
    // Nothing new was earned, so the event's earlier flag is reported: an edit of a record that
    // earned before still counts as granted, with reward sums of 0.
    outcome.granted = event.reward_granted;
  }
  data.ledger.insert(data.ledger.cend(), std::make_move_iterator(rewards.begin()),
                     std::make_move_iterator(rewards.end()));

  // Read after the timer reset, to pair with the figures taken before it.
  outcome.to = confirmation_percent(data.care);
  outcome.full_after = all_care_full(data.care);

  // An edit that leaves no care takes the diary line away. Otherwise the line keeps its id, so an
  // edit replaces the earlier text and moves it to the end.
  if (types.empty()) {
    data.pet = remove_pet_daily_for(data.pet, outcome.event_id);
  } else {
    data.pet = upsert_pet_daily(
        data.pet,
        DailyEvent{.id = daily_id_for(outcome.event_id), .at = now, .text = care_daily_line(types), .kind = "care"});
  }

  if (data.guide && contains(types, data.guide->type)) data.guide.reset();

  // The prior prompt, guide and away come from the parameters, because data.guide may already have
  // been cleared above.
  outcome.undo = UndoEntry{
      .prior_event = std::move(prior_event),
      .prior_away = away,
      .event_id = outcome.event_id,
      .types = types,
      .label = confirmation_label(types),
      .at = now,
      .from = outcome.from,
      .to = outcome.to,
      .prior_prompt = prompt,
      .prior_guide = guide,
  };
  return outcome;
}

std::vector<RewardEntry> grant_care_rewards(const CareEvent& event, const TrackedList<RewardEntry>& ledger,
                                            int64_t now) {
  std::vector<RewardEntry> out;
  if (!event.confirmed_by_user || event.types.empty()) return out;
  std::vector<CareType> granted;
  for (CareType type : event.types) {
    // A type listed twice would otherwise earn twice at once, under the same
    // entry ids, past the ten-minute spacing.
    if (contains(granted, type)) continue;
    const std::string word(care_type_word(type));
    // The source is the event id, a colon and the type word; the two entry ids add ":energy" and
    // ":bond" to it, so one type's pair stays distinct within the ledger.
    const std::string source = event.id + ":" + word;
    // Ledger ids are unique: a record confirmed again (an edit, a second
    // answer from the bubble) keeps what it earned and earns nothing twice.
    // An empty ledger (a probe) is not asked, so the index of the store's
    // ledger is kept.
    if (!ledger.empty()) {
      if (has_reward_from(ledger, event.id, type)) continue;
      const std::optional<int64_t> newest = newest_reward_of_type(ledger, type, std::nullopt);
      // With the newest entry at 1,000,000, a confirmation at 1,599,999 earns nothing and one at
      // 1,600,000 earns. An entry dated after now gives a negative difference and is refused as
      // well.
      if (newest && saturating_sub(now, *newest) < kRewardSpacingMs) continue;
    }
    granted.push_back(type);
    const CareReward reward = reward_of(type);
    out.push_back(RewardEntry{.id = source + ":energy",
                              .kind = RewardKind::Energy,
                              .amount = reward.energy,
                              .source_event_id = source,
                              .created_at = now});
    out.push_back(RewardEntry{.id = source + ":bond",
                              .kind = RewardKind::Bond,
                              .amount = reward.bond,
                              .source_event_id = source,
                              .created_at = now});
  }
  return out;
}

// With several types every label is listed, but the pet's half follows the first type alone, so
// the order of the list shows in the text.
std::string care_daily_line(const std::vector<CareType>& types) {
  if (types.empty()) return "伙伴在旁边安静待了会儿。";
  if (types.size() == 1) {
    return "你" + std::string(user_action(types[0])) + "，伙伴也" + std::string(pet_part(types[0])) + "。";
  }
  return "你完成了" + joined_labels(types) + "，伙伴也" + std::string(pet_part(types[0])) + "。";
}

std::string confirmation_label(const std::vector<CareType>& types) {
  if (types.empty()) return "已记录离开";
  return "已记录" + joined_labels(types);
}

PetState upsert_pet_daily(const PetState& pet, const DailyEvent& entry) {
  PetState out = pet;
  out.daily.clear();
  for (const DailyEvent& line : pet.daily) {
    if (line.id != entry.id) out.daily.push_back(line);
  }
  out.daily.push_back(entry);
  if (out.daily.size() > kMaxPetDailyLines) {
    // Lines are appended at the end, so the front holds the oldest: with 41 lines the first one
    // goes.
    out.daily.erase(out.daily.begin(), out.daily.end() - static_cast<std::ptrdiff_t>(kMaxPetDailyLines));
  }
  return out;
}

PetState remove_pet_daily_for(const PetState& pet, std::string_view event_id) {
  PetState out = pet;
  const std::string id = daily_id_for(event_id);
  // The whole id is compared, not a prefix, so removing "care_evt_5_1" leaves "care_evt_5_10" in
  // place.
  std::erase_if(out.daily, [&](const DailyEvent& line) { return line.id == id; });
  return out;
}

// Unlike a confirmation, this also rewrites disabled timers.
CareState recompute_last_care(const CareState& care, const TrackedList<CareEvent>& events,
                              const std::vector<CareType>& types, int64_t now) {
  CareState out = care;
  for (CareType type : types) {
    const auto it = out.items.find(type);
    if (it == out.items.end()) continue;
    const std::optional<int64_t> latest = latest_confirmed_care(events, type, now);
    CareItemState& item = it->second;
    item.last_confirmed_at = latest;
    // With now at 900,000 and the latest care at 600,000 the timer reads 300,000. When no
    // confirmed care is left, the last confirmation becomes none and the timer starts from 0.
    item.elapsed_ms = latest ? std::max<int64_t>(saturating_sub(now, *latest), 0) : 0;
    clear_announcements(item);
  }
  return out;
}

void remove_entries_with_prefix(TrackedList<RewardEntry>& ledger, std::string_view event_id) {
  ledger.erase_at(rewards_of_record(ledger, event_id));
}

nlohmann::json json_string_array(const std::vector<std::string>& texts) {
  // Starting from array() makes an empty list come out as [] and not as null, the value of a
  // default json object.
  nlohmann::json out = nlohmann::json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

void note_live_confirmation(StoreData& data, const ConfirmOutcome& outcome, int64_t now) {
  // Care entered for earlier moves neither clock, although apply_care_confirmation has already
  // restarted its timers.
  if (!outcome.live || outcome.types.empty()) return;
  data.runtime.last_proactive_at = now;
  data.rhythm.last_notify_at = now;
  std::erase_if(data.runtime.pending_types, [&](CareType type) { return contains(outcome.types, type); });
}

// The members of `marks` are references, so the host's state is written even through a const
// parameter.
void set_confirmation_marks(const ConfirmationMarks& marks, const ConfirmOutcome& outcome, int64_t now) {
  if (outcome.live && !outcome.types.empty()) {
    marks.charge = ChargeRecord{
        .event_id = outcome.event_id,
        .types = outcome.types,
        .at = now,
        .rewards = outcome.rewards,
        .from = outcome.from,
        .to = outcome.to,
        .delta = static_cast<int32_t>(outcome.to) - static_cast<int32_t>(outcome.from),
        .granted = outcome.granted,
    };
    // Only the latest celebration is remembered, so this recognises a repeat for the same event as
    // long as no other has been celebrated since.
    const bool celebrated = marks.celebration && marks.celebration->event_id == outcome.event_id;
    if (!outcome.full_before && outcome.full_after && !celebrated) {
      marks.celebration = CelebrationRecord{.event_id = outcome.event_id, .at = now};
    }
  }
  marks.undo = outcome.undo;
  if (marks.prompt) {
    const std::vector<CareType>& asked = marks.prompt->types;
    const bool shares =
        std::any_of(asked.begin(), asked.end(), [&](CareType type) { return contains(outcome.types, type); });
    // `asked` refers into the prompt, so the reset has to come after its last use.
    if (shares || (asked.empty() && outcome.types.empty())) marks.prompt.reset();
  }
}

void remember_recent_op_id(std::deque<std::string>& recent, std::string_view op_id, size_t keep) {
  // An id already in the list keeps its place and is not moved to the back, so a repeated delivery
  // does not make it last longer.
  if (std::find(recent.begin(), recent.end(), op_id) != recent.end()) return;
  recent.emplace_back(op_id);
  while (recent.size() > keep) recent.pop_front();
}

}  // namespace vemora
