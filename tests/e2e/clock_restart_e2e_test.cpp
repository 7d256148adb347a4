// Starts that find the last run's times out of order, end to end on the test
// build: a start on a clock set back an hour while the program was off, and
// segments that end before they start, in the store a start reads and in a
// backup merged or replacing this computer's records. The day's figures, the
// care timers and the waiting types must come through as the time at the
// desk left them, read back through the snapshot the page reads.
//
// The desk is kept a minute at a time by a jump of the clock and one tick,
// so a morning takes a few hundred ticks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace clock_restart_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

// The start holds every prompt this long, and prompts come at least this far
// apart.
constexpr int64_t kStartHold = 3 * kMinute;
constexpr int64_t kPromptSpacing = 15 * kMinute;

// A user past onboarding, at work whatever the hour, whose history (none,
// or `days` days of a steady user's) ends at the start of today.
StoreData desk_store(int days) {
  StoreData data = days == 0 ? fresh_store_data(kTuesday - kDeskDay)
                             : bench_history::history(days, kTuesday - int64_t{days} * kDeskDay);
  data.onboarding_done = true;
  data.settings.work.mode = WorkMode::Unlimited;
  return data;
}

using Desk = FolderDesk;

const json& today(const json& snapshot) { return snapshot.at("rhythm").at("days").back(); }
int64_t today_ms(const json& snapshot, const char* figure) { return today(snapshot).at(figure).get<int64_t>(); }

// Segments of `state` overlapping [from, to).
std::vector<json> segments_in(const json& snapshot, std::string_view state, int64_t from, int64_t to) {
  std::vector<json> found;
  for (const json& segment : snapshot.at("segments")) {
    if (segment.at("state") != state) continue;
    const int64_t end = segment.at("end").is_null() ? to : segment.at("end").get<int64_t>();
    if (segment.at("start").get<int64_t>() < to && end > from) found.push_back(segment);
  }
  return found;
}

// Every closed segment ends at or after its start.
void expect_none_ends_before_it_starts(const json& segments) {
  for (const json& segment : segments) {
    if (segment.at("end").is_null()) continue;
    EXPECT_GE(segment.at("end").get<int64_t>(), segment.at("start").get<int64_t>()) << segment.dump();
  }
}

// At the desk from 08:50, the first prompt left up all day, quit at 15:00
// and started again at 14:00: the clock was set back an hour while the
// program was off. Today keeps its time at the desk but for the hour the
// clock took back, nothing of the day is taken for an absence, the care
// timers go on from where they stood and the types that waited are named
// again once the start's hold is over. At one and five years of history too.
TEST(ClockRestartE2e, AStartOnAClockSetBackKeepsTheDayAndWhatWaits) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(std::to_string(days) + " days of history");
    const int64_t morning = kTuesday + 8 * kHour + 50 * kMinute;
    Desk desk;
    desk.start(morning, desk_store(days));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json first = desk.until_prompt(90 * kMinute);
    ASSERT_TRUE(first.is_object()) << "no care prompt within an hour and a half";
    const int64_t prompted = first.at("at").get<int64_t>();
    desk.at_desk((kTuesday + 15 * kHour - desk.now()) / kMinute);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json before = desk.snapshot();
    ASSERT_EQ(before.at("prompt").at("id"), first.at("id")) << "left up all day";
    const int64_t ended = before.at("now").get<int64_t>();
    EXPECT_NEAR(today_ms(before, "activeMs"), ended - morning, kSlack);
    desk.quit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const int64_t restart = ended - kHour;
    desk.start(restart);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json after = desk.snapshot();
    EXPECT_NEAR(today_ms(after, "activeMs"), restart - morning, kSlack)
        << "active " << today_ms(after, "activeMs") / kMinute << " min of " << (restart - morning) / kMinute;
    EXPECT_TRUE(segments_in(after, "unknown", morning, restart + kMinute).empty()) << after.at("segments").dump();
    EXPECT_EQ(today_ms(after, "unknownMs"), today_ms(before, "unknownMs")) << "the night before the desk only";
    for (const char* type : {"water", "eyes", "movement"}) {
      EXPECT_GE(after.at("care").at("items").at(type).at("elapsedMs").get<int64_t>(),
                before.at("care").at("items").at(type).at("elapsedMs").get<int64_t>())
          << type << "'s timer restarted";
    }
    // The types that went low behind the prompt wait in the store; the
    // prompt's own are low and come back with them.
    const json& waiting = before.at("runtime").at("pendingTypes");
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(after.at("runtime").at("pendingTypes"), waiting);
    std::set<std::string> named{first.at("types").begin(), first.at("types").end()};
    named.insert(waiting.begin(), waiting.end());

    const json again = desk.until_prompt(kStartHold + kPromptSpacing);
    ASSERT_TRUE(again.is_object()) << "the waiting types were not named again";
    EXPECT_EQ((std::set<std::string>{again.at("types").begin(), again.at("types").end()}), named);
    EXPECT_GE(again.at("at").get<int64_t>(), restart + kStartHold);
    EXPECT_GT(again.at("at").get<int64_t>(), prompted);
    expect_none_ends_before_it_starts(desk.snapshot().at("segments"));
  }
}

// The store read at start holds a last segment stamped as ending two hours
// before it started, an hour at the desk counted after its start. Its end
// is taken to be its start: the time since then is unknown, nothing before
// it, and no segment is left ending before it starts, then or after a
// restart.
TEST(ClockRestartE2e, AStoredSegmentEndingBeforeItStartsEndsAtItsStart) {
  const int64_t began = kNine - kHour;
  StoreData data = desk_store(0);
  data.segments = {
      ActivitySegment{.id = "seg_before", .start = began - kHour, .end = began, .state = ActivityState::Away},
      ActivitySegment{.id = "seg_reversed", .start = began, .end = began - 2 * kHour, .state = ActivityState::Active}};
  data.runtime.last_counted_at = kNine;
  Desk desk;
  desk.start(kNine + kMinute, data);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  desk.at_desk(10);

  const json shown = desk.snapshot();
  expect_none_ends_before_it_starts(shown.at("segments"));
  const std::vector<json> unknown = segments_in(shown, "unknown", 0, shown.at("now").get<int64_t>());
  ASSERT_EQ(unknown.size(), 1u) << shown.at("segments").dump();
  EXPECT_EQ(unknown[0].at("start"), began) << "the unknown time starts where the stored segment did";
  EXPECT_NEAR(today_ms(shown, "unknownMs"), kHour + kMinute, kSlack);
  EXPECT_NEAR(today_ms(shown, "awayMs"), kHour, kSlack);
  EXPECT_NEAR(today_ms(shown, "activeMs"), 10 * kMinute, kSlack);

  desk.quit();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const json saved = read_store_file(desk.app());
  ASSERT_TRUE(saved.is_object());
  expect_none_ends_before_it_starts(saved.at("segments"));
}

// A backup whose segments include one ending before it starts, merged into
// or replacing this computer's records: the import takes it ending at its
// start, so it counts no time and the list holds none ending before it
// starts.
TEST(ClockRestartE2e, ABackupSegmentEndingBeforeItStartsEndsAtItsStart) {
  for (const std::string mode : {"merge", "replace"}) {
    SCOPED_TRACE(mode);
    TempFolder kept;
    const std::filesystem::path file = kept / "backup.json";
    {
      Desk exporter;
      exporter.start(kNine - 90 * kMinute, desk_store(0));
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      exporter.at_desk(60);
      exporter.answer_dialog(file);
      ASSERT_EQ(exporter.app().call("export_data"), file.filename().string());
    }
    // Stamped on the other computer by a clock set back under the segment.
    json backup = parse_json([&] {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    ASSERT_TRUE(backup.is_object());
    json& segments = backup.at("data").at("segments");
    segments.push_back(json{{"id", "seg_reversed"},
                            {"start", kNine - 20 * kMinute},
                            {"end", kNine - 2 * kHour},
                            {"state", "active"}});
    std::ofstream(file, std::ios::binary | std::ios::trunc) << backup.dump();

    Desk importer;
    importer.start(kNine, desk_store(0));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    importer.at_desk(5);
    importer.answer_dialog(file);
    ASSERT_TRUE(importer.app().call("import_preview").is_object());
    ASSERT_TRUE(importer.app().call("import_commit", json{{"mode", mode}}.dump()).is_object()) << "the import failed";
    importer.at_desk(5);

    const json shown = importer.snapshot();
    expect_none_ends_before_it_starts(shown.at("segments"));
    bool found = false;
    for (const json& segment : shown.at("segments")) {
      if (segment.at("id") != "seg_reversed") continue;
      found = true;
      EXPECT_EQ(segment.at("end"), kNine - 20 * kMinute);
    }
    EXPECT_TRUE(found) << "the backup's segment was taken";
    const int64_t own = mode == "merge" ? 5 * kMinute : 0;
    EXPECT_NEAR(today_ms(shown, "activeMs"), kHour + own + 5 * kMinute, kSlack);

    // And the next start finds none either.
    importer.quit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json saved = read_store_file(importer.app());
    ASSERT_TRUE(saved.is_object());
    expect_none_ends_before_it_starts(saved.at("segments"));
  }
}

}  // namespace clock_restart_e2e_test
}  // namespace vemora::e2e
