#include "base/calendar/local_time.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "base/saturating.h"
#include "base/white_space.h"

namespace vemora {
namespace {

constexpr int64_t kMsPerHour = 3'600'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kSecondsPerHour = 3'600;
constexpr int64_t kMaxRolloverHour = 6;

std::optional<std::tm> local_fields(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) {
    return std::nullopt;
  }
  return fields;
}

// Seconds since 1970-01-01 00:00 of the wall-clock reading in `fields`, as if
// that reading were UTC.
int64_t wall_seconds(const std::tm& fields) {
  const int64_t days = days_from_civil(int64_t{fields.tm_year} + 1900,
                                       static_cast<uint32_t>(fields.tm_mon + 1),
                                       static_cast<uint32_t>(fields.tm_mday));
  return days * kSecondsPerDay + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

// What the local clock shows at a moment (in whole seconds), counted as if
// it were UTC; none off the calendar.
std::optional<int64_t> wall_at(int64_t seconds) {
  const std::optional<std::tm> fields = local_fields(seconds);
  if (!fields) return std::nullopt;
  return wall_seconds(*fields);
}

// The reading `date` hour:minute:00 counted as if it were UTC; none for a
// date or a time that no clock shows.
std::optional<int64_t> wall_reading(const LocalDate& date, uint32_t hour, uint32_t minute) {
  if (hour > 23 || minute > 59 || !is_real_date(date)) return std::nullopt;
  return days_from_civil(date.year, date.month, date.day) * kSecondsPerDay + int64_t{hour} * 3600 +
         int64_t{minute} * 60;
}

// The UTC offsets (in seconds) in force within a day either side of a wall
// reading, ascending and distinct. Every moment that shows the reading lies
// in that span, since no zone is further than that from UTC.
constexpr int64_t kReachHours = 27;

struct Offsets {
  uint32_t count = 0;
  std::array<long, 2 * kReachHours + 1> seconds{};
  // The one offset is known to show the reading once.
  bool shows_reading = false;

  void add(long offset) {
    // Kept sorted and distinct, by insertion.
    uint32_t at = 0;
    while (at < count && seconds[at] < offset) ++at;
    if (at < count && seconds[at] == offset) return;
    for (uint32_t i = count; i > at; --i) seconds[i] = seconds[i - 1];
    seconds[at] = offset;
    count += 1;
  }
};

std::optional<long> offset_at(int64_t wall, int64_t hours) {
  const std::optional<std::tm> fields = local_fields(wall + hours * kSecondsPerHour);
  if (!fields) return std::nullopt;
  return fields->tm_gmtoff;
}

// Adds the offsets in force between two sampled hours whose offsets differ,
// halving the span until the samples are an hour apart.
void add_changes(int64_t wall, int64_t low, long low_offset, int64_t high, long high_offset, Offsets& found) {
  if (low_offset == high_offset || high - low <= 1) return;
  const int64_t middle = low + (high - low) / 2;
  const std::optional<long> offset = offset_at(wall, middle);
  if (!offset) return;
  found.add(*offset);
  add_changes(wall, low, low_offset, middle, *offset, found);
  add_changes(wall, middle, *offset, high, high_offset, found);
}

// The offsets are read from the clock itself rather than through mktime's
// daylight flag, because zones also move their standard offset (Moscow in
// 2014, Samoa skipping a whole day in 2011) and some shift by half an hour.
// Zones change their offset days apart (four days at the least in the rules
// since 1900), so the two ends of the span almost always tell everything: the
// same offset at both ends is the one in force throughout, and two different
// ones meet at one change, which halving finds.
Offsets offsets_around(int64_t wall) {
  Offsets found;
  const std::optional<long> first = offset_at(wall, -kReachHours);
  const std::optional<long> last = offset_at(wall, kReachHours);
  if (first && last) {
    found.add(*first);
    found.add(*last);
    if (*first != *last) {
      add_changes(wall, -kReachHours, *first, kReachHours, *last, found);
      return found;
    }
    // An offset left and taken again within the span would show as a
    // reading that does not come back under it: read hour by hour then.
    found.shows_reading = wall_at(wall - *first) == wall;
    if (found.shows_reading) return found;
  }
  found = Offsets{};
  for (int64_t hours = -kReachHours; hours <= kReachHours; ++hours) {
    if (const std::optional<long> offset = offset_at(wall, hours)) found.add(*offset);
  }
  return found;
}

// The moments (in whole seconds) that show the reading, earliest first. Each
// offset gives one candidate, which counts only if the clock really shows
// the reading then; the largest offset gives the earliest moment.
struct SecondReadings {
  uint32_t count = 0;
  std::array<int64_t, 2> seconds{};
};

SecondReadings readings_of(int64_t wall, const Offsets& offsets) {
  SecondReadings readings;
  if (offsets.shows_reading) {
    readings.seconds[readings.count++] = wall - offsets.seconds[0];
    return readings;
  }
  for (uint32_t i = offsets.count; i-- > 0 && readings.count < readings.seconds.size();) {
    const int64_t candidate = wall - offsets.seconds[i];
    if (wall_at(candidate) == wall) readings.seconds[readings.count++] = candidate;
  }
  return readings;
}

// The first moment (in whole seconds) at which the clock shows the reading
// or a later one, for a reading the clock jumps over: before the jump the
// clock shows less under the smallest offset, after it more under the
// largest, so the jump lies in between.
std::optional<int64_t> jump_over(int64_t wall, const Offsets& offsets) {
  if (offsets.count == 0) return std::nullopt;
  int64_t low = wall - offsets.seconds[offsets.count - 1];
  int64_t high = wall - offsets.seconds[0];
  const std::optional<int64_t> shown_high = wall_at(high);
  if (!shown_high || *shown_high < wall) return std::nullopt;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    const std::optional<int64_t> shown = wall_at(middle);
    if (shown && *shown >= wall) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return high;
}

std::optional<int64_t> seconds_to_ms(int64_t seconds) {
  int64_t ms = 0;
  if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms)) return std::nullopt;
  return ms;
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

LocalReadings local_readings(const LocalDate& date, uint32_t hour, uint32_t minute) {
  LocalReadings readings;
  const std::optional<int64_t> wall = wall_reading(date, hour, minute);
  if (!wall) return readings;
  const SecondReadings found = readings_of(*wall, offsets_around(*wall));
  for (uint32_t i = 0; i < found.count; ++i) {
    // A moment beyond the millisecond range is no reading, and neither is a
    // later one when the earliest is beyond it.
    const std::optional<int64_t> ms = seconds_to_ms(found.seconds[i]);
    if (!ms) break;
    readings.ms[readings.count++] = *ms;
  }
  return readings;
}

int64_t local_ms_at(const LocalDate& date, uint32_t hour, uint32_t minute) {
  const LocalReadings readings = local_readings(date, hour, minute);
  return readings.count > 0 ? readings.ms[0] : 0;
}

std::optional<int64_t> day_key_start(std::string_view text) {
  const std::optional<LocalDate> date = parse_day_key(text);
  if (!date) return std::nullopt;
  const LocalReadings midnight = local_readings(*date, 0, 0);
  if (midnight.count != 1) return std::nullopt;
  return midnight.ms[0];
}

std::string day_key(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  return local ? format_day_key(local->date()) : std::string();
}

std::optional<LocalDate> logical_date(int64_t ms, uint8_t rollover_hour) {
  const int64_t hours = std::min<int64_t>(rollover_hour, kMaxRolloverHour);
  const std::optional<LocalDateTime> local = local_datetime(saturating_sub(ms, hours * kMsPerHour));
  if (!local) return std::nullopt;
  return local->date();
}

std::optional<LocalDate> logical_date_or_today(int64_t ms, uint8_t rollover_hour, const Clock& clock) {
  if (std::optional<LocalDate> date = logical_date(ms, rollover_hour)) return date;
  const std::optional<LocalDateTime> today = local_datetime(clock.now_ms());
  if (!today) return std::nullopt;
  return today->date();
}

std::string day_key_with_cutoff(int64_t ms, uint8_t rollover_hour, const Clock& clock) {
  const std::optional<LocalDate> date = logical_date_or_today(ms, rollover_hour, clock);
  return date ? format_day_key(*date) : std::string();
}

std::string day_key_days_before(int64_t ms, uint8_t rollover_hour, int64_t days, const Clock& clock) {
  const std::optional<LocalDate> date = logical_date_or_today(ms, rollover_hour, clock);
  return date ? format_day_key(add_days(*date, -days)) : std::string();
}

std::string week_start_key(int64_t ms, uint8_t rollover_hour, const Clock& clock) {
  const std::optional<LocalDateTime> local =
      local_datetime_or_now(saturating_sub(ms, int64_t{rollover_hour} * kMsPerHour), clock);
  if (!local) return std::string();
  const int64_t days_since_monday = (local->weekday + 6) % 7;
  return format_day_key(add_days(local->date(), -days_since_monday));
}

std::optional<int64_t> date_start(const LocalDate& date) {
  const std::optional<int64_t> wall = wall_reading(date, 0, 0);
  if (!wall) return std::nullopt;
  const Offsets offsets = offsets_around(*wall);
  const SecondReadings midnight = readings_of(*wall, offsets);
  const std::optional<int64_t> start = midnight.count > 0 ? midnight.seconds[0] : jump_over(*wall, offsets);
  if (!start) return std::nullopt;
  return seconds_to_ms(*start);
}

std::optional<int64_t> logical_date_start(const LocalDate& date, uint8_t rollover_hour) {
  const std::optional<int64_t> start = date_start(date);
  if (!start) return std::nullopt;
  return saturating_add(*start, std::min<int64_t>(rollover_hour, kMaxRolloverHour) * kMsPerHour);
}

int64_t logical_day_start(int64_t time, uint8_t rollover_hour) {
  const std::optional<LocalDate> date = logical_date(time, rollover_hour);
  if (!date) return time;
  return logical_date_start(*date, rollover_hour).value_or(time);
}

int64_t day_start_days_ago(int64_t time, int64_t n) {
  const std::optional<LocalDateTime> local = local_datetime(time);
  if (!local) return time;
  return date_start(add_days(local->date(), -n)).value_or(time);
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
