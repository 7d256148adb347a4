#pragma once
// Switches the process's time zone for the life of one object, restoring the
// previous TZ afterwards.
//
// The local calendar reads the zone through the C library, which looks at TZ
// only when tzset() runs, so both the switch and the restore call it. TZ is
// process state: use this only where no other thread reads the calendar.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace vemora::testing {

class ScopedTimeZone {
 public:
  // `zone` is a tz database name such as "Europe/Berlin", or "UTC".
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    // The C library quietly falls back to UTC for a zone it cannot find,
    // which would pass some cases for the wrong reason.
    if (zone != "UTC") {
      const char* dir = std::getenv("TZDIR");
      const std::filesystem::path file =
          std::filesystem::path(dir != nullptr ? dir : "/usr/share/zoneinfo") / zone;
      EXPECT_TRUE(std::filesystem::exists(file))
          << "time zone data for " << zone << " is missing (package tzdata)";
    }
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }

  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Unix ms of a UTC reading, through the C library rather than the code under
// test.
inline int64_t utc_ms(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int millis = 0) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<int64_t>(timegm(&fields)) * 1000 + millis;
}

}  // namespace vemora::testing
