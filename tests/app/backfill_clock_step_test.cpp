// A care record's own time under a step of the clock, by where the time came
// from: a back-fill's quick choice (or the form's default) was read off the
// clock with the clock's error then, so the time service's step moves it
// with the record's stamp, wherever the choice lies; a time the user typed,
// or moved by a revision, stays as typed. The record's diary line and its
// type's last care time follow the record. A hand-set moves no record.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/host_state.h"
#include "presence/clock_step_tick.h"
#include "store/store_data.h"

namespace vemora {
namespace backfill_clock_step_test {

constexpr int64_t kMin = 60'000;
constexpr int64_t kHour = 60 * kMin;

// 10:00 UTC on Tuesday 10 March 2026: where the clock stood before the step.
constexpr int64_t kBefore = 1'773'136'800'000;
// The span began at 08:00 (the boot, or the last step seen).
constexpr int64_t kSpanFrom = kBefore - 2 * kHour;

CareEvent backfill(int64_t created, int64_t start, bool from_clock) {
  CareEvent e;
  e.id = "evt_back";
  e.types = {CareType::Water};
  e.confirmed_by_user = true;
  e.confirmation = "backfill";
  e.backfill = true;
  e.time_from_clock = from_clock;
  e.start_time = e.end_time = start;
  e.created_at = created;
  return e;
}

CareEvent revised(CareEvent e, int64_t at, int64_t new_start) {
  e.revisions.push_back(Revision{.at = at, .types = e.types, .start_time = e.start_time, .end_time = e.end_time});
  e.start_time = e.end_time = new_start;
  return e;
}

CareEvent confirmation(int64_t at) {
  CareEvent e = backfill(at, at, false);
  e.confirmation = "manual";
  e.backfill = false;
  return e;
}

// A back-fill stored before the record said where its time came from.
CareEvent stored_before(int64_t created, int64_t start) {
  const std::string text = R"({"id":"evt_back","types":["water"],"source":"user","confirmedByUser":true,)"
                           R"("confirmation":"backfill","startTime":)" + std::to_string(start) +
                           R"(,"endTime":)" + std::to_string(start) +
                           R"(,"durationMs":null,"amountMl":null,"activityKind":null,"note":null,)"
                           R"("rewardGranted":false,"createdAt":)" + std::to_string(created) +
                           R"(,"revisions":[],"sessionId":null,"backfill":true})";
  auto read = read_care_event(text);
  if (!read) throw std::runtime_error(read.error());
  return *read;
}

struct Case {
  const char* name;
  CareEvent record;
  bool moves;  // on the time service's step
};

TEST(BackfillClockStep, AQuickChoiceMovesWithItsStampATypedTimeStays) {
  const Case cases[] = {
      {"a quick choice made in the span", backfill(kBefore - 5 * kMin, kBefore - 35 * kMin, true), true},
      {"two hours back, before the span, chosen in it", backfill(kSpanFrom + 20 * kMin, kSpanFrom - 100 * kMin, true),
       true},
      {"the form's default, made before the span", backfill(kSpanFrom - kHour, kSpanFrom - 90 * kMin, true), false},
      {"a typed time in the span", backfill(kBefore - 5 * kMin, kBefore - 40 * kMin, false), false},
      {"a back-fill stored without the key", stored_before(kBefore - 5 * kMin, kBefore - 35 * kMin), false},
      {"a quick choice whose amount was revised",
       revised(backfill(kBefore - 20 * kMin, kBefore - 50 * kMin, true), kBefore - 10 * kMin, kBefore - 50 * kMin),
       true},
      {"a quick choice whose time a revision moved",
       revised(backfill(kBefore - 20 * kMin, kBefore - 50 * kMin, true), kBefore - 10 * kMin, kBefore - 45 * kMin),
       false},
      {"a confirmation at the clock's now", confirmation(kBefore - 5 * kMin), true},
      {"a confirmation whose time a revision moved",
       revised(confirmation(kBefore - 20 * kMin), kBefore - 18 * kMin, kBefore - 22 * kMin), false},
  };
  struct Step {
    const char* name;
    int64_t by;
    bool synchronised;
  };
  for (const Step& step : {Step{"the time service, back", -3 * kHour, true},
                           Step{"the time service, forward", 5 * kHour, true},
                           Step{"by hand, back", -3 * kHour, false}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(step.name) + ": " + c.name);
      HostState state = make_host_state(kSpanFrom);
      StoreData data = fresh_store_data(kSpanFrom - 24 * kHour);
      data.events = {c.record};
      data.pet.daily = {DailyEvent{.id = "care_evt_back", .at = c.record.start_time, .text = "x", .kind = "care"}};
      data.care.items[CareType::Water].last_confirmed_at = c.record.start_time;

      apply_clock_step(state, data, ClockStep{.before = kBefore, .after = kBefore + step.by, .span_from = kSpanFrom,
                                              .synchronised = step.synchronised});

      const int64_t by = step.synchronised && c.moves ? step.by : 0;
      const CareEvent& e = std::as_const(data.events)[0];
      EXPECT_EQ(e.start_time, c.record.start_time + by);
      EXPECT_EQ(e.end_time, c.record.end_time + by);
      for (size_t i = 0; i < e.revisions.size(); ++i) {
        EXPECT_EQ(e.revisions[i].start_time, c.record.revisions[i].start_time + by) << "revision " << i;
      }
      EXPECT_EQ(e.time_from_clock, c.record.time_from_clock) << "the step leaves where the time came from";
      EXPECT_EQ(data.pet.daily[0].at, e.start_time) << "the diary line follows its record";
      // A hand-set moves a last care time ahead of the new now back, as it
      // does every stamp of that kind; the record keeps its time.
      if (step.synchronised) {
        EXPECT_EQ(data.care.items[CareType::Water].last_confirmed_at, e.start_time) << "so does the last care time";
      }
    }
  }
}

}  // namespace backfill_clock_step_test
}  // namespace vemora
