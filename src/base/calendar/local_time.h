#pragma once
// The care engine's calendar: Unix milliseconds to local dates of the system
// time zone and back, the day and week keys, and "HH:MM" texts.
//
// Every function is reentrant and keeps no state of its own, so the monitor
// thread, the event loop and async workers may call them at once. The same
// moment must yield the same key everywhere, so every caller goes through
// these functions rather than formatting dates itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace vemora {

// A civil (proleptic Gregorian) date.
struct LocalDate {
  int32_t year = 1970;
  uint32_t month = 1;  // 1..12
  uint32_t day = 1;    // 1..31

  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

struct LocalDateTime {
  int32_t year = 1970;
  uint32_t month = 1;           // 1..12
  uint32_t day = 1;             // 1..31
  uint32_t seconds_of_day = 0;  // 0..86399 since local midnight
  uint32_t millis = 0;          // 0..999
  uint32_t weekday = 4;         // 0 = Sunday … 6 = Saturday

  LocalDate date() const { return {year, month, day}; }
  uint32_t hour() const { return seconds_of_day / 3600; }
  uint32_t minute() const { return (seconds_of_day / 60) % 60; }

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Days since 1970-01-01 of a civil date, and back; valid for every date whose
// year fits in 32 bits.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);
LocalDate civil_from_days(int64_t days);

LocalDate add_days(const LocalDate& date, int64_t days);
LocalDate next_date(const LocalDate& date);
LocalDate previous_date(const LocalDate& date);

// "%Y-%m-%d": at least four digits of year, two of month and of day.
std::string format_day_key(const LocalDate& date);

// The local date-time of a moment; none when the system cannot place the
// moment on its calendar.
std::optional<LocalDateTime> local_datetime(int64_t ms);

// The moment the local wall clock shows date hour:minute:00. When the clock is
// set back and that time comes twice, the earlier moment; when the clock
// jumps over it (or the date or time is not a real one), 0.
int64_t local_ms_at(const LocalDate& date, uint32_t hour, uint32_t minute);

// The calendar date of a moment, without any rollover; "" when it cannot be
// placed on the calendar.
std::string day_key(int64_t ms);

// The logical day: the date of the moment moved back by the rollover hour,
// which is capped at 6 here. A moment off the calendar takes today's date from
// `clock`.
std::string day_key_with_cutoff(int64_t ms, uint8_t rollover_hour,
                                const Clock& clock = SystemClock());

// The logical day key of the Monday that begins the moment's week. The hour
// is used as passed; callers cap it first.
std::string week_start_key(int64_t ms, uint8_t rollover_hour,
                           const Clock& clock = SystemClock());

// "week" when the text is exactly that word apart from surrounding white
// space, otherwise "day".
std::string goal_scope(std::string_view text);

// Minute of the day (0..1439) of an "HH:MM" text, or none.
std::optional<uint32_t> parse_hh_mm(std::string_view text);

}  // namespace vemora
