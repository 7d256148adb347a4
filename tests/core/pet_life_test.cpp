#include "store/pet_life.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "core/scoped_time_zone.h"

namespace vemora {
namespace pet_life_test {

using testing::ScopedTimeZone;

constexpr int64_t kMinute = 60'000;

// Unix ms of a local wall-clock reading in the current zone, through the C
// library rather than the calendar under test. Readings that a clock change
// makes ambiguous are not used with it.
int64_t local_ms(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields)) * 1000;
}

PetLife life(const std::string& activity, uint32_t cycle, int64_t started, int64_t ends,
             std::optional<std::string> trip = std::nullopt) {
  PetLife l;
  l.version = 1;
  l.activity = activity;
  l.cycle_index = cycle;
  l.started_at = started;
  l.ends_at = ends;
  l.last_returned_trip_id = std::move(trip);
  return l;
}

TEST(PetLifeAt, FollowsTheDayInEightMinuteSlotsAndSleepsAtNight) {
  ScopedTimeZone zone("Asia/Shanghai");
  const auto at = [](int h, int m, int s = 0) { return local_ms(2025, 3, 10, h, m, s); };
  struct Case {
    const char* when;
    int64_t time;
    PetLife expected;
  };
  const Case cases[] = {
      {"06:59:59", at(6, 59, 59), life("nap", 3, local_ms(2025, 3, 9, 22, 30), at(7, 0))},
      {"00:00", at(0, 0), life("nap", 3, local_ms(2025, 3, 9, 22, 30), at(7, 0))},
      {"07:00", at(7, 0), life("read", 0, at(7, 0), at(7, 8))},
      {"07:07:59", at(7, 7, 59), life("read", 0, at(7, 0), at(7, 8))},
      {"07:08", at(7, 8), life("gaze", 1, at(7, 8), at(7, 16))},
      {"07:16", at(7, 16), life("idle", 2, at(7, 16), at(7, 24))},
      {"07:24 short nap", at(7, 24), life("nap", 3, at(7, 24), at(7, 32))},
      {"07:32", at(7, 32), life("read", 0, at(7, 32), at(7, 40))},
      // Slot 116 starts at 22:28 and runs past the start of the night.
      {"22:29:59", at(22, 29, 59), life("read", 0, at(22, 28), at(22, 36))},
      {"22:30", at(22, 30), life("nap", 3, at(22, 30), local_ms(2025, 3, 11, 7, 0))},
      {"23:59:59", at(23, 59, 59), life("nap", 3, at(22, 30), local_ms(2025, 3, 11, 7, 0))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pet_life_at(c.time, std::nullopt), c.expected) << c.when;
  }
  // The last millisecond of a slot still belongs to it.
  EXPECT_EQ(pet_life_at(at(7, 8) - 1, std::nullopt).activity, "read");
}

TEST(PetLifeAt, CarriesTheReturnedTripThroughEveryBranch) {
  ScopedTimeZone zone("Asia/Shanghai");
  const int64_t times[] = {local_ms(2025, 3, 10, 3, 0), local_ms(2025, 3, 10, 12, 0),
                           local_ms(2025, 3, 10, 23, 0)};
  for (int64_t t : times) {
    const PetLife l = pet_life_at(t, "trip_42");
    EXPECT_EQ(l.version, 1u) << t;
    EXPECT_EQ(l.last_returned_trip_id, "trip_42") << t;
  }
}

TEST(PetLifeAt, NightAcrossAClockChangeUsesTheRealMomentsOfBothEnds) {
  ScopedTimeZone zone("Europe/Berlin");
  // 30 March 2025: 02:00 becomes 03:00, so the night is 7.5 hours long.
  const PetLife spring = pet_life_at(local_ms(2025, 3, 30, 4, 0), std::nullopt);
  EXPECT_EQ(spring.activity, "nap");
  EXPECT_EQ(spring.started_at, local_ms(2025, 3, 29, 22, 30));
  EXPECT_EQ(spring.ends_at, local_ms(2025, 3, 30, 7, 0));
  EXPECT_EQ(spring.ends_at - spring.started_at, 450 * kMinute);

  // 26 October 2025: 03:00 becomes 02:00 again, so the night is 9.5 hours.
  const PetLife autumn = pet_life_at(local_ms(2025, 10, 25, 23, 0), std::nullopt);
  EXPECT_EQ(autumn.ends_at - autumn.started_at, 570 * kMinute);

  // The day after the change still starts its slots at 07:00 local time.
  const PetLife morning = pet_life_at(local_ms(2025, 3, 30, 7, 9), std::nullopt);
  EXPECT_EQ(morning.activity, "gaze");
  EXPECT_EQ(morning.started_at, local_ms(2025, 3, 30, 7, 8));
}

TEST(PetLifeAt, MomentsBefore1970AreOrdinaryDays) {
  ScopedTimeZone zone("UTC");
  // 31 December 1969, 23:00 UTC: in the night that began at 22:30.
  const PetLife l = pet_life_at(-3'600'000, std::nullopt);
  EXPECT_EQ(l, life("nap", 3, -5'400'000, 7 * 3'600'000));
  // 1 January 1970 00:00 UTC, the moment the fresh store of time 0 shows.
  EXPECT_EQ(pet_life_at(0, std::nullopt), life("nap", 3, -5'400'000, 7 * 3'600'000));
}

}  // namespace
}  // namespace vemora
