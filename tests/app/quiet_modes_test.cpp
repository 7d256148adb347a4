// The quiet modes as the page calls them: through the dispatcher on a
// recording shell, with a fake clock and a store file whose saves can be made
// to fail; and the end of a mute over the local calendar.

#include "care/quiet_mode_commands.h"
#include "desktop_ui/tray_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "host/publication.h"
#include "core/scoped_time_zone.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "base/json/record.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"
#include "command_fixture.h"
#include "page_calls.h"

namespace vemora {
namespace quiet_modes_test {

using Json = nlohmann::json;
using testing::FaultyFileSystem;
using testing::FsOp;
using testing::ScopedTimeZone;
using testing::TempFolder;
using testing::utc_ms;

// --- the end of a mute --------------------------------------------------------

WorkSettings schedule(std::vector<uint8_t> days, std::vector<std::string> starts) {
  WorkSettings work;
  work.mode = WorkMode::Schedule;
  work.days = std::move(days);
  // The ranges are emptied first so that the given starts are the only ones, whatever a fresh
  // WorkSettings holds. An empty `starts` therefore means a schedule with no ranges.
  work.ranges.clear();
  for (std::string& start : starts) work.ranges.push_back(WorkRange{.start = std::move(start), .end = "18:00"});
  return work;
}

// Days and ranges keep their defaults here: in the modes these cases use, the expected end follows
// from the cutoff hour alone.
WorkSettings rollover(WorkMode mode, uint8_t cutoff) {
  WorkSettings work;
  work.mode = mode;
  work.day_cutoff_hour = cutoff;
  return work;
}

// Each case gives a moment and the end expected for a mute begun then. The end lies strictly after
// that moment: at Monday 09:00 exactly, a 09:00 start no longer counts and the mute runs to
// Tuesday 09:00.
TEST(MuteEnd, WaitsForTheNextWorkStartOrTheRollover) {
  // With UTC as the local zone, local hours and utc_ms hours are the same, so the expected ends
  // can be written down without an offset.
  ScopedTimeZone zone("UTC");
  // 2025-03-10 is a Monday.
  struct Case {
    std::string what;
    WorkSettings work;
    int64_t now;
    int64_t end;
  };
  // The starts are out of order on purpose. On Monday at 10:00 the 14:00 start is still ahead, yet
  // the expected end is Tuesday 09:00: only the day's earliest start ends a mute, wherever it
  // stands in the list.
  const WorkSettings weekdays = schedule({1, 2, 3, 4, 5}, {"14:00", "09:00"});
  // Bad settings fall back in two ways. Unreadable starts on a usable day give 09:00, while days
  // that are missing or out of range, such as 7 and 9, give the next midnight. The case without
  // ranges sets no cutoff, so its midnight end rests on the default cutoff in WorkSettings.
  const Case cases[] = {
      {"Monday after the start: Tuesday's start", weekdays, utc_ms(2025, 3, 10, 10), utc_ms(2025, 3, 11, 9)},
      {"Monday before the start: the same morning", weekdays, utc_ms(2025, 3, 10, 8), utc_ms(2025, 3, 10, 9)},
      {"Monday at the start minute: the next day", weekdays, utc_ms(2025, 3, 10, 9), utc_ms(2025, 3, 11, 9)},
      {"Friday evening: Monday", weekdays, utc_ms(2025, 3, 14, 19), utc_ms(2025, 3, 17, 9)},
      {"only Mondays, on a Monday after the start: next week", schedule({1}, {"09:00"}), utc_ms(2025, 3, 10, 10),
       utc_ms(2025, 3, 17, 9)},
      {"no start parses: nine o'clock", schedule({1, 2}, {"9am", "25:00"}), utc_ms(2025, 3, 10, 8),
       utc_ms(2025, 3, 10, 9)},
      {"no usable day: next midnight", schedule({7, 9}, {"09:00"}), utc_ms(2025, 3, 10, 10), utc_ms(2025, 3, 11)},
      {"no days at all: next midnight", schedule({}, {"09:00"}), utc_ms(2025, 3, 10, 10), utc_ms(2025, 3, 11)},
      {"schedule without ranges uses the rollover", schedule({1}, {}), utc_ms(2025, 3, 10, 10), utc_ms(2025, 3, 11)},
      {"unlimited, before the cutoff: today", rollover(WorkMode::Unlimited, 4), utc_ms(2025, 3, 10, 2),
       utc_ms(2025, 3, 10, 4)},
      {"unlimited, after the cutoff: tomorrow", rollover(WorkMode::Unlimited, 4), utc_ms(2025, 3, 10, 10),
       utc_ms(2025, 3, 11, 4)},
      {"manual with cutoff 0: the coming midnight", rollover(WorkMode::Manual, 0), utc_ms(2025, 3, 10, 23, 59),
       utc_ms(2025, 3, 11)},
      {"a late cutoff is capped at six", rollover(WorkMode::Manual, 10), utc_ms(2025, 3, 10, 5), utc_ms(2025, 3, 10, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mute_end(c.work, c.now), c.end);
  }
}

// The clocks go from 02:00 straight to 03:00 that Sunday, so a 02:30 start has no moment to stand
// for. The mute must pass over it to the next work day instead of ending at a shifted time on
// Sunday.
TEST(MuteEnd, AWorkStartTheClockSkipsGivesWayToTheNextWorkDay) {
  // In Berlin 02:00 does not exist on 2025-03-30 (a Sunday).
  ScopedTimeZone zone("Europe/Berlin");
  // Days count from Sunday as 0, so Sunday and Monday are the work days, and Sunday is the first
  // candidate after Saturday noon.
  const WorkSettings work = schedule({0, 1}, {"02:30"});
  // Berlin is still one hour ahead of UTC on Saturday, so 11:00 UTC is noon. By Monday it is two
  // hours ahead, which puts 02:30 at 00:30 UTC.
  const int64_t saturday_noon = utc_ms(2025, 3, 29, 11);
  EXPECT_EQ(mute_end(work, saturday_noon), utc_ms(2025, 3, 31, 0, 30)) << "Monday 02:30 CEST";
}

// --- the commands ---------------------------------------------------------------

constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC
// This hold is shorter than the minute some commands ask for, so a new hold can be told from the
// old one. Five seconds after kNow, a minute's hold ends at kNow + 65000, not at kNow + 20000.
constexpr int64_t kHeldBefore = kNow + 20'000;

CarePrompt a_prompt() {
  return CarePrompt{.id = "prompt_1",
                    .kinds = {"low"},
                    .types = {CareType::Water},
                    .message = std::nullopt,
                    .timing_cue = "steady",
                    .rest_hint = std::nullopt,
                    .at = kNow - 60'000,
                    .recommended = CareType::Water};
}

// Every quiet mode on at once, so each command shows what it leaves alone.
RuntimeState all_quiet() {
  RuntimeState runtime;
  runtime.paused = true;
  runtime.meeting = true;
  runtime.auto_meeting = true;
  // The meeting, mute and snooze ends are all different, so a command that clears or sets the
  // wrong one fails the comparison.
  runtime.meeting_until = kNow + 600'000;
  runtime.mute_until = kNow + 700'000;
  runtime.snooze_until = kNow + 800'000;
  runtime.manual_session_start = kNow - 3'600'000;
  runtime.last_proactive_at = kNow - 900'000;
  runtime.pending_types = {CareType::Eyes};
  return runtime;
}

class QuietModesTest : public testing::CommandFixture<> {
 protected:
  QuietModesTest() {
    start({.now = kNow, .created = kNow - 3'600'000, .tray = true}, nullptr, add_quiet_commands);
  }

  // Every mode on, a prompt showing and prompts held a little while.
  void set_scene(bool with_prompt = true) {
    // The quiet marks live in the store and go through a save, because the tests compare both
    // memory and the file with them afterwards. The prompt and its hold belong to the host state
    // and are set separately below.
    testing::change_and_save(*host_->store, [](StoreData& d) {
      d.runtime = all_quiet();
      d.rhythm.last_notify_at = kNow - 120'000;
    });
    HostStateLock state = host_->lock_state();
    // The prompt is cleared explicitly when none is wanted, since the tests that loop call this
    // again on the same host.
    state->care.prompt = with_prompt ? std::optional<CarePrompt>(a_prompt()) : std::nullopt;
    state->care.prompt_quiet_until = kHeldBefore;
    state->presence.context_signals.mobile_mode = true;
    state->presence.context_signals.after_sunset = false;
  }
};

// A refused call must leave no trace in memory, on disk, in the prompt or in the publish count.
// The largest `minutes` tried, 4294967296, is 2^32, one more than an unsigned 32-bit number can
// hold.
TEST_F(QuietModesTest, BadArgumentsAreRefusedBeforeAnythingRuns) {
  set_scene();
  struct Case {
    std::string name;
    std::string args;
    std::string start;  // the refusal begins with this and names the cause after it
  };
  const Case cases[] = {
      {"set_paused", "{}", "invalid args `paused` for command `set_paused`: "},
      {"set_paused", R"({"paused":1})", "invalid args `paused` for command `set_paused`: "},
      {"set_paused", R"({"paused":null})", "invalid args `paused` for command `set_paused`: "},
      {"set_meeting", R"({"minutes":30})", "invalid args `meeting` for command `set_meeting`: "},
      {"set_meeting", R"({"meeting":true,"minutes":-1})", "invalid args `minutes` for command `set_meeting`: "},
      {"set_meeting", R"({"meeting":true,"minutes":"30"})", "invalid args `minutes` for command `set_meeting`: "},
      {"set_meeting", R"({"meeting":true,"minutes":4294967296})", "invalid args `minutes` for command `set_meeting`: "},
      {"set_manual_session", R"({"active":"yes"})", "invalid args `active` for command `set_manual_session`: "},
  };
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  // The clock moves on so that a command which ran after all and stamped the current time would
  // write a value different from the scene's.
  clock_.advance_ms(1'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    const std::string text = error(c.name, c.args);
    // The size check asks for some cause after the prefix without fixing its wording.
    EXPECT_TRUE(text.starts_with(c.start) && text.size() > c.start.size()) << text;
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
  }
  HostStateLock state = host_->lock_state();
  EXPECT_TRUE(state->care.prompt);
  EXPECT_EQ(state->care.prompt_quiet_until, kHeldBefore);
  EXPECT_EQ(state->publish_count, 0u);
}

TEST_F(QuietModesTest, EachCommandChangesItsMarksPromptAndHold) {
  struct Case {
    std::string name;
    std::string args;
    // Starting from all_quiet(), this makes only the changes the command may make. The whole
    // runtime is compared, so a mark not named here, such as auto_meeting, must come through
    // untouched, even in clear_quiet_modes.
    std::function<void(RuntimeState&, int64_t now)> change;  // from all_quiet()
    bool prompt_stays;
    bool holds_a_minute;  // prompts held until now + 60000 rather than as before
  };
  // Missing and null `minutes` both mean an hour, 120 gives 7200000 ms, and with `meeting` false
  // the number is ignored. Pausing when already paused changes no mark but still closes the
  // prompt.
  const Case cases[] = {
      {"set_paused", R"({"paused":true})", [](RuntimeState& r, int64_t) { r.paused = true; }, false, false},
      {"set_paused", R"({"paused":false})", [](RuntimeState& r, int64_t) { r.paused = false; }, false, true},
      {"set_meeting", R"({"meeting":true})",
       [](RuntimeState& r, int64_t now) { r.meeting_until = now + 3'600'000; }, false, false},
      {"set_meeting", R"({"meeting":true,"minutes":null})",
       [](RuntimeState& r, int64_t now) { r.meeting_until = now + 3'600'000; }, false, false},
      {"set_meeting", R"({"meeting":true,"minutes":120})",
       [](RuntimeState& r, int64_t now) { r.meeting_until = now + 7'200'000; }, false, false},
      // Ends at the next monitor tick.
      {"set_meeting", R"({"meeting":true,"minutes":0})",
       [](RuntimeState& r, int64_t now) { r.meeting_until = now; }, false, false},
      {"set_meeting", R"({"meeting":false,"minutes":30})",
       [](RuntimeState& r, int64_t) {
         r.meeting = false;
         r.meeting_until = std::nullopt;
       },
       false, true},
      {"set_manual_session", R"({"active":true})",
       [](RuntimeState& r, int64_t now) { r.manual_session_start = now; }, true, false},
      {"set_manual_session", R"({"active":false})",
       [](RuntimeState& r, int64_t) { r.manual_session_start = std::nullopt; }, true, false},
      {"clear_quiet_modes", "{}",
       [](RuntimeState& r, int64_t) {
         r.paused = false;
         r.meeting = false;
         r.meeting_until = std::nullopt;
         r.mute_until = std::nullopt;
         r.snooze_until = std::nullopt;
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    // The scene is laid anew for each case, because the command before it may have changed marks,
    // closed the prompt or moved the hold.
    set_scene();
    // The clock is not reset between cases, while the scene stays tied to kNow. From the fifth
    // case on, now is at least kNow + 25000 and the old hold has already run out; a command that
    // asks for no hold must still leave that value as it was.
    clock_.advance_ms(5'000);
    const int64_t now = clock_.now_ms();
    // The count grows over the loop, so each case compares with its own starting value. The lock
    // is a temporary that is gone before the command is called.
    const uint64_t published_before = host_->lock_state()->publish_count;

    const Json snap = snapshot(c.name, c.args);

    RuntimeState expected = all_quiet();
    c.change(expected, now);
    EXPECT_EQ(data().runtime, expected);
    EXPECT_EQ(on_disk().runtime, expected);
    EXPECT_EQ(on_disk().ai.prompt_outcomes.size(), 0u) << "only a mute answers the prompt";
    // Both sides are compared as parsed JSON, so spacing and key order do not matter.
    EXPECT_EQ(snap["runtime"], Json::parse(json::to_pretty(expected)));
    EXPECT_EQ(snap["prompt"].is_null(), !c.prompt_stays);
    HostStateLock state = host_->lock_state();
    EXPECT_EQ(state->care.prompt.has_value(), c.prompt_stays);
    EXPECT_EQ(state->care.prompt_quiet_until, c.holds_a_minute ? now + 60'000 : kHeldBefore);
    EXPECT_EQ(state->publish_count, published_before + 1);
  }
}

// The clock stays at kNow, so each of these commands asks for a hold until kNow + 60000. The later
// of the two ends must win, which leaves kNow + 600000 in place.
TEST_F(QuietModesTest, HoldingPromptsNeverShortensALongerHold) {
  set_scene();
  host_->lock_state()->care.prompt_quiet_until = kNow + 600'000;
  snapshot("clear_quiet_modes");
  snapshot("set_paused", R"({"paused":false})");
  snapshot("set_meeting", R"({"meeting":false})");
  EXPECT_EQ(host_->lock_state()->care.prompt_quiet_until, kNow + 600'000);
}

TEST_F(QuietModesTest, MuteTodayAnswersTheShowingPromptAndQuietsTheRhythm) {
  for (const bool with_prompt : {true, false}) {
    SCOPED_TRACE(with_prompt ? "with a prompt" : "without a prompt");
    set_scene(with_prompt);
    clock_.advance_ms(5'000);
    const int64_t now = clock_.now_ms();
    // The outcome recorded in the first round is still there in the second, so the count is
    // checked as a difference: one more with a prompt, none without.
    const size_t outcomes_before = data().ai.prompt_outcomes.size();

    const Json snap = snapshot("mute_today");

    // What waits for a prompt waits on until the mute ends.
    RuntimeState expected = all_quiet();
    // The expected end comes from mute_end itself, so this checks that the command passes the
    // saved work settings and the current time, in whatever zone the test runs. The calendar rules
    // are checked by the MuteEnd tests.
    expected.mute_until = mute_end(data().settings.work, now);
    // Both this time and the rhythm's last_notify_at move to now even when no prompt was showing.
    expected.last_proactive_at = now;
    const StoreData disk = on_disk();
    EXPECT_EQ(disk.runtime, expected);
    EXPECT_EQ(data().runtime, expected);
    EXPECT_GT(*expected.mute_until, now);
    EXPECT_EQ(disk.rhythm.last_notify_at, now);
    EXPECT_EQ(snap["runtime"], Json::parse(json::to_pretty(expected)));
    EXPECT_TRUE(snap["prompt"].is_null());
    // This has to be an ASSERT: it leaves the test on a mismatch, so back() below is not reached
    // on an empty list.
    ASSERT_EQ(disk.ai.prompt_outcomes.size(), outcomes_before + (with_prompt ? 1 : 0));
    if (with_prompt) {
      const PromptOutcome& outcome = disk.ai.prompt_outcomes.back();
      EXPECT_EQ(outcome.action, "muted");
      EXPECT_EQ(outcome.at, now);
      EXPECT_EQ(outcome.care_type, CareType::Water);
    }
    HostStateLock state = host_->lock_state();
    EXPECT_FALSE(state->care.prompt);
    // Muting asks for no minute's hold of its own; the earlier one stays exactly as it was.
    EXPECT_EQ(state->care.prompt_quiet_until, kHeldBefore);
  }
}

TEST_F(QuietModesTest, APromptAQuietModeClosesLeavesItsTypesWaiting) {
  const std::pair<std::string, std::string> calls[] = {
      {"set_paused", R"({"paused":true})"},   {"set_paused", R"({"paused":false})"},
      {"set_meeting", R"({"meeting":true,"minutes":60})"}, {"set_meeting", R"({"meeting":false})"},
      {"mute_today", "{}"},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name + " " + args);
    set_scene();
    // Water and eyes were named by the prompt; movement was cared for
    // since, and an answered type is not owed.
    testing::change_and_save(*host_->store, [](StoreData& d) {
      // This flag decides what is still owed when a prompt closes. Water has it set and joins the
      // waiting types; movement does not and is dropped, although the prompt names it.
      for (CareType type : kCareTypes) d.care.items[type].low_notified = type != CareType::Movement;
    });
    host_->lock_state()->care.prompt->types = {CareType::Water, CareType::Eyes, CareType::Movement};
    clock_.advance_ms(5'000);

    const Json snap = snapshot(name, args);

    EXPECT_TRUE(snap["prompt"].is_null());
    // Eyes is already waiting in all_quiet() and is also named by the prompt, yet it must appear
    // only once.
    const std::vector<CareType> waiting{CareType::Eyes, CareType::Water};
    EXPECT_EQ(data().runtime.pending_types, waiting);
    EXPECT_EQ(on_disk().runtime.pending_types, waiting);
  }
}

TEST_F(QuietModesTest, AFailedSaveLeavesMemoryDiskAndMarksAsBefore) {
  // The text for an I/O error differs between standard libraries, so it is taken from the error
  // code and not written out.
  const std::string io = std::make_error_code(std::errc::io_error).message();
  const std::pair<std::string, std::string> calls[] = {
      {"set_paused", R"({"paused":false})"},  {"set_meeting", R"({"meeting":true,"minutes":60})"},
      {"set_meeting", R"({"meeting":false})"}, {"mute_today", "{}"},
      {"set_manual_session", R"({"active":true})"}, {"clear_quiet_modes", "{}"},
  };
  // The scene is laid once, outside the loop. Each failed call must restore it fully, so anything
  // left behind would also show in the calls after it.
  set_scene();
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  clock_.advance_ms(60'000);
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name + " " + args);
    // Failing the rename stops the save at its last step, where the new file would replace the old
    // one. The data file must then still hold its earlier bytes.
    fs_.fail(FsOp::Rename);
    EXPECT_EQ(error(name, args), "保存失败，未写入：替换数据文件失败：" + io);
    fs_.heal_all();
    EXPECT_EQ(memory(), memory_before);
    EXPECT_EQ(testing::slurp(path()), file_before);
    HostStateLock state = host_->lock_state();
    EXPECT_TRUE(state->care.prompt) << "the prompt stays when nothing was saved";
    EXPECT_EQ(state->care.prompt_quiet_until, kHeldBefore);
    EXPECT_EQ(state->publish_count, 0u);
  }
  EXPECT_EQ(shell_.events().size(), 0u);

  // The tray's path reports the same failure, so it shows no toast.
  fs_.fail(FsOp::Write);
  EXPECT_FALSE(host_mute_today(*host_));
  EXPECT_FALSE(host_clear_quiet_modes(*host_));
  fs_.heal_all();
  EXPECT_EQ(memory(), memory_before);
}

}  // namespace
}  // namespace vemora
