#include "presence/clock_span.h"

#include "base/saturating.h"

namespace vemora {

SpanAtStart span_at_start(const ClockRecord& stored, const std::string& boot_id, int64_t now, int64_t boot,
                          ClockSync sync) {
  SpanAtStart span;
  span.span_from = now;
  span.synchronised = sync == ClockSync::Synchronised;
  span.same_boot = !boot_id.empty() && stored.boot_id == boot_id;
  if (!span.same_boot) return span;
  span.stored_span_from = stored.span_from.value_or(now);
  span.stored_synchronised = stored.synchronised;
  span.stored_seen_at = stored.seen_at;
  if (stored.wall_less_boot_ms) {
    const int64_t moved = saturating_sub(saturating_sub(now, boot), *stored.wall_less_boot_ms);
    if (moved >= kStepWhileOffMs || moved <= -kStepWhileOffMs) {
      // A new span starts at the step; only the time service's step says
      // which side of it was wrong.
      span.step_while_off = moved;
      span.step_synchronised = sync == ClockSync::Synchronised;
      return span;
    }
  }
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
