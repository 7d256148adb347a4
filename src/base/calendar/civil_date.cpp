/*
 * Turns calendar dates into a count of days since 1970-01-01 and back, and into day key text and
 * back. The two conversions are inverse arithmetic, and date steps and the real-date check are
 * built on them. Key text must pass for shape, then digits, then as a real date before it yields a
 * date or day number.
 */
#include "base/calendar/civil_date.h"

#include <cstdio>

namespace vemora {
namespace {

// A run of `min_digits` to `max_digits` decimal digits, as a number.
std::optional<int64_t> parse_digits(std::string_view text, size_t min_digits, size_t max_digits) {
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  // Howard Hinnant's algorithm: count from 0000-03-01 so the leap day ends
  // the year, in 400-year eras.
  const int64_t m = month;
  const int64_t d = day;
  year -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1 and
  // year_of_era 399, not era 0 and -1.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Months count from March as 0, and (153 * n + 2) / 5 is the days before month n: 15 May gives
  // 61 + 14 = 75.
  const int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 is the count at 1970-01-01, which so becomes day 0.
  return era * 146097 + day_of_era - 719468;
}

LocalDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on an era's final
  // day, 146096, which would otherwise land in year 400 instead of 399.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<uint32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<uint32_t>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int32_t>(year), month, day};
}

bool is_real_date(const LocalDate& date) {
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
  // A day the month lacks comes back as another date: 2023-02-30 returns as 2023-03-02.
  return civil_from_days(days_from_civil(date.year, date.month, date.day)) == date;
}

LocalDate add_days(const LocalDate& date, int64_t days) {
  return civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
}

LocalDate next_date(const LocalDate& date) { return add_days(date, 1); }

LocalDate previous_date(const LocalDate& date) { return add_days(date, -1); }

std::string format_day_key(const LocalDate& date) {
  char text[32];
  // The sign is written apart because %04d would count it in the width, giving -005 for year -5.
  // Widening before negating keeps the smallest int32_t from overflowing.
  const int length = date.year < 0
      ? std::snprintf(text, sizeof text, "-%04lld-%02u-%02u",
                      -static_cast<long long>(date.year), date.month, date.day)
      : std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month, date.day);
  return std::string(text, static_cast<size_t>(length));
}

std::optional<LocalDate> parse_day_key(std::string_view text) {
  const size_t first = text.find('-');
  // The npos test comes first since npos + 6 wraps to 5; the size test then keeps first + 3 in
  // range.
  if (first == std::string_view::npos || text.size() != first + 6 || text[first + 3] != '-') {
    return std::nullopt;
  }
  // Nine digits at most keep the year within int32_t for the cast below.
  const std::optional<int64_t> year = parse_digits(text.substr(0, first), 4, 9);
  const std::optional<int64_t> month = parse_digits(text.substr(first + 1, 2), 2, 2);
  const std::optional<int64_t> day = parse_digits(text.substr(first + 4, 2), 2, 2);
  if (!year || !month || !day) return std::nullopt;
  const LocalDate date{static_cast<int32_t>(*year), static_cast<uint32_t>(*month), static_cast<uint32_t>(*day)};
  if (!is_real_date(date)) return std::nullopt;
  return date;
}

std::optional<int64_t> day_number_of_key(std::string_view text) {
  const std::optional<LocalDate> date = parse_day_key(text);
  if (!date) return std::nullopt;
  return days_from_civil(date->year, date->month, date->day);
}

}  // namespace vemora
