// The tray's status line, tooltip, menu and the cache comparison that keeps
// publications from touching the tray when nothing visible changed.

#include "desktop_ui/tray_model_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vemora {
namespace tray_model_test {

// A fixed present. Cases place times a millisecond or more on either side of it, so results don't
// depend on the machine's clock.
constexpr int64_t kNow = 1'800'000'000'000;

// Nothing is due here: the three care types are enabled, but none is listed in due_types and no
// time has elapsed. The status line therefore falls through to the pet's "idle" activity, "🦦 发呆",
// until a test adds something that outranks it.
Snapshot base_snapshot() {
  Snapshot s;
  s.now = kNow;
  s.pet.life.activity = "idle";
  for (CareType type : {CareType::Water, CareType::Eyes, CareType::Movement}) {
    s.care.items[type] = CareItemView{.enabled = true, .interval_min = 60, .elapsed_ms = 0};
  }
  return s;
}

// Sets the list entry, the elapsed time and the interval, and leaves enabled as base_snapshot set
// it. With the default interval, care is due from 60 * 60'000 = 3'600'000 ms; a smaller elapsed_ms
// needs a shorter interval_min. A second call for the same type would list it twice.
void make_due(Snapshot& s, CareType type, int64_t elapsed_ms, uint32_t interval_min = 60) {
  s.care.due_types.push_back(type);
  s.care.items[type].elapsed_ms = elapsed_ms;
  s.care.items[type].interval_min = interval_min;
}

// Takes the same two steps as the tray, view first and then line. The result is nullopt when the
// status is switched off and there is no toast to show.
std::optional<std::string> status_of(const Snapshot& s, std::optional<std::string> toast = std::nullopt) {
  return tray_status_line(tray_view(s, toast));
}

// Eyes care is due in every case, so the expected text tells which way the mode went: a line of
// its own, the idle line with due care held back, or the due care itself.
TEST(TrayStatus, CareModeDecidesBeforeDueCare) {
  struct Case {
    CareMode mode;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {CareMode::Paused, "🦦 歇着"},
           {CareMode::Meeting, "🎙️ 会议勿扰"},
           {CareMode::Muted, "🔕 今日静音"},
           {CareMode::Snoozed, "⏳ 稍后提醒"},
           {CareMode::AllOff, "🦦 发呆"},  // due care is not shown
           {CareMode::Away, "🦦 发呆"},
           {CareMode::Outside, "🦦 发呆"},
           {CareMode::Normal, "👀 该远眺了"},
           {CareMode::Unknown, "👀 该远眺了"},
           {CareMode::Guide, "👀 该远眺了"},
       }) {
    Snapshot s = base_snapshot();
    // Elapsed time equal to the interval already counts as due, 3'600'000 ms against 60 minutes.
    make_due(s, CareType::Eyes, 3'600'000);
    s.care.mode = c.mode;
    EXPECT_EQ(status_of(s), c.expected) << static_cast<int>(c.mode);
  }
}

// The pause is read from the runtime flag as well as from the care mode: with the two disagreeing,
// the flag gives the line, not "🎙️ 会议勿扰".
TEST(TrayStatus, RuntimePauseWinsOverAnyCareMode) {
  Snapshot s = base_snapshot();
  s.runtime.paused = true;
  s.care.mode = CareMode::Meeting;
  EXPECT_EQ(status_of(s), "🦦 歇着");
}

// Delays are cut down, never rounded up: 119'999 ms is still 1m, 3'599'999 ms is 59m, and
// 5'399'999 ms, just under an hour and a half, is 1h. The one-minute interval makes water due in
// all the cases, so only the wording varies.
TEST(TrayStatus, WaterDelayInMinutesThenWholeHours) {
  struct Case {
    uint32_t interval_min;
    int64_t elapsed_ms;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {1, 60'000, "💧 1m 没喝水"},
           {1, 119'999, "💧 1m 没喝水"},
           {1, 3'599'999, "💧 59m 没喝水"},
           {1, 3'600'000, "💧 1h 没喝水"},
           {1, 5'399'999, "💧 1h 没喝水"},
           {1, 7'200'000, "💧 2h 没喝水"},
       }) {
    Snapshot s = base_snapshot();
    make_due(s, CareType::Water, c.elapsed_ms, c.interval_min);
    EXPECT_EQ(status_of(s), c.expected) << c.elapsed_ms;
  }
}

TEST(TrayStatus, DueCareNeedsListedEnabledNonZeroIntervalAndElapsedTime) {
  // Water fails each condition in turn, so eyes (due) is shown instead.
  struct Case {
    const char* name;
    void (*spoil)(Snapshot&);
  };
  for (const Case& c : std::vector<Case>{
           {"not listed", [](Snapshot& s) { s.care.due_types.erase(s.care.due_types.begin()); }},
           {"disabled", [](Snapshot& s) { s.care.items[CareType::Water].enabled = false; }},
           {"zero interval", [](Snapshot& s) { s.care.items[CareType::Water].interval_min = 0; }},
           {"too early", [](Snapshot& s) { s.care.items[CareType::Water].elapsed_ms = 3'599'999; }},
       }) {
    Snapshot s = base_snapshot();
    // Water has to be listed before eyes, because the "not listed" case erases the first entry of
    // due_types.
    make_due(s, CareType::Water, 3'600'000);
    make_due(s, CareType::Eyes, 3'600'000);
    c.spoil(s);
    EXPECT_EQ(status_of(s), "👀 该远眺了") << c.name;
  }
  // The order of due_types does not choose the line. Movement is listed first and shown while
  // alone, yet water takes over once it is due too.
  Snapshot s = base_snapshot();
  make_due(s, CareType::Movement, 3'600'000);
  EXPECT_EQ(status_of(s), "🌿 起来走走");
  make_due(s, CareType::Water, 3'600'000);
  EXPECT_EQ(status_of(s), "💧 1h 没喝水");
}

// A trip outranks the activity only if its place has a visible name; the name itself is not shown.
// Blank includes the ideographic, no-break and em spaces as well as ASCII white space. An activity
// without a line of its own, such as "swim" or the empty string, gives "🦦 在草地".
TEST(TrayStatus, IdleLineFromTripThenPetActivity) {
  struct Case {
    std::optional<std::string> place;
    std::string activity;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"西湖", "nap", "🦦 外出探险中"},
           {"\u3000西湖\u00a0", "nap", "🦦 外出探险中"},
           {"  ", "nap", "🦦 打盹"},
           {" \t\n", "nap", "🦦 打盹"},
           {"\u3000\u3000", "nap", "🦦 打盹"},
           {"\u00a0", "nap", "🦦 打盹"},
           {"\u2003 \u3000", "nap", "🦦 打盹"},
           {std::nullopt, "read", "🦦 看书"},
           {std::nullopt, "gaze", "🦦 远眺"},
           {std::nullopt, "idle", "🦦 发呆"},
           {std::nullopt, "swim", "🦦 在草地"},
           {std::nullopt, "", "🦦 在草地"},
       }) {
    Snapshot s = base_snapshot();
    s.pet.life.activity = c.activity;
    if (c.place) {
      // The trip is created even for a blank name, so those cases test an active trip with nothing
      // to show, which differs from having no trip.
      s.travel.active.emplace();
      s.travel.active->place.name = *c.place;
    }
    EXPECT_EQ(status_of(s), c.expected) << (c.place ? *c.place : "(no trip)");
  }
}

TEST(TrayStatus, ToastOfOnlyUnicodeWhiteSpaceIsIgnored) {
  Snapshot s = base_snapshot();
  // Pausing gives a fixed line to fall back on, so an ignored toast is easy to tell from a shown
  // one.
  s.runtime.paused = true;
  for (const char* blank : {" ", " \t\r\n", "\u3000", "\u00a0", "\u2003", "\u3000 \u00a0\u2003"}) {
    EXPECT_EQ(status_of(s, blank), "🦦 歇着") << blank;
    EXPECT_EQ(tray_tooltip(tray_view(s, blank)), "Vemora · 🦦 歇着") << blank;
  }
  // Padding around real text is kept as it came.
  EXPECT_EQ(status_of(s, "\u3000已记下\u00a0"), "\u3000已记下\u00a0");
}

TEST(TrayStatus, ToastAndShowStatus) {
  Snapshot s = base_snapshot();
  s.runtime.paused = true;
  EXPECT_EQ(status_of(s, "  已记下 ✓ "), "  已记下 ✓ ");  // shown unchanged
  EXPECT_EQ(status_of(s, " \t "), "🦦 歇着");             // blank toast is ignored
  // Switching the status off removes the plain status line only. A toast still shows, and the
  // tooltip keeps the status as if the setting were on.
  s.settings.desktop.tray_show_status = false;
  EXPECT_EQ(status_of(s), std::nullopt);
  EXPECT_EQ(status_of(s, "已记下"), "已记下");
  EXPECT_EQ(tray_tooltip(tray_view(s, std::nullopt)), "Vemora · 🦦 歇着");
  EXPECT_EQ(tray_tooltip(tray_view(s, "已记下")), "Vemora · 已记下");
  s.settings.desktop.tray_show_status = true;
  EXPECT_EQ(tray_tooltip(tray_view(s, " ")), "Vemora · 🦦 歇着");
}

// The order is paused, meeting, muted, snoozed. An end time counts only while it is later than the
// snapshot's now: a mute that ended at kNow - 1 gives way to a snooze until kNow + 1, and times
// equal to kNow give None.
TEST(TrayQuietMode, FirstThatAppliesAndPastTimesDoNotCount) {
  struct Case {
    bool paused;
    bool meeting;
    std::optional<int64_t> mute_until;
    std::optional<int64_t> snooze_until;
    QuietMode expected;
  };
  for (const Case& c : std::vector<Case>{
           {false, false, std::nullopt, std::nullopt, QuietMode::None},
           {true, true, kNow + 1, kNow + 1, QuietMode::Paused},
           {false, true, kNow + 1, kNow + 1, QuietMode::Meeting},
           {false, false, kNow + 1, kNow + 1, QuietMode::Muted},
           {false, false, kNow - 1, kNow + 1, QuietMode::Snoozed},
           {false, false, kNow, kNow, QuietMode::None},
       }) {
    Snapshot s = base_snapshot();
    s.runtime.paused = c.paused;
    s.runtime.meeting = c.meeting;
    s.runtime.mute_until = c.mute_until;
    s.runtime.snooze_until = c.snooze_until;
    EXPECT_EQ(tray_quiet_mode(s), c.expected);
  }
}

// The fallback cup applies when settings hold no water entry, and a guide of 3 seconds is raised
// to 5 while 40 passes unchanged. A manual session counts as running once it has a start time.
TEST(TrayMenuInputs, CupFallsBackTo250AndGazeIsAtLeastFiveSeconds) {
  Snapshot s = base_snapshot();
  s.settings.care.erase(CareType::Water);
  s.settings.guide_seconds = 3;
  s.settings.work.mode = WorkMode::Manual;
  s.runtime.manual_session_start = kNow - 1;
  EXPECT_EQ(tray_menu_inputs(s), (TrayMenuInputs{.cup = 250, .seconds = 5, .quiet = QuietMode::None,
                                                 .manual_mode = true, .manual_running = true}));
  // Indexing puts back the water entry erased above, so the cup now comes from settings instead of
  // the fallback.
  s.settings.care[CareType::Water].cup_ml = 330;
  s.settings.guide_seconds = 40;
  s.settings.work.mode = WorkMode::Schedule;
  s.runtime.manual_session_start.reset();
  // The fields left out of the expected value keep their defaults, which also checks that no quiet
  // mode and no manual work are reported.
  EXPECT_EQ(tray_menu_inputs(s), (TrayMenuInputs{.cup = 330, .seconds = 40}));
}

// Flattens a menu to one string per entry, "id|label" or "---", so that order, ids and labels are
// compared together and a mismatch prints readably.
std::vector<std::string> lines(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    out.push_back(item.kind == TrayMenuItemKind::Separator ? "---" : item.id + "|" + item.label);
  }
  return out;
}

TEST(TrayMenu, FullMenuWithoutQuietModeOrManualWork) {
  EXPECT_EQ(lines(tray_menu_items({.cup = 250, .seconds = 5})),
            (std::vector<std::string>{"water|💧 刚喝了一杯水（250 mL）", "gaze|👀 开始远眺 5 秒",
                                      "movement|🌿 起来活动一下", "rest|🛋️ 进暖屋歇 5 分钟", "---",
                                      "offwork|🧾 打印今日收工小票", "weekly|🗓️ 打印本周小票",
                                      "main|🏡 打开小家", "---", "dnd_60|🔕 勿扰 1 小时",
                                      "dnd_120|🔕 勿扰 2 小时", "mute_today|🌙 今天不再提醒",
                                      "pause|⏸️ 让小水獭歇一会儿", "---", "quit|退出"}));
}

TEST(TrayMenu, ManualToggleLeadsWithItsOwnSeparator) {
  const auto idle = lines(tray_menu_items({.manual_mode = true}));
  ASSERT_GE(idle.size(), 3u);
  EXPECT_EQ(idle[0], "manual_toggle|💡 开始本次工作/专注");
  EXPECT_EQ(idle[1], "---");
  // Only the id is compared, since the label carries the cup size, which this test does not set.
  EXPECT_EQ(idle[2].substr(0, 6), "water|");
  EXPECT_EQ(lines(tray_menu_items({.manual_mode = true, .manual_running = true}))[0],
            "manual_toggle|🌙 结束本次工作/专注");
  // A session left running outside manual mode shows no toggle.
  EXPECT_EQ(lines(tray_menu_items({.manual_running = true}))[0].substr(0, 6), "water|");
}

// The full menu has 15 entries. A quiet mode replaces the four items dnd_60, dnd_120, mute_today
// and pause with one, which leaves 12 and puts resume_all at index 9, between the separators at 8
// and 10.
TEST(TrayMenu, QuietSectionCollapsesToOneResumeItem) {
  struct Case {
    QuietMode quiet;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {QuietMode::Paused, "resume_all|☀️ 恢复关怀提醒（当前已暂停）"},
           {QuietMode::Meeting, "resume_all|☀️ 结束会议勿扰，恢复提醒"},
           {QuietMode::Muted, "resume_all|☀️ 取消今日静音，恢复提醒"},
           {QuietMode::Snoozed, "resume_all|☀️ 结束稍后延后，恢复提醒"},
       }) {
    const auto menu = lines(tray_menu_items({.quiet = c.quiet}));
    ASSERT_EQ(menu.size(), 12u);
    EXPECT_EQ(menu[8], "---");
    EXPECT_EQ(menu[9], c.expected);
    EXPECT_EQ(menu[10], "---");
    EXPECT_EQ(menu[11], "quit|退出");
  }
}

// Holds a snapshot and the cache that describes the tray built from it. Tests alter the snapshot
// and publish it again; planning updates the cache in place, so each publish is compared with what
// the earlier ones left behind.
class TrayRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    snapshot = base_snapshot();
    // 3'000'000 ms is 50 minutes, past the 30-minute interval and below an hour, so one more
    // minute changes the text.
    make_due(snapshot, CareType::Water, 3'000'000, 30);  // "50m"
    // The cache is taken after water is made due; otherwise the first publish would already see a
    // changed status.
    cache = initial_tray_cache(snapshot);
  }
  // Moves only the snapshot's now. Elapsed care time stays put until a test sets it, and a toast
  // lasts for the one call it is passed to.
  std::optional<TrayUpdate> publish_at(int64_t t, std::optional<std::string> toast = std::nullopt,
                                       bool force = false) {
    snapshot.now = t;
    return plan_tray_refresh(cache, snapshot, toast, force);
  }
  Snapshot snapshot;
  TrayCache cache;
};

TEST_F(TrayRefresh, InitialCacheHoldsWhatWasBuilt) {
  EXPECT_TRUE(cache.installed);
  EXPECT_EQ(cache.title, "Vemora · 💧 50m 没喝水");
  EXPECT_EQ(cache.status, "💧 50m 没喝水");
  EXPECT_EQ(cache.status_time, kNow);
  EXPECT_EQ(cache.cup, 250u);
  // Nothing in the fixture sets a guide length, so this is the default from settings.
  EXPECT_EQ(cache.seconds, 20u);
  EXPECT_TRUE(cache.show_status);
  // Well past the two-second limit there is still nothing to do, because the content is the same.
  EXPECT_EQ(publish_at(kNow + 5000), std::nullopt);
}

TEST_F(TrayRefresh, SelfChangingStatusReachesTooltipAtMostEveryTwoSeconds) {
  snapshot.care.items[CareType::Water].elapsed_ms = 3'060'000;  // "51m"
  EXPECT_EQ(publish_at(kNow + 500), std::nullopt);
  EXPECT_EQ(publish_at(kNow + 1999), std::nullopt);
  // A held-back change must not enter the cache, or the later publish would find no difference and
  // the tooltip would stay at 50m.
  EXPECT_EQ(cache.title, "Vemora · 💧 50m 没喝水");
  const auto update = publish_at(kNow + 2000);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->tooltip_update);
  EXPECT_FALSE(update->menu_rebuild);
  EXPECT_EQ(update->tooltip, "Vemora · 💧 51m 没喝水");
  EXPECT_EQ(cache.title, update->tooltip);
  EXPECT_EQ(cache.status_time, kNow + 2000);
  // This would read 52m, but only 500 ms have passed since the change at kNow + 2000, so it has to
  // wait.
  snapshot.care.items[CareType::Water].elapsed_ms = 3'120'000;
  EXPECT_EQ(publish_at(kNow + 2500), std::nullopt);  // counted from the last change
}

TEST_F(TrayRefresh, ToastForceAndQuietChangesPassAtOnce) {
  auto update = publish_at(kNow + 100, "已记下 ✓");
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->tooltip_update);
  EXPECT_EQ(update->tooltip, "Vemora · 已记下 ✓");
  EXPECT_EQ(cache.status, "已记下 ✓");

  // Force lets the plain status return 100 ms after the toast, well inside the two-second limit.
  update = publish_at(kNow + 200, std::nullopt, /*force=*/true);  // the toast is over
  ASSERT_TRUE(update);
  EXPECT_EQ(update->tooltip, "Vemora · 💧 50m 没喝水");

  // Both fields are needed: the menu's quiet mode comes from the runtime flag, the status line
  // from the care mode.
  snapshot.runtime.meeting = true;
  snapshot.care.mode = CareMode::Meeting;
  update = publish_at(kNow + 300);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->tooltip_update);
  EXPECT_TRUE(update->menu_rebuild);
  EXPECT_EQ(update->menu.quiet, QuietMode::Meeting);
  EXPECT_EQ(update->tooltip, "Vemora · 🎙️ 会议勿扰");
  EXPECT_EQ(cache.quiet, QuietMode::Meeting);
  EXPECT_EQ(publish_at(kNow + 400), std::nullopt);
}

// Each case changes one input, 100 ms after the build. The manual session start counts even
// outside manual mode, where the menu has no toggle to show for it.
TEST_F(TrayRefresh, MenuInputsRebuildTheMenuWithoutWaiting) {
  struct Case {
    const char* name;
    void (*change)(Snapshot&);
  };
  for (const Case& c : std::vector<Case>{
           {"cup", [](Snapshot& s) { s.settings.care[CareType::Water].cup_ml = 300; }},
           {"seconds", [](Snapshot& s) { s.settings.guide_seconds = 30; }},
           {"manual mode", [](Snapshot& s) { s.settings.work.mode = WorkMode::Manual; }},
           {"manual running", [](Snapshot& s) { s.runtime.manual_session_start = 1; }},
           {"snoozed", [](Snapshot& s) { s.runtime.snooze_until = kNow + 60'000; }},
       }) {
    // Rebuilds the snapshot and the cache, so a case does not inherit the change made by the one
    // before.
    SetUp();
    c.change(snapshot);
    const auto update = publish_at(kNow + 100);
    ASSERT_TRUE(update) << c.name;
    EXPECT_TRUE(update->menu_rebuild) << c.name;
    EXPECT_EQ(update->menu, tray_menu_inputs(snapshot)) << c.name;
    EXPECT_EQ(publish_at(kNow + 200), std::nullopt) << c.name;  // cached
  }
}

// An update can carry neither a tooltip nor a menu change: here it reports only that the status
// line has gone. The tooltip ignores the setting, so the cached title stays.
TEST_F(TrayRefresh, ShowStatusOffChangesStatusButNotTooltip) {
  snapshot.settings.desktop.tray_show_status = false;
  const auto update = publish_at(kNow + 100);
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->tooltip_update);
  EXPECT_FALSE(update->menu_rebuild);
  EXPECT_EQ(cache.status, std::nullopt);
  EXPECT_FALSE(cache.show_status);
  EXPECT_EQ(cache.title, "Vemora · 💧 50m 没喝水");
}

TEST_F(TrayRefresh, NothingHappensWhileNotInstalled) {
  // A default cache stands for a tray that was not built. The pause, the toast and the force would
  // each count on an installed tray; here they give no update and leave the cache untouched.
  cache = TrayCache{};
  snapshot.runtime.paused = true;
  EXPECT_EQ(publish_at(kNow + 10'000, "toast", true), std::nullopt);
  EXPECT_EQ(cache, TrayCache{});
}

}  // namespace
}  // namespace vemora
