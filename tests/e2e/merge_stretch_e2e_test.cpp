// The stretch at the desk across a merge made while the user works, end to
// end on the test build: the other computer's hours lie beside this one's,
// its lock under this one's use. The current stretch is the last stretch of
// use of the day's figures, so it and the day's longest agree; its notices
// come when the user has sat that long, once each, even when a later merge
// moves the stretch's start earlier; and the presence in force at a merge
// goes on from that very moment, so the other computer's rest brought in by
// a later merge finds no moment of this one's left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace merge_stretch_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr const char* kStretch75Text = "75 分钟没有离开座位了，起身走两步吧。";
constexpr const char* kStretch100Text = "超过 100 分钟连续活动，建议离开屏幕休息一下。";

// A user past onboarding, at work whatever the hour, care due only hours
// from now: nothing but the stretch may speak. Their history (none, or
// `days` days of a steady user's) ends at the start of today.
StoreData desk_user(int days = 0) {
  StoreData data = days == 0 ? onboarded(kNine - kDeskDay)
                             : bench_history::history(days, kTuesday - int64_t{days} * kDeskDay);
  data.settings.work.mode = WorkMode::Unlimited;
  for (auto& [type, item] : data.care.items) item.interval_min = 240;
  return data;
}

ActivitySegment segment(std::string id, int64_t start, std::optional<int64_t> end, ActivityState state) {
  return ActivitySegment{.id = std::move(id), .start = start, .end = end, .state = state};
}

// Writes the other computer's backup, holding `segments`, taken at
// `exported_at`.
void other_backup(const std::filesystem::path& file, std::vector<ActivitySegment> segments, int64_t exported_at) {
  StoreData other = desk_user();
  other.segments = std::move(segments);
  write_backup_file(file, other, exported_at);
}

struct Stretch {
  int64_t now = 0;
  int64_t current = 0;
  int64_t longest = 0;  // today's
};

Stretch stretch(const Computer& desk) {
  const json shown = desk.snapshot();
  return Stretch{.now = shown.at("now").get<int64_t>(),
                 .current = shown.at("rhythm").at("currentStreakMs").get<int64_t>(),
                 .longest = shown.at("rhythm").at("days").back().at("longestActiveMs").get<int64_t>()};
}

struct Notice {
  int64_t at = 0;
  std::string message;
};

// Keeps the desk `count` minutes, looking every five minutes for a stretch
// notice (it stays up until closed, and carries when it came); each one
// is noted and closed, as the user would close the bubble. The notices
// keep a quarter of an hour apart, so none is missed.
std::vector<Notice> desk_minutes(const Computer& desk, int count) {
  constexpr int kLookEvery = 5;
  std::vector<Notice> notices;
  for (int i = 0; i < count; i += kLookEvery) {
    desk.at_desk(std::min(kLookEvery, count - i));
    const json prompt = desk.snapshot().at("prompt");
    if (!prompt.is_object() || prompt.at("kinds").empty() || prompt.at("kinds").at(0) != "rhythm") continue;
    notices.push_back({prompt.at("at").get<int64_t>(), prompt.at("message").get<std::string>()});
    auto closed = desk.app().invoke("dismiss_prompt");
    EXPECT_TRUE(closed && closed->status == 200);
  }
  return notices;
}

// The scenario of the test below, on a desk with `days` days of history.
void a_merge_at_the_desk(int days) {
  TempFolder kept;
  const std::filesystem::path first = kept / "first.json";
  const std::filesystem::path second = kept / "second.json";
  other_backup(first,
               {segment("seg_other_use", at(8, 30), at(8, 40), ActivityState::Active),
                segment("seg_other_lock", at(8, 40), std::nullopt, ActivityState::Locked)},
               at(9, 0));
  other_backup(second,
               {segment("seg_other_early", at(8, 10), at(8, 35), ActivityState::Active),
                segment("seg_other_use", at(8, 30), at(8, 40), ActivityState::Active),
                segment("seg_other_lock", at(8, 40), at(10, 15), ActivityState::Locked)},
               at(10, 15));

  Computer desk(desk_user(days), at(8, 30));
  ASSERT_TRUE(desk.running());
  desk.at_desk(30);
  import_backup(desk, first, "merge");
  desk.at_desk(1);
  const Stretch after_merge = stretch(desk);
  EXPECT_NEAR(after_merge.current, after_merge.now - at(8, 30), kSlack) << minutes(after_merge.current);
  EXPECT_EQ(after_merge.current, after_merge.longest)
      << "the stretch " << minutes(after_merge.current) << ", the day's longest " << minutes(after_merge.longest);

  // To 10:15.
  const std::vector<Notice> notices = desk_minutes(desk, 74);
  ASSERT_EQ(notices.size(), 2u) << "stretch notices by 10:15";
  EXPECT_EQ(notices[0].message, kStretch75Text);
  EXPECT_NEAR(notices[0].at - at(8, 30), 75 * kMinute, kSlack) << minutes(notices[0].at - at(8, 30));
  EXPECT_EQ(notices[1].message, kStretch100Text);
  EXPECT_NEAR(notices[1].at - at(8, 30), 100 * kMinute, kSlack) << minutes(notices[1].at - at(8, 30));

  import_backup(desk, second, "merge");
  const std::vector<Notice> after_second = desk_minutes(desk, 30);
  EXPECT_TRUE(after_second.empty()) << "a notice came again: " << after_second.front().message << " at "
                                    << minutes(after_second.front().at - at(8, 10)) << " of the stretch";
  const Stretch last = stretch(desk);
  EXPECT_NEAR(last.current, last.now - at(8, 10), kSlack) << minutes(last.current);
  EXPECT_EQ(last.current, last.longest) << "the stretch " << minutes(last.current) << ", the day's longest "
                                        << minutes(last.longest);
}

// At the desk from 08:30. The other computer was used 08:30 to 08:40, then
// locked; its backup, taken at 09:00, is merged then. The lock lies under
// this computer's use and breaks no stretch: the current stretch runs from
// 08:30 and agrees with the day's longest, and its notices come at 75 and
// 100 minutes. A later backup of the other computer brings its use from
// 08:10, which moves the stretch's start earlier: the levels already
// noticed are not noticed again. At one and five years of history too.
TEST(MergeStretchE2e, AMergeAtTheDeskKeepsTheStretchAndItsNoticesComeOnce) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    a_merge_at_the_desk(days);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// At the desk from 09:00; at 09:30 the other computer's morning is merged
// (its use 07:00 to 08:00), at 10:00 its later backup, which brings its
// lock from 08:00 to 09:50, over the second of the first merge. This
// computer's presence went on from that very moment, so the lock takes no
// moment of its use: the day's longest stretch is 09:00 to now.
TEST(MergeStretchE2e, TheOtherComputersRestOverAMergesSecondBreaksNoStretch) {
  TempFolder kept;
  const std::filesystem::path morning = kept / "morning.json";
  const std::filesystem::path later = kept / "later.json";
  other_backup(morning, {segment("seg_other_use", at(7, 0), at(8, 0), ActivityState::Active)}, at(8, 0));
  other_backup(later,
               {segment("seg_other_use", at(7, 0), at(8, 0), ActivityState::Active),
                segment("seg_other_lock", at(8, 0), std::nullopt, ActivityState::Locked)},
               at(9, 50));

  Computer desk(desk_user(), kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(30);
  import_backup(desk, morning, "merge");
  desk.at_desk(30);
  import_backup(desk, later, "merge");
  desk.at_desk(30);

  const Stretch day = stretch(desk);
  EXPECT_NEAR(day.longest, day.now - kNine, kSlack) << minutes(day.longest);
  EXPECT_EQ(day.current, day.longest) << "the stretch " << minutes(day.current) << ", the day's longest "
                                      << minutes(day.longest);
}

}  // namespace merge_stretch_e2e_test
}  // namespace vemora::e2e
