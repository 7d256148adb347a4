// The bubble's commands and the notification samples as the page calls them:
// through the dispatcher on a recording shell, under a fake clock. Window
// work is posted, so the desktop is looked at after run_pending().

#include "desktop_ui/cloud_commands.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/async_runtime.h"
#include "host/dispatcher.h"
#include "host/host_state.h"
#include "host/publication.h"
#include "base/clock.h"
#include "platform/faulty_file_system.h"
#include "platform/fakes/recording_shell.h"
#include "platform/temp_folder.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "command_fixture.h"
#include "page_calls.h"

namespace vemora {
namespace cloud_commands_test {

using Json = nlohmann::json;
using testing::FaultyFileSystem;
using testing::TempFolder;

// Exercises the bubble and notification commands by name with JSON text, taking back either the
// resolved JSON or the rejection text. The fixture's helpers run the posted window work after the
// reply, so a test can then compare the host state, the publish count, the recorded desktop and
// the store. Host state, shell and clock are shared by the calls within one test, so call order
// matters and publish counts add up unless the test resets the state. Time moves only where a test
// advances the clock, which lets holds, quiet periods and preview ids be compared with exact
// values built on kNow.
constexpr int64_t kNow = 1'741'600'000'000;

// The loopback shell's display: 1440 x 900 with a 25-pixel top panel.
MonitorInfo display(double scale = 1.0, bool primary = true, std::string name = "main-display") {
  MonitorInfo m;
  m.name = std::move(name);
  m.label = m.name;
  // The area starts below the panel and ends at 25 + 875 = 900, the full height. It is in logical
  // pixels and stays the same for every scale, so expected physical rectangles are logical results
  // multiplied by the scale.
  m.work_area = ScreenRect{0, 25, 1440, 875};
  m.size = ScreenSize{1440, 900};
  m.scale_factor = scale;
  m.primary = primary;
  return m;
}

// Stands in for a prompt on show, raised one minute before kNow. Tests put it straight into
// care.prompt, so no scheduling has to run first.
CarePrompt water_prompt() {
  return CarePrompt{.id = "prompt_1",
                    .kinds = {"low"},
                    .types = {CareType::Water},
                    .message = std::nullopt,
                    .timing_cue = "steady",
                    .rest_hint = std::nullopt,
                    .at = kNow - 60'000,
                    .recommended = CareType::Water};
}

class CloudCommandsTest : public testing::CommandFixture<> {
 protected:
  // A display is set up front because cloud_preview is refused when there is none; tests that need
  // another layout replace the list.
  CloudCommandsTest() {
    start({.now = kNow, .created = kNow - 3'600'000, .telemetry = false}, nullptr, add_cloud_commands);
    shell_.desktop().set_monitors({display()});
  }

  // The JSON is taken before the posted work runs, so it shows the state at the reply, while
  // desktop checks made afterwards see the finished windows.
  Json snapshot(const std::string& name, std::string args = "{}") {
    Json snap = testing::resolved_json(shell_, name, std::move(args));
    shell_.run_pending();
    return snap;
  }
  // Pending work is run after a refusal too, so a refused command that had still posted window
  // work would show up in the desktop checks.
  std::string error(const std::string& name, std::string args = "{}") {
    std::string text = testing::rejected_text(shell_, name, std::move(args));
    shell_.run_pending();
    return text;
  }
  // The temporary lock lasts until the end of the return expression, so the count is copied while
  // the state is locked and nothing stays locked for the caller.
  uint64_t publishes() { return host_->lock_state()->publish_count; }
  // Writes the percentage into the store as given, without clamping, which lets the preview test
  // store 50 and 300.
  void set_font_scale(uint32_t percent) {
    change_store([percent](StoreData& d) { d.settings.access.font_scale = percent; });
  }
  // Empty when no window has the sample's label. A hidden sample window still counts as present,
  // so visibility has to be checked separately.
  std::optional<RecordedWindow> preview_window() { return shell_.desktop().window(kCloudPreviewLabel); }
};

TEST_F(CloudCommandsTest, RefusedCallsChangeNothingAndPublishNothing) {
  // A preview already in the state gives the refusals something to damage: its id must still be
  // preview_1 after each case.
  host_->lock_state()->desktop.preview = CloudPreview{.id = "preview_1", .action = PreviewAction::Gaze,
                                              .position = CloudPosition::TopLeft};
  struct Case {
    std::string name;
    std::string args;
    std::string expected;  // the whole text, or its start when it ends in ": "
    bool with_prompt = false;
    bool no_display = false;
  };
  // The first seven rows fail on their arguments: missing, negative, fractional, 4294967296 (one
  // past the largest 32-bit unsigned value), or an unknown word. The last two have valid arguments
  // and are refused because of the state, once for a current prompt and once for an empty display
  // list.
  const Case cases[] = {
      {"cloud_settle", "{}", "invalid args `ms` for command `cloud_settle`: "},
      {"cloud_settle", R"({"ms":-1})", "invalid args `ms` for command `cloud_settle`: "},
      {"cloud_settle", R"({"ms":1.5})", "invalid args `ms` for command `cloud_settle`: "},
      {"cloud_settle", R"({"ms":4294967296})", "invalid args `ms` for command `cloud_settle`: "},
      {"cloud_preview", R"({"position":"topLeft"})", "invalid args `action` for command `cloud_preview`: "},
      {"cloud_preview", R"({"action":"tea","position":"topLeft"})",
       "invalid args `action` for command `cloud_preview`: "},
      {"cloud_preview", R"({"action":"water","position":"middle"})",
       "invalid args `position` for command `cloud_preview`: "},
      {"cloud_preview", R"({"action":"water","position":"topLeft"})", std::string(kPreviewWhilePromptText), true},
      {"cloud_preview", R"({"action":"water","position":"topLeft"})", std::string(kNoDisplayText), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    if (c.with_prompt) host_->lock_state()->care.prompt = water_prompt();
    // Set on every round, so the row without a display cannot affect a row added after it.
    shell_.desktop().set_monitors(c.no_display ? std::vector<MonitorInfo>{} : std::vector<MonitorInfo>{display()});
    const std::string text = error(c.name, c.args);
    if (c.expected.ends_with(": ")) {
      // Only the fixed start is compared, but some detail must follow it; a message that stops at
      // the colon fails.
      EXPECT_TRUE(text.starts_with(c.expected) && text.size() > c.expected.size()) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    // Cleared before the checks so that a prompt set for one row does not cause the refusal in the
    // next.
    host_->lock_state()->care.prompt.reset();
    HostStateLock state = host_->lock_state();
    EXPECT_EQ(state->desktop.preview->id, "preview_1");
    EXPECT_EQ(state->desktop.cloud_hide_not_before, 0);
    EXPECT_EQ(state->publish_count, 0u);
  }
  EXPECT_FALSE(preview_window());
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(CloudCommandsTest, SettleSetsTheHoldCappedAndNeverOnlyRaisesIt) {
  struct Case {
    uint32_t ms;
    // An absolute time, not a length. Asking for 10'000 ms gives kNow + 5'500 because of the cap,
    // and asking for 0 gives kNow itself.
    int64_t hold;
  };
  // In call order: a later, shorter hold replaces a longer one.
  const Case cases[] = {{10'000, kNow + 5'500}, {3'000, kNow + 3'000}, {5'500, kNow + 5'500}, {0, kNow}};
  uint64_t published = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const Json snap = snapshot("cloud_settle", R"({"ms":)" + std::to_string(c.ms) + "}");
    EXPECT_TRUE(snap.contains("cloud")) << snap.dump();
    EXPECT_EQ(host_->lock_state()->desktop.cloud_hide_not_before, c.hold);
    // One publish per call, including the call that shortens the hold and the one with 0 ms.
    EXPECT_EQ(publishes(), ++published);
  }
}

// Closing takes one of two paths. With a prompt it records a dismissal and leaves the away
// question unremembered; without one it stores the inferred event's id and starts a quiet period
// of at least ten minutes. With neither a prompt nor an inferred event, the earlier closed id and
// the quiet time stay as they were.
TEST_F(CloudCommandsTest, CloseRemembersTheAwayQuestionOnlyWithoutAPrompt) {
  struct Case {
    std::string what;
    bool prompt;
    std::optional<std::string> inferred;
    std::optional<std::string> closed_before;
    std::optional<std::string> closed_after;
    int64_t quiet_after;  // the least prompt_quiet_until afterwards
    size_t dismissed;     // "dismissed" outcomes recorded
  };
  // Read from a fresh state rather than written as a number, so the rows that expect no change
  // follow whatever default make_host_state gives.
  const int64_t start_quiet = make_host_state(kNow).care.prompt_quiet_until;
  const Case cases[] = {
      {"away question", false, "evt_E", std::nullopt, "evt_E", kNow + 600'000, 0},
      {"a later question replaces the older", false, "evt_F", "evt_E", "evt_F", kNow + 600'000, 0},
      {"away without an inferred event", false, std::nullopt, "evt_E", "evt_E", start_quiet, 0},
      {"current prompt", true, "evt_G", std::nullopt, std::nullopt, start_quiet, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    change_store([&](StoreData& d) {
      // Outcomes are cleared for each row, so the dismissed count below belongs to this close
      // alone.
      d.ai.prompt_outcomes.clear();
      d.away = AwaySession{.id = "away_1", .start = kNow - 3'600'000, .end = kNow - 60'000,
                           .inferred_event_id = c.inferred, .asked = true};
    });
    {
      // Replacing the whole state also resets the publish count, which is why each row expects
      // exactly 1. The braces release the lock before the command is called.
      HostStateLock state = host_->lock_state();
      *state = make_host_state(kNow);
      state->desktop.closed_away_id = c.closed_before;
      // A hold still in the future shows that closing resets it to 0 instead of waiting for it to
      // pass.
      state->desktop.cloud_hide_not_before = kNow + 5'000;
      if (c.prompt) state->care.prompt = water_prompt();
    }
    const Json snap = snapshot("cloud_close");
    EXPECT_TRUE(snap["prompt"].is_null());
    {
      HostStateLock state = host_->lock_state();
      EXPECT_EQ(state->desktop.closed_away_id, c.closed_after);
      EXPECT_GE(state->care.prompt_quiet_until, c.quiet_after);
      // The lower bound alone would let an unwanted quiet period through, so rows that expect no
      // change are also compared exactly.
      if (c.quiet_after == start_quiet) {
        EXPECT_EQ(state->care.prompt_quiet_until, start_quiet);
      }
      EXPECT_FALSE(state->care.prompt);
      EXPECT_EQ(state->desktop.cloud_hide_not_before, 0);
      EXPECT_EQ(state->publish_count, 1u);
    }
    size_t dismissed = 0;
    // Each comparison adds 0 or 1, so outcomes with other actions are left out of the count.
    for (const PromptOutcome& o : testing::copy_of(*host_->store).ai.prompt_outcomes) dismissed += o.action == "dismissed";
    EXPECT_EQ(dismissed, c.dismissed);
  }
}

TEST_F(CloudCommandsTest, PreviewPutsTheSampleWindowInTheCornerSizedByTheFontScale) {
  struct Case {
    uint32_t font_scale;
    std::string position;
    CloudPosition corner;
    double scale;
    ScreenRect physical;
  };
  // Size grows with the font scale: 360 x 260 at 100, 385 x 295 at 125, 460 x 400 at 200. The side
  // margin stays 24, so at 125 on the right x = 1440 - 24 - 385 = 1031, and a display scale of 2
  // makes it 2062. Vertically the middle stays put: in the top corners 114 + 130 and 44 + 200 both
  // give 244.
  const Case cases[] = {
      {100, "topLeft", CloudPosition::TopLeft, 1.0, {24, 114, 360, 260}},
      {100, "bottomRight", CloudPosition::BottomRight, 1.0, {1056, 569, 360, 260}},
      {125, "bottomRight", CloudPosition::BottomRight, 1.0, {1031, 552, 385, 295}},
      {200, "topRight", CloudPosition::TopRight, 1.0, {956, 44, 460, 400}},
      // Stored scales outside 100..200 take the nearest end's size.
      {50, "bottomLeft", CloudPosition::BottomLeft, 1.0, {24, 569, 360, 260}},
      {300, "topRight", CloudPosition::TopRight, 1.0, {956, 44, 460, 400}},
      // Logical pixels times the display's scale.
      {125, "bottomRight", CloudPosition::BottomRight, 2.0, {2062, 1104, 770, 590}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.font_scale) + " " + c.position + " x" + std::to_string(c.scale));
    set_font_scale(c.font_scale);
    // A second display listed first: the primary one is used.
    shell_.desktop().set_monitors({display(3.0, false, "side"), display(c.scale)});
    // The preview id is built from the clock, so moving it gives each row its own id and a preview
    // left from the previous row cannot pass.
    clock_.advance_ms(1'000);
    const Json snap = snapshot("cloud_preview", R"({"action":"gaze","position":")" + c.position + R"("})");
    const std::string id = "preview_" + std::to_string(clock_.now_ms());
    EXPECT_EQ(snap["cloud"]["preview"], (Json{{"id", id}, {"action", "gaze"}, {"position", c.position}}));
    EXPECT_EQ(host_->lock_state()->desktop.preview,
              (CloudPreview{.id = id, .action = PreviewAction::Gaze, .position = c.corner}));
    const std::optional<RecordedWindow> window = preview_window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->rect, c.physical);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    EXPECT_NE(window->options.fragment.find("cloud-preview"), std::string::npos);
  }
}

TEST_F(CloudCommandsTest, ASecondPreviewReplacesTheFirstAndCloseHidesIt) {
  snapshot("cloud_preview", R"({"action":"water","position":"topLeft"})");
  clock_.advance_ms(250);
  const Json second = snapshot("cloud_preview", R"({"action":"movement","position":"bottomLeft"})");
  EXPECT_EQ(second["cloud"]["preview"]["id"], "preview_" + std::to_string(kNow + 250));
  EXPECT_EQ(second["cloud"]["preview"]["action"], "movement");
  size_t samples = 0;
  // Counts by label, because looking the window up by label could not reveal a second one.
  for (const RecordedWindow& w : shell_.desktop().windows()) samples += w.options.label == kCloudPreviewLabel;
  EXPECT_EQ(samples, 1u) << "one sample window, reused";
  EXPECT_EQ(preview_window()->rect, (ScreenRect{24, 569, 360, 260}));

  const Json closed = snapshot("cloud_preview_close");
  EXPECT_TRUE(closed["cloud"]["preview"].is_null());
  EXPECT_FALSE(host_->lock_state()->desktop.preview);
  ASSERT_TRUE(preview_window());
  // Closing hides the window and keeps it, while the preview in the state is cleared.
  EXPECT_FALSE(preview_window()->visible);
  // Two opens and one close, each publishing once.
  EXPECT_EQ(publishes(), 3u);
}

TEST_F(CloudCommandsTest, WindowFailuresDoNotStopThePreview) {
  // Creation fails for the sample's label, yet the command still resolves with the preview in its
  // snapshot and publishes. A window error does not undo the state change.
  shell_.desktop().fail(ShellCall::CreateWindow, "no window for you", 1, std::string(kCloudPreviewLabel));
  const Json snap = snapshot("cloud_preview", R"({"action":"water","position":"topRight"})");
  EXPECT_EQ(snap["cloud"]["preview"]["position"], "topRight");
  EXPECT_FALSE(preview_window());
  EXPECT_EQ(publishes(), 1u);

  // Closing with no sample window still clears and publishes.
  const Json closed = snapshot("cloud_preview_close");
  EXPECT_TRUE(closed["cloud"]["preview"].is_null());
  EXPECT_EQ(publishes(), 2u);
}

TEST_F(CloudCommandsTest, ActivateFocusesAnExistingBubbleAndPublishesNothing) {
  // No bubble yet: the snapshot comes back and the desktop is left alone.
  Json snap = snapshot("cloud_activate");
  EXPECT_TRUE(snap.contains("cloud"));
  EXPECT_TRUE(shell_.desktop().windows().empty());

  ASSERT_TRUE(ensure_cloud_window(shell_, kCloudLabel, false));
  ASSERT_TRUE(shell_.desktop().show_window(kCloudLabel));
  // Turned off beforehand so that the focusable check below proves the command turned it on.
  ASSERT_TRUE(shell_.desktop().set_window_focusable(kCloudLabel, false));
  snap = snapshot("cloud_activate");
  EXPECT_TRUE(snap.contains("cloud"));
  const std::optional<RecordedWindow> cloud = shell_.desktop().window(kCloudLabel);
  ASSERT_TRUE(cloud);
  EXPECT_TRUE(cloud->focusable);
  EXPECT_TRUE(cloud->focused);
  EXPECT_EQ(publishes(), 0u);
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(CloudCommandsTest, NotificationsAreGrantedAndTheSampleIsSentWithoutRecordingCare) {
  // A current prompt is in place to show that neither the sent sample nor the failed one clears
  // it.
  host_->lock_state()->care.prompt = water_prompt();

  EXPECT_EQ(snapshot("request_notifications"), Json("granted"));
  EXPECT_EQ(publishes(), 1u);
  // Taken after the permission request, so the comparison at the end covers only the two sample
  // calls.
  const std::string store_before = testing::pretty_of(*host_->store);

  EXPECT_TRUE(snapshot("preview_notification").is_null());
  ASSERT_EQ(shell_.desktop().notifications().size(), 1u);
  EXPECT_EQ(shell_.desktop().notifications()[0],
            (RecordedNotification{"Vemora", "这是一条预览通知，不会产生关怀记录。"}));

  shell_.desktop().fail(ShellCall::ShowNotification, "dbus is down");
  // The shell's own error text is passed on after the fixed prefix.
  EXPECT_EQ(error("preview_notification"), "通知发送失败：dbus is down");

  EXPECT_EQ(publishes(), 1u) << "the sample publishes nothing";
  EXPECT_TRUE(host_->lock_state()->care.prompt);
  EXPECT_EQ(testing::pretty_of(*host_->store), store_before);
}

}  // namespace
}  // namespace vemora
