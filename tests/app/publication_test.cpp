// Publication: the snapshot sent to the windows, the cloud bubble's window
// and its bookkeeping, and the tray refresh that rides along.

#include "host/publication.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/windows.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "helpers/page_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/snapshot_assembly.h"
#include "host/snapshot_frames.h"
#include "desktop_ui/tray_view.h"
#include "core/scoped_time_zone.h"
#include "base/clock.h"
#include "platform/file_system.h"
#include "platform/fakes/recording_shell.h"
#include "store/store_file.h"

namespace vemora {
namespace publication_test {

using testing::ScopedTimeZone;

// The epoch value is UTC milliseconds: 2025-03-11 16:00 UTC is midnight of the 12th in Shanghai,
// eight hours ahead. The tests therefore set that zone before they build a store or a host.
constexpr int64_t kMidnight = 1'741'708'800'000;  // 2025-03-12 00:00 in Asia/Shanghai
// 15:30 local time, 55,800,000 ms after midnight. Holds, toasts and session times below are
// offsets from this instant, so changing it moves them together.
constexpr int64_t kNow = kMidnight + 15 * 3'600'000 + 30 * 60'000;


// Only the id varies between tests; publication uses it as the bubble's key. The time is fixed at
// kNow and does not follow the desk's clock.
CarePrompt prompt(std::string id) {
  return CarePrompt{.id = std::move(id), .kinds = {"due"}, .types = {CareType::Water}, .at = kNow};
}

// Lists what is not a window call and lets the rest through, so a call kind added later counts as
// window work and shows up in the tests that expect none.
bool is_window_call(const RecordedCall& call) {
  switch (call.call) {
    case ShellCall::Emit:
    case ShellCall::SetTrayIcon:
    case ShellCall::SetTrayTooltip:
    case ShellCall::SetTrayTitle:
    case ShellCall::SetTrayMenu:
      return false;
    default:
      return true;
  }
}

// The same four tray calls that is_window_call rejects. Emit belongs to neither group, since
// sending a snapshot touches neither a window nor the tray.
bool is_tray_call(const RecordedCall& call) {
  return call.call == ShellCall::SetTrayTooltip || call.call == ShellCall::SetTrayMenu ||
         call.call == ShellCall::SetTrayIcon || call.call == ShellCall::SetTrayTitle;
}

// Puts the recorded calls on one line in the order they were made, for use in failure messages.
std::string describe(const std::vector<RecordedCall>& calls) {
  std::string text;
  for (const RecordedCall& c : calls) {
    text += std::string(shell_call_name(c.call)) + "(" + c.label + " " + c.detail + ") ";
  }
  return text;
}

// A running program as publication sees it: a recording desktop with one
// display, a store in memory and the host's clock in Shanghai.
class Desk {
 public:
  // Members are built in the order they are declared, not in the order written here. The store
  // takes fs_, and the host takes shell_, clock_ and store_, so those declarations must stay ahead
  // of their users.
  Desk()
      : store_(std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"),
                                       fresh_store_data(kMidnight), fs_)),
        host_(&shell_, store_, nullptr, make_host_state(kNow), clock_) {
    // Publication reaches the tray through this hook. The tests that compare tooltips and menus
    // after a publish depend on it being set.
    host_.publication.refresh_tray = refresh_tray;
    // The fallback display's geometry under a real name, at 150 % so that
    // the logical-to-physical step shows.
    shell_.desktop().set_monitors({laptop_display(1.5)});
  }

  Host& host() { return host_; }
  RecordingShell& shell() { return shell_; }
  RecordedDesktop& desktop() { return shell_.desktop(); }
  FakeClock& clock() { return clock_; }

  // The HostState lock is held for as long as the callback runs, so a callback should touch only
  // the state handed to it and not call back into the desk.
  void state(const std::function<void(HostState&)>& change) {
    HostStateLock locked = host_.lock_state();
    change(*locked);
  }
  // T can't be deduced from a lambda passed as a std::function, so callers name it, as in
  // read<bool>. The result is returned by value and is complete before the lock is released.
  template <class T>
  T read(const std::function<T(const HostState&)>& get) {
    HostStateLock locked = host_.lock_state();
    return get(*locked);
  }
  // Settings, sessions and care items live in the store under its own lock, apart from the
  // HostState lock that state() takes.
  void data(const std::function<void(StoreData&)>& change) {
    StoreLock locked = store_->lock();
    change(*locked);
  }

  // One publication with the desktop work it posted carried out, as the
  // event-loop thread does it right after.
  Snapshot publish() {
    // The snapshot is complete before the posted work runs. Pumping here lets a test check windows
    // and tray straight after publish(); a test about the queue itself must call publish_snapshot
    // directly.
    Snapshot snapshot = publish_snapshot(host_);
    shell_.run_pending();
    return snapshot;
  }

  // The window calls of one publication (pumped), the log cleared first.
  std::vector<RecordedCall> window_calls_of_publish() {
    // Setup calls are dropped by the clearing, and Emit and tray calls by the filter. An empty
    // result means the windows were left alone, not that nothing was sent.
    desktop().clear_calls();
    publish();
    std::vector<RecordedCall> calls = desktop().calls();
    std::erase_if(calls, [](const RecordedCall& c) { return !is_window_call(c); });
    return calls;
  }

  // Hands out a copy of the record, so it has to be fetched again after each publish. It is empty
  // while no window has the label.
  std::optional<RecordedWindow> cloud() { return desktop().window(kCloudLabel); }

 private:
  // Declared first so that the zone is in force while the other members are built and is restored
  // only after they are gone.
  ScopedTimeZone zone_{"Asia/Shanghai"};
  RealFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Store> store_;
  Host host_;
};

// --------------------------------------------------------------------------
// The window helpers.

TEST(CloudWindow, IsBuiltOnceAsAFloatingBubbleThatTakesTheMouse) {
  RecordingShell shell;
  ASSERT_TRUE(ensure_cloud_window(shell, kCloudLabel, false));
  // The last argument decides whether the window can be focused, as the two focusable checks below
  // show: false for the bubble, true for the preview.
  ASSERT_TRUE(ensure_cloud_window(shell, kCloudPreviewLabel, true));

  std::optional<RecordedWindow> cloud = shell.desktop().window(kCloudLabel);
  std::optional<RecordedWindow> preview = shell.desktop().window(kCloudPreviewLabel);
  ASSERT_TRUE(cloud && preview);
  // Both windows share every option in this loop; only the fragment and focusable differ. The
  // pointers refer to the two optionals above, which outlive the loop.
  for (const RecordedWindow* w : {&*cloud, &*preview}) {
    const WindowOptions& o = w->options;
    EXPECT_EQ(o.inner_size, (ScreenSize{360, 260}));
    EXPECT_FALSE(o.visible);
    EXPECT_TRUE(o.transparent);
    EXPECT_FALSE(o.decorations);
    EXPECT_FALSE(o.resizable);
    EXPECT_FALSE(o.minimizable);
    EXPECT_FALSE(o.maximizable);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_TRUE(o.visible_on_all_workspaces);
    EXPECT_FALSE(o.focused) << o.label << " must not steal the focus when it shows";
    EXPECT_FALSE(w->click_through) << o.label;
  }
  EXPECT_EQ(cloud->options.fragment, "cloud");
  EXPECT_EQ(preview->options.fragment, "cloud-preview");
  EXPECT_FALSE(cloud->options.focusable) << "the bubble never takes typing away";
  EXPECT_TRUE(preview->options.focusable);

  // An existing window is left alone.
  shell.desktop().clear_calls();
  // A repeated call reports success without a single desktop call, so callers may ask for the
  // window each time they need it.
  ASSERT_TRUE(ensure_cloud_window(shell, kCloudLabel, false));
  EXPECT_TRUE(shell.desktop().calls().empty()) << describe(shell.desktop().calls());
}

TEST(CloudWindow, BuildFailureIsReportedButAClickThroughFailureIsNot) {
  RecordingShell shell;
  // The failure is used up by the one creation it hits. That is why the second attempt below, on
  // the same shell, can build the window.
  shell.desktop().fail(ShellCall::CreateWindow, "no compositor");
  EXPECT_FALSE(ensure_cloud_window(shell, kCloudLabel, false));
  EXPECT_FALSE(shell.window_exists(kCloudLabel));

  shell.desktop().fail(ShellCall::SetWindowClickThrough, "unsupported");
  // The result says whether the window exists, not whether every property could be set: a window
  // without its click-through setting is still usable.
  EXPECT_TRUE(ensure_cloud_window(shell, kCloudLabel, false));
  EXPECT_TRUE(shell.window_exists(kCloudLabel));
}

TEST(CloudWindow, MoveScalesToPhysicalPixelsRoundingHalfAwayFromZero) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ScreenRect rect;
    double scale;
    std::string position;
    std::string size;
  };
  // Each row is logical rectangle, scale, then the expected position and size. In the fourth, x
  // becomes 4,000,000,000 and is held at the signed 32-bit limit, while the width becomes
  // 8,000,000,000 and is held at the unsigned one. A scale that is not a number gives zeros. A
  // negative scale turns 10 into -10 for the position, but a size can't go below 0.
  for (const Case& c : std::vector<Case>{
           {{1056, 569, 360, 260}, 1.0, "1056,569", "360x260"},
           {{1056, 569, 360, 260}, 1.5, "1584,854", "540x390"},  // 853.5 rounds up
           {{-1, -3, 3, 1}, 1.5, "-2,-5", "5x2"},                 // -1.5 and -4.5 round away from zero
           {{2'000'000'000, -2'000'000'000, 4'000'000'000u, 1}, 2.0, "2147483647,-2147483648", "4294967295x2"},
           {{10, 10, 10, 10}, kNaN, "0,0", "0x0"},
           {{10, 10, 10, 10}, -1.0, "-10,-10", "0x0"},
       }) {
    RecordingShell shell;
    ASSERT_TRUE(ensure_cloud_window(shell, kCloudLabel, false));
    shell.desktop().clear_calls();
    ASSERT_TRUE(move_cloud_window(shell, kCloudLabel, c.rect, c.scale));
    // Comparing the whole log fixes the order, position before size, and also rules out any
    // further call.
    EXPECT_EQ(shell.desktop().calls(),
              (std::vector<RecordedCall>{{ShellCall::SetWindowPosition, "cloud", c.position},
                                         {ShellCall::SetWindowSize, "cloud", c.size}}))
        << c.position;
  }
}

TEST(CloudWindow, MoveNeedsTheWindowAndSizesEvenWhenTheMoveFails) {
  RecordingShell shell;
  // Without the window the move returns false and makes no desktop call, so there is nothing to
  // undo.
  EXPECT_FALSE(move_cloud_window(shell, kCloudLabel, {0, 0, 10, 10}, 1.0));
  EXPECT_TRUE(shell.desktop().calls().empty());

  ASSERT_TRUE(ensure_cloud_window(shell, kCloudLabel, false));
  shell.desktop().fail(ShellCall::SetWindowPosition, "refused");
  // True here means the window was there, not that each call worked. The refused position does not
  // hold back the size: 10 x 20 at scale 2 becomes 20 x 40.
  EXPECT_TRUE(move_cloud_window(shell, kCloudLabel, {0, 0, 10, 20}, 2.0));
  EXPECT_EQ(shell.desktop().window(kCloudLabel)->rect.width, 20u);
  EXPECT_EQ(shell.desktop().window(kCloudLabel)->rect.height, 40u);
}

// Each failed query has its own fallback: unknown visibility counts as hidden, unknown
// minimization as not minimized. Hence the last row expects true although the window really is
// minimized.
TEST(MainWindowVisible, ShownAndNotMinimizedWithFailedQueriesReadHarmlessly) {
  struct Case {
    std::string name;
    bool exists;
    bool visible;
    bool minimized;
    std::optional<ShellCall> failing;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{
           {"no window", false, false, false, std::nullopt, false},
           {"hidden", true, false, false, std::nullopt, false},
           {"shown", true, true, false, std::nullopt, true},
           {"minimized", true, true, true, std::nullopt, false},
           {"visibility unknown", true, true, false, ShellCall::IsWindowVisible, false},
           {"minimized unknown", true, true, true, ShellCall::IsWindowMinimized, true},
       }) {
    RecordingShell shell;
    if (c.exists) {
      ASSERT_TRUE(shell.create_window(WindowOptions{.label = "main", .fragment = "main", .visible = c.visible}));
      ASSERT_TRUE(shell.desktop().set_window_minimized("main", c.minimized));
    }
    // Armed only after the window is set up, so that the failure meets the query under test.
    if (c.failing) shell.desktop().fail(*c.failing, "lost");
    EXPECT_EQ(is_main_window_visible(shell), c.expected) << c.name;
  }
}

// --------------------------------------------------------------------------
// The snapshot sent.

TEST(Publish, SendsTheReturnedSnapshotOnceToEveryWindowWithARisingVersion) {
  Desk desk;
  // Only the main window is made here. The publication builds the bubble's window itself, and does
  // so before it sends, since even the first event is delivered to "cloud".
  ASSERT_TRUE(desk.shell().create_window(WindowOptions{.label = "main", .fragment = "main"}));

  const Snapshot first = desk.publish();
  // The later time gives the second frame a change to carry besides the version.
  desk.clock().advance_ms(1000);
  const Snapshot second = desk.publish();

  EXPECT_EQ(first.version, 1u);
  EXPECT_EQ(second.version, 2u);
  EXPECT_EQ(second.now, kNow + 1000);
  // The counter in the state matches the last version sent, so versions run on from it without
  // gaps.
  EXPECT_EQ(desk.read<uint64_t>([](const HostState& s) { return s.publish_count; }), 2u);

  const std::vector<EmittedEvent> events = desk.shell().events();
  ASSERT_EQ(events.size(), 2u) << "one event per publication";
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].name, "tova://snapshot");
    EXPECT_FALSE(events[i].target) << "every window";
    EXPECT_EQ(events[i].delivered_to, (std::vector<std::string>{"main", "cloud"}));
  }
  // The first frame is the whole snapshot, the next only what changed; a
  // page applying both holds the second snapshot.
  EXPECT_EQ(events[0].payload, *first.frame.text);
  EXPECT_EQ(events[1].payload, *second.frame.text);
  // The model has to take the frames in the order sent: the second is a delta whose base is the
  // first and means nothing on its own.
  testing::PageModel page;
  ASSERT_EQ(page.take(events[0].payload), testing::PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(frame_snapshot_to_json(first)));
  ASSERT_EQ(page.take(events[1].payload), testing::PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(frame_snapshot_to_json(second)));
  const nlohmann::json delta = nlohmann::json::parse(events[1].payload);
  EXPECT_EQ(delta["base"], 1);
  EXPECT_FALSE(delta["members"].contains("settings")) << "an unchanged member is not sent again";
}

TEST(Publish, WithoutADisplayStillSendsAndRefreshesTheTray) {
  Desk desk;
  // With no monitor there is no work area to place a bubble in, while sending and the tray need
  // none.
  desk.desktop().set_monitors({});
  // The tray has to exist before the publication for a refresh to change it. Its own calls are
  // cleared from the log below.
  ASSERT_TRUE(build_tray(desk.host(), build_snapshot(desk.host()), "png"));
  desk.state([](HostState& s) {
    s.care.prompt = prompt("prompt_1");
    s.desktop.toast_text = "已记录";
    s.desktop.toast_until = kNow + 3500;
  });
  desk.desktop().clear_calls();

  const Snapshot snapshot = desk.publish();
  // The snapshot's active flag follows the prompt, whereas cloud_shown follows the window. Here
  // the two differ on purpose: a page still learns of the prompt although no bubble can come up.
  EXPECT_TRUE(snapshot.cloud.active);
  ASSERT_EQ(desk.shell().events().size(), 1u);
  EXPECT_EQ(desk.shell().events()[0].payload, *snapshot.frame.text);
  EXPECT_EQ(desk.desktop().tray().tooltip, "Vemora · 已记录");
  EXPECT_FALSE(desk.cloud()->visible) << "no display, no bubble";
  EXPECT_FALSE(desk.read<bool>([](const HostState& s) { return s.desktop.cloud_shown; }));
}

TEST(Publish, WithoutAShellKeepsTheBookkeepingAndSendsNothing) {
  ScopedTimeZone zone("Asia/Shanghai");
  RealFileSystem fs;
  FakeClock clock(kNow);
  auto store = std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"),
                                       fresh_store_data(kMidnight), fs);
  // Desk always supplies a shell, so this host is put together by hand with a null one. The store
  // and the clock are declared before it and outlive it.
  Host host(nullptr, store, nullptr, make_host_state(kNow), clock);
  host.publication.refresh_tray = refresh_tray;
  // The temporary lock lasts until the end of the statement, so it is released again before
  // publish_snapshot is called.
  host.lock_state()->desktop.toast_text = "已记录";
  // One millisecond in the past, which makes the toast expired at the first publication.
  host.lock_state()->desktop.toast_until = kNow - 1;

  EXPECT_EQ(publish_snapshot(host).version, 1u);
  EXPECT_EQ(publish_snapshot(host).version, 2u);
  EXPECT_FALSE(host.lock_state()->desktop.toast_text) << "an expired toast is cleared all the same";
}

// --------------------------------------------------------------------------
// The bubble.

TEST(Bubble, ComesUpInTheLatchedCornerAndAnIdlePublishMakesNoWindowCall) {
  Desk desk;
  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_1"); });

  const std::vector<RecordedCall> first = desk.window_calls_of_publish();
  std::optional<RecordedWindow> cloud = desk.cloud();
  ASSERT_TRUE(cloud);
  EXPECT_TRUE(cloud->visible);
  EXPECT_FALSE(cloud->always_on_bottom);
  // Bottom-right of a 1440 x 875 work area at (0, 25) is (1056, 569), 360 x 260
  // logical; at 150 % that is (1584, 854), 540 x 390.
  EXPECT_EQ(cloud->rect, (ScreenRect{1584, 854, 540, 390})) << describe(first);
  EXPECT_TRUE(desk.read<bool>([](const HostState& s) { return s.desktop.cloud_shown; }));
  // For a care prompt the bubble's key is the prompt's id. A different key is how a new bubble is
  // told from the one already up.
  EXPECT_EQ(desk.read<std::optional<std::string>>([](const HostState& s) { return s.desktop.cloud_key; }), "prompt_1");

  // Only the time moves between these publications. The bubble must not be moved or shown again
  // each second while its key and place are the same.
  for (int i = 0; i < 3; ++i) {
    desk.clock().advance_ms(1000);
    const std::vector<RecordedCall> idle = desk.window_calls_of_publish();
    EXPECT_TRUE(idle.empty()) << describe(idle);
  }

  // A larger font scale is a new placement of the same bubble.
  desk.data([](StoreData& d) { d.settings.access.font_scale = 150; });
  desk.window_calls_of_publish();
  // 410 x 330 at (1006, 534) logical.
  EXPECT_EQ(desk.cloud()->rect, (ScreenRect{1509, 801, 615, 495}));
}

TEST(Bubble, ANewPromptRelatchesTheCornerAndAGuideKeepsThePlace) {
  Desk desk;
  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_1"); });
  desk.publish();
  ASSERT_EQ(desk.cloud()->rect, (ScreenRect{1584, 854, 540, 390}));

  // The setting changes while the bubble is up: it stays where it is.
  desk.data([](StoreData& d) { d.settings.notify.cloud_position = CloudPosition::TopLeft; });
  // A hold that is still ahead, set so that the reset to 0 after the next prompt can be seen.
  desk.state([](HostState& s) { s.desktop.cloud_hide_not_before = kNow + 5000; });
  EXPECT_TRUE(desk.window_calls_of_publish().empty());
  EXPECT_EQ(desk.publish().cloud.position, CloudPosition::BottomRight);

  // A new prompt comes up in the corner the settings name now, and the
  // hold of the old one does not carry over.
  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_2"); });
  const Snapshot replaced = desk.publish();
  EXPECT_EQ(replaced.cloud.position, CloudPosition::TopLeft);
  EXPECT_EQ(desk.cloud()->rect, (ScreenRect{36, 171, 540, 390})) << "(24, 114) logical";
  EXPECT_EQ(desk.read<int64_t>([](const HostState& s) { return s.desktop.cloud_hide_not_before; }), 0);

  // The user starts a guide from the bubble; the guide takes it over where
  // it is (the guide's start hands the bubble its key).
  desk.data([](StoreData& d) {
    // A third corner, so that reading the setting again by mistake would move the bubble and show
    // up as a window call.
    d.settings.notify.cloud_position = CloudPosition::BottomLeft;
    d.guide = GuideSession{.id = "guide_1", .type = CareType::Eyes, .step = GuideStep::Running,
                           .started_at = kNow, .ends_at = kNow + 20'000, .duration_ms = 20'000};
  });
  desk.state([](HostState& s) {
    s.care.prompt.reset();
    // With guide_key and cloud_key both at guide_1, publication sees the same bubble as before.
    // The corner and the hold therefore survive, unlike in the step with prompt_2.
    s.care.guide_key = "guide_1";
    s.desktop.cloud_key = "guide_1";
    s.desktop.cloud_hide_not_before = kNow + 4000;
  });
  EXPECT_TRUE(desk.window_calls_of_publish().empty());
  EXPECT_EQ(desk.read<int64_t>([](const HostState& s) { return s.desktop.cloud_hide_not_before; }), kNow + 4000);
  EXPECT_EQ(desk.read<CloudPosition>([](const HostState& s) { return s.desktop.cloud_corner; }), CloudPosition::TopLeft);
}

TEST(Bubble, HidesOnlyFromTheHoldTimeOn) {
  Desk desk;
  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_1"); });
  desk.publish();
  ASSERT_TRUE(desk.cloud()->visible);

  // The user touched the bubble (hold for 3 s), then the prompt went.
  desk.state([](HostState& s) {
    s.care.prompt.reset();
    s.desktop.cloud_hide_not_before = kNow + 3000;
  });
  // One millisecond before the hold ends. The prompt is already gone, so the hold alone keeps the
  // bubble up.
  desk.clock().set_ms(kNow + 2999);
  EXPECT_TRUE(desk.window_calls_of_publish().empty());
  EXPECT_TRUE(desk.cloud()->visible);

  // The end of the hold is inclusive: at exactly kNow + 3000 the bubble goes down.
  desk.clock().set_ms(kNow + 3000);
  const std::vector<RecordedCall> hide = desk.window_calls_of_publish();
  // The window is hidden first and its always-on-bottom setting cleared after. No move or resize
  // belongs to a hide.
  EXPECT_EQ(hide, (std::vector<RecordedCall>{{ShellCall::HideWindow, "cloud", ""},
                                             {ShellCall::SetWindowAlwaysOnBottom, "cloud", "false"}}))
      << describe(hide);
  EXPECT_FALSE(desk.cloud()->visible);
  // The checks run inside the callback so that all four fields are read under one lock. Key, place
  // and hold are cleared together, which leaves nothing behind for the next bubble.
  desk.state([](HostState& s) {
    EXPECT_FALSE(s.desktop.cloud_shown);
    EXPECT_FALSE(s.desktop.cloud_key);
    EXPECT_EQ(s.desktop.cloud_place_key, "");
    EXPECT_EQ(s.desktop.cloud_hide_not_before, 0);
  });

  // Nothing more to hide.
  desk.clock().advance_ms(1000);
  // With cloud_shown already false, a later publication doesn't hide the window a second time.
  EXPECT_TRUE(desk.window_calls_of_publish().empty());
}

TEST(Bubble, AnAwayQuestionLeftAloneGoesDownOnceItsRecordIsStale) {
  Desk desk;
  // The absence ended 29 minutes before the first publication, so its question is still fresh
  // then.
  const int64_t ended = kNow - 29 * 60'000;
  desk.data([&](StoreData& d) {
    d.away = AwaySession{.id = "away_1", .start = ended - 20 * 60'000, .end = ended,
                         .inferred_event_id = "evt_away", .asked = true};
  });
  desk.publish();
  ASSERT_TRUE(desk.cloud() && desk.cloud()->visible);
  // The key is "away_" followed by the id of the inferred event, not the session's own id, away_1.
  EXPECT_EQ(desk.read<std::optional<std::string>>([](const HostState& s) { return s.desktop.cloud_key; }),
            "away_evt_away");

  // Exactly 30 minutes after the end still counts as fresh; the question goes stale one
  // millisecond later.
  desk.clock().set_ms(ended + 30 * 60'000);
  EXPECT_TRUE(desk.publish().cloud.active) << "the question waits half an hour";
  EXPECT_TRUE(desk.cloud()->visible);

  // Going stale is no close: the bubble lets the question go, and the record
  // stays for the main window.
  desk.clock().set_ms(ended + 30 * 60'000 + 1);
  const Snapshot stale = desk.publish();
  EXPECT_FALSE(stale.cloud.active);
  EXPECT_FALSE(desk.cloud()->visible);
  EXPECT_TRUE(stale.away && stale.away->asked);
  desk.state([](HostState& s) {
    EXPECT_FALSE(s.desktop.cloud_shown);
    // closed_away_id stays unset, which keeps a question that timed out apart from one that was
    // closed.
    EXPECT_FALSE(s.desktop.closed_away_id);
  });
}

TEST(Bubble, ARealBubbleHidesThePreviewAndTakesItOutOfTheSentSnapshot) {
  Desk desk;
  // The preview's window is built and shown by hand, because here only its hiding is up to the
  // publication.
  ASSERT_TRUE(ensure_cloud_window(desk.shell(), kCloudPreviewLabel, true));
  ASSERT_TRUE(desk.shell().show_window(kCloudPreviewLabel));
  desk.state([](HostState& s) { s.desktop.preview = CloudPreview{.id = "preview_1", .action = PreviewAction::Gaze}; });

  // No bubble: the preview stays.
  EXPECT_TRUE(desk.publish().cloud.preview);
  EXPECT_TRUE(desk.desktop().window(kCloudPreviewLabel)->visible);

  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_1"); });
  desk.shell().clear_events();
  const Snapshot snapshot = desk.publish();
  EXPECT_FALSE(snapshot.cloud.preview);
  // The preview is dropped from the state as well as from the snapshot, so it does not return with
  // the next publication.
  EXPECT_FALSE(desk.read<bool>([](const HostState& s) { return s.desktop.preview.has_value(); }));
  ASSERT_EQ(desk.shell().events().size(), 1u);
  EXPECT_EQ(desk.shell().events()[0].payload, *snapshot.frame.text);
  // The member is sent as an explicit null. Frames after the first carry only changes, so merely
  // leaving it out would let a page keep the old preview.
  EXPECT_NE(desk.shell().events()[0].payload.find("\"preview\":null"), std::string::npos);
  EXPECT_FALSE(desk.desktop().window(kCloudPreviewLabel)->visible);
  EXPECT_TRUE(desk.cloud()->visible);
}

TEST(Bubble, AFailedShowStillCountsAsShown) {
  Desk desk;
  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_1"); });
  // Fails a single ShowWindow call, and only for the window labelled "cloud".
  desk.desktop().fail(ShellCall::ShowWindow, "busy", 1, "cloud");
  desk.publish();
  EXPECT_FALSE(desk.cloud()->visible);
  // The flag records the decision to show. The call itself runs later from the posted work, and
  // its failure does not turn the flag back.
  EXPECT_TRUE(desk.read<bool>([](const HostState& s) { return s.desktop.cloud_shown; }));
}

TEST(Bubble, ADestroyedWindowIsBuiltAgain) {
  Desk desk;
  // This publication has no bubble to show but still builds the window, which gives the next line
  // something to destroy.
  desk.publish();
  ASSERT_TRUE(desk.desktop().destroy_window(kCloudLabel));
  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_1"); });
  desk.publish();
  ASSERT_TRUE(desk.cloud());
  EXPECT_TRUE(desk.cloud()->visible);
}

// --------------------------------------------------------------------------
// Threads: no desktop call is made under the HostState lock.

TEST(PublishThreads, WindowAndTrayWorkWaitsForTheEventLoopInOrder) {
  Desk desk;
  ASSERT_TRUE(build_tray(desk.host(), build_snapshot(desk.host()), "png"));
  // The bubble's window exists already, as after start-up: its creation is
  // the one call a publication makes itself, before it takes the lock.
  ASSERT_TRUE(ensure_cloud_window(desk.shell(), kCloudLabel, false));
  desk.desktop().clear_calls();

  // Show, then hide, both decided before the loop runs.
  desk.state([](HostState& s) {
    s.care.prompt = prompt("prompt_1");
    s.desktop.toast_text = "已记录";
    s.desktop.toast_until = kNow + 3500;
  });
  // Calls publish_snapshot directly instead of publish(), which would pump the queue and carry out
  // the show before the hide is decided.
  publish_snapshot(desk.host());
  desk.state([](HostState& s) { s.care.prompt.reset(); });
  publish_snapshot(desk.host());

  std::vector<RecordedCall> before = desk.desktop().calls();
  // Emit is left out because a publication sends its frame itself rather than posting it. Only
  // window and tray work has to wait for the loop.
  std::erase_if(before, [](const RecordedCall& c) { return c.call == ShellCall::Emit; });
  EXPECT_TRUE(before.empty()) << "made under the lock: " << describe(before);
  EXPECT_FALSE(desk.cloud()->visible);

  ASSERT_GT(desk.shell().run_pending(), 0u);
  std::vector<RecordedCall> after = desk.desktop().calls();
  std::erase_if(after, [](const RecordedCall& c) { return c.call == ShellCall::Emit; });
  // Gives the index of the first such call, or the size of the list if there is none, so a missing
  // show fails the comparison below.
  auto position = [&](ShellCall call) {
    return std::ranges::find(after, call, &RecordedCall::call) - after.begin();
  };
  EXPECT_LT(position(ShellCall::ShowWindow), position(ShellCall::HideWindow)) << describe(after);
  EXPECT_FALSE(desk.cloud()->visible) << "the later publication has the last word";
  EXPECT_TRUE(std::ranges::any_of(after, is_tray_call));
}

TEST(PublishThreads, ConcurrentPublishersSendEveryVersionInOrder) {
  Desk desk;
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // The four threads make 100 publications in all, with no pause between them, to provoke
      // overlapping ones.
      for (int i = 0; i < kEach; ++i) publish_snapshot(desk.host());
    });
  }
  for (std::thread& t : threads) t.join();
  desk.shell().run_pending();

  const std::vector<EmittedEvent> events = desk.shell().events();
  ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kEach));
  // Event i has to carry sequence number and version i + 1. This holds only if taking a number and
  // sending its frame can't interleave between threads; otherwise a page could receive version 8
  // before 7.
  for (size_t i = 0; i < events.size(); ++i) {
    const nlohmann::json frame = nlohmann::json::parse(events[i].payload);
    EXPECT_EQ(frame["seq"], i + 1) << i;
    // A whole frame keeps the version inside "snapshot", a delta inside "members". The kind is
    // checked first because indexing a const json with an absent key is not allowed. The version
    // changes with each publication, so a delta always includes it.
    const nlohmann::json& version =
        frame["snapshotFrame"] == "whole" ? frame["snapshot"]["version"] : frame["members"]["version"];
    EXPECT_EQ(version, i + 1) << i;
  }
}


// --------------------------------------------------------------------------
// The monitor's publication.

// While nothing of ours is on screen the monitor's publication builds only
// the tray's part of the snapshot: the tray must follow every change exactly
// as the whole publication makes it follow, and no frame is made.
TEST(PublishTick, WithNoPageShownTheTrayFollowsEveryChangeAsAWholePublicationWould) {
  struct Change {
    const char* name;
    std::function<void(StoreData&)> change;
  };
  // The changes add up: each is applied on top of those before it, to both desks. The order
  // matters, since the third step ends the pause begun by the second.
  const std::vector<Change> changes = {
      {"water overdue", [](StoreData& d) { d.care.items[CareType::Water].elapsed_ms = 5 * 3'600'000; }},
      {"paused", [](StoreData& d) { d.runtime.paused = true; }},
      {"resumed, cup of 300 mL",
       [](StoreData& d) {
         d.runtime.paused = false;
         d.settings.care[CareType::Water].cup_ml = 300;
       }},
      {"muted", [](StoreData& d) { d.runtime.mute_until = kNow + 3'600'000; }},
      {"a trip under way",
       [](StoreData& d) {
         Trip trip;
         trip.id = "trip_1";
         trip.place.name = "滨江步道";
         trip.status = "away";
         trip.started_at = kNow - 600'000;
         trip.ends_at = kNow + 1'800'000;
         d.travel.active = trip;
       }},
      {"manual session running",
       [](StoreData& d) {
         d.settings.work.mode = WorkMode::Manual;
         d.runtime.manual_session_start = kNow;
       }},
      {"status line off", [](StoreData& d) { d.settings.desktop.tray_show_status = false; }},
  };
  // Two desks go through identical changes and clock steps. One uses publish_tick and the other
  // the whole publication, which serves as the reference.
  Desk ticked;
  Desk published;
  for (Desk* desk : {&ticked, &published}) {
    desk->shell().set_page_shown(false);
    ASSERT_TRUE(build_tray(desk->host(), build_snapshot(desk->host()), "png"));
    ASSERT_TRUE(ensure_cloud_window(desk->shell(), kCloudLabel, false));
  }
  // A copy of the tray as first built, kept for the comparison after the loop.
  const RecordedTray built = ticked.desktop().tray();
  for (const Change& c : changes) {
    for (Desk* desk : {&ticked, &published}) {
      desk->data(c.change);
      // Seven steps of 3 s make 21 s in all, so the mute of one hour and the trip with 30 minutes
      // left stay in force to the end.
      desk->clock().advance_ms(3000);
    }
    publish_tick(ticked.host());
    ticked.shell().run_pending();
    published.publish();
    EXPECT_EQ(ticked.desktop().tray().tooltip, published.desktop().tray().tooltip) << c.name;
    EXPECT_EQ(ticked.desktop().tray().menu, published.desktop().tray().menu) << c.name;
    // The cached tray state in the host is compared too, so both paths must leave the same
    // bookkeeping behind as well as the same visible tray.
    EXPECT_EQ(ticked.read<TrayCache>([](const HostState& s) { return s.desktop.tray; }),
              published.read<TrayCache>([](const HostState& s) { return s.desktop.tray; }))
        << c.name;
  }
  // Guards against an empty success: two trays that never changed would also have matched in every
  // step.
  EXPECT_NE(ticked.desktop().tray().tooltip, built.tooltip) << "the changes did reach the tray";
  EXPECT_NE(ticked.desktop().tray().menu, built.menu) << "the changes did reach the menu";
  EXPECT_TRUE(ticked.shell().events().empty()) << "no page to send a frame to";
  // A tick without a frame still counts as a publication, so the counter rises by one for each of
  // the seven changes.
  EXPECT_EQ(ticked.read<uint64_t>([](const HostState& s) { return s.publish_count; }), changes.size());
}

// A bubble that a tick brings up while nothing else shows is a page on
// screen: it gets the whole state of that moment, then every change.
TEST(PublishTick, ABubbleItBringsUpGetsTheWholeState) {
  Desk desk;
  desk.shell().set_page_shown(false);
  // With no page on screen this tick sends nothing. The bubble's first frame can't rely on an
  // earlier one having arrived.
  publish_tick(desk.host());
  desk.shell().run_pending();
  ASSERT_TRUE(desk.shell().events().empty());

  desk.state([](HostState& s) { s.care.prompt = prompt("prompt_1"); });
  desk.clock().advance_ms(1000);
  publish_tick(desk.host());
  desk.shell().run_pending();
  ASSERT_TRUE(desk.cloud() && desk.cloud()->visible);
  ASSERT_EQ(desk.shell().events().size(), 1u);
  testing::PageModel page;
  // The page model is new and has no base for a delta, so the one frame it is given must carry the
  // whole state.
  ASSERT_EQ(page.take(desk.shell().events()[0].payload), testing::PageModel::Took::Applied);
  // The clock stands still between the tick and this line, so a snapshot built now describes the
  // same moment as the one sent.
  EXPECT_EQ(page.value, nlohmann::json::parse(frame_snapshot_to_json(build_snapshot(desk.host()))));

  desk.data([](StoreData& d) { d.care.items[CareType::Eyes].elapsed_ms = 3'600'000; });
  desk.clock().advance_ms(1000);
  // The queue is not pumped before the next checks: the frame goes out during the tick itself, now
  // that the visible bubble counts as a page.
  publish_tick(desk.host());
  ASSERT_TRUE(desk.cloud()->visible);
  ASSERT_EQ(desk.shell().events().size(), 2u);
  ASSERT_EQ(page.take(desk.shell().events()[1].payload), testing::PageModel::Took::Applied);
  EXPECT_EQ(page.value, nlohmann::json::parse(frame_snapshot_to_json(build_snapshot(desk.host()))));
}

}  // namespace
}  // namespace vemora
