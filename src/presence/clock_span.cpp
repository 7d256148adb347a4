#include "presence/clock_span.h"

#include "base/saturating.h"

namespace vemora {

namespace {

// Whether `at`, a stamp of the stored span moved by `by`, could have been
// written in this boot: from its start (now less the boot clock's reading)
// to now, give or take the drift a start joins as time passing. A record
// the program wrote always passes; one edited by hand or carried over from
// another computer's folder may hold any 64-bit value, which saturates
// past either end and fails.
bool within_boot(int64_t at, int64_t by, int64_t now, int64_t boot) {
  const int64_t moved = saturating_add(at, by);
  return moved >= saturating_sub(saturating_sub(now, boot), kStepWhileOffMs) &&
         moved <= saturating_add(now, kStepWhileOffMs);
}

}  // namespace

SpanAtStart span_at_start(const ClockRecord& stored, const std::string& boot_id, int64_t now, int64_t boot,
                          ClockSync sync) {
  SpanAtStart span;
  span.span_from = now;
  span.synchronised = sync == ClockSync::Synchronised;
  span.same_boot = !boot_id.empty() && stored.boot_id == boot_id;
  if (!span.same_boot) return span;
  const SpanAtStart unknown{.span_from = now, .synchronised = sync == ClockSync::Synchronised};
  if (stored.wall_less_boot_ms) {
    const int64_t moved = saturating_sub(saturating_sub(now, boot), *stored.wall_less_boot_ms);
    if (moved >= kStepWhileOffMs || moved <= -kStepWhileOffMs) {
      // The step is what every stamp of the span was wrong by, so each,
      // moved by it, lies in this boot, up to the last reading kept (or,
      // with none kept, the clock's reading before the step, which the
      // step takes to now). A distance no run could have written says
      // nothing: nothing moves, and the start's rules stand.
      const int64_t last = stored.seen_at.value_or(saturating_sub(now, moved));
      if (!within_boot(stored.span_from.value_or(last), moved, now, boot) || !within_boot(last, moved, now, boot)) {
        return unknown;
      }
      // A new span starts at the step; only the time service's step says
      // which side of it was wrong.
      span.stored_span_from = stored.span_from.value_or(now);
      span.stored_synchronised = stored.synchronised;
      span.stored_seen_at = stored.seen_at;
      span.step_while_off = moved;
      span.step_synchronised = sync == ClockSync::Synchronised;
      return span;
    }
  }
  // The clock has not been set since: a span that began after now, or
  // before this boot, was not this boot's.
  if (stored.span_from && !within_boot(*stored.span_from, 0, now, boot)) return unknown;
  span.stored_span_from = stored.span_from.value_or(now);
  span.stored_synchronised = stored.synchronised;
  span.stored_seen_at = stored.seen_at;
  span.span_from = stored.span_from.value_or(now);
  // Once read synchronised in a span, its later stamps are right to within
  // the drift, even where the kernel marks the clock unsynchronised again.
  span.synchronised = stored.synchronised || sync == ClockSync::Synchronised;
  return span;
}

ClockRecord clock_record_at_start(const SpanAtStart& span, const std::string& boot_id, int64_t now, int64_t boot) {
  return ClockRecord{.boot_id = boot_id,
                     .span_from = span.span_from,
                     .synchronised = span.synchronised,
                     .wall_less_boot_ms = saturating_sub(now, boot),
                     .seen_at = now};
}

}  // namespace vemora
