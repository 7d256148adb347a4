#include "receipts/receipt_tick.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/calendar/civil_date.h"
#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "core/day_stats.h"
#include "receipts/receipt_builders.h"
#include "receipts/receipt_commands.h"

namespace vemora {
namespace {

constexpr int64_t kHourMs = 3'600'000;
constexpr uint32_t kDefaultOffworkHour = 18;
constexpr uint32_t kLastHour = 23;
constexpr uint32_t kFriday = 5;
constexpr uint32_t kSaturday = 6;
constexpr uint32_t kSunday = 0;

bool quiet(const ReceiptTickConditions& c) {
  return c.fullscreen || c.meeting || c.muted || c.paused || c.cloud_busy || c.snoozed || c.absent;
}

void bring_up(HostState& state, int64_t now, ReceiptTickResult& result) {
  show_receipt(state.receipts, now);
  hold_prompts_until(state, saturating_add(now, kReceiptPromptHoldMs));
  result.window = true;
}

// A summary receipt also holds back the next automatic one for 30 minutes.
void bring_up_summary(HostState& state, int64_t now, ReceiptTickResult& result) {
  bring_up(state, now, result);
  hold_auto_receipts_until(state, saturating_add(now, kReceiptAutoHoldMs));
  result.changed = true;
}

void trip_step(HostState& state, const StoreData& data, int64_t now, const ReceiptTickConditions& c,
               const std::optional<std::string>& settled_trip_id, ReceiptTickResult& result) {
  if (!settled_trip_id || !data.travel.settings.desktop_receipt) return;
  ReceiptsRuntime& receipts = state.receipts;
  if (wait_behind_window(receipts, *settled_trip_id)) return;
  hold_trip_receipt(receipts, settled_trip_id);
  if (quiet(c)) {
    receipts.receipt_queued = true;
  } else {
    bring_up(state, now, result);
  }
}

bool untorn_trip_receipt(const StoreData& data, const std::string& trip_id) {
  const auto trip = std::ranges::find(data.travel.trips, trip_id, &Trip::id);
  return trip != data.travel.trips.end() && trip->receipt && !trip->receipt->torn_at;
}

// A trip receipt that waited behind another comes up once the window is
// neither up nor promised and the moment is quiet. The half hour that keeps
// summary receipts apart is not for it: it has waited already. One torn off
// meanwhile in the ticket book, or with the desktop receipt switched off,
// is let go.
void waiting_trip_step(HostState& state, const StoreData& data, int64_t now, const ReceiptTickConditions& c,
                       ReceiptTickResult& result) {
  ReceiptsRuntime& receipts = state.receipts;
  if (!receipts.waiting_trip_id || receipts.receipt_active || receipts.receipt_queued || quiet(c)) return;
  std::string trip_id = *std::exchange(receipts.waiting_trip_id, std::nullopt);
  if (!data.travel.settings.desktop_receipt || !untorn_trip_receipt(data, trip_id)) return;
  hold_trip_receipt(receipts, std::move(trip_id));
  bring_up(state, now, result);
}

// Writes `value` into `mark`, keeping what it replaced and when.
void write_mark(std::optional<std::string>& mark, std::optional<MarkWritten>& written, std::string value,
                int64_t now) {
  written = MarkWritten{.before = mark, .written = value, .at = now};
  mark = std::move(value);
}

// Whether `mark` says the receipt of the day (or week) keyed `key` came:
// it names that day or a later one, since each receipt's mark names the
// day it reported and they come in order.
bool reported_already(const std::optional<std::string>& mark, const std::string& key) {
  if (!mark) return false;
  const std::optional<int64_t> named = day_number_of_key(*mark);
  const std::optional<int64_t> day = day_number_of_key(key);
  if (!named || !day) return *mark == key;
  return *named >= *day;
}

// Puts back what `written` replaced, when it was written later than now and
// is still the stored mark, and it names a day after `today` (a day the
// user is not in yet). One naming `today` itself came early, on a clock
// ahead across midnight: it stays, so today's receipt does not come twice,
// unless `owed` (yesterday's key) is not reported by what it replaced,
// since keeping it would take yesterday's receipt from the user; today's
// then comes whole tomorrow.
bool restore_mark(std::optional<std::string>& mark, std::optional<MarkWritten>& written, const std::string& today,
                  const std::optional<std::string>& owed, int64_t now) {
  if (!written || written->at <= now || mark != written->written) return false;
  const std::optional<int64_t> named = day_number_of_key(written->written);
  const std::optional<int64_t> current = day_number_of_key(today);
  if (!named || !current || *named < *current) return false;
  if (*named == *current && (!owed || reported_already(written->before, *owed))) return false;
  mark = std::move(written->before);
  written.reset();
  return true;
}

bool slot_free(const HostState& state, int64_t now) {
  const ReceiptsRuntime& receipts = state.receipts;
  return !receipts.receipt_active && !receipts.receipt_queued && now >= receipts.next_auto_receipt_at;
}

void yesterday_step(HostState& state, StoreData& data, int64_t now, const ReceiptTickConditions& c, uint8_t cutoff,
                    const Clock& clock, ReceiptTickResult& result) {
  ReceiptsRuntime& receipts = state.receipts;
  if (!receipts.daily_receipt_pending || !c.summaries_eligible) return;
  // The mark names the day the receipt reported, not the day it came on:
  // a clock set back across midnight then finds that day's receipt came,
  // whichever day it came on.
  const std::string yesterday = day_key_days_before(now, cutoff, 1, clock);
  if (reported_already(data.daily_summary_shown_on, yesterday)) {
    receipts.daily_receipt_pending = false;
    return;
  }
  // Otherwise the check waits for a free window and a quiet moment's end.
  if (!slot_free(state, now) || quiet(c)) return;
  std::optional<DailyReceipt> receipt = build_yesterday_receipt(data, now);
  receipts.daily_receipt_pending = false;
  if (!receipt) return;
  std::string reported = receipt->date;
  hold_daily_receipt(receipts, std::move(*receipt));
  write_mark(data.daily_summary_shown_on, receipts.daily_mark_written, std::move(reported), now);
  bring_up_summary(state, now, result);
}

void weekly_step(HostState& state, StoreData& data, int64_t now, const ReceiptTickConditions& c, uint8_t cutoff,
                 const Clock& clock, ReceiptTickResult& result) {
  if (!c.summaries_eligible || !slot_free(state, now)) return;
  const std::optional<LocalDateTime> logical = local_datetime(now - cutoff * kHourMs);
  if (!logical) return;
  const bool time_has_come =
      logical->weekday == kSaturday || logical->weekday == kSunday ||
      (logical->weekday == kFriday && is_past_hour(now, weekly_receipt_hour(data.settings.work), cutoff));
  if (!time_has_come) return;
  const std::string week = week_start_key(now, cutoff, clock);
  if (data.weekly_summary_shown_week == week || quiet(c)) return;
  std::optional<WeeklyReceipt> receipt = build_weekly_receipt(data, week, now);
  if (!receipt) return;  // an empty week is looked at again later
  hold_weekly_receipt(state.receipts, std::move(*receipt));
  write_mark(data.weekly_summary_shown_week, state.receipts.weekly_mark_written, week, now);
  bring_up_summary(state, now, result);
}

void queued_step(HostState& state, int64_t now, const ReceiptTickConditions& c, ReceiptTickResult& result) {
  // A waiting receipt comes up only once nothing holds it back any more: what
  // queued it (a pause, a snooze) keeps it waiting too.
  if (!state.receipts.receipt_queued || quiet(c)) return;
  bring_up(state, now, result);
}

}  // namespace

uint32_t weekly_receipt_hour(const WorkSettings& work) {
  if (work.offwork_hour <= kLastHour) return work.offwork_hour;
  if (work.mode != WorkMode::Schedule) return kDefaultOffworkHour;
  std::optional<uint32_t> latest;
  for (const WorkRange& range : work.ranges) {
    if (range.cross_midnight) continue;
    if (std::optional<uint32_t> end = parse_hh_mm(range.end)) latest = std::max(latest.value_or(0), *end);
  }
  return latest ? std::min(*latest / 60, kLastHour) : kDefaultOffworkHour;
}

bool restore_marks_written_ahead(HostState& state, StoreData& data, int64_t now, const Clock& clock) {
  ReceiptsRuntime& receipts = state.receipts;
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const std::string yesterday = day_key_days_before(now, cutoff, 1, clock);
  // A yesterday with nothing to say is owed nothing: putting today's mark
  // back for it would only bring today's receipt a second time. Built only
  // where a mark written ahead may go back.
  const bool written_ahead = receipts.daily_mark_written && receipts.daily_mark_written->at > now;
  const std::optional<std::string> owed = written_ahead && build_yesterday_receipt(data, now).has_value()
                                               ? std::optional<std::string>(yesterday)
                                               : std::nullopt;
  const bool daily = restore_mark(data.daily_summary_shown_on, receipts.daily_mark_written,
                                  day_key_with_cutoff(now, cutoff, clock), owed, now);
  // The day the clock went back to may owe its yesterday receipt (a start
  // ahead across midnight looked at the wrong yesterday): it is looked at
  // again, and its mark keeps it from coming twice.
  if (daily || !reported_already(data.daily_summary_shown_on, yesterday)) receipts.daily_receipt_pending = true;
  const bool weekly = restore_mark(data.weekly_summary_shown_week, receipts.weekly_mark_written,
                                   week_start_key(now, cutoff, clock), std::nullopt, now);
  return daily || weekly;
}

bool mark_reported_day_of_older_store(StoreData& data) {
  if (!data.daily_summary_shown_on) return false;
  const std::optional<LocalDate> shown_on = parse_day_key(*data.daily_summary_shown_on);
  if (!shown_on) return false;
  data.daily_summary_shown_on = format_day_key(previous_date(*shown_on));
  return true;
}

ReceiptTickResult receipt_tick(HostState& state, StoreData& data, int64_t now, const ReceiptTickConditions& conditions,
                               const std::optional<std::string>& settled_trip_id, const Clock& clock) {
  ReceiptTickResult result;
  const uint8_t cutoff = day_cutoff(data.settings.work);
  trip_step(state, data, now, conditions, settled_trip_id, result);
  // Before the summaries: the trip came back first.
  waiting_trip_step(state, data, now, conditions, result);
  yesterday_step(state, data, now, conditions, cutoff, clock, result);
  weekly_step(state, data, now, conditions, cutoff, clock, result);
  queued_step(state, now, conditions, result);
  return result;
}

}  // namespace vemora
