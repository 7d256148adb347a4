#include "base/calendar/local_time.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>

#include "base/saturating.h"
#include "base/white_space.h"

namespace vemora {
namespace {

constexpr int64_t kMsPerHour = 3'600'000;
constexpr int64_t kSecondsPerDay = 86'400;

// Quotient and remainder rounded toward the past, so that -1 ms lies in the
// last millisecond of the previous second and day.
struct FloorDiv {
  int64_t quotient;
  int64_t remainder;
};

FloorDiv floor_div(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  int64_t remainder = value % divisor;
  if (remainder < 0) {
    quotient -= 1;
    remainder += divisor;
  }
  return {quotient, remainder};
}

bool is_leap_year(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint32_t days_in_month(int64_t year, uint32_t month) {
  static constexpr std::array<uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Seconds since 1970-01-01 00:00 of the wall-clock reading in `fields`, as if
// that reading were UTC.
int64_t wall_seconds(const std::tm& fields) {
  const int64_t days = days_from_civil(int64_t{fields.tm_year} + 1900,
                                       static_cast<uint32_t>(fields.tm_mon + 1),
                                       static_cast<uint32_t>(fields.tm_mday));
  return days * kSecondsPerDay + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

std::optional<std::tm> local_fields(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) {
    return std::nullopt;
  }
  return fields;
}

// An unsigned decimal: one optional "+", then digits only, within 32 bits.
std::optional<uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<uint32_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The moment's local date-time, or today's when the moment is off the
// calendar.
std::optional<LocalDateTime> local_datetime_or_now(int64_t ms, const Clock& clock) {
  if (auto local = local_datetime(ms)) return local;
  return local_datetime(clock.now_ms());
}

}  // namespace

int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  // Howard Hinnant's algorithm: count from 0000-03-01 so the leap day ends
  // the year, in 400-year eras.
  const int64_t m = month;
  const int64_t d = day;
  year -= m <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

LocalDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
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

LocalDate add_days(const LocalDate& date, int64_t days) {
  return civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
}

LocalDate next_date(const LocalDate& date) { return add_days(date, 1); }

LocalDate previous_date(const LocalDate& date) { return add_days(date, -1); }

std::string format_day_key(const LocalDate& date) {
  char text[32];
  const int length = date.year < 0
      ? std::snprintf(text, sizeof text, "-%04lld-%02u-%02u",
                      -static_cast<long long>(date.year), date.month, date.day)
      : std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month, date.day);
  return std::string(text, static_cast<size_t>(length));
}

std::optional<LocalDateTime> local_datetime(int64_t ms) {
  const FloorDiv seconds = floor_div(ms, 1000);
  const std::optional<std::tm> fields = local_fields(seconds.quotient);
  if (!fields) return std::nullopt;
  const int64_t year = int64_t{fields->tm_year} + 1900;
  if (year < std::numeric_limits<int32_t>::min() || year > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  LocalDateTime local;
  local.year = static_cast<int32_t>(year);
  local.month = static_cast<uint32_t>(fields->tm_mon + 1);
  local.day = static_cast<uint32_t>(fields->tm_mday);
  // A leap second (zones of the "right/" family) stays inside its day.
  local.seconds_of_day = static_cast<uint32_t>(fields->tm_hour * 3600 + fields->tm_min * 60 +
                                               std::min(fields->tm_sec, 59));
  local.millis = static_cast<uint32_t>(seconds.remainder);
  local.weekday = static_cast<uint32_t>(fields->tm_wday);
  return local;
}

int64_t local_ms_at(const LocalDate& date, uint32_t hour, uint32_t minute) {
  if (hour > 23 || minute > 59 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > days_in_month(date.year, date.month)) {
    return 0;
  }
  const int64_t wall = days_from_civil(date.year, date.month, date.day) * kSecondsPerDay +
                       int64_t{hour} * 3600 + int64_t{minute} * 60;

  // The moments that show this wall clock lie within a day either side of it
  // (no zone is further than that from UTC). Each UTC offset in force around
  // then gives one candidate moment, which counts only if the zone really
  // shows the wall clock at that moment. The offsets are read hour by hour
  // rather than through mktime's daylight flag, because zones also move their
  // standard offset (Moscow in 2014, Samoa skipping a whole day in 2011) and
  // some shift by half an hour.
  constexpr int64_t kReach = 27;
  std::array<long, 2 * kReach + 1> offsets{};
  size_t offset_count = 0;
  for (int64_t step = -kReach; step <= kReach; ++step) {
    const std::optional<std::tm> fields = local_fields(wall + step * 3600);
    if (!fields) continue;
    const long offset = fields->tm_gmtoff;
    if (std::find(offsets.begin(), offsets.begin() + offset_count, offset) ==
        offsets.begin() + offset_count) {
      offsets[offset_count++] = offset;
    }
  }

  std::optional<int64_t> earliest;
  for (size_t i = 0; i < offset_count; ++i) {
    const int64_t candidate = wall - offsets[i];
    const std::optional<std::tm> fields = local_fields(candidate);
    if (fields && wall_seconds(*fields) == wall && (!earliest || candidate < *earliest)) {
      earliest = candidate;
    }
  }
  int64_t ms = 0;
  if (!earliest || __builtin_mul_overflow(*earliest, int64_t{1000}, &ms)) {
    return 0;
  }
  return ms;
}

std::string day_key(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  return local ? format_day_key(local->date()) : std::string();
}

std::string day_key_with_cutoff(int64_t ms, uint8_t rollover_hour, const Clock& clock) {
  const int64_t hours = std::min<int64_t>(rollover_hour, 6);
  const std::optional<LocalDateTime> local =
      local_datetime_or_now(saturating_sub(ms, hours * kMsPerHour), clock);
  return local ? format_day_key(local->date()) : std::string();
}

std::string week_start_key(int64_t ms, uint8_t rollover_hour, const Clock& clock) {
  const std::optional<LocalDateTime> local =
      local_datetime_or_now(saturating_sub(ms, int64_t{rollover_hour} * kMsPerHour), clock);
  if (!local) return std::string();
  const int64_t days_since_monday = (local->weekday + 6) % 7;
  return format_day_key(add_days(local->date(), -days_since_monday));
}

std::string goal_scope(std::string_view text) {
  return trim_white_space(text) == "week" ? "week" : "day";
}

std::optional<uint32_t> parse_hh_mm(std::string_view text) {
  text = trim_white_space(text);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<uint32_t> hours = parse_u32(text.substr(0, colon));
  // A second colon leaves it in the minutes piece, which then fails.
  const std::optional<uint32_t> minutes = parse_u32(text.substr(colon + 1));
  if (!hours || !minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
  return *hours * 60 + *minutes;
}

}  // namespace vemora
