// Away records through the monitor over a scripted afternoon: every absence
// gets an away event of its own that spans only that absence, whatever
// happened to the question of the one before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "care/away_commands.h"
#include "care/care_commands.h"
#include "monitor_fixture.h"

namespace vemora {
namespace {

using testing::kMin;
using testing::kSec;
using testing::MonitorTest;

class AwayMonitorTest : public MonitorTest {
 protected:
  struct Span {
    int64_t from;
    int64_t to;
  };

  // The user works until `from`, locks the screen until `to` and comes back.
  void absent_between(int64_t from, int64_t to) {
    while (clock.now_ms() + 10 * kSec < from) input_at(clock.now_ms() + 10 * kSec);
    set_locked(Tri::Yes);
    tick_at(from);
    run_until(to - kSec, 10 * kSec);
    set_locked(Tri::No);
    input_at(to);
    absences.push_back({from, to});
  }

  // The away events, each inside one absence, none overlapping another.
  std::vector<CareEvent> away_events_checked() {
    std::vector<CareEvent> away;
    for (const CareEvent& e : data().events) {
      if (e.activity_kind) away.push_back(e);
    }
    std::sort(away.begin(), away.end(), [](const CareEvent& a, const CareEvent& b) { return a.start_time < b.start_time; });
    for (size_t i = 0; i < away.size(); ++i) {
      SCOPED_TRACE(away[i].id);
      const bool inside = std::any_of(absences.begin(), absences.end(), [&](const Span& s) {
        return away[i].start_time >= s.from && away[i].end_time <= s.to;
      });
      EXPECT_TRUE(inside) << "spans " << away[i].start_time - t0 << ".." << away[i].end_time - t0;
      if (i > 0) {
        EXPECT_LE(away[i - 1].end_time, away[i].start_time) << "overlaps the one before";
      }
    }
    return away;
  }

  std::vector<Span> absences;
};

TEST_F(AwayMonitorTest, AShortUnaskedAbsenceThenALongOne) {
  absent_between(t0 + 10 * kMin, t0 + 15 * kMin);  // five minutes: recorded, not asked
  EXPECT_FALSE(data().away);
  absent_between(t0 + 30 * kMin, t0 + 45 * kMin);
  const std::vector<CareEvent> away = away_events_checked();
  ASSERT_EQ(away.size(), 2u);
  EXPECT_EQ(away[1].start_time, t0 + 30 * kMin);
  EXPECT_EQ(away[1].duration_ms, 15 * kMin);
  ASSERT_TRUE(data().away);
  EXPECT_EQ(data().away->inferred_event_id, away[1].id);
  EXPECT_TRUE(data().away->asked);
}

TEST_F(AwayMonitorTest, ADismissedQuestionThenAnAbsence) {
  absent_between(t0 + 10 * kMin, t0 + 25 * kMin);
  ASSERT_TRUE(data().away && data().away->asked);
  ASSERT_TRUE(dismiss_away(*host));
  absent_between(t0 + 40 * kMin, t0 + 55 * kMin);
  const std::vector<CareEvent> away = away_events_checked();
  ASSERT_EQ(away.size(), 2u);
  EXPECT_FALSE(away[0].confirmed_by_user) << "the dismissed one stays as recorded";
  EXPECT_EQ(away[0].end_time, t0 + 25 * kMin);
  EXPECT_EQ(away[1].start_time, t0 + 40 * kMin);
  EXPECT_EQ(data().away->inferred_event_id, away[1].id);
}

TEST_F(AwayMonitorTest, AnIgnoredQuestionThenAnAbsenceFortyMinutesOn) {
  absent_between(t0 + 10 * kMin, t0 + 25 * kMin);
  ASSERT_TRUE(data().away && data().away->asked);
  absent_between(t0 + 65 * kMin, t0 + 80 * kMin);
  const std::vector<CareEvent> away = away_events_checked();
  ASSERT_EQ(away.size(), 2u) << "the stale question no longer hides the second absence";
  EXPECT_EQ(away[1].start_time, t0 + 65 * kMin);
  ASSERT_TRUE(data().away);
  EXPECT_EQ(data().away->inferred_event_id, away[1].id);
  EXPECT_TRUE(data().away->asked);

  // A question only ten minutes old still waits for its answer.
  absent_between(t0 + 90 * kMin, t0 + 105 * kMin);
  EXPECT_EQ(away_events_checked().size(), 2u);
  EXPECT_EQ(data().away->inferred_event_id, away[1].id);

  // Answered, the next absence is recorded again.
  ASSERT_TRUE(resolve_away(*host, away[1].id, true, {CareType::Water}, 250));
  absent_between(t0 + 110 * kMin, t0 + 125 * kMin);
  EXPECT_EQ(away_events_checked().size(), 3u);
}

}  // namespace
}  // namespace vemora
