// Where a start ends the last session, end to end on the test build: a
// program quit or killed inside a snooze, while paused or outside working
// time, and one that ran on a clock hours ahead. The session ends where the
// program last saw the user (a quit writes the exact time, a kill leaves the
// minute the counters' save reached), the time off reads unknown, the
// current stretch starts again at the start, and nothing stamped ahead of
// the clock counts once the clock reaches it.
//
// The desk is kept a minute at a time by a jump of the clock and one tick,
// so a morning takes a few hundred ticks.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"
#include "realistic_history.h"
#include "store/store_data.h"

namespace vemora::e2e {
namespace session_end_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

constexpr std::string_view kLongStretchText = "超过 100 分钟连续活动，建议离开屏幕休息一下。";
// The start holds every prompt this long.
constexpr int64_t kStartHold = 3 * kMinute;

// A user past onboarding, at work whatever the hour, whose history (none,
// or `days` days of a steady user's) ends at the start of today, and whose
// care falls due only hours from now: nothing but the stretch may speak.
StoreData desk_store(int days) {
  return quiet_desk(days == 0 ? fresh_store_data(kTuesday - kDeskDay)
                              : bench_history::history(days, kTuesday - int64_t{days} * kDeskDay));
}

std::string history_name(int days) { return std::to_string(days) + " days of history"; }

using Desk = FolderDesk;

const json& today(const json& snapshot) { return snapshot.at("rhythm").at("days").back(); }
int64_t today_ms(const json& snapshot, const char* figure) { return today(snapshot).at(figure).get<int64_t>(); }

// The rhythm day dated `date` ("2026-03-03").
json day_dated(const json& snapshot, std::string_view date) {
  for (const json& day : snapshot.at("rhythm").at("days")) {
    if (day.at("date") == date) return day;
  }
  return nullptr;
}

int64_t current_stretch(const json& snapshot) { return snapshot.at("rhythm").at("currentStreakMs").get<int64_t>(); }

bool long_stretch_notice_shown(const json& snapshot) {
  const json& prompt = snapshot.at("prompt");
  return prompt.is_object() && prompt.at("message") == kLongStretchText;
}

// Unknown time recorded over all of [from, to).
bool unknown_over(const json& snapshot, int64_t from, int64_t to) {
  for (const json& segment : snapshot.at("segments")) {
    if (segment.at("state") != "unknown" || segment.at("end").is_null()) continue;
    if (segment.at("start").get<int64_t>() <= from && segment.at("end").get<int64_t>() >= to) return true;
  }
  return false;
}

// At the desk 09:00 to 10:00, a 60-minute snooze, quit at 10:02 and started
// again inside the snooze (10:40) or after it ended (11:30). The snooze
// stamps its end less the prompt spacing as the last prompt's time, but the
// program did not run then: the day keeps its 62 minutes at the desk and
// the time off reads unknown, the current stretch starts at the restart,
// and no notice of a long stretch comes in the next forty minutes (before,
// the stretch ran on from 09:00 and the notice came at 11:15).
TEST(SessionEndE2e, ARestartAroundASnoozeLeavesTheTimeOffUnknown) {
  for (const int days : {0, 365, 5 * 365}) {
    for (const int64_t restart : {kNine + 100 * kMinute, kNine + 150 * kMinute}) {
      SCOPED_TRACE(history_name(days) + ", started again at minute " + std::to_string((restart - kNine) / kMinute));
      Desk desk;
      desk.start(kNine, desk_store(days));
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      desk.at_desk(60);
      desk.call("snooze", json{{"minutes", 60}});
      desk.at_desk(2);
      const int64_t quit_at = desk.now();
      desk.quit();
      ASSERT_FALSE(::testing::Test::HasFatalFailure());

      desk.start(restart);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      const json after = desk.snapshot();
      EXPECT_NEAR(today_ms(after, "activeMs"), quit_at - kNine, kSlack)
          << today_ms(after, "activeMs") / kMinute << " min at the desk";
      EXPECT_TRUE(unknown_over(after, quit_at, restart)) << after.at("segments").dump();
      EXPECT_LT(current_stretch(after), kMinute) << current_stretch(after) / kMinute << " min";

      int notice_at = 0;
      for (int minute = 1; minute <= 40 && notice_at == 0 && !::testing::Test::HasFatalFailure(); ++minute) {
        desk.at_desk(1);
        if (long_stretch_notice_shown(desk.snapshot())) notice_at = minute;
      }
      EXPECT_EQ(notice_at, 0) << "the notice of a long stretch came " << notice_at << " min after the restart";
      const json later = desk.snapshot();
      EXPECT_NEAR(current_stretch(later), 40 * kMinute, kSlack) << current_stretch(later) / kMinute << " min";
      EXPECT_NEAR(today_ms(later, "activeMs"), quit_at - kNine + 40 * kMinute, kSlack);
    }
  }
}

// A store written before the last-seen stamp, by a user who snoozed for an
// hour at 10:00 and then pressed "恢复提醒": the snooze's end is gone and its
// lead (10:45) stays as the last prompt's time. Started again at 10:40, the
// lead is no sign of running, since it lies later than now: the day keeps
// its 62 minutes at the desk and the time off reads unknown, and no notice
// of a long stretch comes in the next forty minutes (before, the time off
// counted as use, 101 minutes for 62, and the notice came 15 minutes later).
TEST(SessionEndE2e, AnOlderStoresSnoozeLeadIsNoSignOfRunning) {
  Desk desk;
  desk.start(kNine, desk_store(0));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  desk.at_desk(60);
  desk.call("snooze", json{{"minutes", 60}});
  desk.call("clear_quiet_modes", json::object());
  desk.at_desk(2);
  const int64_t quit_at = desk.now();
  desk.quit();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  json stored = read_store_file(desk.app());
  ASSERT_TRUE(stored.is_object());
  const int64_t restart = kNine + 100 * kMinute;
  ASSERT_GT(stored.at("runtime").at("lastProactiveAt").get<int64_t>(), restart) << "the snooze's lead";
  ASSERT_TRUE(stored.at("runtime").at("snoozeUntil").is_null());
  stored["runtime"].erase("lastSeenAt");
  stored.erase("clock");
  auto older = read_store_data(stored.dump());
  ASSERT_TRUE(older) << older.error();

  desk.start(restart, std::move(*older));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const json after = desk.snapshot();
  EXPECT_NEAR(today_ms(after, "activeMs"), quit_at - kNine, kSlack)
      << today_ms(after, "activeMs") / kMinute << " min at the desk";
  EXPECT_TRUE(unknown_over(after, quit_at, restart)) << after.at("segments").dump();
  int notice_at = 0;
  for (int minute = 1; minute <= 40 && notice_at == 0 && !::testing::Test::HasFatalFailure(); ++minute) {
    desk.at_desk(1);
    if (long_stretch_notice_shown(desk.snapshot())) notice_at = minute;
  }
  EXPECT_EQ(notice_at, 0) << "the notice of a long stretch came " << notice_at << " min after the restart";
}

// Paused, with the context signals off, at five years of history: the only
// thing a tick at the desk changes is the last-seen stamp, and alone it has
// the store rewritten at most once every five minutes (before, once a
// minute: 60 saves an hour of tens of megabytes each). The stamp on disk
// stays within those five minutes of the session.
TEST(SessionEndE2e, PausedWithSignalsOffTheLastSeenStampRewritesTheStoreRarely) {
  StoreData data = desk_store(5 * 365);
  data.runtime.paused = true;
  data.settings.privacy.context_signals_enabled = false;
  Desk desk;
  desk.start(kNine, data);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  desk.at_desk(2);  // the start's own save done
  const auto store_file = desk.app().data_folder() / "mora-vi.json";
  const auto file_id = [&] {
    struct stat info{};
    return ::stat(store_file.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  // Each save renames a new file into place; the monitor saves at most on
  // every fifth tick, so five seconds at a time sees each.
  int saves = 0;
  ino_t last = file_id();
  int64_t lag = 0;
  for (int step = 0; step < 720 && !::testing::Test::HasFatalFailure(); ++step) {
    advance(desk.app(), 5 * kSecond);
    const ino_t now_id = file_id();
    if (now_id != last) ++saves;
    last = now_id;
    if (step % 60 == 59) {
      const json stored = read_store_file(desk.app());
      lag = std::max(lag, desk.now() - stored.at("runtime").at("lastSeenAt").get<int64_t>());
    }
  }
  EXPECT_GE(saves, 6);
  EXPECT_LE(saves, 22) << saves << " saves in an hour";
  EXPECT_LE(lag, 5 * kMinute + 5 * kSecond) << lag / kSecond << " s of the session not on disk";
}

// At the desk from 09:00, paused at 09:30 and on at the desk to 12:30 (care
// counts nothing meanwhile), then quit, or killed after a few minutes at the
// monitor's own pace, and started again at 13:00: the session is kept, to
// the second after a quit and to within the minute the counters' save takes
// after a kill, and only the time off reads unknown. A kill loses no more at
// five years of history, where each save is long.
TEST(SessionEndE2e, APausedSessionIsKeptAfterAQuitOrAKill) {
  struct Case {
    const char* name;
    int days;
    bool kill;
  };
  for (const Case& c : {Case{"quit", 0, false}, Case{"killed", 0, true}, Case{"killed", 365, true},
                        Case{"killed", 5 * 365, true}}) {
    SCOPED_TRACE(std::string(c.name) + ", " + history_name(c.days));
    Desk desk;
    desk.start(kNine, desk_store(c.days));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    desk.at_desk(30);
    desk.call("set_paused", json{{"paused", true}});
    desk.at_desk_until(kNine + 210 * kMinute);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    if (c.kill) advance(desk.app(), 3 * kMinute + 17 * kSecond);  // a tick a second, as the monitor ticks
    const int64_t ended = desk.now();
    const json before = desk.snapshot();
    EXPECT_NEAR(today_ms(before, "activeMs"), ended - kNine, kSlack);
    c.kill ? desk.kill() : desk.quit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const int64_t restart = kNine + 4 * kHour;
    desk.start(restart);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json after = desk.snapshot();
    const int64_t kept = today_ms(after, "activeMs") - (desk.now() - restart);
    EXPECT_LE(kept, ended - kNine + kSecond);
    EXPECT_GE(kept, ended - kNine - (c.kill ? kMinute + 2 * kSecond : 2 * kSecond))
        << "kept " << kept / kMinute << " min of " << (ended - kNine) / kMinute;
    EXPECT_NEAR(today_ms(after, "unknownMs") - today_ms(before, "unknownMs"), restart - ended, kMinute + 2 * kSecond);
  }
}

// An evening at the desk outside the working hours (09:00 to 18:00), 23:00
// to 23:52, and a start at 00:30: care counted nothing, yet the evening's
// 52 minutes stay in Tuesday's figures.
TEST(SessionEndE2e, AnEveningOutsideWorkingHoursIsKept) {
  StoreData data = desk_store(0);
  data.settings.work.mode = WorkMode::Schedule;
  data.settings.work.ranges = {WorkRange{"09:00", "18:00", false}};
  const int64_t evening = kTuesday + 23 * kHour;
  Desk desk;
  desk.start(evening, data);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  desk.at_desk(52);
  const int64_t ended = desk.now();
  const json before = desk.snapshot();
  ASSERT_TRUE(day_dated(before, "2026-03-03").is_object());
  EXPECT_NEAR(day_dated(before, "2026-03-03").at("activeMs").get<int64_t>(), ended - evening, kSlack);
  desk.quit();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  desk.start(kTuesday + kDeskDay + 30 * kMinute);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const json tuesday = day_dated(desk.snapshot(), "2026-03-03");
  ASSERT_TRUE(tuesday.is_object());
  EXPECT_NEAR(tuesday.at("activeMs").get<int64_t>(), ended - evening, kSlack)
      << tuesday.at("activeMs").get<int64_t>() / kMinute << " min";
}

// An hour on a clock seven hours ahead (real 09:00 to 10:00, stamped 16:00
// to 17:00) with a five-minute lock in it, quit, then a start on the
// corrected clock at 10:00, the desk to 15:00 and the screen locked to
// 18:00. The stamps ahead are held from the start, so when the clock passes
// 16:00 to 17:00 they count nothing: at 18:00 the afternoon reads five
// hours at the desk and three away, as it was on the right clock (before,
// the ahead hour's use counted over the lock).
TEST(SessionEndE2e, NothingStampedOnAClockAheadCountsOnceTheClockReachesIt) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const int64_t ahead = kNine + 7 * kHour;
    Desk desk;
    desk.start(ahead, desk_store(days));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    desk.at_desk(30);
    desk.locked(5);
    desk.at_desk(25);
    desk.quit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const int64_t ten = kNine + kHour;
    desk.start(ten);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    desk.at_desk_until(kTuesday + 15 * kHour);
    desk.locked((kTuesday + 18 * kHour - desk.now()) / kMinute);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const json shown = desk.snapshot();
    const int64_t now = shown.at("now").get<int64_t>();
    EXPECT_NEAR(today_ms(shown, "activeMs"), 5 * kHour, kSlack)
        << today_ms(shown, "activeMs") / kMinute << " min at the desk";
    EXPECT_NEAR(today_ms(shown, "awayMs"), now - (kTuesday + 15 * kHour), kSlack)
        << today_ms(shown, "awayMs") / kMinute << " min away";
  }
}

// The store a start reads holds an away record from a clock seven hours
// ahead: the user came back from forty minutes away (asked about it, its
// away event inferred) at what that clock read 09:50. At start the record
// is stale: it asks nothing and holds nothing, so the first prompt comes
// once the start's own hold is over, not half an hour later, and the away
// event stays as it was.
TEST(SessionEndE2e, AnAwayRecordFromAClockAheadHoldsNoPromptAtStart) {
  const int64_t start = kNine + kHour;
  const int64_t back = start - 10 * kMinute + 7 * kHour;
  StoreData data = due_desk(kTuesday);
  CareEvent inferred;
  inferred.id = "evt_away_ahead";
  inferred.source = EventSource::SystemInferred;
  inferred.start_time = back - 40 * kMinute;
  inferred.end_time = back;
  inferred.duration_ms = 40 * kMinute;
  inferred.activity_kind = "away";
  inferred.created_at = back;
  inferred.session_id = "away_ahead";
  data.events.push_back(inferred);
  data.away = AwaySession{.id = "away_ahead",
                          .start = back - 40 * kMinute,
                          .end = back,
                          .inferred_event_id = inferred.id,
                          .asked = true};

  Desk desk;
  desk.start(start, data);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_TRUE(desk.snapshot().at("away").is_null());
  json prompt = nullptr;
  for (int minute = 0; minute < 30 && !prompt.is_object() && !::testing::Test::HasFatalFailure(); ++minute) {
    const json shown = desk.snapshot().at("prompt");
    if (shown.is_object() && !shown.at("types").empty()) prompt = shown;
    advance(desk.app(), kMinute);
  }
  ASSERT_TRUE(prompt.is_object()) << "no care prompt within half an hour of the start";
  EXPECT_LE(prompt.at("at").get<int64_t>(), start + kStartHold + kMinute);

  desk.quit();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const json saved = read_store_file(desk.app());
  ASSERT_TRUE(saved.is_object());
  bool found = false;
  for (const json& event : saved.at("events")) {
    if (event.at("id") != inferred.id) continue;
    found = true;
    EXPECT_EQ(event.at("startTime"), inferred.start_time);
    EXPECT_EQ(event.at("endTime"), inferred.end_time);
  }
  EXPECT_TRUE(found) << "the away event stays";
}


// A dual boot west of Greenwich, whose clock runs hours behind until the
// time service steps it: a morning on the right clock (06:00 to 08:00, the
// screen locked ten minutes at 07:00), the program killed at the desk with
// every care type due, then a start on a clock five hours behind, a few
// minutes at the desk with a prompt up, and the time service's step five
// hours forward. At the start the morning lay ahead of the clock, so its
// closed segments and the one the kill left open were held; the step
// carries the clock past them, and they count as the morning they were.
// The step itself is no rest: it restarts no timer, drops no prompt and
// adds no sleeping segment (before, the open segment closed empty at the
// start, the morning read minutes, and the step read as five hours asleep).
TEST(SessionEndE2e, AStartOnAClockBehindThenTheTimeServicesStepKeepsTheMorning) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    const int64_t six = kTuesday + 6 * kHour;
    Desk desk;
    desk.start(six, desk_store(days));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    desk.at_desk(60);
    desk.locked(10);
    desk.at_desk(50);
    advance(desk.app(), 3 * kMinute);  // a tick a second, as the monitor ticks
    const int64_t killed_at = desk.now();
    const int64_t morning_active = today_ms(desk.snapshot(), "activeMs");
    desk.kill();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    json stored = read_store_file(desk.app());
    ASSERT_TRUE(stored.is_object());
    for (auto& [type, item] : stored.at("care").at("items").items()) {
      item["elapsedMs"] = item.at("intervalMin").get<int64_t>() * kMinute;
    }
    auto data = read_store_data(stored.dump());
    ASSERT_TRUE(data) << data.error();

    const int64_t behind = killed_at + 5 * kMinute - 5 * kHour;
    desk.start(behind, std::move(*data));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    json prompt = nullptr;
    for (int minute = 0; minute < 8 && !prompt.is_object() && !::testing::Test::HasFatalFailure(); ++minute) {
      desk.at_desk(1);
      const json shown = desk.snapshot().at("prompt");
      if (shown.is_object() && !shown.at("types").empty()) prompt = shown;
    }
    ASSERT_TRUE(prompt.is_object()) << "no care prompt on the clock behind";
    const int64_t minutes_behind = desk.now() - behind;

    step_forward(desk.app(), 5 * kHour);
    advance(desk.app(), kSecond);
    const json stepped = desk.snapshot();
    ASSERT_TRUE(stepped.at("prompt").is_object()) << "the step dropped the prompt";
    EXPECT_EQ(stepped.at("prompt").at("id"), prompt.at("id"));
    for (const auto& [type, item] : stepped.at("care").at("items").items()) {
      EXPECT_GE(item.at("elapsedMs").get<int64_t>(), item.at("intervalMin").get<int64_t>() * kMinute)
          << type << "'s timer was restarted by the step";
    }

    desk.at_desk(50);
    const json after = desk.snapshot();
    for (const json& segment : after.at("segments")) EXPECT_NE(segment.at("state"), "sleeping") << segment.dump();
    EXPECT_NEAR(today_ms(after, "activeMs"), morning_active + minutes_behind + 50 * kMinute, 2 * kSlack)
        << today_ms(after, "activeMs") / kMinute << " min at the desk";
    EXPECT_NEAR(today_ms(after, "awayMs"), 10 * kMinute, kSlack) << today_ms(after, "awayMs") / kMinute << " min away";
  }
}

// At the desk 09:00-12:00, quit, and back at 15:00 on a clock `behind`
// slow, for a minute. Returns the morning's time at the desk.
int64_t morning_then_a_start_behind(Desk& desk, int days, int64_t behind) {
  desk.start(kNine, desk_store(days));
  if (::testing::Test::HasFatalFailure()) return 0;
  desk.at_desk_until(kNine + 3 * kHour);
  const int64_t morning = today_ms(desk.snapshot(), "activeMs");
  desk.quit();
  if (::testing::Test::HasFatalFailure()) return 0;
  desk.start(kNine + 6 * kHour - behind);
  if (::testing::Test::HasFatalFailure()) return 0;
  desk.at_desk(1);
  return morning;
}

// At the desk 09:00 to 12:00, quit, and back at 15:00 on a clock five hours
// behind (10:00); a minute at the desk, the time service's step, and ten
// minutes more. The start saw the morning end ahead of its now: it held
// 10:00 to 12:00 and filed no time off. The step judges it again for the
// corrected start: the morning counts whole, 191 minutes for the day, and
// the three hours off restart every timer, as a start on the right clock
// does (before, 10:00 to 12:00 stayed held for good, 71 minutes, and the
// timers ran on from noon, so a prompt came as soon as the step). A step by
// hand does not say which side of it was wrong: what the start held stays
// held and the timers run on (the hand-set's case below).
TEST(SessionEndE2e, AStartOnAClockBehindInsideAStoredSessionIsJudgedAgainAtTheStep) {
  for (const int days : {0, 365, 5 * 365}) {
    SCOPED_TRACE(history_name(days));
    Desk desk;
    const int64_t behind = 5 * kHour;
    const int64_t morning = morning_then_a_start_behind(desk, days, behind);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto stepped = desk.app().post_test("/test/clock", json{{"stepMs", behind}, {"synchronised", true}}.dump());
    ASSERT_TRUE(stepped && stepped->status == 200);
    advance(desk.app(), kSecond);
    const json after_step = desk.snapshot();
    for (const auto& [type, item] : after_step.at("care").at("items").items()) {
      EXPECT_LT(item.at("elapsedMs").get<int64_t>(), 2 * kMinute) << type << "'s timer ran on over the time off";
    }
    desk.at_desk(10);
    const json later = desk.snapshot();
    EXPECT_NEAR(today_ms(later, "activeMs"), morning + 11 * kMinute, 2 * kSlack)
        << today_ms(later, "activeMs") / kMinute << " min at the desk";
    EXPECT_TRUE(unknown_over(later, kNine + 3 * kHour, kNine + 6 * kHour)) << later.at("segments").dump();
  }
}

// The same morning and start, the clock set right by hand: the start is
// judged again only on the time service's step, so 10:00 to 12:00 stays
// held (the day reads 71 minutes) and no timer restarts at the step.
TEST(SessionEndE2e, AStartOnAClockBehindInsideAStoredSessionIsNotJudgedAgainAtAHandSet) {
  Desk desk;
  const int64_t behind = 5 * kHour;
  const int64_t morning = morning_then_a_start_behind(desk, 0, behind);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const json before_step = desk.snapshot();
  step_forward(desk.app(), behind);
  advance(desk.app(), kSecond);
  const json after_step = desk.snapshot();
  for (const auto& [type, item] : after_step.at("care").at("items").items()) {
    const int64_t was = before_step.at("care").at("items").at(type).at("elapsedMs").get<int64_t>();
    EXPECT_GE(item.at("elapsedMs").get<int64_t>(), was) << type << "'s timer was restarted by the hand-set";
  }
  desk.at_desk(10);
  const json later = desk.snapshot();
  EXPECT_NEAR(today_ms(later, "activeMs"), morning - 2 * kHour + 11 * kMinute, 2 * kSlack)
      << today_ms(later, "activeMs") / kMinute << " min at the desk";
}

// A dual boot east of Greenwich, the clock wrong for one minute: started at
// 07:00 on a clock eight hours ahead (15:00, inside the working hours), the
// time service sets it right at 07:01, at the desk to 08:31 (before the
// working hours, so no care is counted), a lock of ten minutes in it or
// not, quit, started again at 19:00. The day reads what the right clock
// reads: 92 minutes at the desk (82 with the lock) and no notice of a long
// day (before, the last counted time kept the ahead clock's 15:01 and the
// start ended the session there: 482 minutes). Set right by hand, the last
// counted time lies ahead of the new now and moves back alike.
TEST(SessionEndE2e, AClockWrongForAMinuteAtStartLeavesNoHoursAtTheDesk) {
  struct Case {
    int days;
    bool lock;
    bool by_hand;
  };
  std::vector<Case> cases;
  for (const int days : {0, 365, 5 * 365}) {
    for (const bool lock : {false, true}) cases.push_back({days, lock, false});
  }
  for (const bool lock : {false, true}) cases.push_back({0, lock, true});
  for (const auto& [days, lock, by_hand] : cases) {
    SCOPED_TRACE(history_name(days) + (lock ? ", a lock of ten minutes" : "") + (by_hand ? ", set by hand" : ""));
    StoreData data = desk_store(days);
    data.settings.work.mode = WorkMode::Schedule;
    data.settings.work.ranges = {WorkRange{"09:00", "18:00", false}};
    const int64_t seven = kTuesday + 7 * kHour;
    Desk desk;
    desk.start(seven + 8 * kHour, data);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    desk.at_desk(1);
    json body = {{"setMs", desk.now() - 8 * kHour}};
    if (!by_hand) body["synchronised"] = true;
    auto set = desk.app().post_test("/test/clock", body.dump());
    ASSERT_TRUE(set && set->status == 200);
    advance(desk.app(), kSecond);  // the tick that sees the step
    if (lock) {
      desk.at_desk(40);
      desk.locked(10);
    }
    desk.at_desk_until(seven + 91 * kMinute);
    desk.quit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    desk.start(kTuesday + 19 * kHour);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json shown = desk.snapshot();
    const int64_t want = (lock ? 81 : 91) * kMinute;
    EXPECT_NEAR(today_ms(shown, "activeMs"), want, 2 * kSlack)
        << today_ms(shown, "activeMs") / kMinute << " min at the desk";
    EXPECT_LE(today_ms(shown, "activeMs"), 100 * kMinute);
    EXPECT_LE(today(shown).at("longestActiveMs").get<int64_t>(), want + 2 * kSlack);
    desk.quit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const json stored = read_store_file(desk.app());
    for (const json& fired : stored.at("rhythm").at("fired")) {
      EXPECT_FALSE(fired.get<std::string>().starts_with("day_high_")) << fired;
    }
  }
}

// Ten minutes at the desk from 09:00, the lid closed half an hour, the
// program quit on waking, after two seconds of ticks or at once, and
// started again five minutes later for five minutes more: either way the
// half hour is a sleep, and the day reads 15 minutes at the desk with a
// longest stretch of 10 (before, a quit before the first tick after the
// wake ended the session at its own now: 45 at the desk, a stretch of 40).
TEST(SessionEndE2e, AQuitOnWakingCountsNoSleepAsUse) {
  for (const int days : {0, 5 * 365}) {
    json ticked;
    for (const int ticks : {2, 0}) {
      SCOPED_TRACE(history_name(days) + ", quit " + std::to_string(ticks) + " s after the wake");
      Desk desk;
      desk.start(kNine, desk_store(days));
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      desk.at_desk(10);
      int64_t quit_at = jump(desk.app(), 30 * kMinute);  // asleep: the boot clock runs on too
      if (ticks > 0) quit_at = advance(desk.app(), ticks * kSecond);
      desk.quit();
      ASSERT_FALSE(::testing::Test::HasFatalFailure());

      desk.start(quit_at + 5 * kMinute);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      desk.at_desk(5);
      const json day = today(desk.snapshot());
      EXPECT_NEAR(day.at("activeMs").get<int64_t>(), 15 * kMinute, kSlack)
          << day.at("activeMs").get<int64_t>() / kMinute << " min at the desk";
      EXPECT_NEAR(day.at("longestActiveMs").get<int64_t>(), 10 * kMinute, kSlack)
          << day.at("longestActiveMs").get<int64_t>() / kMinute << " min the longest stretch";
      if (ticks > 0) {
        ticked = day;
        continue;
      }
      for (const char* figure : {"activeMs", "awayMs", "unknownMs", "longestActiveMs"}) {
        EXPECT_NEAR(day.at(figure).get<int64_t>(), ticked.at(figure).get<int64_t>(), 3 * kSecond)
            << figure << ": " << day.at(figure).get<int64_t>() / kMinute << " min against "
            << ticked.at(figure).get<int64_t>() / kMinute;
      }
    }
  }
}

}  // namespace session_end_e2e_test
}  // namespace vemora::e2e
