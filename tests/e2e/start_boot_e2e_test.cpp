// A start in the same boot as the run before it, end to end on the test
// build: the store keeps the boot and the wall clock's distance from the
// boot clock, so a start that finds the distance changed knows the clock was
// set while the program was off, and by how much. Where the clock then
// reads synchronised, the time service set it, and the stamps the last run
// wrote on the wrong clock move by the step before the start's own gap
// handling; a hand-set, or a start after a reboot, knows nothing of it and
// keeps the start's own rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace start_boot_e2e_test {

using nlohmann::json;

// A user past onboarding, at work whatever the hour, whose history (none,
// or `days` days of a steady user's) ends at the start of today, and whose
// care falls due only hours from now.
StoreData desk_store(int days) {
  return quiet_desk(days == 0 ? fresh_store_data(kTuesday - kDeskDay)
                              : bench_history::history(days, kTuesday - int64_t{days} * kDeskDay));
}

int64_t today_ms(const json& snapshot, const char* figure) {
  return snapshot.at("rhythm").at("days").back().at(figure).get<int64_t>();
}

// Unknown time recorded over all of [from, to).
bool unknown_over(const json& snapshot, int64_t from, int64_t to) {
  for (const json& segment : snapshot.at("segments")) {
    if (segment.at("state") != "unknown" || segment.at("end").is_null()) continue;
    if (segment.at("start").get<int64_t>() <= from && segment.at("end").get<int64_t>() >= to) return true;
  }
  return false;
}

std::vector<std::string> boot_env(const std::string& boot, int64_t boot_ms, bool synchronised) {
  std::vector<std::string> env{"VEMORA_TEST_BOOT=" + boot, "VEMORA_TEST_BOOT_MS=" + std::to_string(boot_ms)};
  if (synchronised) env.emplace_back("VEMORA_TEST_SYNCHRONISED=1");
  return env;
}

// An hour at the desk from 09:00 on a clock eight hours ahead (17:00 to
// 18:00), quit; the clock set right while the program is off, and a start
// at 10:05. In the same boot with the clock synchronised, the hour counts
// where it happened, 09:00 to 10:00, and the five minutes off read unknown
// (before, the start held the hour as stamped ahead of its clock, and it
// never counted). Set by hand, or after a reboot, nothing says which side
// was wrong: the hour stays held, as before.
TEST(StartBootE2e, AStepWhileOffFoundAtAStartInTheSameBootMovesTheLastRunsStamps) {
  struct Case {
    const char* name;
    const char* boot_after;
    bool synchronised;
    bool counted;
  };
  const Case cases[] = {
      {"the time service's step", "boot_one", true, true},
      {"a hand-set", "boot_one", false, false},
      {"a reboot", "boot_two", true, false},
  };
  for (const int days : {0, 5 * 365}) {
    const StoreData history = desk_store(days);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(days) + " days of history, " + c.name);
      const int64_t ahead = 8 * kHour;
      const int64_t booted = kNine - 2 * kHour;  // the boot clock reads 0 at the boot, two hours before nine
      FolderDesk desk;
      desk.start(kNine + ahead, clone_store_data(history), boot_env("boot_one", 2 * kHour, false));
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      desk.at_desk(60);
      const int64_t quit_wall = desk.now();
      desk.quit();
      ASSERT_FALSE(::testing::Test::HasFatalFailure());

      const int64_t restart = kNine + 65 * kMinute;
      desk.start(restart, std::nullopt, boot_env(c.boot_after, restart - booted, c.synchronised));
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      const json shown = desk.snapshot();
      const int64_t spent = quit_wall - (kNine + ahead);
      if (c.counted) {
        EXPECT_NEAR(today_ms(shown, "activeMs"), spent, kSlack) << today_ms(shown, "activeMs") / kMinute << " min";
        EXPECT_TRUE(unknown_over(shown, kNine + spent, restart)) << shown.at("segments").dump();
      } else {
        EXPECT_LT(today_ms(shown, "activeMs"), kSlack) << today_ms(shown, "activeMs") / kMinute << " min";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A record no run could have written.

// What a start leaves of today and of the days before it: the figures of
// every day shown, and every segment as stamped.
struct Left {
  json days;
  std::vector<std::string> segments;
};

Left left_of(const json& snapshot) {
  Left left{snapshot.at("rhythm").at("days"), {}};
  for (const json& segment : snapshot.at("segments")) {
    left.segments.push_back(segment.at("state").get<std::string>() + " " + segment.at("start").dump() + "-" +
                            segment.at("end").dump());
  }
  return left;
}

// A row of a table of clock records planted in the store: its name, and
// what it does to the record the last run left, given the start's time.
struct Planted {
  const char* name;
  void (*plant)(ClockRecord&, int64_t);
};

// The store `desk` left, its clock record as `plant` makes it.
StoreData with_clock_record(const FolderDesk& desk, void (*plant)(ClockRecord&, int64_t), int64_t at) {
  auto data = read_store_data(read_store_file(desk.app()).dump());
  EXPECT_TRUE(data) << data.error();
  if (!data) return StoreData{};
  plant(data->clock, at);
  return std::move(*data);
}

void no_record(ClockRecord& clock, int64_t) { clock = ClockRecord{}; }

// Fifteen minutes at the desk from 09:00 on the right clock, in a boot
// begun at 07:00, quit; the stored distance of the wall clock from the boot
// clock replaced by one no run writes, and a start at 09:20 in the same boot
// with the clock synchronised: that start reads a step of the difference.
// The day reads as after a start that found no record, 15 minutes active
// and the 5 minutes off unknown (before, 2^53 ms moved the morning 285,000
// years back, 2^62, 2^63 - 1 and the year 9999 the like, and a last reading
// in the year 9999 moved the morning by the step of an hour it came with;
// -2^63, a step forward past every stamp, moved nothing then either, and
// saturates).
Left after_distance(const StoreData& history, void (*plant)(ClockRecord&, int64_t)) {
  const int64_t booted = kNine - 2 * kHour;
  FolderDesk desk;
  desk.start(kNine, clone_store_data(history), boot_env("boot_one", kNine - booted, false));
  if (::testing::Test::HasFatalFailure()) return {};
  desk.at_desk(15);
  desk.quit();
  if (::testing::Test::HasFatalFailure()) return {};
  const int64_t restart = kNine + 20 * kMinute;
  desk.start(restart, with_clock_record(desk, plant, restart), boot_env("boot_one", restart - booted, true));
  if (::testing::Test::HasFatalFailure()) return {};
  desk.at_desk(5);
  return left_of(desk.snapshot());
}

TEST(StartBootE2e, AStoredDistanceNoRunCouldWriteMovesNothing) {
  const Planted cases[] = {
      {"2^53 ms", [](ClockRecord& c, int64_t) { c.wall_less_boot_ms = int64_t{1} << 53; }},
      {"2^62 ms", [](ClockRecord& c, int64_t) { c.wall_less_boot_ms = int64_t{1} << 62; }},
      {"the end of the year 9999", [](ClockRecord& c, int64_t) { c.wall_less_boot_ms = 253'402'300'799'999; }},
      {"2^63 - 1 ms", [](ClockRecord& c, int64_t) { c.wall_less_boot_ms = std::numeric_limits<int64_t>::max(); }},
      {"-2^63 ms", [](ClockRecord& c, int64_t) { c.wall_less_boot_ms = std::numeric_limits<int64_t>::min(); }},
      {"a last reading in the year 9999",
       [](ClockRecord& c, int64_t) {
         *c.wall_less_boot_ms += kHour;
         c.seen_at = 253'402'300'799'999;
       }},
  };
  for (const int days : {0, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    const StoreData history = desk_store(days);
    const Left none = after_distance(history, no_record);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_FALSE(none.days.empty());
    EXPECT_NEAR(none.days.back().at("activeMs").get<int64_t>(), 20 * kMinute, kSlack);
    for (const Planted& c : cases) {
      SCOPED_TRACE(c.name);
      const Left planted = after_distance(history, c.plant);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      EXPECT_EQ(planted.days, none.days);
      EXPECT_EQ(planted.segments, none.segments);
    }
  }
}

// A morning on a clock an hour ahead, in a boot begun at 08:00 on it: 15
// minutes at the desk from 10:00, quit, a start at 10:20 in the same boot
// with nothing set since, whose stored span is made to begin after that
// start or on the day before the boot. Ten minutes at the desk, the time
// service sets the clock an hour back, five minutes more. A span that
// could not be this boot's is unknown: the time service's step moves what
// this run stamped, and nothing before it, as after a start that found no
// record (before, a span from the day before moved that day's stamps, and
// one from after now left this run's an hour ahead).
Left after_span(const StoreData& history, void (*plant)(ClockRecord&, int64_t)) {
  const int64_t ahead = kHour;
  const int64_t booted = kNine - kHour + ahead;
  FolderDesk desk;
  desk.start(kNine + ahead, clone_store_data(history), boot_env("boot_one", kNine + ahead - booted, false));
  if (::testing::Test::HasFatalFailure()) return {};
  desk.at_desk(15);
  desk.quit();
  if (::testing::Test::HasFatalFailure()) return {};
  const int64_t restart = kNine + ahead + 20 * kMinute;
  desk.start(restart, with_clock_record(desk, plant, restart), boot_env("boot_one", restart - booted, false));
  if (::testing::Test::HasFatalFailure()) return {};
  desk.at_desk(10);
  auto set = desk.app().post_test("/test/clock", json{{"setMs", desk.now() - ahead}, {"synchronised", true}}.dump());
  EXPECT_TRUE(set && set->status == 200) << (set ? set->body : "no answer");
  desk.at_desk(5);
  return left_of(desk.snapshot());
}

TEST(StartBootE2e, AStoredSpanThatCouldNotBeThisBootsIsUnknown) {
  const Planted cases[] = {
      {"a span from after now", [](ClockRecord& c, int64_t now) { c.span_from = now + kHour; }},
      {"a span from before the boot", [](ClockRecord& c, int64_t now) { c.span_from = now - kDeskDay; }},
  };
  for (const int days : {1, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    const StoreData history = desk_store(days);
    const Left none = after_span(history, no_record);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (const Planted& c : cases) {
      SCOPED_TRACE(c.name);
      const Left planted = after_span(history, c.plant);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      EXPECT_EQ(planted.days, none.days);
      EXPECT_EQ(planted.segments, none.segments);
    }
  }
}

}  // namespace start_boot_e2e_test
}  // namespace vemora::e2e
