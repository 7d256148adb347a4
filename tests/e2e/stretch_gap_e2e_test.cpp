// Where the current stretch at the desk begins, end to end on the test
// build: a backup with yesterday's use imported into a program used since
// the morning, and a quit with a start a minute later. The stretch is the
// use since the last time nothing was recorded for a sleep's gap or more,
// and the day's longest stretch is counted the same way.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace stretch_gap_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr const char* kLongStretchText = "超过 100 分钟连续活动，建议离开屏幕休息一下。";

// A user past onboarding, at work whatever the hour, care due only hours
// from now: nothing but the stretch may speak.
StoreData desk_user(int64_t created) {
  StoreData data = onboarded(created);
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, item] : data.care.items) item.interval_min = 240;
  return data;
}

int64_t current_stretch(const json& shown) { return shown.at("rhythm").at("currentStreakMs").get<int64_t>(); }

bool stretch_notice_shown(const json& shown) {
  const json& prompt = shown.at("prompt");
  return prompt.is_object() && prompt.at("message") == kLongStretchText;
}

// Yesterday's hour at another desk, 17:00 to 18:00, its backup taken then,
// merged or put in place of everything at 09:20 into a program used since
// 09:00. Fifteen hours lie between the two, so the stretch is this
// morning's use (after a replace, only the minutes since it: the morning's
// segments went with the rest), and no notice of a long stretch comes.
TEST(StretchGapE2e, YesterdaysBackupDoesNotJoinTheMorningsStretch) {
  struct Case {
    const char* mode;
    int64_t stretch_before_import;
  };
  for (const Case& c : std::vector<Case>{{"merge", 20 * kMinute}, {"replace", 0}}) {
    SCOPED_TRACE(c.mode);
    TempFolder kept;
    const std::filesystem::path file = kept / "backup.json";
    const int64_t yesterday_five = kNine - kDeskDay + 8 * kHour;
    StoreData other = desk_user(kNine - 2 * kDeskDay);
    other.segments = {ActivitySegment{.id = "seg_other", .start = yesterday_five, .state = ActivityState::Active}};
    write_backup_file(file, other, yesterday_five + kHour);

    Computer desk(desk_user(kNine - kDeskDay), kNine);
    ASSERT_TRUE(desk.running());
    desk.at_desk(20);
    import_backup(desk, file, c.mode);
    int notice_after = 0;
    for (int minute = 1; minute <= 5 && notice_after == 0; ++minute) {
      desk.at_desk(1);
      if (stretch_notice_shown(desk.snapshot())) notice_after = minute;
    }
    EXPECT_EQ(notice_after, 0) << "the notice of a long stretch came " << notice_after << " min after the import";

    const json shown = desk.snapshot();
    const int64_t since_import = notice_after == 0 ? 5 * kMinute : notice_after * kMinute;
    EXPECT_NEAR(current_stretch(shown), c.stretch_before_import + since_import, kSlack)
        << current_stretch(shown) / kMinute << " min, " << since_import / kMinute << " min after the import";
    EXPECT_EQ(shown.at("rhythm").at("level"), 0);
  }
}

// An hour at the desk from 09:00, the program quit and started again a
// minute later, half an hour more: nothing went unrecorded for a sleep's
// gap, so the stretch runs on from 09:00, and the day's longest stretch is
// that one, counted by the same rule.
TEST(StretchGapE2e, AStartAMinuteAfterAQuitKeepsTheStretchAndTheDaysLongestAgrees) {
  Computer desk(desk_user(kNine - kDeskDay), kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(60);
  const int64_t quit_at = desk.snapshot().at("now").get<int64_t>();
  desk.restart(quit_at + kMinute);
  ASSERT_TRUE(desk.running());
  desk.at_desk(30);

  const json shown = desk.snapshot();
  const int64_t stretch = current_stretch(shown);
  const int64_t longest = shown.at("rhythm").at("days").back().at("longestActiveMs").get<int64_t>();
  EXPECT_NEAR(stretch, 91 * kMinute, kSlack) << stretch / kMinute << " min";
  EXPECT_EQ(longest, stretch) << "the day's longest " << longest / kMinute << " min, the stretch "
                              << stretch / kMinute << " min";
}

}  // namespace stretch_gap_e2e_test
}  // namespace vemora::e2e
