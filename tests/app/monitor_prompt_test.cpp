// Care prompts as the monitor raises them: scripted readings and a fake clock
// drive whole ticks, and the prompt, the held-back crossings, the automatic
// meeting and the notification are read back from the host and the desktop.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "care/away_commands.h"
#include "care/guide_commands.h"
#include "care/record_commands.h"
#include "care/rest_mode_commands.h"
#include "core/care_levels.h"
#include "core/guided_care.h"
#include "desktop_ui/cloud_commands.h"
#include "desktop_ui/cloud_window.h"
#include "desktop_ui/windows.h"
#include "monitor_fixture.h"
#include "receipt_page.h"

namespace vemora {
namespace {

using testing::kMin;
using testing::kSec;

class MonitorPromptTest : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    change([](StoreData& d) { d.settings.privacy.context_signals_enabled = false; });
  }

  // The user types every second up to and including `until`.
  void work_until(int64_t until) {
    while (clock.now_ms() + kSec <= until) input_at(clock.now_ms() + kSec);
  }

  // The elapsed time at which `type` first reads `level` or less.
  int64_t elapsed_at_level(CareType type, double level) {
    CareState care = data().care;
    int64_t lo = 0;
    int64_t hi = int64_t{care.items.at(type).interval_min} * kMin;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      care.items.at(type).elapsed_ms = mid;
      if (care_level(care.items, type) > level) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // `type` reaches the low mark `after` ms of counted time from now.
  void low_in(CareType type, int64_t after) {
    const int64_t at = elapsed_at_level(type, kCareLevelLow);
    change([&](StoreData& d) { d.care.items.at(type).elapsed_ms = at - after; });
  }
  void disable(CareType type) {
    change([&](StoreData& d) { d.care.items.at(type).enabled = false; });
  }

  // Water went low earlier and waits for a prompt; the run's catch-up chance
  // is spent, and no other type takes part.
  void water_waiting() {
    disable(CareType::Eyes);
    disable(CareType::Movement);
    const int64_t low_water = elapsed_at_level(CareType::Water, 10);
    change([&](StoreData& d) {
      d.care.items.at(CareType::Water).elapsed_ms = low_water;
      d.care.items.at(CareType::Water).low_notified = true;
      d.runtime.pending_types = {CareType::Water};
    });
    host->lock_state()->care.catch_up_done = true;
  }

  std::optional<CarePrompt> prompt() { return state().care.prompt; }
  std::vector<RecordedNotification> notifications() {
    shell.run_pending();
    return shell.desktop().notifications();
  }
};

TEST_F(MonitorPromptTest, LowAndDueCareRaiseOneRankedPromptAtATime) {
  disable(CareType::Movement);
  low_in(CareType::Water, 200 * kSec);
  low_in(CareType::Eyes, 400 * kSec);

  // The one catch-up chance after the quiet start finds nothing low yet.
  work_until(t0 + 195 * kSec);
  EXPECT_FALSE(prompt());
  EXPECT_TRUE(state().care.catch_up_done);

  work_until(t0 + 205 * kSec);
  std::optional<CarePrompt> first = prompt();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->types, std::vector<CareType>{CareType::Water});
  EXPECT_EQ(first->kinds, std::vector<std::string>{"low"});
  EXPECT_EQ(first->recommended, CareType::Water);
  EXPECT_EQ(first->timing_cue, "steady");
  EXPECT_FALSE(first->rest_hint);
  EXPECT_EQ(first->id, "prompt_" + std::to_string(first->at));
  EXPECT_EQ(data().runtime.last_proactive_at, first->at);
  EXPECT_EQ(data().rhythm.last_notify_at, first->at);
  EXPECT_TRUE(data().runtime.pending_types.empty());

  // Eyes going low while water's prompt is up only waits its turn.
  work_until(t0 + 405 * kSec);
  EXPECT_EQ(prompt(), first);
  EXPECT_EQ(data().runtime.pending_types, std::vector<CareType>{CareType::Eyes});

  // Water is cared for: its prompt ends on the next tick.
  change([&](StoreData& d) {
    CareEvent drink;
    drink.id = "evt_drink";
    drink.types = {CareType::Water};
    drink.confirmed_by_user = true;
    drink.start_time = clock.now_ms();
    d.events.push_back(drink);
    d.care.items.at(CareType::Water).elapsed_ms = 0;
    d.care.items.at(CareType::Water).low_notified = false;
  });
  work_until(t0 + 406 * kSec);
  EXPECT_FALSE(prompt());

  // Fifteen minutes after the last prompt, eyes get theirs; they crossed
  // the mark long ago, so the prompt names no crossing.
  work_until(first->at + 900 * kSec - kSec);
  EXPECT_FALSE(prompt());
  work_until(first->at + 900 * kSec);
  const std::optional<CarePrompt> second = prompt();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->types, std::vector<CareType>{CareType::Eyes});
  EXPECT_TRUE(second->kinds.empty());
  EXPECT_EQ(second->recommended, CareType::Eyes);
}

// A drink confirmed before the clock was set back lies ten minutes ahead of
// it. The prompt made now sets it aside: as the clock passes its stamp it
// is still not the answer, and the prompt stays until water is cared for.
TEST_F(MonitorPromptTest, AConfirmationStampedAheadOfTheClockNeverAnswersAPromptMadeBeforeIt) {
  water_waiting();
  const auto drink = [&](const std::string& id, int64_t at) {
    change([&](StoreData& d) {
      d.events.push_back(CareEvent{.id = id, .types = {CareType::Water}, .confirmed_by_user = true, .start_time = at,
                                   .end_time = at});
    });
  };
  drink("evt_morning", t0 + 10 * kMin);
  work_until(t0 + 200 * kSec);
  const std::optional<CarePrompt> shown = prompt();
  ASSERT_TRUE(shown) << "the prompt is not taken as answered in the tick that made it";

  work_until(t0 + 15 * kMin);
  EXPECT_EQ(prompt(), shown);
  drink("evt_now", clock.now_ms());
  work_until(clock.now_ms() + kSec);
  EXPECT_FALSE(prompt());
}

// A back-fill entered at a wrong time before the prompt came: the user
// corrects it to now with the prompt's type, and the next tick takes the
// prompt down as it would for care added. Putting only its note right, its
// start left, or the program moving its stamps by itself, answers nothing.
TEST_F(MonitorPromptTest, ARecordTheUserMovesIntoThePromptsWindowAnswersIt) {
  water_waiting();
  const int64_t wrong = t0 - 90 * kMin;
  change([&](StoreData& d) {
    d.events.push_back(CareEvent{.id = "evt_back", .types = {CareType::Eyes}, .confirmed_by_user = true,
                                 .confirmation = "backfill", .start_time = wrong, .end_time = wrong, .backfill = true});
  });
  work_until(t0 + 200 * kSec);
  const std::optional<CarePrompt> shown = prompt();
  ASSERT_TRUE(shown);
  const auto still_up = [&] { return prompt() && prompt()->id == shown->id; };
  const auto revise = [&](int64_t start, std::optional<std::string> note) {
    return revise_event(*host, RevisionRequest{.id = "evt_back", .types = {CareType::Water}, .start_time = start,
                                               .end_time = start, .note = std::move(note)});
  };
  const auto stamp = [&](int64_t at) {
    change([&](StoreData& d) {
      CareEvent& e = d.events[d.events.size() - 1];
      e.start_time = e.end_time = at;
    });
  };

  ASSERT_TRUE(revise(wrong, "其实是一杯水"));
  work_until(clock.now_ms() + 2 * kSec);
  EXPECT_TRUE(still_up()) << "its start was left where it was";

  stamp(clock.now_ms());
  work_until(clock.now_ms() + 2 * kSec);
  EXPECT_TRUE(still_up()) << "the program moved it, not the user";
  stamp(wrong);

  ASSERT_TRUE(revise(clock.now_ms(), std::nullopt));
  EXPECT_TRUE(still_up()) << "the tick takes it down";
  work_until(clock.now_ms() + kSec);
  EXPECT_FALSE(prompt());
}

// A backup from a clock ahead brought the bubble's answer ("cloud_" and the
// prompt's id) to a prompt its computer made at a time this clock reaches
// later. The prompt made here in that millisecond takes an id of its own,
// or its answer would be refused as a repeat.
TEST_F(MonitorPromptTest, APromptMadeInTheMillisecondOfAStoredAnswerTakesAnIdOfItsOwn) {
  water_waiting();
  work_until(t0 + 200 * kSec);
  const std::optional<CarePrompt> plain = prompt();
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->id, "prompt_" + std::to_string(plain->at));

  TearDown();
  SetUp();
  water_waiting();
  change([&](StoreData& d) {
    d.events.push_back(CareEvent{.id = "cloud_" + plain->id, .types = {CareType::Water}, .confirmed_by_user = true,
                                 .start_time = plain->at, .end_time = plain->at});
  });
  work_until(t0 + 200 * kSec);
  const std::optional<CarePrompt> shown = prompt();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->at, plain->at) << "made in the same millisecond";
  EXPECT_EQ(shown->id, plain->id + "_2");
}

TEST_F(MonitorPromptTest, ACatchUpPromptNamesWhatIsAlreadyLowAfterTheQuietStart) {
  disable(CareType::Movement);
  low_in(CareType::Water, -60 * kSec);
  low_in(CareType::Eyes, -120 * kSec);
  work_until(t0 + 179 * kSec);
  EXPECT_FALSE(prompt()) << "no prompt in the first three minutes";
  work_until(t0 + 181 * kSec);
  const std::optional<CarePrompt> p = prompt();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kinds, std::vector<std::string>{"catch_up"});
  EXPECT_EQ(p->types, (std::vector<CareType>{CareType::Water, CareType::Eyes}));
  EXPECT_EQ(p->recommended, CareType::Eyes) << "the lower level leads";
  EXPECT_TRUE(data().care.items.at(CareType::Water).low_notified);
}

TEST_F(MonitorPromptTest, AfterAQuickRestartTheCatchUpWaitsOutTheSpacingAndNamesWhatWasAnnounced) {
  // The last run asked for all three five minutes before this start and
  // ended with its prompt still up: the types are announced and nothing
  // waits for a prompt.
  const int64_t last_prompt = t0 - 5 * kMin;
  change([&](StoreData& d) {
    for (auto& [type, item] : d.care.items) {
      item.elapsed_ms = int64_t{item.interval_min} * kMin;
      item.low_notified = true;
      item.due_notified = true;
    }
    d.runtime.pending_types.clear();
    d.runtime.last_proactive_at = last_prompt;
    d.rhythm.last_notify_at = last_prompt;
  });
  work_until(last_prompt + 15 * kMin - kSec);
  EXPECT_FALSE(prompt()) << "fifteen minutes from the last run's prompt";
  EXPECT_FALSE(state().care.catch_up_done) << "the chance is kept for when a prompt may come";
  work_until(last_prompt + 15 * kMin);
  const std::optional<CarePrompt> p = prompt();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kinds, std::vector<std::string>{"catch_up"});
  EXPECT_EQ(p->types, (std::vector<CareType>{CareType::Water, CareType::Eyes, CareType::Movement}));
  EXPECT_TRUE(state().care.catch_up_done);
}

TEST_F(MonitorPromptTest, QuietModesAndSpacingHoldCrossingsBack) {
  struct Case {
    const char* name;
    std::function<void(StoreData&, int64_t now)> quiet;
    std::function<void(StoreData&)> lift;
  };
  const Case cases[] = {
      {"paused", [](StoreData& d, int64_t) { d.runtime.paused = true; },
       [](StoreData& d) { d.runtime.paused = false; }},
      {"meeting", [](StoreData& d, int64_t) { d.runtime.meeting = true; },
       [](StoreData& d) { d.runtime.meeting = false; }},
      {"muted", [](StoreData& d, int64_t now) { d.runtime.mute_until = now + 10 * kMin; },
       [](StoreData& d) { d.runtime.mute_until.reset(); }},
      {"snoozed", [](StoreData& d, int64_t now) { d.runtime.snooze_until = now + 10 * kMin; },
       [](StoreData& d) { d.runtime.snooze_until.reset(); }},
      {"spaced", [](StoreData& d, int64_t now) { d.runtime.last_proactive_at = now - 60 * kSec; },
       [](StoreData& d) { d.runtime.last_proactive_at.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    disable(CareType::Eyes);
    disable(CareType::Movement);
    // Water went low earlier and waits; the run's catch-up chance is spent.
    const int64_t low_water = elapsed_at_level(CareType::Water, 10);
    change([&](StoreData& d) {
      d.care.items.at(CareType::Water).elapsed_ms = low_water;
      d.care.items.at(CareType::Water).low_notified = true;
      d.runtime.pending_types = {CareType::Water};
      c.quiet(d, t0);
    });
    host->lock_state()->care.catch_up_done = true;
    work_until(t0 + 240 * kSec);
    EXPECT_FALSE(prompt());
    EXPECT_EQ(data().runtime.pending_types, std::vector<CareType>{CareType::Water});

    change(c.lift);
    work_until(t0 + 242 * kSec);
    const std::optional<CarePrompt> p = prompt();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->types, std::vector<CareType>{CareType::Water});
    EXPECT_TRUE(p->kinds.empty());
    EXPECT_TRUE(data().runtime.pending_types.empty());
  }
}

struct ChannelCase {
  const char* name;
  bool system;
  bool in_app;
  bool cloud_window;
  bool fullscreen;
  bool hide_on_fullscreen;
  bool notified;
};

class PromptChannelTest : public MonitorPromptTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(PromptChannelTest, TheNotificationGoesOutOnlyWhenTheBubbleCannotServe) {
  const ChannelCase& c = GetParam();
  // Every publication builds the bubble window when it is missing; here it
  // cannot be built at all.
  if (!c.cloud_window) shell.desktop().fail(ShellCall::CreateWindow, "no compositor", 1'000'000, "cloud");
  disable(CareType::Eyes);
  disable(CareType::Movement);
  change([&](StoreData& d) {
    d.settings.notify.system = c.system;
    d.settings.notify.in_app = c.in_app;
    d.settings.desktop.hide_on_fullscreen = c.hide_on_fullscreen;
  });
  SystemReadings r = probe.scripted.readings();
  r.fullscreen = tri_of(c.fullscreen);
  probe.scripted.set_readings(r);
  low_in(CareType::Water, 200 * kSec);

  work_until(t0 + 199 * kSec);
  EXPECT_FALSE(prompt());
  EXPECT_TRUE(notifications().empty());
  work_until(t0 + 202 * kSec);
  ASSERT_TRUE(prompt());
  const std::vector<RecordedNotification> shown = notifications();
  if (c.notified) {
    EXPECT_EQ(shown, (std::vector<RecordedNotification>{{"Vemora", "喝水 · 来补充一点吧"}}));
  } else {
    EXPECT_TRUE(shown.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, PromptChannelTest,
    ::testing::Values(ChannelCase{"BubbleServes", true, true, true, false, true, false},
                      ChannelCase{"NoBubbleWindow", true, true, false, false, true, true},
                      ChannelCase{"FullScreenHidesTheBubble", true, true, true, true, true, true},
                      ChannelCase{"FullScreenBubbleKept", true, true, true, true, false, false},
                      ChannelCase{"BubbleTurnedOff", true, false, true, false, true, true},
                      ChannelCase{"NotificationsTurnedOff", false, true, false, false, true, false}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

TEST_F(MonitorPromptTest, AMeetingProgramUsingTheMicrophoneOrCameraSilencesPrompts) {
  const auto readings = [&](std::vector<std::string> processes, bool mic, bool cam) {
    SystemReadings r = probe.scripted.readings();
    r.process_names = std::move(processes);
    r.mic_in_use = tri_of(mic);
    r.cam_in_use = tri_of(cam);
    probe.scripted.set_readings(r);
  };
  host->lock_state()->care.prompt = CarePrompt{.id = "prompt_1", .types = {CareType::Water}, .at = t0};

  // Sampled every fourth tick: tick 4 finds the meeting.
  readings({"bash", "zoom", "firefox-esr"}, true, false);
  work_until(t0 + 3 * kSec);
  EXPECT_FALSE(data().runtime.auto_meeting);
  work_until(t0 + 4 * kSec);
  EXPECT_TRUE(data().runtime.auto_meeting);
  EXPECT_FALSE(prompt()) << "the meeting drops the prompt on screen";

  // The camera alone keeps it on; both off end it, with a minute's quiet.
  readings({"zoom"}, false, true);
  work_until(t0 + 8 * kSec);
  EXPECT_TRUE(data().runtime.auto_meeting);
  readings({"zoom"}, false, false);
  work_until(t0 + 12 * kSec);
  EXPECT_FALSE(data().runtime.auto_meeting);
  EXPECT_GE(state().care.prompt_quiet_until, t0 + 12 * kSec + kMin);

  // A microphone in use without a meeting program is no meeting, and with
  // meeting mute off nothing is.
  readings({"firefox-esr"}, true, true);
  work_until(t0 + 16 * kSec);
  EXPECT_FALSE(data().runtime.auto_meeting);
  change([](StoreData& d) { d.settings.notify.meeting_mute = false; });
  readings({"zoom"}, true, true);
  work_until(t0 + 20 * kSec);
  EXPECT_FALSE(data().runtime.auto_meeting);
}

TEST_F(MonitorPromptTest, AScoredPromptWaitsForAnOpenMomentOrItsTime) {
  change([](StoreData& d) { d.settings.privacy.context_signals_enabled = true; });
  disable(CareType::Eyes);
  disable(CareType::Movement);
  // A microphone in use (no meeting) narrows the moment below the mark.
  SystemReadings r = probe.scripted.readings();
  r.mic_in_use = Tri::Yes;
  probe.scripted.set_readings(r);
  low_in(CareType::Water, 200 * kSec);

  work_until(t0 + 202 * kSec);
  EXPECT_FALSE(prompt());
  const std::optional<int64_t> waiting = state().presence.context_signals.prompt_waiting_since;
  ASSERT_TRUE(waiting);
  work_until(*waiting + 480 * kSec - kSec);
  EXPECT_FALSE(prompt());
  work_until(*waiting + 480 * kSec);
  const std::optional<CarePrompt> p = prompt();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kinds, std::vector<std::string>{"low"});
  EXPECT_EQ(p->recommended, CareType::Water);
  EXPECT_TRUE(p->timing_cue);
  EXPECT_TRUE(p->rest_hint);
  EXPECT_FALSE(state().presence.context_signals.prompt_waiting_since);
}

TEST_F(MonitorPromptTest, AnAwayQuestionClosedUnansweredHoldsPromptsOnlyUntilItIsStale) {
  disable(CareType::Water);
  disable(CareType::Movement);
  host->lock_state()->care.catch_up_done = true;

  // Twenty minutes away over lunch: on return the bubble asks about it.
  run_until(t0 + 25 * kMin);
  const int64_t back = t0 + 25 * kMin;
  input_at(back);
  const StoreData asked = data();
  ASSERT_TRUE(asked.away);
  ASSERT_TRUE(asked.away->asked);
  ASSERT_TRUE(asked.away->inferred_event_id);
  ASSERT_EQ(asked.away->end, back);

  // The user closes the question without answering, then works on with eyes
  // care falling due a minute later.
  input_at(back + kSec);
  ASSERT_TRUE(cloud_close(*host));
  const int64_t due_at = elapsed_at_level(CareType::Eyes, 0);
  change([&](StoreData& d) { d.care.items.at(CareType::Eyes).elapsed_ms = due_at - kMin; });

  work_until(back + 29 * kMin);
  EXPECT_FALSE(prompt()) << "a recent away question still holds prompts back";
  EXPECT_EQ(data().runtime.pending_types, std::vector<CareType>{CareType::Eyes});

  work_until(back + 31 * kMin);
  const std::optional<CarePrompt> p = prompt();
  ASSERT_TRUE(p) << "a question ended over half an hour ago no longer holds prompts";
  EXPECT_EQ(p->types, std::vector<CareType>{CareType::Eyes});
  EXPECT_GT(p->at, back + 30 * kMin);
  EXPECT_LE(p->at, back + 30 * kMin + kSec);

  // The record and its event stay, for the user to answer later.
  const StoreData after = data();
  EXPECT_EQ(after.away, asked.away);
  ASSERT_EQ(after.events.size(), asked.events.size());
  EXPECT_EQ(after.events.back(), asked.events.back());
}

TEST_F(MonitorPromptTest, AnAwayQuestionLeftInTheBubbleGoesDownOnceStale) {
  struct Case {
    const char* what;
    bool eyes_due;  // else no care is asked for, and the week's receipt is due
  };
  const Case cases[] = {
      {"a care prompt", true},
      {"the week's receipt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A Saturday: the week's receipt is due all day, once the user is at the
    // desk. They come in only after twenty minutes away.
    start_day = LocalDate{2026, 3, 14};
    SetUp();
    shell.desktop().set_monitors({laptop_display()});
    disable(CareType::Water);
    disable(CareType::Movement);
    if (!c.eyes_due) disable(CareType::Eyes);
    host->lock_state()->care.catch_up_done = true;
    change([&](StoreData& d) {
      d.segments.push_back(seg("friday", t0 - 26 * 60 * kMin, t0 - 25 * 60 * kMin, ActivityState::Active));
      d.daily_summary_shown_on = "2026-03-14";
      if (c.eyes_due) d.weekly_summary_shown_week = "2026-03-09";
    });
    last_input = t0 - 6 * kMin;
    run_until(t0 + 20 * kMin);
    const int64_t back = t0 + 20 * kMin;
    input_at(back);
    const StoreData asked = data();
    ASSERT_TRUE(asked.away && asked.away->asked && asked.away->inferred_event_id);
    const std::string away_key = "away_" + *asked.away->inferred_event_id;
    if (c.eyes_due) {
      const int64_t due_at = elapsed_at_level(CareType::Eyes, 0);
      change([&](StoreData& d) { d.care.items.at(CareType::Eyes).elapsed_ms = due_at - kMin; });
    }

    // Left alone, the question stays in the bubble for its half hour and
    // holds the rest back.
    work_until(back + 30 * kMin);
    EXPECT_TRUE(state().desktop.cloud_shown);
    EXPECT_EQ(state().desktop.cloud_key, away_key);
    EXPECT_FALSE(prompt());
    EXPECT_FALSE(state().receipts.receipt_active);

    // Stale, it lets go: the bubble goes down on the next tick, and what
    // waited comes on the one after, with no hold as a close would bring.
    work_until(back + 30 * kMin + kSec);
    EXPECT_NE(state().desktop.cloud_key, away_key);
    work_until(back + 30 * kMin + 2 * kSec);
    const HostState after = state();
    EXPECT_FALSE(after.desktop.closed_away_id);
    if (c.eyes_due) {
      ASSERT_TRUE(after.care.prompt) << "the prompt held back by the question";
      EXPECT_EQ(after.care.prompt->types, std::vector<CareType>{CareType::Eyes});
      EXPECT_EQ(after.desktop.cloud_key, after.care.prompt->id);
    } else {
      EXPECT_TRUE(after.receipts.receipt_active) << "the receipt held back by the question";
      EXPECT_TRUE(after.receipts.receipt_weekly);
    }

    // The record and its event stay, and the main window can still have it
    // answered.
    EXPECT_EQ(data().away, asked.away);
    ASSERT_TRUE(resolve_away(*host, *asked.away->inferred_event_id, false, {}, std::nullopt));
    EXPECT_FALSE(data().away);
  }
}

TEST_F(MonitorPromptTest, AReceiptLeftOnScreenHoldsPromptsOnlyItsFirstFiveMinutes) {
  struct Case {
    const char* what;
    bool weekly;     // the week's receipt, yesterday's being shown today already
    uint32_t width;  // of the work area
    bool overlap;    // the bubble then lies over the receipt
  };
  const Case cases[] = {
      {"yesterday's on a wide screen", false, 1440, false},
      {"yesterday's on a narrow screen: it makes room", false, 1000, false},
      {"yesterday's, too narrow for both: the bubble on top", false, 780, true},
      {"the week's", true, 1440, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A Saturday: the week's receipt is due all day.
    start_day = LocalDate{2026, 3, 14};
    SetUp();
    // The desktop outlives the host: the last case's windows go.
    for (std::string_view label : {kCloudLabel, kReceiptLabel}) {
      if (shell.window_exists(label)) {
        ASSERT_TRUE(shell.hide_window(label));
      }
    }
    shell.desktop().set_monitors({[&] {
      MonitorInfo display = laptop_display();
      display.work_area = ScreenRect{0, 25, c.width, 875};
      return display;
    }()});
    disable(CareType::Eyes);
    disable(CareType::Movement);
    // Friday's use brings yesterday's receipt and the week's; water goes low
    // while the receipt is up.
    change([&](StoreData& d) {
      d.segments.push_back(seg("friday", t0 - 26 * 60 * kMin, t0 - 25 * 60 * kMin, ActivityState::Active));
      if (c.weekly) d.daily_summary_shown_on = "2026-03-14";
    });
    low_in(CareType::Water, 60 * kSec);
    work_until(t0 + 15 * kSec);
    const ReceiptsRuntime up = state().receipts;
    ASSERT_TRUE(up.receipt_shown_at);
    ASSERT_TRUE(up.receipt_active);
    ASSERT_EQ(up.receipt_weekly.has_value(), c.weekly);
    const int64_t shown = *up.receipt_shown_at;
    testing::receipt_page_draws(*host);

    work_until(shown + 5 * kMin - kSec);
    EXPECT_FALSE(prompt());
    work_until(shown + 5 * kMin);
    const std::optional<CarePrompt> p = prompt();
    ASSERT_TRUE(p) << "the receipt's five minutes are over";
    EXPECT_EQ(p->types, std::vector<CareType>{CareType::Water});

    // Both windows are up: the bubble with the prompt and the receipt.
    shell.run_pending();
    const auto bubble = shell.desktop().window(kCloudLabel);
    const auto receipt = shell.desktop().window(kReceiptLabel);
    ASSERT_TRUE(bubble && receipt);
    EXPECT_TRUE(bubble->visible);
    EXPECT_TRUE(receipt->visible);
    const ScreenRect& a = bubble->rect;
    const ScreenRect& b = receipt->rect;
    const bool overlap = a.x < b.x + static_cast<int64_t>(b.width) && b.x < a.x + static_cast<int64_t>(a.width);
    EXPECT_EQ(overlap, c.overlap);
    EXPECT_GT(bubble->stacking, receipt->stacking);

    // Half an hour on, the receipt is still the one the user left there: no
    // other automatic receipt took its place.
    work_until(shown + 31 * kMin);
    const ReceiptsRuntime later = state().receipts;
    EXPECT_TRUE(later.receipt_active);
    EXPECT_EQ(later.receipt_daily, up.receipt_daily);
    EXPECT_EQ(later.receipt_weekly, up.receipt_weekly);
    EXPECT_EQ(later.receipt_shown_at, shown);
  }
}

TEST_F(MonitorPromptTest, ANoticeLeftInTheBubbleGivesWayToCareThatWaits) {
  struct Case {
    const char* what;
    bool pointer_on_it;  // at the fifteen-minute mark, for the bubble's longest hold
    int64_t gives_way_after;
  };
  const Case cases[] = {
      {"left alone", false, 15 * kMin},
      {"under the pointer", true, 15 * kMin + 5 * kSec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    shell.desktop().set_monitors({laptop_display()});
    water_waiting();
    // A streak notice, as the tick makes one, before any prompt could come.
    const int64_t at = t0 + kSec;
    const CarePrompt notice{.id = "prompt_rhythm_" + std::to_string(at),
                            .kinds = {"rhythm", "streak_1_3"},
                            .message = "75 分钟没有离开座位了，起身走两步吧。",
                            .timing_cue = "rhythm",
                            .at = at,
                            .recommended = CareType::Movement};
    host->lock_state()->care.prompt = notice;
    change([&](StoreData& d) {
      d.runtime.last_proactive_at = at;
      d.rhythm.last_notify_at = at;
    });
    work_until(at);
    ASSERT_TRUE(state().desktop.cloud_shown);

    work_until(at + 15 * kMin - kSec);
    if (c.pointer_on_it) cloud_settle(*host, 10'000);
    work_until(at + c.gives_way_after - kSec);
    EXPECT_EQ(prompt(), notice);
    work_until(at + c.gives_way_after);
    const std::optional<CarePrompt> p = prompt();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->types, std::vector<CareType>{CareType::Water});
    EXPECT_EQ(p->at, at + c.gives_way_after);
    // The notice went as an expired prompt goes: nothing learned from it.
    EXPECT_TRUE(data().ai.prompt_outcomes.empty());
  }
}

TEST_F(MonitorPromptTest, ATrayGuideNeverConfirmedLetsGoOfTheBubbleWhenItTimesOut) {
  shell.desktop().set_monitors({laptop_display()});
  water_waiting();
  // Before any prompt could come.
  work_until(t0 + kSec);
  ASSERT_TRUE(host_start_guide(*host, CareType::Eyes, std::nullopt, GuideOrigin::Tray));
  const std::optional<GuideSession> guide = data().guide;
  ASSERT_TRUE(guide);
  ASSERT_EQ(state().care.guide_key, guide->id);

  // Twenty seconds of gazing, then half an hour waiting for the user's word.
  const int64_t dropped = guide->ends_at + kGuideAwaitMs;
  work_until(dropped - kSec);
  EXPECT_EQ(state().care.guide_key, guide->id);
  EXPECT_FALSE(prompt());
  work_until(dropped);
  EXPECT_FALSE(data().guide);
  EXPECT_FALSE(state().care.guide_key);
  EXPECT_EQ(state().care.prompt_quiet_until, dropped + kMin) << "a minute's quiet, as after a quiet mode";

  work_until(dropped + kMin - kSec);
  EXPECT_FALSE(prompt());
  work_until(dropped + kMin);
  const std::optional<CarePrompt> p = prompt();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->types, std::vector<CareType>{CareType::Water});
}

TEST_F(MonitorPromptTest, APromptDroppedWhenRemindersStopComesBackWhenTheyResume) {
  struct Case {
    const char* name;
    std::function<void()> stop;
    std::function<void()> resume;
    int64_t hold_after;  // the quiet the resumption brings
  };
  const auto meeting_program = [&](bool on) {
    SystemReadings r = probe.scripted.readings();
    r.process_names = std::vector<std::string>{"zoom"};
    r.cam_in_use = tri_of(on);
    probe.scripted.set_readings(r);
  };
  const Case cases[] = {
      {"the screen locked for four minutes", [&] { set_locked(Tri::Yes); }, [&] { set_locked(Tri::No); }, 0},
      {"a meeting program", [&] { meeting_program(true); }, [&] { meeting_program(false); }, kMin},
      {"working time over",
       [&] { change([](StoreData& d) { d.settings.work.mode = WorkMode::Manual; }); },
       [&] { change([](StoreData& d) { d.settings.work.mode = WorkMode::Unlimited; }); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    disable(CareType::Movement);
    // Water and eyes are low and named by the prompt on screen; nothing
    // else waits and the spacing since the prompt has passed.
    const int64_t low_water = elapsed_at_level(CareType::Water, 10);
    const int64_t low_eyes = elapsed_at_level(CareType::Eyes, 10);
    change([&](StoreData& d) {
      d.care.items.at(CareType::Water).elapsed_ms = low_water;
      d.care.items.at(CareType::Eyes).elapsed_ms = low_eyes;
      d.care.items.at(CareType::Water).low_notified = true;
      d.care.items.at(CareType::Eyes).low_notified = true;
      d.runtime.last_proactive_at = t0 - 20 * kMin;
    });
    {
      HostStateLock s = host->lock_state();
      s->care.catch_up_done = true;
      s->care.prompt = CarePrompt{.id = "prompt_1", .types = {CareType::Water, CareType::Eyes}, .at = t0 - 20 * kMin};
    }
    work_until(t0 + 4 * kSec);
    ASSERT_TRUE(prompt());

    // Past the quiet start, so only what the case brings holds prompts.
    c.stop();
    work_until(t0 + 4 * kMin);
    EXPECT_FALSE(prompt());
    EXPECT_EQ(data().runtime.pending_types, (std::vector<CareType>{CareType::Water, CareType::Eyes}));

    c.resume();
    work_until(t0 + 4 * kMin + c.hold_after + 8 * kSec);
    const std::optional<CarePrompt> again = prompt();
    ASSERT_TRUE(again) << "the types the dropped prompt named are asked for again";
    EXPECT_EQ(again->types, (std::vector<CareType>{CareType::Water, CareType::Eyes}));
    EXPECT_TRUE(data().runtime.pending_types.empty());
  }
}

TEST_F(MonitorPromptTest, ADismissedTypeIsNamedAgainAfterOneIntervalOfCountedTime) {
  disable(CareType::Water);
  disable(CareType::Movement);
  host->lock_state()->care.catch_up_done = true;
  // Eyes (every 30 minutes) at level 15, asked for and dismissed.
  const int64_t level_15 = elapsed_at_level(CareType::Eyes, 15);
  change([&](StoreData& d) {
    d.care.items.at(CareType::Eyes).elapsed_ms = level_15;
    d.care.items.at(CareType::Eyes).low_notified = true;
  });
  host->lock_state()->care.prompt = CarePrompt{.id = "prompt_1", .types = {CareType::Eyes}, .at = t0};
  work_until(t0 + kSec);
  ASSERT_TRUE(host_dismiss_prompt(*host));
  ASSERT_EQ(data().care.items.at(CareType::Eyes).dismissed_until_elapsed_ms,
            data().care.items.at(CareType::Eyes).elapsed_ms + 30 * kMin);

  // Twenty minutes at the desk, then eight with the screen locked: the half
  // hour passes on the wall clock, but only the desk counts.
  work_until(t0 + 20 * kMin);
  set_locked(Tri::Yes);
  run_until(t0 + 28 * kMin);
  EXPECT_FALSE(prompt());
  set_locked(Tri::No);
  input_at(t0 + 28 * kMin + kSec);
  work_until(t0 + 38 * kMin);
  EXPECT_FALSE(prompt()) << "a few seconds short of 30 minutes counted since the dismissal";
  EXPECT_TRUE(data().runtime.pending_types.empty());

  work_until(t0 + 38 * kMin + 3 * kSec);
  const std::optional<CarePrompt> again = prompt();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->types, std::vector<CareType>{CareType::Eyes});
  EXPECT_FALSE(data().care.items.at(CareType::Eyes).dismissed_until_elapsed_ms);
}

}  // namespace
}  // namespace vemora
