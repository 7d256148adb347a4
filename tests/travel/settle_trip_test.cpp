// Settling a trip on the document: when it may happen, what it leaves in the
// trip, the keepsake list, the receipt numbering and the AI drafts.

#include "travel/settle_trip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"
#include "store/store_data.h"

namespace vemora {
namespace {

using testing::ScopedTimeZone;

// Each test begins with trip_1 away since 9:00 local time on 10 March 2026, and with its price of
// 12 already spent on that day. The tests call settle_trip directly on data_, with the time passed
// in, so no clock or file takes part.
class SettleTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone member is constructed before SetUp runs, so this local time is read in that zone
    // and the day borders used below are the same on every machine.
    start_ = local_ms_at(LocalDate{2026, 3, 10}, 9, 0);
    data_ = fresh_store_data(start_ - 86'400'000);
    data_.travel.active = away_trip("trip_1", start_);
    // This spend is what lowers the day's vitality: the figures test expects 135 earned less 12.
    data_.travel.spends.push_back(VitalitySpend{.id = "spend_trip_1", .trip_id = "trip_1", .amount = 12, .at = start_});
  }

  // The trip lasts 1,500,000 ms, which is 25 minutes, and ends() relies on the same figure. The
  // defaults give the place key osm:node/1.
  static Trip away_trip(std::string id, int64_t start, std::string provider_id = "node/1",
                        std::string category = "water") {
    return Trip{.id = std::move(id),
                .place = PlaceSnapshot{.provider = "osm", .provider_id = std::move(provider_id), .name = "河边",
                                       .category = std::move(category), .lat = 30.2, .lon = 120.1},
                .origin = HomeFix{.label = "家", .city = "杭州", .lat = 30.21, .lon = 120.11, .source = "manual"},
                .distance_m = 1234,
                .bearing_deg = 45,
                .band = 1,
                .started_at = start,
                .ends_at = start + 1'500'000,
                .cost = 12,
                .status = "away",
                .visit_no = 1};
  }
  // The time matters as much as the amount, as it decides whether an entry counts for today, for
  // growth, or for both.
  void earn(int64_t amount, int64_t at) {
    data_.ledger.push_back(RewardEntry{.kind = RewardKind::Energy, .amount = amount, .created_at = at});
  }
  int64_t ends() const { return start_ + 1'500'000; }

  ScopedTimeZone zone_{"Asia/Shanghai"};
  int64_t start_ = 0;
  StoreData data_;
};

TEST_F(SettleTripTest, OnlyTheActiveTripAndOnlyFromItsReturnTime) {
  earn(800, start_ - 1000);  // stage 2 by energy
  // A copy, because a successful settle empties the active trip and the refusals must be compared
  // with its old state.
  const Trip active = *data_.travel.active;

  // One millisecond before the return is still refused; the call further down at exactly ends()
  // succeeds.
  auto early = settle_trip(data_, "trip_1", ends() - 1);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "还没到回来的时间");
  auto wrong = settle_trip(data_, "trip_0", ends());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "找不到这趟旅行");
  EXPECT_EQ(data_.travel.active, active);
  EXPECT_TRUE(data_.travel.trips.empty());
  // Both refusals above leave trip and history alone, yet the stage is already raised from 0 to 2
  // by the 800 energy. A refused call is therefore not free of effects.
  EXPECT_EQ(data_.travel.max_stage, 2u) << "the stage is raised whatever follows";

  // True means the trip was settled by this call; false, as below, means it had been settled
  // before. Neither is an error.
  ASSERT_EQ(settle_trip(data_, "trip_1", ends()), true);
  EXPECT_FALSE(data_.travel.active);
  ASSERT_EQ(data_.travel.trips.size(), 1u);
  EXPECT_EQ(data_.travel.trips[0].status, "settled");
  EXPECT_EQ(data_.pet.life.last_returned_trip_id, "trip_1");

  const StoreData after = data_;
  EXPECT_EQ(settle_trip(data_, "trip_1", ends() + 1), false) << "nothing left to settle";
  // The whole store is compared, so a repeated call may not add a second keepsake, print a new
  // number or change the return figures.
  EXPECT_EQ(data_, after);
}

// Four entries at different times separate the two figures. Vitality takes the whole local day,
// even entries after the return, while growth takes everything up to and including the return.
TEST_F(SettleTripTest, TheTripKeepsItsStoryKeepsakeReceiptAndReturnFigures) {
  earn(30, start_ - 3'600'000);       // today
  earn(5, ends());                    // at the return: counts
  earn(100, ends() + 1);              // later that day: the day's vitality counts it, growth does not
  earn(200, start_ - 2 * 86'400'000);  // an earlier day: growth only
  data_.travel.active->weather = "晴 22°C";
  // Settling a minute late separates the time of return from the time of the call in the checks
  // below.
  const int64_t now = ends() + 60'000;
  ASSERT_EQ(settle_trip(data_, "trip_1", now), true);

  const Trip& trip = data_.travel.trips.at(0);
  // 30 + 5 + 100 - 12 = 123: the 200 belongs to an earlier day.
  EXPECT_EQ(trip.today_left_at_return, 30 + 5 + 100 - 12);
  // 30 + 5 + 200 = 235: the 100 came one millisecond too late, and spends are not taken off.
  EXPECT_EQ(trip.growth_at_return, 30 + 5 + 200);
  ASSERT_TRUE(trip.experience);
  EXPECT_EQ(trip.experience->template_version, "travel_v1");
  EXPECT_EQ(trip.experience->inputs, "water|1|1234|1");
  EXPECT_EQ(trip.experience->lines.size(), 3u);

  // The id is the place key osm:node/1 with its colon and slash turned into underscores. The first
  // visit is dated by the return, not by the later call.
  const Collectible expected_keepsake{.id = "col_osm_node_1", .place_id = "osm:node/1",
                                      .name = trip.collectible->name, .family = "water",
                                      .text = "按那个地方画的小物，不声称是实物样本。", .first_at = ends(),
                                      .visit_count = 1};
  EXPECT_EQ(trip.collectible, expected_keepsake);
  EXPECT_EQ(data_.travel.collectibles, std::vector{expected_keepsake});
  // Which of the four names is drawn is left open here; that the choice is stable is tested
  // further down.
  const std::set<std::string> water_names = {"河边的圆石子", "一枚贝壳碎片", "折好的小纸船", "水岸芦苇穗"};
  EXPECT_TRUE(water_names.contains(expected_keepsake.name));

  ASSERT_TRUE(trip.receipt);
  EXPECT_EQ(trip.receipt->no, 1u);
  // The receipt carries the moment of settling, a minute after the keepsake's first_at.
  EXPECT_EQ(trip.receipt->printed_at, now);
  EXPECT_FALSE(trip.receipt->torn_at);
  const ReceiptSnapshot& printed = trip.receipt->snapshot;
  EXPECT_EQ(printed.lines.size(), 23u);
  EXPECT_EQ(printed.lines[1], "TRIP RECEIPT              No. 0001");
  EXPECT_EQ(printed.lines[21], "GROWTH           235 / 240");
  EXPECT_EQ(printed.today_left, 123);
  EXPECT_EQ(printed.growth, 235);
  EXPECT_EQ(printed.origin_label, "家");
  EXPECT_EQ(printed.origin_source, "manual");
  EXPECT_EQ(printed.experience, trip.experience->lines);
  EXPECT_EQ(printed.collectible, trip.collectible);
  // Duration runs from start to planned return; measured to the call it would be 1,560,000.
  EXPECT_EQ(printed.duration_ms, 1'500'000);
  EXPECT_EQ(printed.weather, "晴 22°C");
  EXPECT_EQ(printed.place, trip.place);
  EXPECT_EQ(data_.travel.next_receipt_no, 2u);
}

// A draft is used piece by piece: without lines the template story stays, but the draft's keepsake
// text still replaces the standard one.
TEST_F(SettleTripTest, AnAiDraftIsTakenEvenWithoutLinesAndGivesItsKeepsakeText) {
  data_.ai.travel_drafts["trip_1"] = TravelAiDraft{.trip_id = "trip_1", .collectible_text = "一粒河沙"};
  data_.ai.travel_drafts["trip_9"] = TravelAiDraft{.trip_id = "trip_9", .lines = {"别的"}};
  ASSERT_EQ(settle_trip(data_, "trip_1", ends()), true);
  const Trip& trip = data_.travel.trips.at(0);
  EXPECT_EQ(trip.experience->template_version, "travel_v1");
  EXPECT_EQ(trip.collectible->text, "一粒河沙");
  // The draft is removed once its trip is settled, and drafts of other trips remain.
  EXPECT_FALSE(data_.ai.travel_drafts.contains("trip_1"));
  EXPECT_TRUE(data_.ai.travel_drafts.contains("trip_9"));

  data_.travel.active = away_trip("trip_2", ends() + 1000);
  data_.ai.travel_drafts["trip_2"] = TravelAiDraft{.trip_id = "trip_2", .lines = {"一", "二"}};
  ASSERT_EQ(settle_trip(data_, "trip_2", ends() + 1000 + 1'500'000), true);
  EXPECT_EQ(data_.travel.trips.at(1).experience->lines, (std::vector<std::string>{"一", "二"}));
  EXPECT_EQ(data_.travel.trips.at(1).experience->template_version, "ai_v1");
  // One line fewer than the 23 printed with a three-line story.
  EXPECT_EQ(data_.travel.trips.at(1).receipt->snapshot.lines.size(), 22u);
}

TEST_F(SettleTripTest, ASecondVisitKeepsTheKeepsakeAndCountsIt) {
  ASSERT_EQ(settle_trip(data_, "trip_1", ends()), true);
  const Collectible first = data_.travel.collectibles.at(0);
  data_.travel.active = away_trip("trip_2", ends() + 86'400'000);
  data_.travel.active->visit_no = 2;
  // Category changes on purpose: if the family were chosen anew on each visit, the comparison
  // below would fail.
  data_.travel.active->place.category = "museum";  // the family was chosen once
  ASSERT_EQ(settle_trip(data_, "trip_2", ends() + 86'400'000 + 1'500'000), true);

  ASSERT_EQ(data_.travel.collectibles.size(), 1u);
  // Only the count may differ, so first_at, name, family and text all stay from the first visit.
  Collectible second = first;
  second.visit_count = 2;
  EXPECT_EQ(data_.travel.collectibles[0], second);
  // The trip holds the keepsake with its new count, and the receipt line below prints that count.
  EXPECT_EQ(data_.travel.trips.at(1).collectible, second);
  EXPECT_EQ(data_.travel.trips.at(1).receipt->snapshot.lines[17], first.name + " / 第 2 次");
}

TEST_F(SettleTripTest, KeepsakeIdsAndFamiliesComeFromTheKeyAndCategory) {
  struct Case {
    std::string provider;
    std::string provider_id;
    std::string category;
    std::string id;
    std::string family;
  };
  // Characters outside plain letters and digits become one underscore each, counted by character
  // and not by byte: world:西湖 gives three, one for the colon and two for the name. The category
  // other has no family of its own and falls back to city.
  const std::vector<Case> cases = {
      {"world", "西湖", "high", "col_world___", "high"},
      {"osm", "way/42", "other", "col_osm_way_42", "city"},
      {"overture", "a-b", "city", "col_overture_a_b", "city"},
      {"osm", "n1", "green", "col_osm_n1", "green"},
  };
  int64_t start = ends();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    start += 86'400'000;
    data_.travel.active = away_trip("trip_" + c.id, start, c.provider_id, c.category);
    // The helper always sets osm, so the provider has to be replaced afterwards.
    data_.travel.active->place.provider = c.provider;
    ASSERT_EQ(settle_trip(data_, "trip_" + c.id, start + 1'500'000), true);
    const Collectible& made = *data_.travel.trips.back().collectible;
    EXPECT_EQ(made.id, c.id);
    EXPECT_EQ(made.family, c.family);
  }
  // The name depends on the key only.
  const std::string name = data_.travel.trips.back().collectible->name;
  // A separate store with another trip id shares nothing but the place key osm:n1 and the
  // category, and must still arrive at the same name.
  StoreData again = fresh_store_data(0);
  again.travel.active = away_trip("trip_x", start, "n1", "green");
  ASSERT_EQ(settle_trip(again, "trip_x", start + 1'500'000), true);
  EXPECT_EQ(again.travel.trips[0].collectible->name, name);
}

// A stored 0 is treated as 1, and the counter stays at 4,294,967,295 when it gets there. Wrapping
// to 0 would start the numbering again at 1.
TEST_F(SettleTripTest, ReceiptNumbersStartAtOneAndStopAtTheTop) {
  struct Case {
    uint32_t stored;
    uint32_t printed;
    uint32_t next;
  };
  const uint32_t top = std::numeric_limits<uint32_t>::max();
  for (const Case& c : {Case{0, 1, 2}, Case{1, 1, 2}, Case{41, 41, 42}, Case{top, top, top}}) {
    // Starts each row from a fresh store, since the row before has settled the trip.
    SetUp();
    data_.travel.next_receipt_no = c.stored;
    ASSERT_EQ(settle_trip(data_, "trip_1", ends()), true);
    EXPECT_EQ(data_.travel.trips[0].receipt->no, c.printed);
    EXPECT_EQ(data_.travel.next_receipt_no, c.next);
  }
}

TEST_F(SettleTripTest, ATripWithoutOriginPrintsTheLastStart) {
  data_.travel.active->origin.reset();
  ASSERT_EQ(settle_trip(data_, "trip_1", ends()), true);
  const ReceiptSnapshot& printed = data_.travel.trips[0].receipt->snapshot;
  EXPECT_EQ(printed.origin_label, "上次的出发地");
  EXPECT_EQ(printed.origin_source, "manual");
  EXPECT_EQ(printed.lines[4], "FROM   上次的出发地 · 手动设定 · 大致位置");
}

}  // namespace
}  // namespace vemora
