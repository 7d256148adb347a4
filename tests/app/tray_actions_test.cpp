// The tray menu's items and the toast, clicked on a recording desktop with a
// store on disk and a hand-moved clock.

#include "desktop_ui/tray_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json/parser.h"
#include "care/care_commands.h"
#include "desktop_ui/navigation_commands.h"
#include "desktop_ui/tray_model_view.h"
#include "desktop_ui/tray_view.h"
#include "desktop_ui/windows.h"
#include "helpers/page_model.h"
#include "host/snapshot_assembly.h"
#include "host/snapshot_frames.h"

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

// One refresh of the tray: the toast it was given and whether it was forced.
struct Refresh {
  std::optional<std::string> toast;
  bool force = false;
  bool operator==(const Refresh&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Refresh& r) {
    return out << "{toast " << r.toast.value_or("none") << (r.force ? ", forced}" : "}");
  }
};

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
  // What the host's publications and snapshot builds have made so far.
  struct Built {
    size_t whole = 0;          // whole snapshots
    size_t stored_events = 0;  // texts of every stored care event
    bool operator==(const Built&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Built& b) {
      return out << "{whole " << b.whole << ", stored events " << b.stored_events << "}";
    }
  };
  Built built() {
    HostStateLock locked = host->lock_state();
    return {locked.caches().texts.whole_builds, locked.caches().texts.events.comparisons()};
  }
  size_t whole_builds() { return built().whole; }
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

  // The tray follows alike whether or not a page is on screen (without one,
  // the click builds only what the tray reads).
  for (const bool shown : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id + (shown ? ", a page on screen" : ", no page on screen"));
      TearDown();
      SetUp();
      shell.set_page_shown(shown);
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

// A toast comes with its change's own publication: the tray is refreshed
// once, with the toast and at once, from the one snapshot built.
TEST_F(TrayActions, AToastComesWithTheChangesOwnPublicationInOneTrayRefresh) {
  std::vector<Refresh> refreshes;
  host->publication.refresh_tray = [&](Shell* app, TrayCache& cache, const Snapshot& snapshot,
                                       const std::optional<std::string>& toast, bool force) {
    refreshes.push_back({toast, force});
    refresh_tray(app, cache, snapshot, toast, force);
  };

  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "a page on screen" : "no page on screen");
    shell.set_page_shown(shown);
    change([](StoreData& d) { d.runtime.mute_until.reset(); });
    clock.set_ms(t0);
    refreshes.clear();
    const size_t published = snapshots_published();
    const uint64_t count = state().publish_count;
    const size_t whole = whole_builds();

    click("mute_today");
    EXPECT_EQ(refreshes, (std::vector<Refresh>{{"🔕 今日静音", true}}));
    EXPECT_EQ(tooltip(), "Vemora · 🔕 今日静音");
    EXPECT_EQ(state().publish_count, count + 1) << "the change's publication, and no other";
    EXPECT_EQ(snapshots_published(), published + (shown ? 1 : 0));
    EXPECT_EQ(whole_builds(), whole + (shown ? 1 : 0)) << "built once for the page, not at all without one";
    EXPECT_EQ(state().desktop.toast_until, t0 + kToastMs);

    // A newer toast replaces the older one and its end.
    clock.set_ms(t0 + 1000);
    refreshes.clear();
    click("resume_all");
    EXPECT_EQ(refreshes, (std::vector<Refresh>{{"☀️ 已恢复", true}}));
    EXPECT_EQ(tooltip(), "Vemora · ☀️ 已恢复");
    EXPECT_EQ(state().desktop.toast_until, t0 + 1000 + kToastMs);
  }
}

// With no page on screen and no bubble up, nobody reads what a click
// publishes: it builds what the tray reads and writes no stored event,
// whatever the size of the history, while a page's command answered with no
// frame still carries every stored event.
TEST_F(TrayActions, WithNoPageShownAClickBuildsOnlyWhatTheTrayReads) {
  change([&](StoreData& d) {
    for (int i = 0; i < 300; ++i) {
      d.events.push_back(CareEvent{.id = "evt_old_" + std::to_string(i),
                                   .types = {CareType::Water},
                                   .confirmed_by_user = true,
                                   .confirmation = "manual",
                                   .start_time = t0 - (i + 1) * 3'600'000LL,
                                   .end_time = t0 - (i + 1) * 3'600'000LL,
                                   .amount_ml = 200,
                                   .reward_granted = true,
                                   .created_at = t0 - (i + 1) * 3'600'000LL});
    }
  });
  shell.set_page_shown(false);
  publish_at(t0);
  ASSERT_FALSE(state().desktop.cloud_shown);

  for (const std::string id :
       {"water", "mute_today", "resume_all", "dnd_60", "dnd_120", "resume_all", "pause", "pause"}) {
    SCOPED_TRACE(id);
    shell.clear_events();
    const Built before = built();
    const uint64_t count = state().publish_count;
    click(id);
    EXPECT_EQ(built(), before) << "no whole snapshot, no stored events";
    EXPECT_EQ(state().publish_count, count + 1) << "published all the same";
    EXPECT_EQ(snapshots_published(), 0u);
  }
  EXPECT_EQ(data().events.size(), 301u);

  // A page's confirmation, with its page hidden, answers the whole snapshot:
  // every stored event, the one just made included.
  CommandTable table;
  add_care_commands(table, *host);
  const std::shared_ptr<const CommandRow> row = table.find("confirm_care");
  ASSERT_NE(row, nullptr);
  const auto args = json::parse(R"({"types":["eyes"]})");
  ASSERT_TRUE(args.has_value());
  const CommandResult answer = row->handler(*args);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const nlohmann::json reply = nlohmann::json::parse(answer->json);
  ASSERT_FALSE(reply.contains("snapshotFrame"));
  const StoreData after = data();
  ASSERT_EQ(after.events.size(), 302u);
  ASSERT_EQ(reply["events"].size(), after.events.size());
  for (size_t i = 0; i < after.events.size(); ++i) EXPECT_EQ(reply["events"][i]["id"], after.events[i].id) << i;

  // A print brings up the receipt window, whose page is loaded, hidden, to
  // draw the receipt before the window shows: the print's own publication
  // sends it the state.
  for (const std::string id : {"offwork", "weekly"}) {
    SCOPED_TRACE(id);
    shell.clear_events();
    click(id);
    EXPECT_EQ(snapshots_published(), 1u);
  }
}

// A guide from the tray comes up in the bubble, which is a page on screen:
// with nothing else shown, that same publication sends it the whole state.
TEST_F(TrayActions, AGuideFromTheTrayGetsTheWholeStateInTheBubbleItBringsUp) {
  shell.desktop().set_monitors({laptop_display()});
  shell.set_page_shown(false);
  publish_at(t0);
  shell.clear_events();

  click("gaze");
  ASSERT_TRUE(state().desktop.cloud_shown);
  ASSERT_EQ(published_snapshot_count(shell), 1u);
  PageModel page;
  for (const EmittedEvent& e : shell.events()) {
    if (e.name == kSnapshotEvent) ASSERT_EQ(page.take(e.payload), PageModel::Took::Applied);
  }
  EXPECT_EQ(page.value, nlohmann::json::parse(frame_snapshot_to_json(build_snapshot(*host))));
  EXPECT_TRUE(page.value["guide"].is_object());
}

}  // namespace
}  // namespace vemora::testing
