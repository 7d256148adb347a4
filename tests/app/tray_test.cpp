// The tray on the desktop: built at start-up, then refreshed by publication
// on the event-loop thread only.

#include "desktop_ui/tray_view.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/publication.h"
#include "host/snapshot_assembly.h"
#include "core/scoped_time_zone.h"
#include "base/clock.h"
#include "platform/file_system.h"
#include "platform/fakes/recording_shell.h"
#include "store/store_file.h"

namespace vemora {
namespace tray_test {

using testing::ScopedTimeZone;

constexpr int64_t kMidnight = 1'741'708'800'000;  // 2025-03-12 00:00 in Asia/Shanghai
// 15:00 on that day in Asia/Shanghai. The offsets the cases apply, from an hour back to an hour
// ahead, stay inside the same local day.
constexpr int64_t kNow = kMidnight + 15 * 3'600'000;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "otter";

// Writes a separator as "-", so that one comparison checks both the order of the entries and where
// the groups are divided.
std::vector<std::string> menu_ids(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> ids;
  for (const TrayMenuItem& item : menu) ids.push_back(item.kind == TrayMenuItemKind::Separator ? "-" : item.id);
  return ids;
}

// Looks only at entries of kind Item and returns the label of the first with this id. An absent id
// gives nullopt, which lets a test check that an entry has gone, as with "pause" after pausing.
std::optional<std::string> label_of(const std::vector<TrayMenuItem>& menu, const std::string& id) {
  for (const TrayMenuItem& item : menu)
    if (item.kind == TrayMenuItemKind::Item && item.id == id) return item.label;
  return std::nullopt;
}

// A host with a recording shell, a fake clock and a fresh store, so a test can change the data or
// the time, publish, and then read what reached the desktop. Work posted to the event loop waits
// until the test calls run_pending, which lets a test look at the state before and after the loop
// has run.
class TrayDesk {
 public:
  TrayDesk()
      : store_(std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"),
                                       fresh_store_data(kMidnight), fs_)),
        host_(&shell_, store_, nullptr, make_host_state(kNow), clock_) {
    // Connects publication to the real refresh_tray, so that publish_snapshot in the tests below
    // goes through to this tray.
    host_.publication.refresh_tray = refresh_tray;
  }

  Host& host() { return host_; }
  RecordingShell& shell() { return shell_; }
  RecordedDesktop& desktop() { return shell_.desktop(); }
  FakeClock& clock() { return clock_; }
  // The store stays locked for as long as the returned object lives. Tests that publish afterwards
  // keep it in an inner block, so that it is released first.
  StoreLock data() { return store_->lock(); }
  TrayCache cache() { return host_.lock_state()->desktop.tray; }

 private:
  // Member order matters here. The zone is set before the store and the host are made, and host_
  // comes last because it is built from shell_, store_ and clock_; members are destroyed in
  // reverse order, so it goes before what it refers to.
  ScopedTimeZone zone_{"Asia/Shanghai"};
  RealFileSystem fs_;
  RecordingShell shell_;
  FakeClock clock_{kNow};
  std::shared_ptr<Store> store_;
  Host host_;
};

TEST(BuildTray, ShowsIconTooltipAndMenuAndFillsTheCache) {
  TrayDesk desk;
  const Snapshot snapshot = build_snapshot(desk.host());
  ASSERT_TRUE(build_tray(desk.host(), snapshot, kPng));

  const RecordedTray tray = desk.desktop().tray();
  EXPECT_TRUE(tray.shown);
  EXPECT_EQ(tray.icon_png, kPng);
  EXPECT_TRUE(tray.tooltip.starts_with("Vemora · ")) << tray.tooltip;
  EXPECT_EQ(menu_ids(tray.menu),
            (std::vector<std::string>{"water", "gaze", "movement", "rest", "-", "offwork", "weekly", "main", "-",
                                      "dnd_60", "dnd_120", "mute_today", "pause", "-", "quit"}));
  EXPECT_EQ(label_of(tray.menu, "water"), "💧 刚喝了一杯水（250 mL）");
  EXPECT_EQ(label_of(tray.menu, "gaze"), "👀 开始远眺 20 秒");

  const TrayCache cache = desk.cache();
  EXPECT_TRUE(cache.installed);
  EXPECT_EQ(cache.title, tray.tooltip);
  // The status time starts at the snapshot's own time. The two-second spacing of later tooltip
  // changes is counted from here.
  EXPECT_EQ(cache.status_time, snapshot.now);
  EXPECT_EQ(cache.cup, 250u);
  EXPECT_EQ(cache.seconds, 20u);
  EXPECT_EQ(cache.quiet, QuietMode::None);

  // Built on the caller's thread: nothing is left waiting for the loop.
  EXPECT_EQ(desk.shell().run_pending(), 0u);
}

TEST(BuildTray, AFailedDesktopCallIsReportedAndLeavesTheTrayUninstalled) {
  // Each of the three calls fails in turn. Any one failure leaves installed false, even when an
  // earlier call went through, and refresh_tray leaves an uninstalled tray alone.
  for (ShellCall failing : {ShellCall::SetTrayIcon, ShellCall::SetTrayTooltip, ShellCall::SetTrayMenu}) {
    TrayDesk desk;
    desk.desktop().fail(failing, "no status notifier");
    auto built = build_tray(desk.host(), build_snapshot(desk.host()), kPng);
    ASSERT_FALSE(built) << shell_call_name(failing);
    EXPECT_EQ(built.error(), "no status notifier");
    EXPECT_FALSE(desk.cache().installed) << shell_call_name(failing);
  }

  ScopedTimeZone zone("Asia/Shanghai");
  RealFileSystem fs;
  FakeClock clock(kNow);
  auto store = std::make_shared<Store>(std::filesystem::path("/nonexistent/mora-vi.json"),
                                       fresh_store_data(kMidnight), fs);
  // The null first argument makes this a host without a shell: building the tray must come back as
  // a failure instead of calling through the pointer.
  Host headless(nullptr, store, nullptr, make_host_state(kNow), clock);
  headless.publication.refresh_tray = refresh_tray;
  EXPECT_FALSE(build_tray(headless, build_snapshot(headless), kPng));
}

// Start-up builds the tray from the snapshot's tray part alone; it must show
// exactly what the whole snapshot would, or the first tick would rebuild the
// menu a second after it appeared (or, worse, leave a stale line).
TEST(TrayStartSnapshot, GivesTheTrayTheWholeSnapshotWouldGive) {
  struct Case {
    const char* name;
    std::function<void(StoreData&)> change;
  };
  const std::vector<Case> cases = {
      {"fresh", [](StoreData&) {}},
      {"water overdue, paused",
       [](StoreData& d) {
         d.care.items[CareType::Water].elapsed_ms = 5 * 3'600'000;
         d.runtime.paused = true;
       }},
      {"eyes due, muted, cup of 300 mL",
       [](StoreData& d) {
         d.care.items[CareType::Eyes].elapsed_ms = 3 * 3'600'000;
         d.runtime.mute_until = kNow + 3'600'000;
         d.settings.care[CareType::Water].cup_ml = 300;
       }},
      {"a trip under way, manual session running",
       [](StoreData& d) {
         Trip trip;
         trip.id = "trip_1";
         trip.place.name = "滨江步道";
         trip.status = "away";
         trip.started_at = kNow - 600'000;
         trip.ends_at = kNow + 1'800'000;
         d.travel.active = trip;
         d.settings.work.mode = WorkMode::Manual;
         d.runtime.manual_session_start = kNow - 3'600'000;
       }},
      {"status line off", [](StoreData& d) { d.settings.desktop.tray_show_status = false; }},
  };
  for (const Case& c : cases) {
    TrayDesk desk;
    // The lock is a temporary that ends with this statement, so the store is free again when the
    // snapshots are built from the host.
    c.change(*desk.data());
    const tray_detail::InitialTray from_tray_part = tray_detail::initial_tray(tray_start_snapshot(desk.host()));
    const tray_detail::InitialTray from_whole = tray_detail::initial_tray(build_snapshot(desk.host()));
    EXPECT_EQ(from_tray_part.tooltip, from_whole.tooltip) << c.name;
    EXPECT_EQ(from_tray_part.menu, from_whole.menu) << c.name;
    EXPECT_EQ(from_tray_part.cache, from_whole.cache) << c.name;
  }
}

TEST(RefreshTray, FollowsAChangeOnTheEventLoopOnly) {
  TrayDesk desk;
  ASSERT_TRUE(build_tray(desk.host(), build_snapshot(desk.host()), kPng));
  const RecordedTray built = desk.desktop().tray();

  {
    StoreLock data = desk.data();
    data->settings.care[CareType::Water].cup_ml = 300;
    data->runtime.paused = true;
  }
  ASSERT_TRUE(ensure_cloud_window(desk.shell(), kCloudLabel, false));  // as after start-up
  desk.clock().advance_ms(1000);
  desk.desktop().clear_calls();
  publish_snapshot(desk.host());

  // Decided under the lock, carried out later by the loop.
  for (const RecordedCall& call : desk.desktop().calls()) {
    // Emit is the one call allowed while publishing. The tray calls must wait in the queue, which
    // is why the menu still equals the built one afterwards.
    EXPECT_EQ(call.call, ShellCall::Emit) << "desktop call made under the lock: " << shell_call_name(call.call);
  }
  EXPECT_EQ(desk.desktop().tray().menu, built.menu);
  const TrayCache cache = desk.cache();
  // Already 300, although the menu on the desktop still says 250 mL. As the cache runs ahead of
  // the loop, another publication before the loop runs compares with the pending content.
  EXPECT_EQ(cache.cup, 300u) << "the cache says what is about to be shown";
  EXPECT_TRUE(cache.paused);

  desk.shell().run_pending();
  const RecordedTray tray = desk.desktop().tray();
  EXPECT_EQ(label_of(tray.menu, "water"), "💧 刚喝了一杯水（300 mL）");
  EXPECT_EQ(label_of(tray.menu, "resume_all"), "☀️ 恢复关怀提醒（当前已暂停）");
  EXPECT_FALSE(label_of(tray.menu, "pause"));
  EXPECT_EQ(tray.tooltip, "Vemora · 🦦 歇着");

  // Nothing visible changed: nothing is posted.
  desk.clock().advance_ms(5000);
  desk.desktop().clear_calls();
  publish_snapshot(desk.host());
  EXPECT_EQ(desk.shell().run_pending(), 0u);
}

TEST(RefreshTray, AnEndedToastLeavesTheTooltipAtOnce) {
  TrayDesk desk;
  ASSERT_TRUE(build_tray(desk.host(), build_snapshot(desk.host()), kPng));
  const std::string plain = desk.desktop().tray().tooltip;
  auto publish = [&] {
    publish_snapshot(desk.host());
    desk.shell().run_pending();
    return desk.desktop().tray().tooltip;
  };

  desk.clock().advance_ms(500);
  {
    HostStateLock state = desk.host().lock_state();
    state->desktop.toast_text = "💧 已记录一杯水";
    // The toast lasts until kNow + 800 ms. Since the clock is later moved to exactly that moment,
    // the check below also fixes the boundary: a toast has ended when now equals toast_until.
    state->desktop.toast_until = desk.clock().now_ms() + 300;
  }
  EXPECT_EQ(publish(), "Vemora · 💧 已记录一杯水") << "a toast passes at once";

  // 300 ms after the toast changed the line: too soon for a line that
  // changes by itself, but the end of a toast is not held back.
  desk.clock().advance_ms(300);
  EXPECT_EQ(publish(), plain);
  EXPECT_FALSE(desk.host().lock_state()->desktop.toast_text);
}

// A snapshot made by hand, so the status line changes only where a case
// changes it.
Snapshot idle_snapshot(int64_t now) {
  Snapshot s;
  s.now = now;
  s.pet.life.activity = "idle";
  for (CareType type : {CareType::Water, CareType::Eyes, CareType::Movement}) {
    // Zero of 60 minutes have elapsed, so no reminder is near and the status line comes from the
    // activity alone.
    s.care.items[type] = CareItemView{.enabled = true, .interval_min = 60, .elapsed_ms = 0};
  }
  return s;
}

TEST(RefreshTray, ALineThatChangesByItselfReachesTheTooltipAtMostEveryTwoSeconds) {
  RecordingShell shell;
  Snapshot s = idle_snapshot(kNow);
  TrayCache cache = tray_detail::initial_tray(s).cache;
  ASSERT_EQ(cache.title, "Vemora · 🦦 发呆");
  // The cache is kept from one call to the next while the recorded calls are cleared, so each
  // result lists what that one refresh did to the desktop.
  auto refresh = [&](const Snapshot& snapshot) {
    shell.desktop().clear_calls();
    refresh_tray(&shell, cache, snapshot, std::nullopt, false);
    shell.run_pending();
    return shell.desktop().calls();
  };

  s.now = kNow + 500;
  s.pet.life.activity = "nap";
  EXPECT_TRUE(refresh(s).empty()) << "500 ms after the last change";
  // A held-back line is not written to the cache. If it were, the next refresh would find nothing
  // changed and the new line would not be shown.
  EXPECT_EQ(cache.title, "Vemora · 🦦 发呆");

  s.now = kNow + 2000;
  // Exactly 2000 ms after the last change is enough. Only the tooltip is set; the menu has no
  // changed input and is not sent again.
  EXPECT_EQ(refresh(s), (std::vector<RecordedCall>{{ShellCall::SetTrayTooltip, "", "Vemora · 🦦 打盹"}}));
  EXPECT_EQ(cache.status_time, kNow + 2000);

  // Switching the status off passes at once; the tooltip still carries the
  // line.
  s.now = kNow + 2100;
  s.pet.life.activity = "read";
  s.settings.desktop.tray_show_status = false;
  // Just 100 ms after the previous change, yet the switch takes the new activity along with it.
  EXPECT_EQ(refresh(s), (std::vector<RecordedCall>{{ShellCall::SetTrayTooltip, "", "Vemora · 🦦 看书"}}));
  EXPECT_FALSE(cache.status);

  // The menu follows its inputs whatever the time.
  s.now = kNow + 2200;
  s.settings.guide_seconds = 3;
  const std::vector<RecordedCall> menu = refresh(s);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].call, ShellCall::SetTrayMenu);
  // A setting of 3 seconds is shown as 5, so short values are raised before they reach the label.
  EXPECT_EQ(label_of(shell.desktop().tray().menu, "gaze"), "👀 开始远眺 5 秒");
}

TEST(RefreshTray, DoesNothingBeforeTheTrayIsInstalled) {
  TrayDesk desk;
  const Snapshot snapshot = build_snapshot(desk.host());
  TrayCache cache;
  refresh_tray(&desk.shell(), cache, snapshot, std::string("已记录"), true);
  EXPECT_EQ(cache, TrayCache{});
  EXPECT_EQ(desk.shell().run_pending(), 0u);
  EXPECT_FALSE(desk.desktop().tray().shown);
}


// A second nobody sees builds only the tray's part of the snapshot with the
// prompt and the bubble's section: the tray and the bubble must get what the
// whole build gives them, and the store the same updates.
TEST(UnseenSnapshot, GivesTheTrayAndTheBubbleWhatTheWholeBuildGivesAndUpdatesTheStoreAlike) {
  struct Case {
    const char* name;
    std::function<void(HostState&, StoreData&)> change;
  };
  const std::vector<Case> cases = {
      {"fresh", [](HostState&, StoreData&) {}},
      {"water overdue, paused",
       [](HostState&, StoreData& d) {
         d.care.items[CareType::Water].elapsed_ms = 5 * 3'600'000;
         d.runtime.paused = true;
       }},
      {"a prompt up, bubble top left",
       [](HostState& s, StoreData& d) {
         s.care.prompt = CarePrompt{.id = "prompt_1", .kinds = {"due"}, .types = {CareType::Eyes}, .at = kNow};
         d.settings.notify.cloud_position = CloudPosition::TopLeft;
       }},
      {"growth owed to the store",
       [](HostState&, StoreData& d) {
         // A reward of 100,000 XP against a recorded max_stage of 0, with the journey's identity
         // unresolved, gives composition something to write back to the store; the checks at the
         // end compare the outcome.
         d.ledger.push_back(RewardEntry{.id = "e1:water:xp", .kind = RewardKind::Xp, .amount = 100'000,
                                        .source_event_id = "e1:water", .created_at = kNow - 60'000});
         d.travel.max_stage = 0;
         d.active_journey_id = "journey_1";
         d.journey_identity_resolved = false;
       }},
  };
  for (const Case& c : cases) {
    // Two desks, because composing a snapshot may update the store. On a shared one the second
    // build would find the first one's updates already made, and a missing update could go
    // unnoticed.
    TrayDesk unseen_desk;
    TrayDesk whole_desk;
    Snapshot unseen;
    Snapshot whole;
    {
      HostLocks locks = unseen_desk.host().lock_state_and_store();
      c.change(locks.state(), locks.data());
      unseen = compose_unseen_snapshot(unseen_desk.host(), locks.state(), locks.data(), false, kNow);
    }
    {
      HostLocks locks = whole_desk.host().lock_state_and_store();
      c.change(locks.state(), locks.data());
      whole = compose_snapshot(whole_desk.host(), locks, false, kNow);
    }
    const tray_detail::InitialTray from_unseen = tray_detail::initial_tray(unseen);
    const tray_detail::InitialTray from_whole = tray_detail::initial_tray(whole);
    EXPECT_EQ(from_unseen.tooltip, from_whole.tooltip) << c.name;
    EXPECT_EQ(from_unseen.menu, from_whole.menu) << c.name;
    EXPECT_EQ(from_unseen.cache, from_whole.cache) << c.name;
    EXPECT_EQ(unseen.version, whole.version) << c.name;
    EXPECT_EQ(unseen.prompt, whole.prompt) << c.name;
    EXPECT_EQ(unseen.cloud, whole.cloud) << c.name;
    EXPECT_EQ(unseen.now, whole.now) << c.name;
    // The bubble's size depends on the font scale, so the partial snapshot must carry it too.
    EXPECT_EQ(unseen.settings.access.font_scale, whole.settings.access.font_scale) << c.name;

    StoreLock after_unseen = unseen_desk.data();
    StoreLock after_whole = whole_desk.data();
    // Compares the two stores with each other and not with fixed values: both ways of building
    // must leave the same growth and journey behind.
    EXPECT_EQ(after_unseen->travel.max_stage, after_whole->travel.max_stage) << c.name;
    EXPECT_EQ(after_unseen->active_journey_id, after_whole->active_journey_id) << c.name;
    EXPECT_EQ(after_unseen->journey_identity_resolved, after_whole->journey_identity_resolved) << c.name;
  }
}

}  // namespace
}  // namespace vemora
