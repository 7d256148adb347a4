// The printed lines of a trip receipt: one whole slip byte for byte, then
// each variable line over a table of trips.

#include "travel/trip_receipt_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/calendar/local_time.h"
#include "core/scoped_time_zone.h"

namespace vemora {
namespace {

using testing::ScopedTimeZone;

// Builds receipts with trip_receipt_lines and compares them with literal text, first a whole slip
// and then single lines picked by index. receipt_trip supplies the base trip; the table test
// applies one change to a fresh copy for each row, so the indexes it uses come from the layout of
// the full slip. Each test fixes the time zone before it builds a trip, because the start time is
// given as local time.
constexpr std::string_view kSeparator = "- - - - - - - - - - - - - -";

// The end is 1,500,000 ms after the start, which is the 25 minutes seen both in 09:00 → 09:25 and
// on the TIME line. Call it after the zone is set, or 09:00 is taken in the machine's own zone.
// Every optional part is filled here, so the other tests can take parts away.
Trip receipt_trip() {
  const int64_t start = local_ms_at(LocalDate{2026, 3, 10}, 9, 0);
  return Trip{
      .id = "trip_1",
      .place = PlaceSnapshot{.provider = "osm", .provider_id = "node/1", .name = "西湖", .category = "water",
                             .lat = 30.24314, .lon = 120.15, .admin = "杭州市", .country = "中国"},
      .origin = HomeFix{.label = "家", .city = "杭州", .lat = 30.25, .lon = 120.16, .source = "ip"},
      .distance_m = 1234,
      .bearing_deg = 90,
      .band = 1,
      .started_at = start,
      .ends_at = start + 1'500'000,
      .cost = 12,
      .status = "settled",
      .experience = Experience{{"第一句。", "第二句。", "第三句。"}, "travel_v1", "water|1|1234|1"},
      .collectible = Collectible{.id = "col_osm_node_1", .place_id = "osm:node/1", .name = "河边的圆石子",
                                 .family = "water", .visit_count = 1},
      .visit_no = 1,
      .weather = "晴 22°C",
  };
}

TEST(TripReceiptLines, PrintsTheWholeSlip) {
  ScopedTimeZone zone("Asia/Shanghai");
  // The slip number is padded to four digits, coordinates are cut to four decimals and the cost is
  // shown as a negative amount. The country 中国 does not appear on the AREA line because an admin
  // is present. Growth 500 is shown against 720, the next stage threshold.
  const std::vector<std::string> expected = {
      "Vemora",
      "TRIP RECEIPT              No. 0007",
      "2026-03-10  09:00 → 09:25",
      "",
      "FROM   家 · 网络大致位置",
      "TO     西湖 · water",
      "AREA   杭州市 (30.2431 N 120.1500 E)",
      "DIST   约 1.2 公里 · 东",
      "TIME   25 min",
      "WX     晴 22°C",
      "",
      std::string(kSeparator),
      "第一句。",
      "第二句。",
      "第三句。",
      std::string(kSeparator),
      "COLLECTIBLE",
      "河边的圆石子 / 第 1 次",
      std::string(kSeparator),
      "TRIP COST        -12",
      "VITALITY AT RETURN  30",
      "GROWTH           500 / 720",
      "它替你去看看 · 非你本人行程",
  };
  // The arguments after the trip are the slip number, the vitality at return and the growth.
  const std::vector<std::string> lines = trip_receipt_lines(receipt_trip(), 7, 30, 500);
  EXPECT_EQ(lines, expected);
  // 12 bytes of title, 14 spaces and 8 bytes of number.
  EXPECT_EQ(lines[1].size(), 34u);
  EXPECT_EQ(format_hhmm(local_ms_at(LocalDate{2026, 3, 10}, 7, 5)), "07:05");
}

TEST(TripReceiptLines, EachVariableLineFollowsItsTrip) {
  ScopedTimeZone zone("Asia/Shanghai");
  struct Case {
    const char* what;
    // Edits the row's own trip in place before printing; rows that vary just the number or the
    // growth leave it empty.
    std::function<void(Trip&)> change;
    // Zero-based index into the printed lines, so adding or removing a line above it shifts the
    // rows that follow.
    size_t line;
    std::string expected;
    uint32_t no = 7;
    int64_t growth = 500;
  };
  // Compass names cover 45 degrees each, centred on their direction: 22 is still 北 and 23 is 东北,
  // while 337 is 西北 and 338 is back to 北. Whole minutes are cut, not rounded: 2,159,999 ms is one
  // millisecond short of 36 minutes and prints 35. An unknown source prints like a manual one, and
  // a blank text counts as absent.
  const std::vector<Case> cases = {
      {"long number in full", [](Trip&) {}, 1, "TRIP RECEIPT              No. 12345", 12345},
      {"system source", [](Trip& t) { t.origin->source = "system"; }, 4, "FROM   家 · 当前位置"},
      {"manual source", [](Trip& t) { t.origin->source = "manual"; }, 4, "FROM   家 · 手动设定 · 大致位置"},
      {"unknown source", [](Trip& t) { t.origin->source = "gps"; }, 4, "FROM   家 · 手动设定 · 大致位置"},
      {"no origin", [](Trip& t) { t.origin.reset(); }, 4, "FROM   上次的出发地 · 手动设定 · 大致位置"},
      {"full country name at home",
       [](Trip& t) {
         // The long form of the home country is left out just like the short one.
         t.place.country = "中华人民共和国";
         t.place.admin = "北京市";
       },
       6, "AREA   北京市 (30.2431 N 120.1500 E)"},
      {"country without admin", [](Trip& t) { t.place.admin = "  "; }, 6, "AREA   中国 (30.2431 N 120.1500 E)"},
      {"admin without country, trimmed",
       [](Trip& t) {
         t.place.country.reset();
         t.place.admin = " 大阪 ";
       },
       6, "AREA   大阪 (30.2431 N 120.1500 E)"},
      {"country and admin",
       [](Trip& t) {
         // A foreign country goes in front of the admin.
         t.place.country = "日本";
         t.place.admin = "东京都";
       },
       6, "AREA   日本 · 东京都 (30.2431 N 120.1500 E)"},
      {"admin naming the country",
       [](Trip& t) {
         // The admin already contains the country, so it is not printed twice.
         t.place.country = "France";
         t.place.admin = "Paris, France";
       },
       6, "AREA   Paris, France (30.2431 N 120.1500 E)"},
      {"neither: LOC with minus signs and the same letters",
       [](Trip& t) {
         // Both texts have to be absent: with either one left, the rows above still print AREA.
         t.place.country.reset();
         t.place.admin.reset();
         t.place.lat = -33.8688;
         t.place.lon = -151.2093;
       },
       6, "LOC    -33.8688 N  -151.2093 E"},
      {"bearing 0", [](Trip& t) { t.bearing_deg = 0; }, 7, "DIST   约 1.2 公里 · 北"},
      {"bearing 22", [](Trip& t) { t.bearing_deg = 22; }, 7, "DIST   约 1.2 公里 · 北"},
      {"bearing 23", [](Trip& t) { t.bearing_deg = 23; }, 7, "DIST   约 1.2 公里 · 东北"},
      {"bearing 180", [](Trip& t) { t.bearing_deg = 180; }, 7, "DIST   约 1.2 公里 · 南"},
      {"bearing 337", [](Trip& t) { t.bearing_deg = 337; }, 7, "DIST   约 1.2 公里 · 西北"},
      {"bearing 338", [](Trip& t) { t.bearing_deg = 338; }, 7, "DIST   约 1.2 公里 · 北"},
      {"bearing 359", [](Trip& t) { t.bearing_deg = 359; }, 7, "DIST   约 1.2 公里 · 北"},
      {"metres", [](Trip& t) { t.distance_m = 999; }, 7, "DIST   约 999 米 · 东"},
      {"minutes truncate", [](Trip& t) { t.ends_at = t.started_at + 2'159'999; }, 8, "TIME   35 min"},
      {"no weather", [](Trip& t) { t.weather.reset(); }, 9, "WX     —"},
      {"blank weather", [](Trip& t) { t.weather = "   "; }, 9, "WX     —"},
      {"growth below the top", [](Trip&) {}, 21, "GROWTH           2999 / 3000", 7, 2999},
      {"growth at the top", [](Trip&) {}, 21, "GROWTH           3000 / MAX", 7, 3000},
      {"negative growth", [](Trip&) {}, 21, "GROWTH           -5 / 240", 7, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trip trip = receipt_trip();
    c.change(trip);
    const std::vector<std::string> lines = trip_receipt_lines(trip, c.no, 30, c.growth);
    // Indexing past the end of a vector is undefined, so a slip that is too short must stop the
    // test first.
    ASSERT_GT(lines.size(), c.line);
    EXPECT_EQ(lines[c.line], c.expected);
  }
}

TEST(TripReceiptLines, StoryLengthAndKeepsakeDecideTheLineCount) {
  ScopedTimeZone zone("Asia/Shanghai");
  Trip five = receipt_trip();
  five.experience->lines = {"1", "2", "3", "4", "5"};
  // The full slip has 23 lines with three story lines; two more make 25.
  EXPECT_EQ(trip_receipt_lines(five, 1, 0, 0).size(), 25u);

  Trip bare = receipt_trip();
  bare.experience.reset();
  bare.collectible.reset();
  const std::vector<std::string> lines = trip_receipt_lines(bare, 1, 0, 0);
  // 23 lines less three story lines and the keepsake's name line. The separators around the story
  // remain and now touch, and the COLLECTIBLE heading stays without an entry.
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[11], kSeparator);
  EXPECT_EQ(lines[12], kSeparator);
  EXPECT_EQ(lines[13], "COLLECTIBLE");
  EXPECT_EQ(lines[14], kSeparator);
}

}  // namespace
}  // namespace vemora
