#pragma once
// The care engine's calendar: Unix milliseconds to local dates of the system
// time zone and back, the day and week keys, where days and logical days
// begin, and "HH:MM" texts.
//
// Every function is reentrant and keeps no state of its own, so the monitor
// thread, the event loop and async workers may call them at once. The same
// moment must yield the same key everywhere, so every caller goes through
// these functions rather than formatting dates or reading the zone's offsets
// itself: a wall-clock reading becomes a moment only through
// `local_readings` (and `local_ms_at` on top of it), and the span of a day is
// always the set of moments that carry its key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/calendar/civil_date.h"
#include "base/clock.h"

namespace vemora {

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

// The local date-time of a moment; none when the system cannot place the
// moment on its calendar.
std::optional<LocalDateTime> local_datetime(int64_t ms);

// ------------------------------------------------- wall-clock readings

// The moments at which the local wall clock shows `date` hour:minute:00,
// earliest first: none when the clock jumps over that reading (or the date or
// the time is not a real one), two when it is set back over it.
struct LocalReadings {
  uint32_t count = 0;
  std::array<int64_t, 2> ms{};
};
LocalReadings local_readings(const LocalDate& date, uint32_t hour, uint32_t minute);

// The moment the local wall clock shows date hour:minute:00. When the clock is
// set back and that time comes twice, the earlier moment; when the clock
// jumps over it (or the date or time is not a real one), 0.
int64_t local_ms_at(const LocalDate& date, uint32_t hour, uint32_t minute);

// The Unix ms of the local midnight of a day key; none when the text is not a
// day key (`parse_day_key`) or that midnight is not one single moment (the
// clock skips it or shows it twice).
std::optional<int64_t> day_key_start(std::string_view text);

// ----------------------------------------------------------- day keys

// The calendar date of a moment, without any rollover; "" when it cannot be
// placed on the calendar.
std::string day_key(int64_t ms);

// The logical date of a moment: its local date after moving it back by the
// rollover hour, which is capped at 6 here. The hours are elapsed hours, so
// on a night the clock changes the logical day turns an hour earlier or later
// on the wall clock. None off the calendar.
std::optional<LocalDate> logical_date(int64_t ms, uint8_t rollover_hour);

// The same, with today's date from `clock` for a moment off the calendar.
std::optional<LocalDate> logical_date_or_today(int64_t ms, uint8_t rollover_hour,
                                               const Clock& clock = SystemClock());

// The logical day as a day key: `logical_date_or_today`, formatted.
std::string day_key_with_cutoff(int64_t ms, uint8_t rollover_hour,
                                const Clock& clock = SystemClock());

// The logical day key `days` calendar days before the moment's own, counted
// on the calendar, so a day the clock shortens or lengthens is still one
// day; "" as `day_key_with_cutoff` gives it.
std::string day_key_days_before(int64_t ms, uint8_t rollover_hour, int64_t days,
                                const Clock& clock = SystemClock());

// The logical day key of the Monday that begins the moment's week. The hour
// is used as passed; callers cap it first.
std::string week_start_key(int64_t ms, uint8_t rollover_hour,
                           const Clock& clock = SystemClock());

// ---------------------------------------------------------- day starts

// The first moment whose local date is `date`: its midnight (the earlier one
// when the clock shows midnight twice) or, when the clock jumps over
// midnight, the moment of the jump, where `day_key` turns to the date. A date
// the clock skips entirely begins (and ends) at its jump. None off the
// calendar.
std::optional<int64_t> date_start(const LocalDate& date);

// The first moment of the logical day `date` with the rollover hour (capped
// at 6): `date_start` plus that many hours, so the logical day holds exactly
// the moments to which `day_key_with_cutoff` gives that date. None off the
// calendar.
std::optional<int64_t> logical_date_start(const LocalDate& date, uint8_t rollover_hour);

// The start of the logical day that contains `time`; `time` itself off the
// calendar.
int64_t logical_day_start(int64_t time, uint8_t rollover_hour);

// The start (`date_start`) of the calendar date `n` days before the local
// date of `time`; `time` itself off the calendar.
int64_t day_start_days_ago(int64_t time, int64_t n);

// -------------------------------------------------------------- texts

// "week" when the text is exactly that word apart from surrounding white
// space, otherwise "day".
std::string goal_scope(std::string_view text);

// Minute of the day (0..1439) of an "HH:MM" text, or none.
std::optional<uint32_t> parse_hh_mm(std::string_view text);

}  // namespace vemora
