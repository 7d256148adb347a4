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

}  // namespace start_boot_e2e_test
}  // namespace vemora::e2e
