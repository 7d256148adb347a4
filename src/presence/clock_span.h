#pragma once
// Which of this computer's stamps share one clock error: those written in
// one boot since the boot, or since the last step of the wall clock seen,
// the span. The store keeps the span with every save (the "clock" member),
// so a restart in the same boot carries it on, and a start in the same boot
// that finds the wall clock's distance from the boot clock changed knows
// the clock was set while the program was off (or after the last save
// before a kill), and by how much. After a reboot nothing is known.
//
// Pure logic over the record and the clock's readings; the caller holds the
// store lock.

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "store/clock_record.h"

namespace vemora {

// A change of the distance smaller than this is drift, or a step the
// program joins as time passing.
inline constexpr int64_t kStepWhileOffMs = 90'000;

// What a start learns from the record the last run left.
struct SpanAtStart {
  // The span the start runs in.
  int64_t span_from = 0;
  bool synchronised = false;
  // The span the last run's stamps were written in, where this is the same
  // boot: the one a step found at start corrects.
  int64_t stored_span_from = 0;
  bool stored_synchronised = false;
  // The wall clock's last reading in that span, where the record kept it.
  std::optional<int64_t> stored_seen_at;
  // The wall clock was set by this much (forward positive) while the
  // program was off, in this same boot.
  std::optional<int64_t> step_while_off;
  // The clock reads synchronised after that step: the time service made it,
  // and every stamp of the span before it was wrong by the step.
  bool step_synchronised = false;
  bool same_boot = false;
};

// The span a start at `now` runs in, the boot clock reading `boot`, in the
// boot named `boot_id` (empty: unknown, so never the same boot), the clock
// reading `sync`. A read the system refuses (Unknown) makes every step a
// hand-set. A record is trusted only where it could be true: a step that
// would move a stamp of the span out of this boot (before its start, or
// after now), or a span carried on that began so, leaves nothing known, as
// after a reboot.
SpanAtStart span_at_start(const ClockRecord& stored, const std::string& boot_id, int64_t now, int64_t boot,
                          ClockSync sync);

// The record a start leaves for the run: its boot, its span and the wall
// clock's distance from the boot clock now. The tick keeps it current.
ClockRecord clock_record_at_start(const SpanAtStart& span, const std::string& boot_id, int64_t now, int64_t boot);

}  // namespace vemora
