#pragma once
// Dates of the proleptic Gregorian calendar with no time zone: day numbers,
// date steps and the "%Y-%m-%d" day key text. The system time zone comes in
// only in local_time.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemora {

// A civil (proleptic Gregorian) date.
struct LocalDate {
  int32_t year = 1970;
  uint32_t month = 1;  // 1..12
  uint32_t day = 1;    // 1..31

  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

// Quotient and remainder rounded toward the past, so that -1 ms lies in the
// last millisecond of the previous second and day. `divisor` is positive.
struct FloorDiv {
  int64_t quotient;
  int64_t remainder;
};

constexpr FloorDiv floor_div(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  int64_t remainder = value % divisor;
  if (remainder < 0) {
    quotient -= 1;
    remainder += divisor;
  }
  return {quotient, remainder};
}

// Days since 1970-01-01 of a civil date, and back; valid for every date whose
// year fits in 32 bits.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);
LocalDate civil_from_days(int64_t days);

// Whether the month exists and has that day (29 February only in leap years).
bool is_real_date(const LocalDate& date);

LocalDate add_days(const LocalDate& date, int64_t days);
LocalDate next_date(const LocalDate& date);
LocalDate previous_date(const LocalDate& date);

// "%Y-%m-%d": at least four digits of year, two of month and of day.
std::string format_day_key(const LocalDate& date);

// The date of a day key "%Y-%m-%d" (a year of four to nine digits, a month and
// a day of two, a real calendar date), or none. Nothing else is accepted:
// no sign, no white space, no missing zero.
std::optional<LocalDate> parse_day_key(std::string_view text);

// The day number (days_from_civil) of a day key, or none where
// parse_day_key refuses it: two keys compare as the days they name.
std::optional<int64_t> day_number_of_key(std::string_view text);

}  // namespace vemora
