#include "presence/clock_step_tick.h"

#include "core/clock_set_back.h"
#include "receipts/receipt_tick.h"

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
  // Before the marks still ahead are cleared: a restored one may be today's.
  changed |= restore_marks_written_ahead(state, data, now, clock);
  changed |= clear_marks_after_today(data, now, clock);
  return changed;
}

}  // namespace vemora
