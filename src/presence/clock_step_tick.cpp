#include "presence/clock_step_tick.h"

#include <optional>
#include <utility>

#include "core/clock_set_back.h"
#include "store/open_segments.h"

namespace vemora {
namespace {

using vemora::move_back;

void move_back(int64_t& time, int64_t now, int64_t step) { time = moved_back(time, now, step); }

void move_context_back(ContextSignals& s, int64_t now, int64_t step) {
  move_back(s.last_app_switch_at, now, step);
  move_back(s.call_started_at, now, step);
  move_back(s.post_meeting_at, now, step);
  move_back(s.cpu_gap_at, now, step);
  move_back(s.prompt_waiting_since, now, step);
  for (int64_t& t : s.micro_pause_times) move_back(t, now, step);
  for (int64_t& t : s.app_switch_times) move_back(t, now, step);
}

// An open segment that began before now simply goes on: a small step back
// (a hardware clock losing a few seconds now and then) would otherwise
// close and open one every time, crowd the earlier days out of the store
// and never let a long stretch at the desk show. One that began after now
// has no moment between its start and now; it ends as an empty span at its
// start, so no segment ends before it starts, and the segment step opens
// the next one at now.
bool close_segment_ahead(StoreData& data, int64_t now) {
  if (data.segments.empty()) return false;
  const ActivitySegment& last = std::as_const(data.segments).back();
  if (last.end || last.start <= now) return false;
  close_segment(data.segments.back(), now);
  return true;
}

}  // namespace

bool clock_set_back_step(HostState& state, StoreData& data, int64_t now, int64_t step, const Clock& clock) {
  if (step <= 0) return false;
  // The holds only ever move later elsewhere; here the clock itself went
  // back, and a hold keeps the length it had left.
  move_back(state.care.prompt_quiet_until, now, step);
  move_back(state.receipts.next_auto_receipt_at, now, step);
  move_back(state.desktop.cloud_hide_not_before, now, step);
  if (state.presence.candidate) move_back(state.presence.candidate_since, now, step);
  move_back(state.ai.last_ai_check_at, now, step);
  // A receipt shown "later" would never let the away question through.
  move_back(state.receipts.receipt_shown_at, now, step);
  move_context_back(state.presence.context_signals, now, step);

  bool changed = move_stored_times_back(data, now, step);
  if (close_segment_ahead(data, now)) {
    // The stretch at the desk starts again with the new segment.
    state.presence.context_signals.unbroken_active_ms = 0;
    changed = true;
  }
  changed |= clear_marks_after_today(data, now, clock);
  return changed;
}

}  // namespace vemora
