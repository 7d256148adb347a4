// The tray menu's items and the toast, clicked on a recording desktop with a
// store on disk and a hand-moved clock.

#include "desktop_ui/tray_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop_ui/navigation_commands.h"
#include "desktop_ui/tray_model_view.h"
#include "desktop_ui/tray_view.h"
#include "desktop_ui/windows.h"
#include "host/snapshot_assembly.h"

#include "monitor_fixture.h"

namespace vemora::testing {
namespace {

std::optional<std::string> label_of(const std::vector<TrayMenuItem>& menu, const std::string& id) {
  for (const TrayMenuItem& item : menu)
    if (item.kind == TrayMenuItemKind::Item && item.id == id) return item.label;
  return std::nullopt;
}

std::vector<std::string> quiet_ids(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> ids;
  for (const TrayMenuItem& item : menu)
    if (item.id.starts_with("dnd_") || item.id == "mute_today" || item.id == "pause" || item.id == "resume_all")
      ids.push_back(item.id);
  return ids;
}

class TrayActions : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_TRUE(build_tray(*host, build_snapshot(*host), "png"));
    shell.set_tray_menu_handler(tray_menu_handler(host));
    shell.run_pending();
  }

  // A click as the desktop delivers it, then the loop's tray work.
  void click(const std::string& id) {
    ASSERT_TRUE(shell.click_tray_item(id));
    shell.run_pending();
  }
  std::string tooltip() { return shell.desktop().tray().tooltip; }
  std::vector<TrayMenuItem> menu() { return shell.desktop().tray().menu; }
  void publish_at(int64_t t) {
    clock.set_ms(t);
    publish_snapshot(*host);
    shell.run_pending();
  }
};

TEST_F(TrayActions, EachItemChangesTheStoreTheTooltipAndTheMenu) {
  struct Case {
    std::string id;
    std::function<void(StoreData&)> before;
    std::function<void(const StoreData&)> expect;
    std::string tooltip;
    std::vector<std::string> quiet_items;
    std::optional<std::string> resume_label;
  };
  const std::vector<std::string> four{"dnd_60", "dnd_120", "mute_today", "pause"};
  const std::vector<std::string> resume{"resume_all"};
  const std::vector<Case> cases{
      {"water", nullptr,
       [&](const StoreData& d) {
         ASSERT_EQ(d.events.size(), 1u);
         EXPECT_EQ(d.events[0].types, std::vector<CareType>{CareType::Water});
         EXPECT_EQ(d.events[0].confirmation, "tray");
         EXPECT_EQ(d.events[0].amount_ml, 250u);
         EXPECT_EQ(d.events[0].start_time, t0);
       },
       "Vemora · 💧 记下啦", four, std::nullopt},
      {"water", [](StoreData& d) { d.settings.care[CareType::Water].cup_ml = 400; },
       [](const StoreData& d) {
         ASSERT_EQ(d.events.size(), 1u);
         EXPECT_EQ(d.events[0].amount_ml, 400u);
       },
       "Vemora · 💧 记下啦", four, std::nullopt},
      {"water", [](StoreData& d) { d.settings.care.erase(CareType::Water); },
       [](const StoreData& d) {
         ASSERT_EQ(d.events.size(), 1u);
         EXPECT_EQ(d.events[0].amount_ml, 250u) << "settings without water confirm a 250 mL cup";
       },
       "Vemora · 💧 记下啦", four, std::nullopt},
      {"dnd_60", nullptr,
       [&](const StoreData& d) {
         EXPECT_TRUE(d.runtime.meeting);
         EXPECT_EQ(d.runtime.meeting_until, t0 + 60 * kMin);
       },
       "Vemora · 🔕 勿扰 1h", resume, "☀️ 结束会议勿扰，恢复提醒"},
      {"dnd_120", nullptr, [&](const StoreData& d) { EXPECT_EQ(d.runtime.meeting_until, t0 + 120 * kMin); },
       "Vemora · 🔕 勿扰 2h", resume, "☀️ 结束会议勿扰，恢复提醒"},
      {"mute_today", nullptr, [&](const StoreData& d) { EXPECT_GT(d.runtime.mute_until.value_or(0), t0); },
       "Vemora · 🔕 今日静音", resume, "☀️ 取消今日静音，恢复提醒"},
      {"pause", nullptr, [](const StoreData& d) { EXPECT_TRUE(d.runtime.paused); }, "Vemora · 🦦 歇着", resume,
       "☀️ 恢复关怀提醒（当前已暂停）"},
      {"pause", [](StoreData& d) { d.runtime.paused = true; },
       [](const StoreData& d) { EXPECT_FALSE(d.runtime.paused) << "pause while paused resumes"; }, "", four,
       std::nullopt},
      {"resume_all", [](StoreData& d) { d.runtime.paused = true; },
       [](const StoreData& d) { EXPECT_FALSE(d.runtime.paused); }, "Vemora · ☀️ 已恢复", four, std::nullopt},
      {"resume_all", [&](StoreData& d) { d.runtime.mute_until = t0 + 3 * 60 * kMin; },
       [](const StoreData& d) { EXPECT_FALSE(d.runtime.mute_until); }, "Vemora · ☀️ 已恢复", four, std::nullopt},
      {"gaze", nullptr,
       [](const StoreData& d) {
         ASSERT_TRUE(d.guide);
         EXPECT_EQ(d.guide->type, CareType::Eyes);
       },
       "", four, std::nullopt},
      {"movement", nullptr,
       [](const StoreData& d) {
         ASSERT_TRUE(d.guide);
         EXPECT_EQ(d.guide->type, CareType::Movement);
       },
       "", four, std::nullopt},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TearDown();
    SetUp();
    if (c.before) {
      change(c.before);
      publish_at(t0);  // the tray follows the prepared state
    }
    click(c.id);

    c.expect(data());
    c.expect(on_disk());
    if (c.tooltip.empty()) {
      // No toast: the tooltip follows the state alone.
      EXPECT_EQ(state().desktop.toast_text, std::nullopt);
    } else {
      EXPECT_EQ(tooltip(), c.tooltip);
    }
    EXPECT_EQ(quiet_ids(menu()), c.quiet_items);
    EXPECT_EQ(label_of(menu(), "resume_all"), c.resume_label);
  }
}

TEST_F(TrayActions, ManualToggleStartsAndEndsTheSessionWithItsOwnToast) {
  change([](StoreData& d) { d.settings.work.mode = WorkMode::Manual; });
  publish_at(t0);
  EXPECT_EQ(label_of(menu(), "manual_toggle"), "💡 开始本次工作/专注");

  click("manual_toggle");
  EXPECT_EQ(data().runtime.manual_session_start, t0);
  EXPECT_EQ(tooltip(), "Vemora · 💡 已开工");
  EXPECT_EQ(label_of(menu(), "manual_toggle"), "🌙 结束本次工作/专注");

  clock.set_ms(t0 + 10 * kMin);
  click("manual_toggle");
  EXPECT_FALSE(data().runtime.manual_session_start);
  EXPECT_EQ(tooltip(), "Vemora · 🌙 已收工");
  EXPECT_EQ(label_of(menu(), "manual_toggle"), "💡 开始本次工作/专注");
}

TEST_F(TrayActions, RestKeepsItsRouteForTheMainPageAndSaysSoWhetherOrNotTheWindowExisted) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "hidden main window" : "no main window");
    ASSERT_EQ(shell.window_exists(kMainLabel), existed);
    shell.clear_events();
    click("rest");
    EXPECT_TRUE(shell.desktop().is_window_visible(kMainLabel).value_or(false));
    EXPECT_EQ(state().desktop.pending_route, (PendingRoute{"rest", ""}));
    const std::vector<EmittedEvent> sent = shell.events_for(kMainLabel);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, kNavigateEvent);
    EXPECT_EQ(sent[0].payload, R"({"page":"rest","param":null})");
    EXPECT_EQ(take_pending_route(*host), (PageRoute{"rest", std::nullopt}));
    (void)shell.hide_window(kMainLabel);
  }

  click("main");
  EXPECT_TRUE(shell.desktop().is_window_visible(kMainLabel).value_or(false));
  EXPECT_FALSE(state().desktop.pending_route) << "the main item carries no route";
}

// The tray runs on the event-loop thread (here the test's, with nothing
// else pumping the queue): a failed build must hand the loop back at once
// and be retried by it, never waited for.
TEST_F(TrayActions, AFailedFirstBuildIsRetriedByTheLoopWithoutHoldingIt) {
  for (const std::string id : {"rest", "main"}) {
    SCOPED_TRACE(id);
    (void)shell.desktop().destroy_window(kMainLabel);
    (void)take_pending_route(*host);
    shell.desktop().fail(ShellCall::CreateWindow, "display busy");

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(shell.click_tray_item(id));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[tova] 主窗口构建失败: display busy\n");
    EXPECT_FALSE(shell.window_exists(kMainLabel)) << "the retry waits for the loop";
    EXPECT_EQ(state().desktop.pending_route, id == "rest" ? std::optional(PendingRoute{"rest", ""}) : std::nullopt);

    // The loop runs the retry once the click has returned; the page it
    // builds finds the route waiting.
    ::testing::internal::CaptureStderr();
    EXPECT_GE(shell.run_pending(), 1u);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(shell.desktop().is_window_visible(kMainLabel).value_or(false));
    EXPECT_EQ(take_pending_route(*host),
              id == "rest" ? std::optional(PageRoute{"rest", std::nullopt}) : std::nullopt);
  }
}

TEST_F(TrayActions, UnknownItemsAndClicksWithoutAHostDoNothing) {
  const StoreData before = data();
  shell.clear_events();
  shell.desktop().clear_calls();

  click("no_such_item");
  tray_menu_handler(std::weak_ptr<Host>())("water");
  std::shared_ptr<Host> gone = std::make_shared<Host>(&shell, host->store, telemetry, make_host_state(t0), clock);
  auto handler = tray_menu_handler(gone);
  gone.reset();
  handler("water");
  shell.run_pending();

  EXPECT_EQ(data(), before);
  EXPECT_TRUE(shell.events().empty());
  EXPECT_TRUE(shell.desktop().calls().empty());
}

TEST_F(TrayActions, AFailedSaveShowsNoToastAndChangesNothing) {
  const std::string plain = tooltip();
  fs.fail(FsOp::Write);
  for (const std::string id : {"water", "dnd_60", "mute_today", "pause", "gaze"}) {
    SCOPED_TRACE(id);
    click(id);
    EXPECT_EQ(tooltip(), plain);
    EXPECT_FALSE(state().desktop.toast_text);
  }
  fs.heal_all();
  const StoreData d = data();
  EXPECT_TRUE(d.events.empty());
  EXPECT_FALSE(d.runtime.meeting);
  EXPECT_FALSE(d.runtime.mute_until);
  EXPECT_FALSE(d.runtime.paused);
  EXPECT_FALSE(d.guide);
}

TEST_F(TrayActions, QuitWritesWhatTheMonitorHasNotSavedAndEndsWithZero) {
  input_at(t0 + kSec);
  tick_at(t0 + 2 * kSec);  // two ticks: changed, marked dirty, not yet saved
  const StoreData live = data();
  ASSERT_NE(on_disk().runtime, live.runtime);

  click("quit");
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_EQ(on_disk().runtime, live.runtime);
  EXPECT_EQ(on_disk().segments, live.segments);
}

TEST_F(TrayActions, AToastOutlivesThePublishesOfThreeAndAHalfSecondsAndNoLonger) {
  click("dnd_60");
  const std::string toast = "Vemora · 🔕 勿扰 1h";
  ASSERT_EQ(tooltip(), toast);
  for (int64_t at : {1000, 2000, 3000, 3499}) {
    publish_at(t0 + at);
    EXPECT_EQ(tooltip(), toast) << at;
  }
  publish_at(t0 + 3500);
  EXPECT_EQ(tooltip(), tray_tooltip(tray_view(build_snapshot(*host), std::nullopt)))
      << "the first publish after the toast clears it at once";
  EXPECT_NE(tooltip(), toast);
  EXPECT_FALSE(state().desktop.toast_text);
}

TEST_F(TrayActions, AToastRefreshesOnlyTheTray) {
  const size_t published = snapshots_published();
  const uint64_t count = state().publish_count;
  show_toast(*host, "💧 记下啦");
  shell.run_pending();
  EXPECT_EQ(tooltip(), "Vemora · 💧 记下啦");
  EXPECT_EQ(snapshots_published(), published) << "no tova://snapshot for a toast";
  EXPECT_EQ(state().publish_count, count);
  EXPECT_EQ(state().desktop.toast_until, t0 + 3500);

  // A newer toast replaces the older one and its end.
  clock.set_ms(t0 + 1000);
  show_toast(*host, "🔕 今日静音");
  shell.run_pending();
  EXPECT_EQ(tooltip(), "Vemora · 🔕 今日静音");
  EXPECT_EQ(state().desktop.toast_until, t0 + 4500);
}

}  // namespace
}  // namespace vemora::testing
