// Rest mode, a completed rest and a dismissed prompt as the page calls them:
// through the dispatcher on a recording shell, with a fake clock and a store
// file in a temporary folder whose saves can be made to fail.

#include "care/rest_mode_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "host/publication.h"
#include "app/setup.h"
#include "core/care_levels.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"
#include "command_fixture.h"
#include "page_calls.h"

namespace vemora {
namespace rest_mode_test {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::TempFolder;
using Json = nlohmann::json;

// All times are in milliseconds and measured from this fixed instant, so expected values are exact
// sums: five seconds later is kNow + 5'000, and an hour ago is kNow - kHour.
constexpr int64_t kNow = 1'741'600'000'000;  // 2025-03-10 09:46:40 UTC
constexpr int64_t kHour = 3'600'000;

// Builds a prompt in which only the listed types vary. The recommended type is Water whatever the
// list holds, so a case that lists Eyes first can tell "first listed type" apart from "recommended
// type", and an empty list still leaves a type to learn from.
CarePrompt prompt_of(std::vector<CareType> types) {
  return CarePrompt{.id = "prompt_1",
                    .kinds = {"low"},
                    .types = std::move(types),
                    .message = std::nullopt,
                    .timing_cue = "steady",
                    .rest_hint = std::nullopt,
                    .at = kNow - 60'000,
                    .recommended = CareType::Water};
}

// Every timer on, hourly, well into its interval and already announced, so a
// reset and a mark both show.
CareItemState busy_timer() {
  // 2'000'000 ms is a little over 33 minutes of the 60-minute interval. The start lies further
  // back than the last confirmation, so a reset that wrongly touched either of them would show as
  // a different number.
  return CareItemState{.enabled = true,
                       .interval_min = 60,
                       .elapsed_ms = 2'000'000,
                       .last_confirmed_at = kNow - 2'000'000,
                       .started_at = kNow - kHour,
                       .low_notified = true,
                       .due_notified = true};
}

// Each test gets a fresh fixture, so counters such as publish_count start at zero. Tests that loop
// over several cases share one host instead, and therefore put the store and state back at the top
// of each round and compare counters with a value read just before the command.
class RestModeTest : public testing::CommandFixture<> {
 protected:
  RestModeTest() {
    // The store is dated an hour before kNow and every care type is given the same busy timer, so
    // any difference between types after a command comes from that command or from the case's own
    // setup.
    start({.now = kNow, .created = kNow - kHour}, [](StoreData& d) {
      for (CareType type : kCareTypes) d.care.items[type] = busy_timer();
    }, add_rest_commands);
  }
};

TEST_F(RestModeTest, MistypedArgumentsAreRefusedBeforeAnythingChanges) {
  struct Case {
    // The command name. It is part of each row because the two commands share one table and one
    // set of checks.
    std::string name;
    std::string args;
    std::string expected;  // the whole text, or its start when it ends in ": "
  };
  // A missing key gives a fixed text that is compared whole. A wrong type gives a fixed start
  // only, since the detail after it is not pinned here. An explicit null for `active` is refused
  // with the wrong-type text, not the missing-key one, and one unknown word such as "tea" refuses
  // the whole list even though "movement" beside it is valid.
  const Case cases[] = {
      {"set_rest_active", "{}",
       "invalid args `active` for command `set_rest_active`: command set_rest_active missing required key active"},
      {"set_rest_active", R"({"active":1})", "invalid args `active` for command `set_rest_active`: "},
      {"set_rest_active", R"({"active":"true"})", "invalid args `active` for command `set_rest_active`: "},
      {"set_rest_active", R"({"active":null})", "invalid args `active` for command `set_rest_active`: "},
      {"rest_complete_real", "{}",
       "invalid args `types` for command `rest_complete_real`: command rest_complete_real missing required key "
       "types"},
      {"rest_complete_real", R"({"types":"movement"})", "invalid args `types` for command `rest_complete_real`: "},
      {"rest_complete_real", R"({"types":["movement","tea"]})",
       "invalid args `types` for command `rest_complete_real`: "},
  };
  // A standing prompt gives a wrongly accepted call something to drop: entering rest mode would
  // clear it, and the check after the loop would then fail.
  change_state([](HostState& s) { s.care.prompt = prompt_of({CareType::Water}); });
  // Memory and file are captured once, after the prompt is in place, and compared once after all
  // the rows. A single refused call that left a trace is enough to fail the comparison.
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    const std::string text = error(c.name, c.args);
    if (c.expected.ends_with(": ")) {
      // The size check demands some detail after the colon, so a message that stops at the prefix
      // does not pass.
      EXPECT_TRUE(text.starts_with(c.expected) && text.size() > c.expected.size()) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(testing::slurp(path()), file_before);
  HostStateLock state = host_->lock_state();
  EXPECT_FALSE(state->care.rest_active);
  EXPECT_TRUE(state->care.prompt);
  // Editing state through change_state does not count as a publication, so zero here means that no
  // refused command published.
  EXPECT_EQ(state->publish_count, 0u);
  EXPECT_EQ(snapshot_events(), 0u);
}

// --- rest mode -------------------------------------------------------------

TEST_F(RestModeTest, SwitchingRestModeDropsOrHoldsPromptsAndCountsOnlyTheEntry) {
  constexpr int64_t kLater = kNow + 600'000;  // past the start-up quiet time
  struct Case {
    std::string name;
    bool was_active;
    bool active;
    int64_t quiet_before;
    bool prompt_stays;
    int64_t quiet_after;
    int rest_enter_events;
  };
  // Entering drops the prompt and leaves the quiet time alone. Leaving keeps the prompt and holds
  // it for a minute from now, but does not shorten a longer hold: kLater + 120'000 beats kLater +
  // 60'000 and stays. Leaving when rest mode was already off adds no minute, so the old kNow
  // remains. Entering again still drops a prompt but sends no event, because only the change from
  // off to on is counted.
  const Case cases[] = {
      {"entering", false, true, kNow, false, kNow, 1},
      {"entering again", true, true, kNow, false, kNow, 0},
      {"leaving", true, false, kNow, true, kLater + 60'000, 0},
      {"leaving while held longer", true, false, kLater + 120'000, true, kLater + 120'000, 0},
      {"leaving while off", false, false, kNow, true, kNow, 0},
  };
  // The clock stands at kLater for every row, so a quiet time of kNow already lies ten minutes in
  // the past and a new hold has to be reckoned from kLater.
  clock_.set_ms(kLater);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each row, because the type dropped by an earlier row would otherwise still be
    // waiting and hide whether this row added it.
    change_store([](StoreData& d) { d.runtime.pending_types.clear(); });
    change_state([&](HostState& s) {
      s.care.rest_active = c.was_active;
      s.care.prompt = prompt_of({CareType::Eyes});
      // The guide is set together with the prompt because the two must share the same fate: both
      // are dropped on entering and both are kept on leaving.
      s.care.guide_key = "guide_1";
      s.care.prompt_quiet_until = c.quiet_before;
    });
    const int writes = fs_.calls(FsOp::Write);
    const size_t published = snapshot_events();

    const Json snap = snapshot("set_rest_active", c.active ? R"({"active":true})" : R"({"active":false})");

    {
      HostStateLock state = host_->lock_state();
      EXPECT_EQ(state->care.rest_active, c.active);
      EXPECT_EQ(state->care.prompt.has_value(), c.prompt_stays);
      EXPECT_EQ(state->care.guide_key.has_value(), c.prompt_stays);
      EXPECT_EQ(state->care.prompt_quiet_until, c.quiet_after);
    }
    EXPECT_EQ(snap["prompt"].is_null(), !c.prompt_stays);
    EXPECT_EQ(snapshot_events(), published + 1) << "every switch publishes, even one that changes nothing";
    // The page that made the call and the pages that listen must see the same state, so the
    // returned snapshot has to equal the published one.
    EXPECT_EQ(last_published(), snap);
    EXPECT_EQ(fs_.calls(FsOp::Write), writes) << "rest mode is never saved";
    EXPECT_TRUE(data().ai.prompt_outcomes.empty()) << "a prompt dropped by rest mode teaches nothing";
    // Only a completed rest restarts a timer: the dropped prompt's type waits
    // for the next prompt after the page closes.
    EXPECT_EQ(data().runtime.pending_types,
              c.prompt_stays ? std::vector<CareType>{} : std::vector<CareType>{CareType::Eyes});

    // The first row expects one event and the second none, which holds only if usage_events hands
    // over the events since its last call. It must therefore be read exactly once in each row, or
    // a leftover event would be counted in the next.
    const std::vector<TelemetryEvent> events = usage_events();
    ASSERT_EQ(events.size(), static_cast<size_t>(c.rest_enter_events));
    for (const TelemetryEvent& e : events) {
      EXPECT_EQ(e.event_name, "rest_enter");
      EXPECT_EQ(e.event_category, "rest");
      EXPECT_FALSE(e.props);
    }
  }
}

// --- completed rest ----------------------------------------------------------

TEST_F(RestModeTest, CompletedRestResetsEnabledTimersAndRecordsOneAwaySegmentForMovement) {
  const ActivitySegment closed{.id = "seg_a", .start = kNow - 60'000, .end = kNow - 30'000,
                               .state = ActivityState::Active};
  const ActivitySegment open_active{.id = "seg_b", .start = kNow - 30'000, .end = std::nullopt,
                                    .state = ActivityState::Active};
  const ActivitySegment open_idle{.id = "seg_b", .start = kNow - 30'000, .end = std::nullopt,
                                  .state = ActivityState::Idle};
  // The rest is stored as a one-second Away segment starting at the time of the command. Its id
  // carries that same time: with the clock at kNow + 5'000 it is "seg_rest_1741600005000".
  const ActivitySegment rest{.id = "seg_rest_" + std::to_string(kNow + 5'000), .start = kNow + 5'000,
                             .end = kNow + 6'000, .state = ActivityState::Away};
  // These are the open segments as they should look after a movement rest: same id, start and
  // state, with the end set to the moment the rest segment begins, so the two meet without a gap
  // or an overlap.
  ActivitySegment active_closed_now = open_active;
  active_closed_now.end = kNow + 5'000;
  ActivitySegment idle_closed_now = open_idle;
  idle_closed_now.end = kNow + 5'000;

  struct Case {
    std::string name;
    std::string args;
    std::vector<CareType> disabled;
    std::vector<ActivitySegment> segments_before;
    // The types whose timers restart: those named in the call and also enabled. Naming a type
    // twice restarts it once.
    std::vector<CareType> reset;
    std::vector<ActivitySegment> segments_after;
    // The types exactly as the page sent them, so duplicates and disabled types stay in. The empty
    // row needs Json::array(), because an empty brace list would make a JSON null.
    Json types_sent;
  };
  // The segment depends on whether movement was named, not on whether its timer is enabled: the
  // row without segments has movement disabled, resets nothing and still gains the rest segment.
  // Without movement in the call, an open segment stays open.
  const std::vector<Case> cases = {
      {"eyes alone", R"({"types":["eyes"]})", {}, {closed, open_active}, {CareType::Eyes}, {closed, open_active},
       {"eyes"}},
      {"a disabled type is left alone", R"({"types":["eyes","water"]})", {CareType::Eyes}, {}, {CareType::Water},
       {}, {"eyes", "water"}},
      {"movement twice ends the active stretch once", R"({"types":["movement","movement"]})", {}, {closed, open_active},
       {CareType::Movement}, {closed, active_closed_now, rest}, {"movement", "movement"}},
      // Left open before the rest segment, it would be counted up to now
      // beside the segment the next tick opens.
      {"an open idle segment ends too", R"({"types":["movement","water"]})", {}, {open_idle},
       {CareType::Movement, CareType::Water}, {idle_closed_now, rest}, {"movement", "water"}},
      {"a closed active segment stays as it was", R"({"types":["movement"]})", {}, {closed}, {CareType::Movement},
       {closed, rest}, {"movement"}},
      {"no segments yet", R"({"types":["movement"]})", {CareType::Movement}, {}, {}, {rest}, {"movement"}},
      {"nothing listed still saves and counts", R"({"types":[]})", {}, {open_active}, {}, {open_active},
       Json::array()},
  };
  clock_.set_ms(kNow + 5'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    change_store([&](StoreData& d) {
      for (CareType type : kCareTypes) {
        d.care.items[type] = busy_timer();
        // A pending dismissal is planted on every type, so a restart has to clear it and an
        // untouched timer has to keep it.
        d.care.items[type].dismissed_until_elapsed_ms = 5'000'000;
      }
      for (CareType type : c.disabled) d.care.items[type].enabled = false;
      d.segments = c.segments_before;
      d.events.clear();
      // Listed in the same order as the loop that builds still_waiting further down. The lists are
      // compared as vectors, so a different order would fail even with the same types in them.
      d.runtime.pending_types = {CareType::Movement, CareType::Eyes, CareType::Water};
    });
    const int writes = fs_.calls(FsOp::Write);
    const size_t published = snapshot_events();

    const Json snap = snapshot("rest_complete_real", c.args);

    const StoreData after = data();
    std::vector<CareType> still_waiting;
    for (CareType type : {CareType::Movement, CareType::Eyes, CareType::Water}) {
      SCOPED_TRACE(std::string(care_type_word(type)));
      // The expected timer starts as the one planted before the call and is changed only where
      // this row says so. Comparing whole items also catches a change to a field no one thought to
      // name.
      CareItemState expected = busy_timer();
      expected.dismissed_until_elapsed_ms = 5'000'000;
      if (std::find(c.disabled.begin(), c.disabled.end(), type) != c.disabled.end()) expected.enabled = false;
      if (std::find(c.reset.begin(), c.reset.end(), type) != c.reset.end()) {
        // A rest is not a confirmation: the last confirmation and the start
        // stay. A restarted timer no longer waits for a prompt.
        expected.elapsed_ms = 0;
        expected.low_notified = false;
        expected.due_notified = false;
        expected.dismissed_until_elapsed_ms.reset();
      } else {
        // A type that was not restarted keeps its place in the queue, including a disabled one.
        // With "eyes alone", Movement and Water are still waiting; with Eyes disabled and Water
        // reset, Movement and Eyes are.
        still_waiting.push_back(type);
      }
      EXPECT_EQ(after.care.items.at(type), expected);
    }
    EXPECT_EQ(after.runtime.pending_types, still_waiting);
    EXPECT_EQ(after.segments, c.segments_after);
    EXPECT_TRUE(after.events.empty()) << "a rest records no care event";
    const StoreData disk = on_disk();
    EXPECT_EQ(disk.care, after.care) << "the file holds the change";
    EXPECT_EQ(disk.segments, after.segments);
    // One write covers timers, segments and queue together, and it happens even when the list of
    // types is empty.
    EXPECT_EQ(fs_.calls(FsOp::Write), writes + 1);
    EXPECT_EQ(snapshot_events(), published + 1);
    EXPECT_EQ(last_published(), snap);
    // The snapshot must show the timer after the reset. Otherwise it stays at 2'000'000 although
    // the clock moved on five seconds, since the command itself counts no elapsed time.
    EXPECT_EQ(snap["care"]["items"]["eyes"]["elapsedMs"],
              std::find(c.reset.begin(), c.reset.end(), CareType::Eyes) != c.reset.end() ? 0 : 2'000'000);

    const std::vector<TelemetryEvent> events = usage_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_name, "rest_complete");
    EXPECT_EQ(events[0].event_category, "rest");
    ASSERT_TRUE(events[0].props);
    // The extra parentheses keep the commas inside the braces from being read by the macro as
    // separate arguments. The expected value is an object with the single key "types".
    EXPECT_EQ(*events[0].props, (Json{{"types", c.types_sent}}));
  }
}

TEST_F(RestModeTest, CompletedRestWhoseSaveFailsChangesNothing) {
  // The open segment matters: movement in the call would close it and add a rest segment, so a
  // change applied before the save and not taken back would show in memory.
  change_store([](StoreData& d) {
    d.segments = {ActivitySegment{.id = "seg_b", .start = kNow - 30'000, .end = std::nullopt,
                                  .state = ActivityState::Active}};
  });
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  // The wording of a system error differs between platforms, so the expected text is built from
  // the same error code instead of being written out.
  const std::string io = std::make_error_code(std::errc::io_error).message();

  // The save fails at the step that replaces the data file, so the old file must still be whole
  // and the new content must not have reached memory either.
  fs_.fail(FsOp::Rename);
  EXPECT_EQ(error("rest_complete_real", R"({"types":["movement","eyes"]})"),
            "保存失败，未写入：替换数据文件失败：" + io);
  fs_.heal_all();

  EXPECT_EQ(memory(), memory_before);
  EXPECT_EQ(testing::slurp(path()), file_before);
  EXPECT_TRUE(usage_events().empty());
  EXPECT_EQ(snapshot_events(), 0u);
}

// --- dismissed prompt -----------------------------------------------------------

TEST_F(RestModeTest, DismissingAPromptMarksItsTimersAndLearnsTheDismissal) {
  // Hourly timers with five minutes of grace fall linearly to 0 at the hour.
  constexpr int64_t kLevel15 = kHour - 495'000;
  // Water's elapsed time and the eyes switch vary by row. Eyes is due at the full hour in each of
  // them, so only being disabled or unlisted can keep its marks off.
  struct Case {
    std::string name;
    std::vector<CareType> prompt_types;
    int64_t water_elapsed;
    bool eyes_enabled;
    std::vector<CareType> pending_before;
    bool water_due_marked;
    std::vector<CareType> pending_after;
    std::optional<CareType> learned_type;
  };
  // Every copy of a listed type leaves the queue: Water, Eyes, Water becomes Eyes. That holds for
  // a disabled type too, though it gets no mark. The learned type is the first one listed, so Eyes
  // is learned in the third row although the prompt recommends Water. With no types listed, the
  // recommended Water is learned, and marks and queue stay as they were.
  const Case cases[] = {
      {"water due", {CareType::Water}, kHour, true, {CareType::Water, CareType::Eyes, CareType::Water}, true,
       {CareType::Eyes}, CareType::Water},
      {"water low", {CareType::Water}, kLevel15, true, {CareType::Eyes}, false, {CareType::Eyes}, CareType::Water},
      {"a disabled type gets no mark", {CareType::Eyes, CareType::Water}, kLevel15, false,
       {CareType::Eyes, CareType::Movement}, false, {CareType::Movement}, CareType::Eyes},
      {"a notice without types", {}, kHour, true, {CareType::Water}, false, {CareType::Water}, CareType::Water},
  };
  // Checks the figure the rows rely on. Past the five minutes of grace, 3'300'000 ms remain until
  // the hour, and 495'000 of them are left at kLevel15: 495'000 / 3'300'000 is 15 percent.
  ASSERT_NEAR(care_level({{CareType::Water, CareItemState{.enabled = true, .interval_min = 60,
                                                          .elapsed_ms = kLevel15}}},
                         CareType::Water),
              15.0, 1e-9);
  // Seven seconds past kNow, so a time stamped by the command cannot be confused with one from the
  // setup.
  clock_.set_ms(kNow + 7'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    change_store([&](StoreData& d) {
      for (CareType type : kCareTypes) {
        d.care.items[type] = busy_timer();
        // busy_timer comes already announced, which would hide the marks under test, so they are
        // taken off first.
        d.care.items[type].low_notified = false;
        d.care.items[type].due_notified = false;
      }
      d.care.items[CareType::Water].elapsed_ms = c.water_elapsed;
      d.care.items[CareType::Eyes].elapsed_ms = kHour;
      d.care.items[CareType::Eyes].enabled = c.eyes_enabled;
      d.runtime.pending_types = c.pending_before;
      d.runtime.last_proactive_at = kNow - kHour;
      d.rhythm.last_notify_at = kNow - kHour;
      d.ai.prompt_outcomes.clear();
    });
    change_state([&](HostState& s) {
      s.care.prompt = prompt_of(c.prompt_types);
      s.care.guide_key = "guide_1";
      s.desktop.cloud_hide_not_before = kNow + 60'000;
      // The two signals get opposite values, so an outcome that mixed them up or left both at
      // their default would fail.
      s.presence.context_signals.mobile_mode = true;
      s.presence.context_signals.after_sunset = false;
    });
    const size_t published = snapshot_events();

    const Json snap = snapshot("dismiss_prompt");

    {
      HostStateLock state = host_->lock_state();
      EXPECT_FALSE(state->care.prompt);
      EXPECT_FALSE(state->care.guide_key);
      // Zero lifts the planted minute during which the bubble had to stay.
      EXPECT_EQ(state->desktop.cloud_hide_not_before, 0);
    }
    EXPECT_TRUE(snap["prompt"].is_null());
    EXPECT_EQ(snapshot_events(), published + 1);

    const StoreData after = data();
    const bool water_listed =
        std::find(c.prompt_types.begin(), c.prompt_types.end(), CareType::Water) != c.prompt_types.end();
    const bool eyes_listed =
        std::find(c.prompt_types.begin(), c.prompt_types.end(), CareType::Eyes) != c.prompt_types.end();
    const CareItemState& water = after.care.items.at(CareType::Water);
    // Being listed is enough for the low mark, while the due mark also needs the timer to have run
    // out: at level 15 water is marked low only, at the full hour it gets both.
    EXPECT_EQ(water.low_notified, water_listed);
    EXPECT_EQ(water.due_notified, c.water_due_marked);
    EXPECT_EQ(water.elapsed_ms, c.water_elapsed) << "a dismissal resets nothing";
    // Named again after one more interval of counted time.
    EXPECT_EQ(water.dismissed_until_elapsed_ms,
              water_listed ? std::optional<int64_t>(c.water_elapsed + kHour) : std::nullopt);
    const CareItemState& eyes = after.care.items.at(CareType::Eyes);
    EXPECT_EQ(eyes.low_notified, eyes_listed && c.eyes_enabled);
    EXPECT_EQ(eyes.due_notified, eyes_listed && c.eyes_enabled);
    // Eyes stands at a full hour, so one more interval gives 2 * kHour, or 7'200'000 ms. A
    // disabled timer gets no such limit even when the prompt lists it.
    EXPECT_EQ(eyes.dismissed_until_elapsed_ms,
              eyes_listed && c.eyes_enabled ? std::optional<int64_t>(2 * kHour) : std::nullopt);
    EXPECT_FALSE(after.care.items.at(CareType::Movement).low_notified);
    EXPECT_EQ(after.runtime.pending_types, c.pending_after);
    EXPECT_EQ(after.runtime.last_proactive_at, kNow + 7'000);
    EXPECT_EQ(after.rhythm.last_notify_at, kNow + 7'000);
    ASSERT_EQ(after.ai.prompt_outcomes.size(), 1u);
    const PromptOutcome& outcome = after.ai.prompt_outcomes[0];
    EXPECT_EQ(outcome.action, "dismissed");
    EXPECT_EQ(outcome.at, kNow + 7'000);
    EXPECT_EQ(outcome.care_type, c.learned_type);
    EXPECT_TRUE(outcome.mobile);
    EXPECT_FALSE(outcome.after_sunset);
    // All four parts are compared with the file, because marks, queue, notice times and the
    // learned outcome have to be saved together.
    const StoreData disk = on_disk();
    EXPECT_EQ(disk.care, after.care) << "the dismissal is saved";
    EXPECT_EQ(disk.runtime, after.runtime);
    EXPECT_EQ(disk.rhythm, after.rhythm);
    EXPECT_EQ(disk.ai.prompt_outcomes, after.ai.prompt_outcomes);
  }
}

// The guide and the bubble's hold can outlast the prompt, so the command must still clear and
// publish them when there is no prompt to learn from.
TEST_F(RestModeTest, DismissingWithoutAPromptOnlyLetsTheBubbleGo) {
  change_state([](HostState& s) {
    s.care.guide_key = "guide_1";
    s.desktop.cloud_hide_not_before = kNow + 60'000;
  });
  const int writes = fs_.calls(FsOp::Write);

  const Json snap = snapshot("dismiss_prompt");

  EXPECT_EQ(fs_.calls(FsOp::Write), writes) << "nothing to save";
  EXPECT_TRUE(data().ai.prompt_outcomes.empty());
  HostStateLock state = host_->lock_state();
  EXPECT_FALSE(state->care.guide_key);
  EXPECT_EQ(state->desktop.cloud_hide_not_before, 0);
  EXPECT_EQ(state->publish_count, 1u);
  EXPECT_TRUE(snap.is_object());
}

TEST_F(RestModeTest, DismissalWhoseSaveFailsLeavesPromptStoreAndFileAsTheyWere) {
  change_store([](StoreData& d) { d.runtime.pending_types = {CareType::Water}; });
  // Kept as a separate copy so that the prompt in the state can be compared with it field by field
  // after the failed save.
  const CarePrompt prompt = prompt_of({CareType::Water});
  change_state([&](HostState& s) {
    s.care.prompt = prompt;
    s.care.guide_key = "guide_1";
    s.desktop.cloud_hide_not_before = kNow + 60'000;
  });
  const std::string memory_before = memory();
  const std::string file_before = testing::slurp(path());
  const std::string io = std::make_error_code(std::errc::io_error).message();

  fs_.fail(FsOp::Rename);
  EXPECT_EQ(error("dismiss_prompt"), "保存失败，未写入：替换数据文件失败：" + io);
  fs_.heal_all();

  EXPECT_EQ(memory(), memory_before) << "no mark or outcome without the save";
  EXPECT_EQ(testing::slurp(path()), file_before);
  {
    // These fields live outside the store, so restoring the store would not bring them back. They
    // may be cleared only once the save has succeeded. The inner block also releases the lock
    // before the command is called again.
    HostStateLock state = host_->lock_state();
    EXPECT_EQ(state->care.prompt, prompt) << "the prompt stays up, to be closed again";
    EXPECT_EQ(state->care.guide_key, "guide_1");
    EXPECT_EQ(state->desktop.cloud_hide_not_before, kNow + 60'000);
    EXPECT_EQ(state->publish_count, 0u);
  }

  // Closing it again once the disk works applies the whole dismissal.
  const Json snap = snapshot("dismiss_prompt");
  EXPECT_TRUE(snap["prompt"].is_null());
  EXPECT_TRUE(on_disk().runtime.pending_types.empty());
  // Exactly one outcome shows that the failed attempt left none behind to be saved along with the
  // second.
  EXPECT_EQ(on_disk().ai.prompt_outcomes.size(), 1u);
}

// --- the main window's close -----------------------------------------------------

TEST(RestModeClose, ClosingTheMainWindowEndsRestModeBeforeHidingIt) {
  // This test runs the whole application setup instead of the command fixture, since the close
  // handling is wired there. The folder, clock, file system and shell are declared before the host
  // and are therefore destroyed after it.
  TempFolder folder;
  FakeClock clock(kNow);
  FaultyFileSystem fs;
  RecordingShell shell;
  shell.set_data_folder(folder.path());
  SetupServices services{&clock, &fs, nullptr, [](std::shared_ptr<Host>) {}, "PNG"};
  auto host = setup_app(shell, services);
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(shell.desktop().window_exists("main")) << "a first start opens the main window";
  // Ten minutes on, so that the quiet time checked at the end can only come from leaving rest mode
  // now.
  clock.set_ms(kNow + 600'000);
  (void)host_set_rest_active(**host, true);

  EXPECT_TRUE(shell.request_close("main")) << "the main window is kept";
  // Work queued on the shell by the close has to run before the state and the window are checked.
  shell.run_pending();

  HostStateLock state = (*host)->lock_state();
  EXPECT_FALSE(state->care.rest_active);
  // 600'000 for the clock plus the 60'000 hold: closing the window leaves rest mode with the same
  // minute of quiet as switching it off from the page.
  EXPECT_EQ(state->care.prompt_quiet_until, kNow + 660'000);
  // Hidden is not the same as gone: the window must still exist, and this check also guards the
  // dereference that follows.
  ASSERT_TRUE(shell.desktop().window("main"));
  EXPECT_FALSE(shell.desktop().window("main")->visible);
}

}  // namespace
}  // namespace vemora
