#include "core/away_question.h"

#include "base/calendar/local_time.h"
#include "base/saturating.h"

namespace vemora {
namespace {

bool same_logical_day(const StoreData& data, int64_t a, int64_t b, const Clock& clock) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  return day_key_with_cutoff(a, cutoff, clock) == day_key_with_cutoff(b, cutoff, clock);
}

}  // namespace

bool away_record_stale(const AwaySession& away, const StoreData& data, int64_t now, const Clock& clock) {
  // The record's times come from the store or an import, so any value may
  // meet the clock here.
  if (away.end) {
    return saturating_sub(now, *away.end) > kStaleEndedAwayMs || !same_logical_day(data, *away.end, now, clock);
  }
  return saturating_sub(now, away.start) > kStaleOpenAwayMs || !same_logical_day(data, away.start, now, clock);
}

bool away_question_waiting(const StoreData& data, int64_t now, const Clock& clock) {
  return data.away && data.away->inferred_event_id && data.away->asked &&
         !away_record_stale(*data.away, data, now, clock);
}

}  // namespace vemora
