// Another computer's segments as merges bring them, end to end on the test
// build: its running segment, cut where an earlier backup was taken, takes
// the true end a later backup brings, counted up to this clock's now; what a
// computer whose clock ran ahead stamped later than this clock's now never
// counts, not even once this clock reaches those stamps, unless that
// computer's later backup brings its own corrected copies; two computers
// making the same id keep their segments apart; and a restart's unrecorded
// second is this computer's use whatever another computer recorded there,
// the upgrade's own restart included.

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
namespace merge_segments_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

struct Today {
  int64_t now = 0;
  int64_t active = 0;
  int64_t away = 0;
  int64_t longest = 0;
  int64_t stretch = 0;
};

Today today(const Computer& desk) {
  const json shown = desk.snapshot();
  const json& rhythm = shown.at("rhythm");
  const json& row = rhythm.at("days").back();
  return Today{.now = shown.at("now").get<int64_t>(),
               .active = row.at("activeMs").get<int64_t>(),
               .away = row.at("awayMs").get<int64_t>(),
               .longest = row.at("longestActiveMs").get<int64_t>(),
               .stretch = rhythm.at("currentStreakMs").get<int64_t>()};
}

// The laptop is used from 09:00 to 11:00 without a break, and backed up at
// 09:30 and at 11:00: the first backup holds its running segment cut at
// 09:30, the second the same segment to 11:00. The desk, used from 11:05,
// merges both, in either order: the laptop's two hours count whole.
TEST(MergeSegmentsE2e, ALaterBackupOfTheSameComputerKeepsTheSegmentsLaterEnd) {
  TempFolder kept;
  const std::filesystem::path early = kept / "early.json";
  const std::filesystem::path late = kept / "late.json";
  {
    // Half a minute off the desk's start: the same second on both scripted
    // clocks would give both computers the same segment ids.
    Computer laptop(onboarded(kNine - kDeskDay), kNine + 30 * kSecond);
    ASSERT_TRUE(laptop.running());
    laptop.at_desk(30);
    export_backup(laptop, early);
    laptop.at_desk(90);
    export_backup(laptop, late);
  }

  for (const bool early_first : {true, false}) {
    SCOPED_TRACE(early_first ? "the early backup first" : "the late backup first");
    Computer desk(onboarded(kNine - kDeskDay), at(11, 5));
    ASSERT_TRUE(desk.running());
    desk.at_desk(1);
    import_backup(desk, early_first ? early : late, "merge");
    import_backup(desk, early_first ? late : early, "merge");
    desk.at_desk(1);

    const Today day = today(desk);
    const int64_t desk_time = day.now - at(11, 5);
    EXPECT_NEAR(day.active, 2 * kHour + desk_time, kSlack)
        << "active " << minutes(day.active) << ": the laptop's two hours and " << minutes(desk_time) << " here";
  }
}

// A laptop whose clock ran seven hours ahead: at its desk from 09:00 (its
// clock showing 16:00), locked five minutes at 09:25, backed up at 10:00
// (17:00 on its clock). The desk merges that backup at 13:00, is used to
// 15:00 and locked to 18:00. The laptop's stamps lie in the desk's
// afternoon; they never count there: at 18:00 the desk reads its own two
// hours of use and three of lock, as it would had the laptop's clock been
// right.
TEST(MergeSegmentsE2e, ABackupFromAClockAheadCountsNothingOnceThisClockReachesItsStamps) {
  constexpr int64_t kAhead = 7 * kHour;
  TempFolder kept;
  const std::filesystem::path file = kept / "ahead.json";
  {
    Computer laptop(onboarded(kNine - kDeskDay), kNine + kAhead);
    ASSERT_TRUE(laptop.running());
    laptop.at_desk(25);
    laptop.locked(5);
    laptop.at_desk(30);
    export_backup(laptop, file);
  }

  Computer desk(onboarded(kNine - kDeskDay), at(13, 0));
  ASSERT_TRUE(desk.running());
  import_backup(desk, file, "merge");
  desk.at_desk(120);
  desk.locked(180);

  const Today day = today(desk);
  ASSERT_GE(day.now, at(18, 0));
  EXPECT_NEAR(day.active, 2 * kHour, kSlack) << "active " << minutes(day.active);
  EXPECT_NEAR(day.away, day.now - at(15, 0), kSlack) << "away " << minutes(day.away);
}

// The desk's clock runs three minutes ahead of the laptop's. The desk is in
// use from 08:30 to 12:30 by its clock and backed up at 10:00 and at 12:40;
// the laptop, locked all morning, merges each a minute after it was taken.
// The first merge holds what the desk stamped past the laptop's now; the
// second brings the same segment to 12:30, all of it before the laptop's
// now: the desk's four hours count whole, as one stretch.
TEST(MergeSegmentsE2e, ALaterBackupCountsWhatAnEarlierMergeHeldOnceItLiesBeforeNow) {
  constexpr int64_t kAhead = 3 * kMinute;
  TempFolder kept;
  const std::filesystem::path early = kept / "early.json";
  const std::filesystem::path late = kept / "late.json";

  Computer desk(onboarded(kNine - kDeskDay), at(8, 30));
  ASSERT_TRUE(desk.running());
  desk.at_desk(90);
  export_backup(desk, early);

  Computer laptop(onboarded(kNine - kDeskDay), at(10, 0) - kAhead, Computer::FirstTick::Locked);
  ASSERT_TRUE(laptop.running());
  laptop.locked(1);
  import_backup(laptop, early, "merge");

  desk.at_desk(150);
  desk.locked(10);
  export_backup(desk, late);
  // A minute after the export, by the laptop's clock.
  const int64_t merge_at = today(desk).now - kAhead + kMinute;
  laptop.locked(static_cast<int>((merge_at - today(laptop).now) / kMinute));
  import_backup(laptop, late, "merge");

  const Today day = today(laptop);
  EXPECT_NEAR(day.active, 4 * kHour, kSlack) << "active " << minutes(day.active);
  EXPECT_NEAR(day.longest, 4 * kHour, kSlack) << "longest " << minutes(day.longest);
}

// The laptop's clock runs an hour ahead. Used from 09:00 (10:00 by its
// clock) and backed up at 10:00, its segment lies ahead of the desk's now
// when the desk merges it, and is held. A minute's lock later its time
// service sets the clock right while it runs, which moves the segment back
// under its id; an hour's use and a second backup later, the desk merges
// again: the laptop's corrected copy replaces the held one, and the desk
// reads the laptop's use as the laptop itself does.
TEST(MergeSegmentsE2e, AComputerCorrectedWhileRunningSendsCopiesThatReplaceTheHeldOnes) {
  constexpr int64_t kAhead = kHour;
  TempFolder kept;
  const std::filesystem::path early = kept / "early.json";
  const std::filesystem::path late = kept / "late.json";

  Computer laptop(onboarded(kNine - kDeskDay), kNine + kAhead);
  ASSERT_TRUE(laptop.running());
  laptop.at_desk(60);
  export_backup(laptop, early);

  Computer desk(onboarded(kNine - kDeskDay), at(10, 1), Computer::FirstTick::Locked);
  ASSERT_TRUE(desk.running());
  import_backup(desk, early, "merge");

  laptop.locked(1);
  laptop.set_clock(today(laptop).now - kAhead);
  laptop.at_desk(60);
  export_backup(laptop, late);
  const Today own = today(laptop);
  ASSERT_NEAR(own.active, 2 * kHour, kSlack) << "the laptop's own: " << minutes(own.active);

  desk.locked(static_cast<int>((own.now - today(desk).now) / kMinute) + 1);
  import_backup(desk, late, "merge");

  const Today day = today(desk);
  EXPECT_NEAR(day.active, own.active, kSlack)
      << "the desk reads " << minutes(day.active) << " of the laptop's " << minutes(own.active);
}

// Two computers started in the same second make their first segment in the
// same millisecond with the same counter. The laptop is used from 09:00 for
// 130 minutes; the desk, locked from its first tick, merges the laptop's
// backup: the laptop's segment is not the desk's locked one, and counts.
TEST(MergeSegmentsE2e, TwoComputersMakingOneSegmentIdKeepBoth) {
  TempFolder kept;
  const std::filesystem::path file = kept / "laptop.json";

  Computer laptop(onboarded(kNine - kDeskDay), kNine);
  Computer desk(onboarded(kNine - kDeskDay), kNine, Computer::FirstTick::Locked);
  ASSERT_TRUE(laptop.running());
  ASSERT_TRUE(desk.running());
  laptop.at_desk(130);
  export_backup(laptop, file);

  desk.locked(131);
  import_backup(desk, file, "merge");

  const Today day = today(desk);
  EXPECT_NEAR(day.active, 130 * kMinute, kSlack) << "active " << minutes(day.active);
}

// The laptop, locked from 09:00 to 10:00, backed up to `file` at 10:00.
void export_laptop_locked_nine_to_ten(const std::filesystem::path& file) {
  Computer laptop(onboarded(kNine - kDeskDay), kNine + 30 * kSecond, Computer::FirstTick::Locked);
  ASSERT_TRUE(laptop.running());
  laptop.locked(60);
  export_backup(laptop, file);
}

// Half an hour more at the desk from 09:30, the laptop's backup merged at
// 10:00, half an hour more: the stretch from 08:50 and the day's longest
// read 100 minutes.
void merge_and_expect_the_stretch_whole(Computer& desk, const std::filesystem::path& file) {
  desk.at_desk(30);
  import_backup(desk, file, "merge");
  desk.at_desk(30);

  const Today day = today(desk);
  EXPECT_NEAR(day.stretch, 100 * kMinute, kSlack) << "stretch " << minutes(day.stretch);
  EXPECT_NEAR(day.longest, 100 * kMinute, kSlack) << "longest " << minutes(day.longest);
}

// At the desk from 08:50 to 10:30 without a break, the program quit and
// started again at once at 09:30, which leaves a second unrecorded. The
// laptop's backup, locked from 09:00 to 10:00, is merged at 10:00: its lock
// under that second breaks neither the stretch nor the day's longest.
TEST(MergeSegmentsE2e, ARestartsSecondUnderAnotherComputersLockBreaksNoStretch) {
  TempFolder kept;
  const std::filesystem::path file = kept / "laptop.json";
  ASSERT_NO_FATAL_FAILURE(export_laptop_locked_nine_to_ten(file));

  Computer desk(onboarded(kNine - kDeskDay), at(8, 50));
  ASSERT_TRUE(desk.running());
  desk.at_desk(40);
  desk.restart(today(desk).now);
  ASSERT_TRUE(desk.running());
  merge_and_expect_the_stretch_whole(desk, file);
}

// The same, where the restart is the upgrade itself: the run before kept
// no tag, so its segment from 08:50 carries an id of the older form, and
// the start that makes the tag marks it as this computer's own before it
// closes it. The laptop's lock under the restart's second breaks nothing.
TEST(MergeSegmentsE2e, TheUpgradesOwnRestartsSecondUnderAnotherComputersLockBreaksNoStretch) {
  TempFolder kept;
  const std::filesystem::path file = kept / "laptop.json";
  ASSERT_NO_FATAL_FAILURE(export_laptop_locked_nine_to_ten(file));

  // What the build before left at its quit at 09:30, a second before the
  // upgrade's start.
  StoreData before = onboarded(kNine - kDeskDay);
  before.maker_tag.reset();
  before.segments.push_back(ActivitySegment{
      .id = "seg_" + std::to_string(at(8, 50)) + "_1", .start = at(8, 50), .state = ActivityState::Active});
  before.runtime.last_counted_at = at(9, 30) - kSecond;
  Computer desk(std::move(before), at(9, 30));
  ASSERT_TRUE(desk.running());
  merge_and_expect_the_stretch_whole(desk, file);
}

}  // namespace merge_segments_e2e_test
}  // namespace vemora::e2e
