#pragma once
// When the monitor raises a care prompt, and which one: per care type the
// crossing of the low mark 20 and the due mark 0, the types still waiting for
// a prompt, the quiet modes and the fifteen minutes between prompts, and
// three ways of making a prompt: the one catch-up prompt of a run, the plain
// prompt, and the scored prompt that waits for a good moment.
//
// Everything here works on the data it is given; the monitor holds the locks,
// installs the prompt and sends the notification.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/tracked_list.h"
#include "core/care_prompt.h"
#include "core/context_signals.h"
#include "store/care_events.h"
#include "store/care_timers.h"
#include "store/context_state.h"
#include "store/runtime_state.h"
#include "store/store_data.h"

namespace vemora {

inline constexpr int64_t kPromptSpacingMs = 900'000;

struct PromptDecision {
  RuntimeState runtime;  // a copy with pendingTypes and lastProactiveAt updated
  std::optional<CarePrompt> prompt;
  CareState care;  // a copy with the notified flags updated
};

// The plain decision (edges, suppression, plain prompt). `busy` true makes it
// only record the crossings. Changes nothing in place.
PromptDecision decide_care_prompt(const CareState& before, const CareState& after, const RuntimeState& runtime,
                                  int64_t now, bool may_prompt, bool guide_active, bool busy);

// Enabled types at level 20 or below, water, eyes, movement. A type held
// by a dismissal (its mark still set) is left out here and in the two below:
// it waits for its own interval.
std::vector<CareType> collect_low_kinds(const CareState& care);
// One step over `list` (position starts at 0): the next type whose item
// exists, is enabled, is not held by a dismissal and is at level 20 or below.
std::optional<CareType> next_low_kind(size_t& position, const std::vector<CareType>& list, const CareState& care);
// The types of `list` at level 20 or below, order kept.
std::vector<CareType> filter_low_kinds(const std::vector<CareType>& list, const CareState& care);

struct CareScore {
  std::string timing_cue;
  std::string rest_hint;
  float window_openness = 0;
  bool ready = false;
  CareType best = CareType::Water;
};

// Scores the candidates (never empty) with the signals; updates
// promptWaitingSince in `signals`.
CareScore score_care_kinds(ContextSignals& signals, const CareState& care, const std::vector<CareType>& candidates,
                           const ContextState& context, int64_t now);

// Whether a was last confirmed (or started, when never confirmed) before b.
bool confirmed_earlier(const CareState& care, CareType a, CareType b);

struct PromptOutcomeOfTick {
  std::optional<CarePrompt> prompt;
  bool changed = false;
};

// The catch-up prompt of a run: the prompt for every type already low, with
// the flags, pendingTypes and lastProactiveAt written into `data` (`changed`
// tells whether `data` changed). While a quiet mode or the spacing from the
// last prompt holds it does nothing and leaves the chance for a later tick;
// otherwise the chance is `spent`, whether or not anything was low. Waiting
// for the spacing is what lets a quick restart name the types the last run
// announced and never saw answered.
struct CatchUpOutcome {
  std::optional<CarePrompt> prompt;
  bool changed = false;
  bool spent = false;
};
CatchUpOutcome try_catch_up_prompt(StoreData& data, int64_t now);

// The decision of one tick after the signals: edge detection always; then the
// plain path when `signals_computed` is false (promptWaitingSince cleared), or
// the scored path. `care_before` is the care state before this tick's timers
// advanced; `data.care` is after.
struct PromptTickFlags {
  bool may_prompt = false;    // counting and not resting
  bool guide_active = false;  // a guide is running or awaiting
  bool busy = false;          // the gate is closed or a prompt is current
  bool signals_computed = false;
};
PromptOutcomeOfTick care_prompt_step(const CareState& care_before, StoreData& data, ContextSignals& signals,
                                     int64_t now, const PromptTickFlags& flags);

// A prompt that went without an answer (the user left, a quiet mode began,
// rest mode opened...) leaves its types waiting again, so the ordinary gates
// bring them back. A type cared for or restarted since, whose flags are
// cleared, or one switched off no longer waits. Returns whether
// pendingTypes changed.
bool return_unanswered_types(RuntimeState& runtime, const CareState& care, const CarePrompt& prompt);

// Takes `prompt` down unanswered, its types left waiting as above. Returns
// whether pendingTypes changed.
bool drop_unanswered_prompt(std::optional<CarePrompt>& prompt, RuntimeState& runtime, const CareState& care);

// A dismissed type whose counted time has reached its mark is named again:
// at level 20 or below it waits for a prompt with its flags kept; above it
// (restarted or given a longer interval meanwhile) its flags are cleared so
// its crossings are announced again. Returns whether anything changed.
bool recall_dismissed_types(CareState& care, RuntimeState& runtime);

// Whether every care type the prompt names has a confirmation made for it:
// confirmed by the user, started between the prompt and now, and added to
// the history after the prompt was made. A stamp alone cannot tell: after
// the clock was set back, the morning's confirmations lie ahead of it, and
// as it catches up with each they would answer whatever prompt was up.
// Never for a prompt without types.
//
// First brings the prompt's view of the history up to date from the
// writes the list logged since it last looked: records inserted since join
// what was added (those rewritten in place stay what they were, unless the
// user revised them: note_user_revision), removals
// move or drop them. Where the log cannot tell (the list rewritten whole,
// as an import does, or more writes than it keeps), nothing more counts as
// added: what an import brings was not made for the prompt either. So the
// history is never walked: a second with no write costs nothing, however
// many records lie ahead of the clock.
bool prompt_answered(CarePrompt& prompt, const TrackedList<CareEvent>& events, int64_t now);

// A record stored before the prompt that the user has since revised, moving
// its start, answers the prompt as a record added since would: correcting a
// wrongly timed back-fill to now is care entered for the prompt. `place` is
// where the record stands in `events` as it is now. What the program
// rewrites in place by itself (stamps moved after a clock step, an import)
// never comes through here and still answers nothing. Looks at no other
// record.
void note_user_revision(CarePrompt& prompt, const TrackedList<CareEvent>& events, size_t place);

// The bubble records its answer to a prompt under this prefix followed by
// the prompt's id.
inline constexpr std::string_view kBubbleAnswerPrefix = "cloud_";

// The id a prompt made as `plain` (a care prompt's "prompt_" and its time, a
// notice's "prompt_rhythm_" and its time) is installed under: `plain` unless
// a stored record holds it or the bubble's answer to it, as after a clock
// set back past an answered prompt or a merge of a backup from a clock
// ahead; then a form of its own (unused_record_id). Its first answer is then
// recorded, and a second answer to it is still a repeat. The history is
// looked into only where an id of a prompt's form in it was made from the
// same time: the times are kept for the process and follow the list's
// writes, so making a prompt costs no walk of the history.
std::string own_prompt_id(const TrackedList<CareEvent>& events, std::string_view plain);

// For a prompt being made: sets aside every record stored, so only care
// added from now on answers it (prompt_answered). Looks at no record.
void set_aside_stored_records(CarePrompt& prompt, const TrackedList<CareEvent>& events);

// The body of the system notification for a prompt.
std::string care_notification_body(const CarePrompt& prompt);

}  // namespace vemora
