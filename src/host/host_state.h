#pragma once
// The run-time state every part of the program shares: what the monitor
// learned about the user's presence and surroundings, the marks the web
// interface shows for a while (prompt, charge, celebration, undo, toast), the
// bookkeeping of the bubble, the tray and the receipt window, and the times
// that hold back prompts and automatic receipts.
//
// Nothing here is saved: a restart begins again from make_host_state, so a
// pending route, toast, prompt, undo entry or pending import is gone after a
// restart. It lives behind the `Host`'s state lock (see host.h) and is reached
// only through it.

#include <cstdint>
#include <optional>
#include <vector>

#include "ai/ai_runtime.h"
#include "backup/backup_runtime.h"
#include "care/care_runtime.h"
#include "desktop_ui/desktop_ui_runtime.h"
#include "host/held_ahead.h"
#include "host/waiting_clock_step.h"
#include "presence/presence_runtime.h"
#include "presence/start_judgement.h"
#include "receipts/receipts_runtime.h"

namespace vemora {

// One runtime struct per feature, declared in the feature's folder, and the
// counters the whole host shares.
struct HostState {
  PresenceRuntime presence;
  CareRuntime care;
  DesktopUiRuntime desktop;
  ReceiptsRuntime receipts;
  BackupRuntime backup;
  AiRuntime ai;

  uint64_t publish_count = 0;  // the version of the last published snapshot
  // The wall clock at the last tick, or at the start's reading before the
  // first (0 where no start read it: tests of the tick alone).
  int64_t last_tick_at = 0;
  int64_t last_tick_boot_at = 0;  // the boot clock's reading then
  // The span of this boot's stamps that share one clock error: where it
  // began (the boot's start or the last step of the wall clock seen) and
  // whether the clock has read synchronised since. Saved in the store's
  // "clock" member, so a restart in the same boot carries it on.
  int64_t clock_span_from = 0;
  bool clock_span_synchronised = false;
  // The records' stamps the store held later than the clock's now where
  // the span began (host/time_fields.h): written before the span, so a
  // step of the time service leaves them where they are. Saved with the
  // span, so a restart in the same boot carries them on with it.
  std::vector<HeldAhead> clock_span_held_ahead;
  // A step of the wall clock waiting for its kind (presence/clock_step_tick.h,
  // wait_for_step_kind): none while no step waits.
  std::optional<WaitingClockStep> clock_step_waiting;
  // What a start on a clock not yet read synchronised capped or dropped,
  // until the span's first step or first synchronised reading.
  std::optional<StartJudgement> start_judgement;
  uint64_t tick_count = 0;
  uint64_t id_counter = 0;  // behind "evt_{ms}_{n}"; incremented before use
};

// The state a process starts with at `now` (Unix ms). The backup view is
// filled in by set-up once the store is loaded and probed.
HostState make_host_state(int64_t now);

inline void hold_prompts_until(HostState& state, int64_t bound) { hold_prompts_until(state.care, bound); }
inline void hold_auto_receipts_until(HostState& state, int64_t bound) {
  hold_auto_receipts_until(state.receipts, bound);
}

}  // namespace vemora
