// The activity segments across an import and a rest, end to end on the test
// build: a backup is exported by one running program and imported into
// another started later (on a data folder and a scripted clock of its own),
// a rest is completed while the user is away, and a store left with an open
// segment before the last is started. Each time the day's active time the
// snapshot shows must match the minutes the script spent at a desk, and no
// segment but the last may be open or end before it starts.
//
// The desk is kept a minute at a time by a jump of the clock and one tick,
// so an hour takes sixty ticks; presence changes get a few ticks a second
// apart to settle.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "store/store_data.h"
#include "store/store_file.h"

namespace vemora::e2e {
namespace import_segments_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

int64_t today_active_ms(const json& snapshot) {
  return snapshot.at("rhythm").at("days").back().at("activeMs").get<int64_t>();
}

// No segment but the last is open, none ends before it starts, and the last
// is open (the user is at the desk).
void expect_only_the_last_open(const json& segments) {
  ASSERT_TRUE(segments.is_array() && !segments.empty()) << segments.dump();
  for (size_t i = 0; i < segments.size(); ++i) {
    const json& segment = segments[i];
    if (i + 1 == segments.size()) {
      EXPECT_TRUE(segment.at("end").is_null()) << "the last segment is closed: " << segment.dump();
      continue;
    }
    if (segment.at("end").is_null()) {
      ADD_FAILURE() << "segment " << i << " of " << segments.size() << " is open: " << segment.dump();
    } else {
      EXPECT_GE(segment.at("end").get<int64_t>(), segment.at("start").get<int64_t>()) << segment.dump();
    }
  }
}

// A backup taken on one computer while its program runs, imported into
// another: the day's active time is the desk time of both (of the second
// alone before a replace) that lies before now on this computer's clock, and
// the user going away and coming back afterwards closes only the fresh
// segment.
TEST(ImportSegmentsE2e, ABackupOfARunningProgramAddsOnlyItsDeskTime) {
  struct Case {
    const char* name;
    std::string mode;
    int64_t exporter_start;     // on the exporting computer's clock
    int64_t exporter_counted;   // of its hour at the desk, what today holds
  };
  // The importing computer starts at nine; the backup was taken after an
  // hour at the other desk.
  const std::vector<Case> cases = {
      {"merge, taken half an hour before", "merge", kNine - 90 * kMinute, kHour},
      {"merge, taken the evening before", "merge", kNine - 15 * kHour, 0},
      // Taken half an hour before too, but its hour stands two hours ahead
      // of this computer's clock: nothing after now counts, so not yet.
      {"merge, taken on a clock two hours ahead", "merge", kNine + 30 * kMinute, 0},
      {"replace, taken half an hour before", "replace", kNine - 90 * kMinute, kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder kept;
    const std::filesystem::path file = kept / "backup.json";
    {
      Computer exporter(onboarded(c.exporter_start - kDeskDay), c.exporter_start);
      ASSERT_TRUE(exporter.running());
      exporter.at_desk(60);
      export_backup(exporter, file);
    }

    Computer importer(onboarded(kNine - kDeskDay), kNine);
    ASSERT_TRUE(importer.running());
    importer.at_desk(5);
    import_backup(importer, file, c.mode);
    importer.at_desk(5);
    importer.away(10);
    importer.at_desk(3);

    // A replace takes the backup's segments in place of this computer's.
    const int64_t own_before = c.mode == "merge" ? 5 * kMinute : 0;
    const int64_t desk = c.exporter_counted + own_before + 8 * kMinute;
    const json shown = importer.snapshot();
    EXPECT_NEAR(today_active_ms(shown), desk, kSlack)
        << "active " << today_active_ms(shown) / kMinute << " min, at a desk " << desk / kMinute << " min";
    expect_only_the_last_open(shown.at("segments"));
  }
}

// A completed rest adds its own segment while the user is away: the away
// segment running then ends, or it would stay open before the rest's.
TEST(ImportSegmentsE2e, ARestCompletedWhileAwayLeavesOnlyTheLastSegmentOpen) {
  Computer desk(onboarded(kNine - kDeskDay), kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(30);
  desk.away(5);
  auto rested = desk.app().invoke("rest_complete_real", R"({"types": ["movement", "eyes"]})");
  ASSERT_TRUE(rested && rested->status == 200) << (rested ? rested->body : "no answer");
  desk.away(15);
  desk.at_desk(10);

  const json shown = desk.snapshot();
  EXPECT_NEAR(today_active_ms(shown), 40 * kMinute, kSlack);
  expect_only_the_last_open(shown.at("segments"));
}

// A store written while imports and rests left segments open: at start the
// ones before the last end at their own start, since when they really ended
// is unknown, and count no time.
TEST(ImportSegmentsE2e, AStoreWithAnOpenSegmentBeforeTheLastIsMendedAtStart) {
  StoreData data = onboarded(kNine - kDeskDay);
  data.segments = {
      ActivitySegment{.id = "seg_left_open", .start = kNine - 3 * kHour, .state = ActivityState::Active},
      ActivitySegment{.id = "seg_rest", .start = kNine - 2 * kHour, .end = kNine - 2 * kHour + 10 * kMinute,
                      .state = ActivityState::Away},
      ActivitySegment{.id = "seg_last", .start = kNine - 2 * kHour + 10 * kMinute, .state = ActivityState::Active}};
  data.runtime.last_counted_at = kNine - 90 * kMinute;
  Computer desk(data, kNine);
  ASSERT_TRUE(desk.running());
  desk.at_desk(10);

  const json shown = desk.snapshot();
  // The last segment ran until the last counted time: 20 minutes.
  EXPECT_NEAR(today_active_ms(shown), 30 * kMinute, kSlack);
  expect_only_the_last_open(shown.at("segments"));
  EXPECT_EQ(shown.at("segments").at(0).at("end"), kNine - 3 * kHour);
}

// The same at one and five years of a steady user's history on both
// computers (the second holding what the first held at midnight): the
// import keeps every record once and adds only today's desk time. Prints
// the time the preview and the commit took.
TEST(ImportSegmentsE2e, AnImportAtOneAndFiveYearsOfHistoryStaysTrue) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days");
    const StoreData history = days == 0 ? onboarded(kTuesday - kDeskDay)
                                        : bench_history::history(days, kTuesday - int64_t{days} * kDeskDay);
    TempFolder kept;
    const std::filesystem::path file = kept / "backup.json";
    {
      Computer exporter(history, kNine - kHour);
      ASSERT_TRUE(exporter.running());
      exporter.at_desk(10);
      export_backup(exporter, file);
    }

    Computer importer(history, kNine);
    ASSERT_TRUE(importer.running());
    importer.at_desk(3);
    const std::chrono::milliseconds took = import_backup(importer, file, "merge");
    importer.at_desk(3);
    std::printf("import at %d days of history: preview and merge took %lld ms\n", days,
                static_cast<long long>(took.count()));

    const json shown = importer.snapshot();
    EXPECT_NEAR(today_active_ms(shown), 16 * kMinute, kSlack);
    expect_only_the_last_open(shown.at("segments"));
    EXPECT_EQ(shown.at("eventsTotal"), history.events.size());
  }
}

}  // namespace import_segments_e2e_test
}  // namespace vemora::e2e
