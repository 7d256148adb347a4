#include "presence/presence_tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"

namespace vemora {
namespace presence_test {

constexpr int64_t kMin = 60'000;

// A user at the keyboard, ticked once a second (or jumped ahead) with the
// three steps in the monitor's order.
class PresenceSim : public ::testing::Test {
 protected:
  void SetUp() override {
    t0 = local_ms_at(LocalDate{2026, 3, 10}, 12, 0);
    now = t0;
    last_input = t0;
    host = make_host_state(t0);
    data = fresh_store_data(t0);
    data.segments.clear();
  }

  // One tick at `now` with the idle time the last input gives, the wall
  // clock set `wall_step` forward since the last tick.
  PresenceStepResult tick(Tri locked = Tri::No, bool idle_known = true, int64_t wall_step = 0) {
    PresenceReading reading{idle_known ? std::optional<uint64_t>(now - last_input) : std::nullopt, locked, wall_step};
    PresenceStepResult r = presence_step(host, data, reading, now, clock);
    segment_step(host, data, r, now);
    away_step(host, data, now, clock);
    return r;
  }
  // Ticks every second up to and including `until`.
  void run_until(int64_t until, Tri locked = Tri::No) {
    while (now < until) {
      now += 1000;
      tick(locked);
    }
  }
  void input_at(int64_t t) {
    now = t;
    last_input = t;
    tick();
  }

  static ActivitySegment seg(std::string id, int64_t start, std::optional<int64_t> end, ActivityState s) {
    return ActivitySegment{std::move(id), start, end, s};
  }
  static ActivitySegment held(ActivitySegment segment, int64_t from) {
    segment.held_from = from;
    return segment;
  }

  testing::ScopedTimeZone zone{"UTC"};
  FakeClock clock{0};
  int64_t t0 = 0;
  int64_t now = 0;
  int64_t last_input = 0;
  HostState host;
  StoreData data;
};

TEST_F(PresenceSim, ActiveIdleAwayAndBackGivesExactSegmentsAndAwayEvent) {
  const std::string ts = std::to_string(t0);
  tick();
  EXPECT_EQ(data.runtime.activity, ActivityState::Active);

  // Idle reads from 180 s but counts only after standing 5 s.
  run_until(t0 + 184'000);
  EXPECT_EQ(host.presence.activity, ActivityState::Active);
  EXPECT_EQ(host.presence.candidate, ActivityState::Idle);
  EXPECT_EQ(host.presence.candidate_since, t0 + 180'000);
  run_until(t0 + 185'000);
  EXPECT_EQ(host.presence.activity, ActivityState::Idle);
  EXPECT_FALSE(host.presence.candidate);

  run_until(t0 + 305'000);
  EXPECT_EQ(host.presence.activity, ActivityState::Away);
  ASSERT_TRUE(data.away);
  EXPECT_EQ(data.away->id, "away_" + std::to_string(t0 + 305'000) + "_4");
  EXPECT_EQ(data.away->start, t0 + 305'000);

  run_until(t0 + 20 * kMin - 1000);
  // Back at the keyboard: active on the same tick, no hold.
  input_at(t0 + 20 * kMin);
  EXPECT_EQ(host.presence.activity, ActivityState::Active);

  const int64_t back = t0 + 20 * kMin;
  const std::vector<ActivitySegment> expected{
      seg("seg_" + ts + "_1", t0, t0 + 185'000, ActivityState::Active),
      seg("seg_" + std::to_string(t0 + 185'000) + "_2", t0 + 185'000, t0 + 305'000, ActivityState::Idle),
      seg("seg_" + std::to_string(t0 + 305'000) + "_3", t0 + 305'000, back, ActivityState::Away),
      seg("seg_" + std::to_string(back) + "_5", back, std::nullopt, ActivityState::Active),
  };
  EXPECT_EQ(data.segments, expected);

  ASSERT_EQ(data.events.size(), 1u);
  const CareEvent& e = data.events.back();
  EXPECT_EQ(e.id, "evt_" + std::to_string(back) + "_6");
  EXPECT_EQ(e.source, EventSource::SystemInferred);
  EXPECT_EQ(e.activity_kind, "away");
  EXPECT_EQ(e.start_time, t0 + 305'000);
  EXPECT_EQ(e.end_time, back);
  EXPECT_EQ(e.duration_ms, back - (t0 + 305'000));
  EXPECT_EQ(e.session_id, data.away->id);
  EXPECT_FALSE(e.confirmed_by_user);
  EXPECT_TRUE(e.types.empty());

  // Ten-odd minutes within one day: the user is asked, prompts wait.
  EXPECT_EQ(data.away->end, back);
  EXPECT_TRUE(data.away->asked);
  EXPECT_EQ(data.away->inferred_event_id, e.id);
  EXPECT_GE(host.care.prompt_quiet_until, back + 600'000);
  EXPECT_GE(host.receipts.next_auto_receipt_at, back + 300'000);
}

TEST_F(PresenceSim, CandidateRules) {
  struct Case {
    std::optional<uint64_t> idle;
    Tri locked;
    bool sleeping;
    ActivityState expected;  // after the hold has passed
  };
  const Case cases[] = {
      {179'999, Tri::No, false, ActivityState::Active},   {180'000, Tri::No, false, ActivityState::Idle},
      {299'999, Tri::No, false, ActivityState::Idle},     {300'000, Tri::No, false, ActivityState::Away},
      {400'000, Tri::Yes, false, ActivityState::Locked},  {10, Tri::Unknown, false, ActivityState::Active},
      {std::nullopt, Tri::Yes, true, ActivityState::Unknown}, {400'000, Tri::Yes, true, ActivityState::Sleeping},
      {4'999, Tri::Yes, true, ActivityState::Locked},  // fresh input ends the sleep on the same tick
  };
  for (const Case& c : cases) {
    HostState h = make_host_state(t0);
    h.presence.activity = ActivityState::Active;
    h.presence.sleeping = c.sleeping;
    h.presence.last_sample_at = t0;
    StoreData d = fresh_store_data(t0);
    d.runtime.activity = ActivityState::Active;
    presence_step(h, d, {c.idle, c.locked}, t0 + 1000, clock);
    presence_step(h, d, {c.idle, c.locked}, t0 + 5999, clock);
    const bool held = c.expected == ActivityState::Idle || c.expected == ActivityState::Away;
    EXPECT_EQ(h.presence.activity, held ? ActivityState::Active : c.expected) << ::testing::PrintToString(c.idle);
    presence_step(h, d, {c.idle, c.locked}, t0 + 6000, clock);
    EXPECT_EQ(h.presence.activity, c.expected) << ::testing::PrintToString(c.idle);
    EXPECT_EQ(d.runtime.activity, c.expected);
  }
}

TEST_F(PresenceSim, SleepGapOfExactly90001MsFillsASleepingSegment) {
  tick();
  now += 90'000;
  last_input = now - 1000;
  tick();  // 90 000 ms: no gap
  ASSERT_EQ(data.segments.size(), 1u);
  EXPECT_FALSE(data.segments[0].end);

  const int64_t before = now;
  now += 90'001;
  last_input = now - 2000;  // woke up and typed
  host.care.prompt = CarePrompt{};
  PresenceStepResult r = presence_step(host, data, {now - last_input, Tri::No}, now, clock);
  segment_step(host, data, r, now);
  away_step(host, data, now, clock);
  EXPECT_TRUE(r.gap_filled);
  EXPECT_EQ(host.presence.activity, ActivityState::Active);
  EXPECT_FALSE(host.care.prompt);
  EXPECT_FALSE(host.presence.pending_sleep_gap);
  EXPECT_GE(host.care.prompt_quiet_until, now + 120'000);

  ASSERT_EQ(data.segments.size(), 3u);
  EXPECT_EQ(data.segments[0].end, before);
  EXPECT_EQ(data.segments[1], seg("seg_gap_" + std::to_string(before), before, now, ActivityState::Sleeping));
  EXPECT_EQ(data.segments[2].start, now);
  EXPECT_FALSE(data.segments[2].end);
  EXPECT_EQ(data.segments[2].state, ActivityState::Active);
  EXPECT_FALSE(data.away);
}

TEST_F(PresenceSim, WakingWithoutInputStaysSleepingUntilFreshInput) {
  tick();
  now += 10 * kMin;  // the user left before the lid closed
  tick(Tri::No);
  EXPECT_EQ(host.presence.activity, ActivityState::Sleeping);
  ASSERT_EQ(data.segments.size(), 3u);
  EXPECT_EQ(data.segments[1].state, ActivityState::Sleeping);
  EXPECT_EQ(data.segments[2].state, ActivityState::Sleeping);
  EXPECT_EQ(data.segments[2].start, now);
  ASSERT_TRUE(data.away);  // sleeping counts as absent

  run_until(now + 3000);
  EXPECT_EQ(host.presence.activity, ActivityState::Sleeping);
  input_at(now + 1000);
  EXPECT_EQ(host.presence.activity, ActivityState::Active);
  EXPECT_EQ(data.segments.back().state, ActivityState::Active);
}

TEST_F(PresenceSim, AwayLengthDecidesEventAndQuestion) {
  struct Case {
    int64_t d;
    bool event;
    bool asked;
  };
  const Case cases[] = {{179'999, false, false}, {180'000, true, false}, {600'000, true, true},
                        {10'800'000, true, true}, {10'800'001, true, false}};
  for (const Case& c : cases) {
    HostState h = make_host_state(t0);
    h.presence.activity = ActivityState::Active;
    StoreData d = fresh_store_data(t0);
    d.runtime.pending_types = {CareType::Water};
    const int64_t back = t0 + 11 * 3'600'000;  // still the same day
    d.away = AwaySession{"away_x", back - c.d, std::nullopt, std::nullopt, false, std::nullopt, false};
    EXPECT_TRUE(away_step(h, d, back, clock));
    EXPECT_EQ(d.events.size(), c.event ? 1u : 0u) << c.d;
    // A record nobody is asked about is cleared, so the next absence is
    // recorded again.
    EXPECT_EQ(d.away.has_value(), c.asked) << c.d;
    // What waits for a prompt still waits: the hold and the question decide
    // when it comes.
    EXPECT_EQ(d.runtime.pending_types, std::vector<CareType>{CareType::Water}) << c.d;
    if (c.asked) {
      EXPECT_EQ(d.away->end, back);
    }
  }
}

TEST_F(PresenceSim, ManualOrEndedAwayRecordIsLeftAlone) {
  host.presence.activity = ActivityState::Active;
  const AwaySession manual{"away_m", t0 - 20 * kMin, std::nullopt, std::nullopt, false, "walk", true};
  data.away = manual;
  EXPECT_FALSE(away_step(host, data, t0, clock));
  EXPECT_EQ(data.away, manual);
  host.presence.activity = ActivityState::Away;
  const AwaySession ended{"away_e", t0 - 20 * kMin, t0 - kMin, "evt_1", true, std::nullopt, false};
  data.away = ended;
  EXPECT_FALSE(away_step(host, data, t0, clock));
  EXPECT_EQ(data.away, ended);
}

TEST_F(PresenceSim, NewAbsenceNeverContinuesAnUnansweredAwayEvent) {
  CareEvent waiting;
  waiting.id = "evt_w";
  waiting.start_time = t0 - 30 * kMin;
  waiting.end_time = t0 - 10 * kMin;
  waiting.activity_kind = "lunch";
  data.events.push_back(waiting);
  host.presence.activity = ActivityState::Locked;
  ASSERT_TRUE(away_step(host, data, t0, clock));
  EXPECT_EQ(data.away->start, t0);
  EXPECT_EQ(data.away->inferred_event_id, std::nullopt);
  EXPECT_EQ(data.away->kind, std::nullopt);
  EXPECT_EQ(data.away->id.rfind("away_" + std::to_string(t0) + "_", 0), 0u);
  EXPECT_EQ(data.events.back(), waiting) << "the unanswered event stays as recorded";
}

TEST_F(PresenceSim, AStaleEndedRecordMakesWayForTheNextAbsence) {
  struct Case {
    int64_t ended_ago;
    bool replaced;
  };
  const Case cases[] = {{30 * kMin, false}, {30 * kMin + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ended_ago);
    const AwaySession ended{"away_e", t0 - c.ended_ago - 20 * kMin, t0 - c.ended_ago, "evt_e", true, std::nullopt,
                            false};
    data.away = ended;
    host.presence.activity = ActivityState::Away;
    EXPECT_EQ(away_step(host, data, t0, clock), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(data.away->start, t0);
      EXPECT_EQ(data.away->end, std::nullopt);
    } else {
      EXPECT_EQ(data.away, ended) << "a question still worth asking waits";
    }
  }
  // The same when the question is from before the day's change.
  data.settings.work.day_cutoff_hour = 0;
  now = local_ms_at(LocalDate{2026, 3, 11}, 0, 5);
  data.away = AwaySession{"away_e", now - 20 * kMin, now - 10 * kMin, "evt_e", true, std::nullopt, false};
  EXPECT_TRUE(away_step(host, data, now, clock));
  EXPECT_EQ(data.away->start, now);
}

TEST_F(PresenceSim, AwayAcrossMidnightIsRecordedButNotAsked) {
  now = local_ms_at(LocalDate{2026, 3, 10}, 23, 50);
  last_input = now;
  host = make_host_state(now);
  tick();
  run_until(now + 305'000);  // away from 23:55:05
  ASSERT_TRUE(data.away);
  const int64_t start = data.away->start;
  run_until(local_ms_at(LocalDate{2026, 3, 11}, 0, 10) - 1000);
  input_at(local_ms_at(LocalDate{2026, 3, 11}, 0, 10));

  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.events[0].start_time, start);
  EXPECT_EQ(data.events[0].end_time, now);
  EXPECT_FALSE(data.away);  // not asked, so cleared
  const ActivitySegment& away_seg = data.segments[data.segments.size() - 2];
  EXPECT_EQ(away_seg.state, ActivityState::Away);
  EXPECT_EQ(away_seg.start, start);
  EXPECT_EQ(away_seg.end, now);  // one segment spans the midnight

  // A later absence is recorded again, as a new record, not the night's event.
  const int64_t back = now;
  run_until(back + 305'000);
  ASSERT_TRUE(data.away);
  EXPECT_EQ(data.away->start, back + 305'000);
  EXPECT_FALSE(data.away->inferred_event_id);
}

TEST_F(PresenceSim, SleepAcrossMidnightIsANewDay) {
  now = local_ms_at(LocalDate{2026, 3, 10}, 23, 0);
  last_input = now;
  data.care.items[CareType::Water].enabled = true;
  data.care.items[CareType::Water].elapsed_ms = 20 * kMin;
  data.care.items[CareType::Eyes].enabled = false;
  data.care.items[CareType::Eyes].elapsed_ms = 5 * kMin;
  tick();
  host.receipts.daily_receipt_pending = false;
  now = local_ms_at(LocalDate{2026, 3, 11}, 0, 30);
  last_input = now;
  tick();
  EXPECT_TRUE(host.receipts.daily_receipt_pending);
  EXPECT_EQ(data.care.items[CareType::Water].elapsed_ms, 0);
  EXPECT_EQ(data.care.items[CareType::Eyes].elapsed_ms, 5 * kMin);  // disabled items keep their time
}

TEST_F(PresenceSim, ASleepGapKeepsWhatIsOwedUnlessItRestartsTheTimers) {
  struct Case {
    const char* name;
    int64_t from;
    int64_t to;
    bool reset;
  };
  const Case cases[] = {
      {"ten minutes", t0, t0 + 10 * kMin, false},
      {"just under two hours", t0, t0 + 120 * kMin - 1, false},
      {"two hours", t0, t0 + 120 * kMin, true},
      {"across midnight", local_ms_at(LocalDate{2026, 3, 10}, 23, 50), local_ms_at(LocalDate{2026, 3, 11}, 0, 10), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (CareType type : kCareTypes) {
      CareItemState& item = data.care.items[type];
      item.elapsed_ms = 55 * kMin;
      item.low_notified = true;
      item.dismissed_until_elapsed_ms = 90 * kMin;
    }
    data.runtime.pending_types = {CareType::Movement};
    now = c.from;
    last_input = now;
    tick();
    // The prompt on screen when the computer went to sleep named water.
    host.care.prompt = CarePrompt{.id = "prompt_1", .types = {CareType::Water}, .at = now};

    input_at(c.to);
    EXPECT_FALSE(host.care.prompt) << "a prompt from before the sleep is stale";
    const std::vector<CareType> owed{CareType::Movement, CareType::Water};
    EXPECT_EQ(data.runtime.pending_types, c.reset ? std::vector<CareType>{} : owed);
    const CareItemState& water = data.care.items[CareType::Water];
    EXPECT_EQ(water.elapsed_ms, c.reset ? 0 : 55 * kMin);
    EXPECT_EQ(water.dismissed_until_elapsed_ms, c.reset ? std::nullopt : std::optional<int64_t>(90 * kMin));
  }
}

// Ten minutes at the desk with a prompt for water up; then, before the next
// tick, the computer asleep for `slept` (the boot clock moving with the wall
// clock) and the wall clock set `stepped` forward (the boot clock staying),
// and the user typing. A sleep is filled and judged for itself; a step
// leaves its span unrecorded, restarts nothing and leaves the prompt up. In
// one gap the step comes first: the sleep is the boot clock's time on the
// clock the step left, so it ends at now.
TEST_F(PresenceSim, AStepForwardIsNoSleepAndAGapHoldingBothIsSplit) {
  constexpr int64_t kHourMs = 60 * kMin;
  struct Case {
    const char* name;
    int64_t slept;
    int64_t stepped;
    std::optional<int64_t> sleep_from;  // after the last tick; none: no sleeping segment
    int64_t sleep_to;                   // after the last tick
    bool new_segment;                 // the open one ended at the last tick, a new one opened now
    bool timers_reset;
  };
  const Case cases[] = {
      {"a step of five hours", 1'000, 5 * kHourMs, std::nullopt, 0, true, false},
      {"a suspend of three hours", 3 * kHourMs, 0, 0, 3 * kHourMs, true, true},
      {"an hour asleep and a step of five", kHourMs, 5 * kHourMs, 5 * kHourMs, 6 * kHourMs, true, false},
      {"three hours asleep and a step of five", 3 * kHourMs, 5 * kHourMs, 5 * kHourMs, 8 * kHourMs, true, true},
      {"a step too short for a gap goes with the sleep", 2 * kMin, 80'000, 0, 2 * kMin + 80'000, true, false},
      {"a stalled minute and half a minute's step: no gap", kMin, 30'000, std::nullopt, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (CareType type : kCareTypes) data.care.items[type].elapsed_ms = 50 * kMin;
    tick();
    while (now < t0 + 10 * kMin) input_at(now + 1000);
    const CarePrompt prompt{.id = "prompt_1", .types = {CareType::Water}, .at = now};
    host.care.prompt = prompt;
    const int64_t quiet = host.care.prompt_quiet_until;
    const int64_t last = now;
    const int64_t elapsed = data.care.items[CareType::Water].elapsed_ms;

    now = last + c.slept + c.stepped;
    last_input = now - 1000;
    PresenceReading reading{now - last_input, Tri::No, c.stepped};
    const PresenceStepResult r = presence_step(host, data, reading, now, clock);
    segment_step(host, data, r, now);
    away_step(host, data, now, clock);

    const std::string first = "seg_" + std::to_string(t0) + "_1";
    std::vector<ActivitySegment> want;
    if (!c.new_segment) {
      want = {seg(first, t0, std::nullopt, ActivityState::Active)};
    } else {
      // It ended at the last tick, or stepped alone, where the clock stood
      // before the step.
      want = {seg(first, t0, c.sleep_from || c.slept >= kSleepGapMs ? last : last + c.slept, ActivityState::Active)};
      if (c.sleep_from) {
        const int64_t from = last + *c.sleep_from;
        want.push_back(seg("seg_gap_" + std::to_string(from), from, last + c.sleep_to, ActivityState::Sleeping));
      }
      want.push_back(seg("seg_" + std::to_string(now) + "_2", now, std::nullopt, ActivityState::Active));
    }
    EXPECT_EQ(data.segments.items(), want);
    EXPECT_EQ(host.presence.activity, ActivityState::Active);
    EXPECT_EQ(data.care.items[CareType::Water].elapsed_ms, c.timers_reset ? 0 : elapsed);
    if (c.sleep_from) {
      EXPECT_FALSE(host.care.prompt) << "a prompt from before a sleep is stale";
      EXPECT_GE(host.care.prompt_quiet_until, now + 120'000);
    } else {
      EXPECT_EQ(host.care.prompt, prompt) << "the prompt stays up";
      EXPECT_EQ(host.care.prompt_quiet_until, quiet);
    }
  }
}

// Locked at the desk; the clock set five hours forward while locked, and
// the user back a while later. The absence is the minutes really spent
// away: the card and its event leave the step out, as the segments do.
TEST_F(PresenceSim, AStepForwardWhileLockedLeavesTheStepOutOfTheAbsence) {
  constexpr int64_t kStep = 5 * 60 * kMin;
  tick();
  now += kMin;
  tick(Tri::Yes);
  const int64_t locked_at = now;
  ASSERT_TRUE(data.away);
  run_until(locked_at + 8 * kMin, Tri::Yes);
  const int64_t last = now;

  now = last + 1000 + kStep;
  PresenceReading reading{now - last_input, Tri::Yes, kStep};
  PresenceStepResult r = presence_step(host, data, reading, now, clock);
  segment_step(host, data, r, now);
  away_step(host, data, now, clock);
  ASSERT_TRUE(data.away);
  EXPECT_EQ(data.away->start, locked_at + kStep);
  run_until(now + 4 * kMin, Tri::Yes);
  input_at(now + 1000);

  // Eight minutes and the second of the step's tick before it, four
  // minutes and a second after.
  constexpr int64_t kGone = 12 * kMin + 2'000;
  ASSERT_EQ(data.events.size(), 1u);
  EXPECT_EQ(data.events.back().duration_ms, kGone);
  ASSERT_TRUE(data.away);
  EXPECT_TRUE(data.away->asked);
  int64_t locked_ms = 0;
  for (const ActivitySegment& s : data.segments) {
    if (s.state == ActivityState::Locked) locked_ms += *s.end - s.start;
  }
  EXPECT_EQ(locked_ms, kGone);
}

// Stamps held at a start on a clock behind count again once a step carries
// the running clock past them, and only those: a hold beginning at the time
// the step came at was reached by none of the running clock's time, one
// beginning before it was.
TEST_F(PresenceSim, AStepForwardReleasesTheHeldTimeItCarriesTheClockPast) {
  constexpr int64_t kStep = 5 * 60 * kMin;
  tick();
  run_until(t0 + 10 * kMin);
  const int64_t last = now;
  const int64_t stood = last + 1000;  // where the running clock stood when the step came
  // The morning, held from a start at t0 on a clock five hours behind, a
  // segment ahead even of the corrected clock, a break the history holds
  // from the very moment of the step, and one the running clock went into.
  const ActivitySegment morning = seg("seg_m", last + 2 * 60 * kMin, last + 3 * 60 * kMin, ActivityState::Active);
  const ActivitySegment beyond = seg("seg_b", last + 6 * 60 * kMin, last + 7 * 60 * kMin, ActivityState::Active);
  const ActivitySegment at_last = seg("seg_l", stood, stood + 10 * kMin, ActivityState::Idle);
  const ActivitySegment reached = seg("seg_r", last - 5 * kMin, last + 10 * kMin, ActivityState::Idle);
  std::vector<ActivitySegment> list{morning, beyond, at_last, reached};
  for (ActivitySegment& s : list) s.held_from = s.start;
  for (const ActivitySegment& s : data.segments) list.push_back(s);
  data.segments = std::move(list);

  now = stood + kStep;
  last_input = now;
  tick(Tri::No, true, kStep);
  EXPECT_FALSE(data.segments[0].held_from) << "the step carried the clock past it";
  EXPECT_EQ(data.segments[1].held_from, beyond.start);
  EXPECT_FALSE(data.segments[2].held_from) << "the clock reached only its first instant";
  EXPECT_EQ(data.segments[3].held_from, reached.start) << "the running clock reached it";
}

TEST_F(PresenceSim, StartUpAfterThreeHoursClosesAtLastCountedTime) {
  const int64_t last = t0 - 3 * 3'600'000;
  data.segments.push_back(seg("seg_a", t0 - 4 * 3'600'000, std::nullopt, ActivityState::Active));
  data.runtime.last_counted_at = last;
  data.runtime.last_proactive_at = last - kMin;
  data.runtime.activity = ActivityState::Active;
  data.runtime.auto_meeting = true;
  data.runtime.pending_types = {CareType::Eyes};
  for (auto& [type, item] : data.care.items) {
    item.enabled = true;
    item.elapsed_ms = 10 * kMin;
    item.due_notified = true;
  }

  const GapResult r = close_segment_and_fill_gap(data, t0, std::nullopt, ActivityState::Unknown, clock);
  EXPECT_EQ(r, (GapResult{true, true, false}));
  ASSERT_EQ(data.segments.size(), 2u);
  EXPECT_EQ(data.segments[0].end, last);
  EXPECT_EQ(data.segments[1], seg("seg_gap_" + std::to_string(last), last, t0, ActivityState::Unknown));
  for (const auto& [type, item] : data.care.items) {
    EXPECT_EQ(item.elapsed_ms, 0);
    EXPECT_FALSE(item.due_notified);
  }
  EXPECT_TRUE(data.runtime.pending_types.empty());
  EXPECT_EQ(data.runtime.activity, ActivityState::Unknown);
  EXPECT_FALSE(data.runtime.auto_meeting);

  // The first tick then opens a segment for what it finds.
  tick();
  ASSERT_EQ(data.segments.size(), 3u);
  EXPECT_EQ(data.segments[2].state, ActivityState::Active);
  EXPECT_EQ(data.segments[2].start, t0);
}

// Started again on a clock set back an hour while the program was off:
// the stamps of the last run lie ahead of now. They count as now for the
// gap and the timers, so nothing is taken for an absence: no gap segment,
// timers and waiting types kept. The open segment ends at the last counted
// time all the same, its part ahead of now held, not cut.
TEST_F(PresenceSim, StartUpOnAClockSetBackCountsStampsAheadAsNow) {
  const int64_t desk_from = t0 - 3 * 60 * kMin - 10 * kMin;
  const int64_t prompted = desk_from + 35 * kMin;
  struct Case {
    const char* name;
    ActivitySegment last;
    int64_t counted;
    ActivitySegment closed;
  };
  const Case cases[] = {
      {"open since the morning, counted an hour ahead", seg("seg_a", desk_from, std::nullopt, ActivityState::Active),
       t0 + 59 * kMin, held(seg("seg_a", desk_from, t0 + 59 * kMin, ActivityState::Active), t0)},
      {"opened after now", seg("seg_a", t0 + 30 * kMin, std::nullopt, ActivityState::Active), t0 + 59 * kMin,
       held(seg("seg_a", t0 + 30 * kMin, t0 + 59 * kMin, ActivityState::Active), t0 + 30 * kMin)},
      {"closed after now", seg("seg_a", desk_from, t0 + 59 * kMin, ActivityState::Idle), t0 + 59 * kMin,
       seg("seg_a", desk_from, t0 + 59 * kMin, ActivityState::Idle)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    data.segments.push_back(seg("seg_0", desk_from - 60 * kMin, desk_from, ActivityState::Away));
    data.segments.push_back(c.last);
    data.runtime.last_counted_at = c.counted;
    // The morning's prompt, left up: before now, and older than the use.
    data.runtime.last_proactive_at = prompted;
    data.runtime.activity = ActivityState::Active;
    data.runtime.pending_types = {CareType::Water, CareType::Eyes};
    for (auto& [type, item] : data.care.items) {
      item.elapsed_ms = 70 * kMin;
      item.due_notified = true;
    }

    const GapResult r = close_segment_and_fill_gap(data, t0, std::nullopt, ActivityState::Unknown, clock);
    EXPECT_EQ(r, (GapResult{true, false, false}));
    EXPECT_EQ(data.segments.items(),
              (std::vector<ActivitySegment>{seg("seg_0", desk_from - 60 * kMin, desk_from, ActivityState::Away),
                                            c.closed}));
    EXPECT_EQ(data.runtime.pending_types, (std::vector<CareType>{CareType::Water, CareType::Eyes}));
    for (const auto& [type, item] : data.care.items) {
      EXPECT_EQ(item.elapsed_ms, 70 * kMin);
      EXPECT_TRUE(item.due_notified);
    }
  }
}

// Where a start ends the last session: at the program's own last-seen
// stamp, the last counted time or the last segment's stamps, whichever is
// latest. The last prompt's stamp is no sign of running (a snooze sets it
// to its end less the prompt spacing, ahead of the time the program ran);
// a store written before the last-seen stamp still falls back on it, but
// not on a snooze's lead nor on one later than now. A last-seen time ahead of now ends the open
// segment uncut, its part ahead held, while the gap and the timers read it
// as now.
TEST_F(PresenceSim, StartUpEndsTheSessionAtTheLastTimeTheProgramWasSeenRunning) {
  const int64_t desk_from = t0 - 4 * 60 * kMin;
  const int64_t counted = t0 - 3 * 60 * kMin;  // paused from here on
  struct Case {
    const char* name;
    std::optional<int64_t> seen;
    std::optional<int64_t> proactive;
    std::optional<int64_t> snooze;
    int64_t want_end;
    std::optional<int64_t> want_held;
    bool timers_reset;
  };
  const Case cases[] = {
      {"last seen ahead of now", t0 + 20 * kMin, std::nullopt, std::nullopt, t0 + 20 * kMin, t0, false},
      {"last seen behind, a snooze's lead ahead", t0 - 38 * kMin, t0 + 30 * kMin, t0 + 45 * kMin, t0 - 38 * kMin,
       std::nullopt, false},
      {"last seen behind, a later prompt", t0 - 130 * kMin, t0 - 20 * kMin, std::nullopt, t0 - 130 * kMin,
       std::nullopt, true},
      {"no last seen: the last prompt", std::nullopt, t0 - 40 * kMin, std::nullopt, t0 - 40 * kMin, std::nullopt,
       false},
      {"no last seen: a snooze's lead is no prompt", std::nullopt, t0 + 30 * kMin, t0 + 45 * kMin, counted,
       std::nullopt, true},
      {"no last seen: a prompt off the snooze's lead", std::nullopt, t0 - 20 * kMin, t0 + 45 * kMin, t0 - 20 * kMin,
       std::nullopt, false},
      // A snooze ended early by "resume" leaves its lead without its end.
      {"no last seen: a prompt later than now is no sign of running", std::nullopt, t0 + 30 * kMin, std::nullopt,
       counted, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    data.segments.push_back(seg("seg_a", desk_from, std::nullopt, ActivityState::Active));
    data.runtime.last_counted_at = counted;
    data.runtime.last_seen_at = c.seen;
    data.runtime.last_proactive_at = c.proactive;
    data.runtime.snooze_until = c.snooze;
    for (auto& [type, item] : data.care.items) {
      item.enabled = true;
      item.elapsed_ms = 10 * kMin;
    }

    const GapResult r = close_segment_and_fill_gap(data, t0, std::nullopt, ActivityState::Unknown, clock);
    EXPECT_EQ(r.timers_reset, c.timers_reset);
    ActivitySegment want = seg("seg_a", desk_from, c.want_end, ActivityState::Active);
    want.held_from = c.want_held;
    std::vector<ActivitySegment> segments{want};
    if (c.want_end < t0) {
      segments.push_back(
          seg("seg_gap_" + std::to_string(c.want_end), c.want_end, t0, ActivityState::Unknown));
    }
    EXPECT_EQ(data.segments.items(), segments);
    EXPECT_EQ(data.care.items[CareType::Water].elapsed_ms, c.timers_reset ? 0 : 10 * kMin);
  }
}

// A hand-edited store may hold any stamp: the distance from the last one
// saturates, so a start with nothing else to go by reads the time off as
// long, whatever the stamp's sign, and its gap starts no earlier than 1970.
TEST_F(PresenceSim, StartUpReadsExtremeStoredStampsAsALongTimeOff) {
  for (const int64_t seen : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{0}, t0 - 3 * 60 * kMin}) {
    SCOPED_TRACE(seen);
    SetUp();
    data.runtime.last_counted_at.reset();
    data.runtime.last_proactive_at.reset();
    data.runtime.last_seen_at = seen;
    for (auto& [type, item] : data.care.items) {
      item.enabled = true;
      item.elapsed_ms = 10 * kMin;
    }
    const GapResult r = close_segment_and_fill_gap(data, t0, std::nullopt, ActivityState::Unknown, clock);
    EXPECT_TRUE(r.timers_reset);
    EXPECT_EQ(data.care.items[CareType::Water].elapsed_ms, 0);
    const int64_t gap_from = std::max<int64_t>(seen, 0);
    EXPECT_EQ(data.segments.items(),
              std::vector<ActivitySegment>{seg("seg_gap_" + std::to_string(gap_from), gap_from, t0,
                                               ActivityState::Unknown)});
  }
}

TEST_F(PresenceSim, GapHandlingEdges) {
  // Nothing known: the open segment ends now, no gap is invented.
  data.segments.push_back(seg("seg_a", t0 + kMin, std::nullopt, ActivityState::Active));  // clock set back
  GapResult r = close_segment_and_fill_gap(data, t0, std::nullopt, ActivityState::Unknown, clock);
  EXPECT_TRUE(r.changed);
  ASSERT_EQ(data.segments.size(), 1u);
  EXPECT_EQ(data.segments[0].end, t0 + kMin);

  // A clean short restart with nothing stale changes nothing.
  data.segments = {seg("seg_b", t0 - kMin, t0 - 30'000, ActivityState::Active)};
  data.runtime.activity = ActivityState::Unknown;
  r = close_segment_and_fill_gap(data, t0, std::nullopt, ActivityState::Unknown, clock);
  EXPECT_EQ(r, GapResult{});
  EXPECT_EQ(data.segments.size(), 1u);

  // Stale away records go; a recent ended one waits for its answer.
  struct Case {
    AwaySession away;
    bool kept;
  };
  const Case cases[] = {
      {{"a", t0 - 40 * kMin, t0 - 30 * kMin, "e", true, std::nullopt, false}, true},
      {{"a", t0 - 40 * kMin, t0 - 30 * kMin - 1, "e", true, std::nullopt, false}, false},
      {{"a", t0 - 3 * 3'600'000, std::nullopt, std::nullopt, false, std::nullopt, false}, true},
      {{"a", t0 - 3 * 3'600'000 - 1, std::nullopt, std::nullopt, false, std::nullopt, false}, false},
      {{"a", t0 - 13 * 3'600'000, t0 - 12 * 3'600'000 - 1, "e", true, std::nullopt, false}, false},
  };
  for (const Case& c : cases) {
    data.away = c.away;
    close_segment_and_fill_gap(data, t0, std::nullopt, ActivityState::Unknown, clock);
    EXPECT_EQ(data.away.has_value(), c.kept) << c.away.start;
  }
}

TEST_F(PresenceSim, AnAwayQuestionWaitsForItsAnswerUntilItIsStale) {
  // Asked about an absence that ended at `end`; is it still waiting at `at`?
  struct Case {
    const char* name;
    int64_t end;
    int64_t at;
    uint8_t cutoff_hour;
    bool waiting;
  };
  const int64_t before_midnight = local_ms_at(LocalDate{2026, 3, 10}, 23, 55);
  const int64_t after_midnight = local_ms_at(LocalDate{2026, 3, 11}, 0, 5);
  const Case cases[] = {
      {"just ended", t0, t0, 0, true},
      {"29 minutes ago", t0 - 29 * kMin, t0, 0, true},
      {"exactly 30 minutes ago", t0 - 30 * kMin, t0, 0, true},
      {"30 minutes and 1 ms ago", t0 - 30 * kMin - 1, t0, 0, false},
      {"31 minutes ago", t0 - 31 * kMin, t0, 0, false},
      {"ten minutes ago, before midnight", before_midnight, after_midnight, 0, false},
      {"ten minutes ago, the day begins at 1", before_midnight, after_midnight, 1, true},
      {"ten minutes ago, before the day began at 6", local_ms_at(LocalDate{2026, 3, 11}, 5, 55),
       local_ms_at(LocalDate{2026, 3, 11}, 6, 5), 6, false},
      {"day hour above 6 counts as 6", local_ms_at(LocalDate{2026, 3, 11}, 5, 55),
       local_ms_at(LocalDate{2026, 3, 11}, 6, 5), 9, false},
  };
  for (const Case& c : cases) {
    StoreData d = fresh_store_data(t0);
    d.settings.work.day_cutoff_hour = c.cutoff_hour;
    d.away = AwaySession{"away_a", c.end - 20 * kMin, c.end, "evt_a", true, std::nullopt, false};
    const AwaySession kept = *d.away;
    EXPECT_EQ(away_question_waiting(d, c.at, clock), c.waiting) << c.name;
    EXPECT_EQ(away_record_stale(*d.away, d, c.at, clock), !c.waiting) << c.name;
    EXPECT_EQ(d.away, kept) << c.name;
  }

  // Times at the ends of the range, as a damaged store or import may hold
  // them: the oldest possible time is long stale, and no sum overflows.
  constexpr int64_t kOldest = std::numeric_limits<int64_t>::min();
  constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
  StoreData far = fresh_store_data(t0);
  const struct {
    const char* name;
    AwaySession away;
  } extremes[] = {
      {"ended at the oldest time", AwaySession{"away_a", kOldest, kOldest, "evt_a", true, std::nullopt, false}},
      {"open since the oldest time", AwaySession{"away_a", kOldest, std::nullopt, "evt_a", true, std::nullopt, false}},
  };
  for (const auto& e : extremes) {
    EXPECT_TRUE(away_record_stale(e.away, far, t0, clock)) << e.name;
    EXPECT_TRUE(away_record_stale(e.away, far, kLatest, clock)) << e.name;
  }

  // Only an asked record with its event is a question at all.
  StoreData d = fresh_store_data(t0);
  EXPECT_FALSE(away_question_waiting(d, t0, clock));
  d.away = AwaySession{"away_a", t0 - 20 * kMin, t0, std::nullopt, true, std::nullopt, false};
  EXPECT_FALSE(away_question_waiting(d, t0, clock)) << "no event";
  d.away = AwaySession{"away_a", t0 - 20 * kMin, t0, "evt_a", false, std::nullopt, false};
  EXPECT_FALSE(away_question_waiting(d, t0, clock)) << "not asked";
}

TEST_F(PresenceSim, SegmentCapDropsTheOldest) {
  for (int i = 0; i < 600; ++i) {
    data.segments.push_back(seg("seg_" + std::to_string(i), t0 - 1000 * (600 - i), t0 - 1000 * (599 - i),
                                ActivityState::Idle));
  }
  data.segments.back().end.reset();
  tick();
  ASSERT_EQ(data.segments.size(), 600u);
  EXPECT_EQ(data.segments.front().id, "seg_1");
  EXPECT_EQ(data.segments.back().state, ActivityState::Active);
}

TEST_F(PresenceSim, SegmentClosedElsewhereIsReopenedNextTick) {
  tick();
  now += 1000;
  data.segments.back().end = now;  // a finished rest closed it
  tick();
  ASSERT_EQ(data.segments.size(), 2u);
  EXPECT_EQ(data.segments[1].start, now);
  EXPECT_FALSE(data.segments[1].end);
  now += 1000;
  tick();
  EXPECT_EQ(data.segments.size(), 2u);
}

TEST_F(PresenceSim, DetectionOffReadsUnknownAndOpensNoAwayRecord) {
  data.settings.privacy.detection_enabled = false;
  last_input = t0 - 3'600'000;
  tick(Tri::Yes);
  now += 10 * kMin;
  tick(Tri::Yes);
  EXPECT_EQ(data.runtime.activity, ActivityState::Unknown);
  EXPECT_EQ(host.presence.activity, ActivityState::Unknown);
  EXPECT_EQ(host.presence.last_sample_at, now);
  EXPECT_FALSE(host.presence.pending_sleep_gap);
  EXPECT_FALSE(data.away);
  EXPECT_TRUE(data.segments.empty());
}

TEST_F(PresenceSim, FailedIdleQueryIsUnknownAtOnce) {
  tick();
  now += 1000;
  tick(Tri::No, /*idle_known=*/false);
  EXPECT_EQ(host.presence.activity, ActivityState::Unknown);
  EXPECT_FALSE(host.presence.detection_available);
  EXPECT_EQ(data.segments.back().state, ActivityState::Unknown);
}

}  // namespace
}  // namespace vemora
