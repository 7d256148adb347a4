// Yesterday's, the weekly and the end-of-work receipt: which sentences the
// day's figures choose, where the day and the week begin, and the AI's lines.

#include "receipts/receipt_builders.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scoped_time_zone.h"
#include "receipts/receipt_text.h"

namespace vemora {
namespace receipt_builders_test {

using testing::ScopedTimeZone;
using testing::utc_ms;

// Stored times and durations are in milliseconds, so the tests write lengths as multiples of these
// two.
constexpr int64_t kMin = 60'000;
constexpr int64_t kHour = 3'600'000;

// Shanghai (UTC+8, no clock changes), March 2025: the 10th is a Monday.
int64_t sh(int day, int hour, int minute = 0) { return utc_ms(2025, 3, day, hour, minute) - 8 * kHour; }

// Whether `line` is one of the wordings, "{}" standing for any text.
bool matches(std::string_view line, std::string_view pattern) {
  // Works on the first hole only and leaves later ones to the recursive call. With "a{}b" and
  // "axxb", the "a" has to match, then "b" is tried against "xxb", "xb" and "b", and the last one
  // fits. A pattern without a hole must equal the whole rest.
  const size_t hole = pattern.find("{}");
  if (hole == std::string_view::npos) return line == pattern;
  if (!line.starts_with(pattern.substr(0, hole))) return false;
  const std::string_view rest = pattern.substr(hole + 2);
  // Starts at the hole, so a hole may stand for no text, and runs up to size() itself, so a hole
  // at the very end can match too. The prefix test above ensures that `hole` is not past the end
  // of the line.
  for (size_t at = hole; at <= line.size(); ++at) {
    if (matches(line.substr(at), rest)) return true;
  }
  return false;
}
// The variant depends on a hash, so tests ask only whether a sentence belongs to the right group
// of wordings and not which one was drawn.
bool in_family(std::string_view line, std::initializer_list<std::string_view> family) {
  for (std::string_view pattern : family) {
    if (matches(line, pattern)) return true;
  }
  return false;
}

// Expected when water, eyes and movement all occur and there are at least five events. As a
// namespace-scope initializer_list it keeps its strings for the whole run, so the case tables can
// copy it freely.
const std::initializer_list<std::string_view> kYestAll{
    "昨天记录了 {} 次关怀，喝水、远眺与活动都顾到了，像给盆栽浇水又晒了太阳。",
    "昨天停下来照顾了自己 {} 次，喝水、远眺、活动都照顾到了，你有好好把自己放在心上。",
    "昨天一共留下 {} 次温柔停顿，身体和眼睛都收到了你的关照。"};
// Expected when the day has some computer use but no care at all.
const std::initializer_list<std::string_view> kYestEmpty{"昨天的页是空的；今天想起喝水时，就从这一口开始。",
                                                         "昨天没来得及记下什么；今天顺手端起杯子就够了。",
                                                         "昨天已经翻过去了；今天按自己的节奏来。"};
// Expected from 1,200 ml on, unless the day already qualifies for the group above.
const std::initializer_list<std::string_view> kYestWater{
    "昨天喝下 {} ml 水、记录 {} 次关怀，杯子里的水没白倒。",
    "昨天水润满满地喝了 {} ml，清亮的好状态就是这样一口口攒出来的。",
    "昨天一共照顾了自己 {} 次，光温水就补足了 {} ml，真不错。"};
// Expected for five or more events that neither cover all three kinds nor reach the water amount.
const std::initializer_list<std::string_view> kYestMany{
    "昨天记录了 {} 次关怀，你有认真把自己放在心上。", "昨天在忙碌里为自己留出 {} 次停顿，身体都实打实地缓了一缓。",
    "昨天一共收下 {} 枚小小关怀印记，今天继续按舒服的步子走。"};
// What remains for a day with little care. Two of the three wordings name no number, so tests
// can't look for a count here.
const std::initializer_list<std::string_view> kYestFew{"昨天每一次停下来，身体都缓了缓。",
                                                       "昨天记下了 {} 次小小照顾，不用多，有想起自己就很好。",
                                                       "昨天忙归忙，还是抽空顾了顾自己，这样挺好。"};
// Second sentence once active time reaches eight hours; it takes the place of the one about the
// longest stretch.
const std::initializer_list<std::string_view> kYestLongDay{
    "在电脑前超过 8 小时，辛苦了；今天可以少排一件事，给肩膀留点空隙。",
    "昨天在屏幕前跑了场长途，辛苦啦；今天试着把节奏放轻半拍。",
    "昨天忙了超过 8 小时，今天不用拼满分，先顾好喝水和望远。"};
const std::initializer_list<std::string_view> kYestStretch{"最长连续坐了 {}，今天记得把长专注切小一点。",
                                                           "昨天有一段连着忙了 {}，今天每隔一小时抬头看看窗外吧。"};
// Closing words for a short receipt that has nothing else to add after its first sentence.
const std::initializer_list<std::string_view> kYestClose{
    "今天不用追赶昨天，慢慢来就好。", "新的一页刚铺开，顺手倒杯温水再出发吧。", "小水獭把昨天折好了，今天只管轻轻松松过。"};

// The id is made from the time, so events in one test need different moments to stay distinct.
// Without an amount the event adds to the care count but not to the water.
CareEvent care(int64_t at, std::vector<CareType> types, std::optional<uint32_t> ml = std::nullopt) {
  return CareEvent{.id = "evt_" + std::to_string(at), .types = std::move(types), .confirmed_by_user = true,
                   .start_time = at, .end_time = at, .amount_ml = ml};
}

ActivitySegment active(int64_t from, int64_t to) { return ActivitySegment{"seg", from, to, ActivityState::Active}; }

// Days start at midnight unless a cutoff is given. Detection and context signals are off, so no
// sentence about late nights or long talks appears unless a test turns both on.
StoreData base(uint8_t cutoff = 0) {
  StoreData data;
  data.settings.work.day_cutoff_hour = cutoff;
  data.settings.privacy.detection_enabled = false;
  data.settings.privacy.context_signals_enabled = false;
  return data;
}

class ReceiptBuilders : public ::testing::Test {
  ScopedTimeZone zone_{"Asia/Shanghai"};
};

TEST_F(ReceiptBuilders, VariantHashIsFnv1a64) {
  // Published FNV-1a 64 test vectors.
  EXPECT_EQ(receipt_variant_hash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(receipt_variant_hash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(receipt_variant_hash("foobar"), 0x85944171f73967e8ULL);
  // The sum wraps at 2^64 before the remainder.
  EXPECT_EQ(variant_of_three(~0ULL, 5), ((~0ULL) + 5) % 3);
  // With fewer values than holes, the holes left over stay in the text as they are.
  EXPECT_EQ(fill_line("{} 与 {}", {"甲"}), "甲 与 {}");
}

TEST_F(ReceiptBuilders, YesterdaysFirstSentenceFollowsTheCare) {
  using W = CareType;
  struct Case {
    const char* name;
    std::vector<std::vector<CareType>> events;
    uint32_t ml_per_water;
    std::initializer_list<std::string_view> family;
  };
  // The rows fix the order in which the groups are tried: all three kinds with five events come
  // first, then 1,200 ml, then five events of whatever kind, then few. The second row also holds
  // 1,200 ml, and the wider group still wins.
  const Case cases[] = {
      {"all three with four events is water", {{W::Water}, {W::Eyes}, {W::Movement}, {W::Water}}, 600, kYestWater},
      {"all three with five events", {{W::Water}, {W::Eyes}, {W::Movement}, {W::Water}, {W::Eyes}}, 600, kYestAll},
      {"1,199 ml", {{W::Water}, {W::Water}, {W::Eyes}}, 600, kYestFew},  // 1,200 - 1 below
      {"1,200 ml", {{W::Water}, {W::Water}, {W::Eyes}}, 600, kYestWater},
      {"five without all three", {{W::Water}, {W::Water}, {W::Eyes}, {W::Eyes}, {W::Eyes}}, 100, kYestMany},
      {"no care but some use", {}, 0, kYestEmpty},
  };
  for (const Case& c : cases) {
    StoreData data = base();
    int minute = 0;
    for (const auto& types : c.events) {
      const bool water = types.front() == W::Water;
      uint32_t ml = c.ml_per_water;
      // Only the first event is lowered, so the sum is 599 + 600 = 1,199, one short of the limit.
      if (std::string_view(c.name) == "1,199 ml" && minute == 0) ml = 599;
      data.events.push_back(care(sh(11, 10, minute++), types, water ? std::optional(ml) : std::nullopt));
    }
    // Half an hour of use in every row. The row without care needs it, since a day with no records
    // at all gives no receipt.
    data.segments.push_back(active(sh(11, 9), sh(11, 9, 30)));
    const std::optional<DailyReceipt> receipt = build_yesterday_receipt(data, sh(12, 9));
    ASSERT_TRUE(receipt) << c.name;
    EXPECT_EQ(receipt->date, "2025-03-11") << c.name;
    EXPECT_EQ(receipt->kind, "yesterday");
    ASSERT_FALSE(receipt->lines.empty());
    EXPECT_TRUE(in_family(receipt->lines.front(), c.family)) << c.name << ": " << receipt->lines.front();
  }
}

TEST_F(ReceiptBuilders, YesterdayPrintsNothingWithoutRecordsOrAfterTheEndOfWorkReceipt) {
  StoreData data = base();
  EXPECT_FALSE(build_yesterday_receipt(data, sh(12, 9)));
  data.events.push_back(care(sh(11, 10), {CareType::Water}, 250));
  EXPECT_TRUE(build_yesterday_receipt(data, sh(12, 9)));
  // The end-of-work receipt already covered that day, so its date stops yesterday's receipt even
  // though there is care to report.
  data.offwork_printed_on = "2025-03-11";
  EXPECT_FALSE(build_yesterday_receipt(data, sh(12, 9)));
  // Unconfirmed care counts for nothing.
  StoreData unconfirmed = base();
  unconfirmed.events.push_back(care(sh(11, 10), {CareType::Water}, 250));
  unconfirmed.events.back().confirmed_by_user = false;
  EXPECT_FALSE(build_yesterday_receipt(unconfirmed, sh(12, 9)));
}

TEST_F(ReceiptBuilders, YesterdaysFollowingSentences) {
  {  // Eight hours with a two-hour stretch: the long day, not the stretch.
    StoreData data = base();
    data.events.push_back(care(sh(11, 10), {CareType::Eyes}));
    data.segments.push_back(active(sh(11, 8), sh(11, 10)));
    data.segments.push_back(ActivitySegment{"s2", sh(11, 10), sh(11, 10, 10), ActivityState::Away});
    // Two hours before the ten-minute break and six after it make exactly eight, which already
    // counts as a long day.
    data.segments.push_back(active(sh(11, 10, 10), sh(11, 16, 10)));
    const DailyReceipt receipt = *build_yesterday_receipt(data, sh(12, 9));
    EXPECT_EQ(receipt.active_ms, 8 * kHour);
    ASSERT_GE(receipt.lines.size(), 2u);
    EXPECT_TRUE(in_family(receipt.lines[1], kYestLongDay)) << receipt.lines[1];
    for (const std::string& line : receipt.lines) EXPECT_FALSE(in_family(line, kYestStretch)) << line;
  }
  {  // A few care with 300 ml: the water line follows; without water, a closing line.
    StoreData data = base();
    data.events.push_back(care(sh(11, 10), {CareType::Water}, 300));
    const DailyReceipt receipt = *build_yesterday_receipt(data, sh(12, 9));
    ASSERT_EQ(receipt.lines.size(), 2u);
    EXPECT_TRUE(in_family(receipt.lines[0], kYestFew));
    EXPECT_EQ(receipt.lines[1], "喝下的 300 ml 水，也是一份踏实的照顾。");
    // Replaces the water with a look into the distance, so there is no amount to mention and the
    // closing words fill the second place.
    data.events = {care(sh(11, 10), {CareType::Eyes})};
    const DailyReceipt dry = *build_yesterday_receipt(data, sh(12, 9));
    ASSERT_EQ(dry.lines.size(), 2u);
    EXPECT_TRUE(in_family(dry.lines[1], kYestClose));
  }
  {  // A 100-minute stretch and two breaks: three sentences, nothing more.
    StoreData data = base();
    data.events.push_back(care(sh(11, 8), {CareType::Water}, 300));
    // The first stretch runs from 08:00 to 09:40, that is 100 minutes or 1 hour 40. The idle 20
    // minutes and the locked 30 minutes are the two breaks. With the care sentence that makes
    // three, and the 300 ml get no line of their own.
    data.segments = {active(sh(11, 8), sh(11, 9, 40)),
                     ActivitySegment{"r1", sh(11, 9, 40), sh(11, 10), ActivityState::Idle},
                     active(sh(11, 10), sh(11, 11)),
                     ActivitySegment{"r2", sh(11, 11), sh(11, 11, 30), ActivityState::Locked},
                     active(sh(11, 11, 30), sh(11, 12))};
    const DailyReceipt receipt = *build_yesterday_receipt(data, sh(12, 9));
    ASSERT_EQ(receipt.lines.size(), 3u);
    EXPECT_TRUE(in_family(receipt.lines[1], kYestStretch));
    EXPECT_NE(receipt.lines[1].find("1 小时 40 分"), std::string::npos);
    EXPECT_NE(receipt.lines[2].find(" 2 次"), std::string::npos);
  }
}

TEST_F(ReceiptBuilders, YesterdaysVariantsHoldWithinTenMinutesOfUse) {
  // Builds the same day each time, with six events, and changes only the length of use, so a
  // difference in the lines can only come from that.
  auto lines_with = [](int64_t active_ms) {
    StoreData data = base();
    for (int i = 0; i < 6; ++i) data.events.push_back(care(sh(11, 8, i), {CareType::Eyes}));
    data.segments.push_back(active(sh(11, 8), sh(11, 8) + active_ms));
    return build_yesterday_receipt(data, sh(12, 9))->lines;
  };
  // 20 minutes and 29 minutes 59 seconds fall into the same ten-minute step. A receipt opened
  // again after a little more counted use therefore keeps its wording.
  EXPECT_EQ(lines_with(20 * kMin), lines_with(29 * kMin + 59'000));
  // Different seeds do read differently somewhere in a handful of days.
  std::vector<std::vector<std::string>> seen;
  for (int minutes = 10; minutes <= 60; minutes += 10) seen.push_back(lines_with(minutes * kMin));
  // Neighbouring steps may draw the same variant, so the test asks only that the six results are
  // not all equal.
  EXPECT_NE(std::ranges::count(seen, seen.front()), static_cast<long>(seen.size()));
}

TEST_F(ReceiptBuilders, AiLinesTakeOverWhenThereAreAny) {
  StoreData data = base();
  data.events.push_back(care(sh(11, 10), {CareType::Water}, 300));
  // An entry that exists but is empty must not blank the receipt; the local sentences stay. Keys
  // are made of the receipt's kind and its date, and for a week that is the first day.
  data.ai.receipt_insights["yesterday:2025-03-11"] = {};
  const std::vector<std::string> local = build_yesterday_receipt(data, sh(12, 9))->lines;
  EXPECT_EQ(local.size(), 2u);
  data.ai.receipt_insights["yesterday:2025-03-11"] = {"一", "二"};
  const DailyReceipt receipt = *build_yesterday_receipt(data, sh(12, 9));
  EXPECT_EQ(receipt.lines, (std::vector<std::string>{"一", "二"}));
  // The AI's lines replace the sentences only; the figures still come from the records.
  EXPECT_EQ(receipt.water_ml, 300u);

  data.ai.receipt_insights["weekly:2025-03-10"] = {"周"};
  EXPECT_EQ(build_weekly_receipt(data, "2025-03-10", sh(14, 9))->lines, (std::vector<std::string>{"周"}));
  data.ai.receipt_insights["offwork:2025-03-11"] = {"下班"};
  EXPECT_EQ(build_offwork_receipt(data, sh(11, 20)).lines, (std::vector<std::string>{"下班"}));
}

TEST_F(ReceiptBuilders, WeeksStartWhereTheTextSaysAndEndSevenDaysOn) {
  StoreData data = base(4);
  // The Monday 02:00 still belongs to the week before; the next Monday 03:00
  // is this week's Sunday.
  data.events = {care(sh(10, 2), {CareType::Eyes}), care(sh(10, 5), {CareType::Eyes}),
                 care(sh(17, 3), {CareType::Eyes}), care(sh(17, 5), {CareType::Eyes})};
  const WeeklyReceipt week = *build_weekly_receipt(data, "2025-03-10", sh(18, 12));
  EXPECT_EQ(week.week_end, "2025-03-16");
  // With the day starting at 04:00, Monday 10th at 05:00 and Monday 17th at 03:00 are inside, and
  // the events at 02:00 on the 10th and 05:00 on the 17th are outside.
  EXPECT_EQ(week.care_count, 2u);

  // A Wednesday starts a Wednesday-to-Tuesday week.
  const WeeklyReceipt wednesday = *build_weekly_receipt(data, "2025-03-12", sh(20, 12));
  EXPECT_EQ(wednesday.week_start, "2025-03-12");
  EXPECT_EQ(wednesday.week_end, "2025-03-18");
  // This week runs to the 18th, so both events of the 17th count, while the two of the 10th lie
  // before it.
  EXPECT_EQ(wednesday.care_count, 2u);

  // The text has to be a real date with two-digit months and days; a month 13 and a single-digit
  // month are refused just like plain words.
  for (const char* text : {"2025-13-01", "本周", "", "2025-3-10"}) {
    EXPECT_FALSE(build_weekly_receipt(data, text, sh(18, 12))) << text;
  }
  // A week with no record at all gives none; its stand-in ends today.
  EXPECT_FALSE(build_weekly_receipt(data, "2025-02-03", sh(18, 12)));
  const WeeklyReceipt empty = empty_week_receipt(data, "本周", sh(18, 12));
  EXPECT_EQ(empty.week_start, "本周");
  EXPECT_EQ(empty.week_end, "2025-03-18");
  EXPECT_EQ(empty.lines, (std::vector<std::string>{"这一周还没有留下关怀记录，先好好过个周末吧。",
                                                   "下周从一杯温水开始，慢慢来就好。"}));
}

TEST_F(ReceiptBuilders, WeeklyCareSentenceAndWaterGoal) {
  // Spreads the eye events over Monday to Friday and adds one water event, so the care count is
  // `events` plus one.
  auto week_of = [](int events, std::optional<uint32_t> daily_ml, uint32_t ml) {
    StoreData data = base();
    // Removes the preset goal first. Without daily_ml the water setting is then missing
    // altogether, which is the case that falls back to a goal of 1,700 ml.
    data.settings.care.erase(CareType::Water);
    if (daily_ml) data.settings.care[CareType::Water].daily_ml = *daily_ml;
    for (int i = 0; i < events; ++i) data.events.push_back(care(sh(10 + i % 5, 10, i), {CareType::Eyes}));
    data.events.push_back(care(sh(11, 12), {CareType::Water}, ml));
    return *build_weekly_receipt(data, "2025-03-10", sh(16, 12));
  };
  // 13 and the water event make 14, still the middle group; one more makes 15, where the next
  // group begins.
  EXPECT_NE(week_of(13, 2000, 0).lines[0].find(" 14 "), std::string::npos);  // SOME
  const std::string many = week_of(14, 2000, 0).lines[0];
  EXPECT_TRUE(in_family(many, {"这一周你停下来照顾了自己 {} 次，把细小的停顿织成了日常。",
                               "七天里一共收下 {} 次关怀，你正在悄悄长出很稳的生活节奏。",
                               "本周记录了 {} 次对自己的照顾，这样的耐心本身就很珍贵。"}))
      << many;
  EXPECT_EQ(week_of(1, 400, 500).water_goal_days, 1u);  // a goal under 500 counts as 500
  EXPECT_EQ(week_of(1, 400, 499).water_goal_days, 0u);
  EXPECT_EQ(week_of(1, std::nullopt, 1'699).water_goal_days, 0u);
  EXPECT_EQ(week_of(1, std::nullopt, 1'700).water_goal_days, 1u);
  // No day reaches 2,000 ml, so the week's total is named instead of the days that met the goal.
  const std::vector<std::string> no_goal = week_of(1, 2000, 300).lines;
  EXPECT_NE(std::ranges::find(no_goal, "这周一共喝下 300 ml 水，下周也可以继续顺手端起杯子。"), no_goal.end());

  // Active time only: a quiet week.
  StoreData quiet = base();
  quiet.segments.push_back(active(sh(11, 9), sh(11, 10)));
  EXPECT_TRUE(in_family(build_weekly_receipt(quiet, "2025-03-10", sh(16, 12))->lines[0],
                        {"这一周安静地过去了，周末先喘口气。", "这一周过得飞快，周末给自己留一点空白。"}));
}

// The week's activity counts each moment once and cuts the logical days the
// rhythm days cut.
TEST_F(ReceiptBuilders, WeeklyActivityCountsEachMomentOnce) {
  StoreData data = base();
  // Two computers at the desk the same hours, one locked for a while.
  data.segments = {active(sh(11, 9), sh(11, 13)), active(sh(11, 9), sh(11, 13)),
                   ActivitySegment{"lock", sh(11, 10), sh(11, 14), ActivityState::Locked},
                   active(sh(16, 10), 253'402'300'799'000)};  // a stored end in year 9999
  const WeeklyReceipt week = *build_weekly_receipt(data, "2025-03-10", sh(16, 12));
  // Four hours on Tuesday, counted once although two segments cover them and a lock overlaps, plus
  // Sunday from 10:00 to 12:00, where the open end is cut at the present moment.
  EXPECT_EQ(week.active_ms, 6 * kHour);
  EXPECT_EQ(week.longest_active_ms, 4 * kHour);
  EXPECT_EQ(week.rest_count, 0u);

  // Berlin falls back on Sunday 26 October, a day of 25 hours: use from
  // 23:00 that evening to 00:30 is an hour on Sunday and half an hour on
  // Monday, as the rhythm days count it, not an hour and a half on a 24-hour
  // span that began at 23:00.
  const ScopedTimeZone berlin("Europe/Berlin");
  StoreData autumn = base();
  autumn.segments = {active(utc_ms(2025, 10, 26, 22), utc_ms(2025, 10, 26, 23, 30))};
  const WeeklyReceipt changed = *build_weekly_receipt(autumn, "2025-10-23", utc_ms(2025, 10, 30, 10));
  EXPECT_EQ(changed.active_ms, 90 * kMin);
  // The stretch is cut at midnight as well, so the longest piece is Sunday's hour and not the full
  // 90 minutes.
  EXPECT_EQ(changed.longest_active_ms, kHour);
}

// The end time is part of the id, so two trips to the same place stay distinct.
Trip trip(std::string name, int64_t ends_at, std::string status = "settled") {
  Trip t;
  t.id = "trip_" + name + std::to_string(ends_at);
  t.place.name = std::move(name);
  t.ends_at = ends_at;
  t.status = std::move(status);
  return t;
}

TEST_F(ReceiptBuilders, WeeklyPlacesAndTheLastSentence) {
  StoreData data = base();
  data.segments.push_back(active(sh(11, 8), sh(11, 10)));  // a two-hour stretch
  // Two finished trips to one place give one name. The trip still away, the canceled one and the
  // one that ended before Monday are left out.
  data.travel.trips = {trip("西湖", sh(11, 9)), trip("西湖", sh(12, 9)), trip("灵隐寺", sh(12, 10), "away"),
                       trip("雷峰塔", sh(12, 11), "canceled"), trip("旧周", sh(9, 11))};
  for (const char* name : {"甲", "乙", "丙", "丁", "戊", "己"}) data.travel.trips.push_back(trip(name, sh(13, 9)));
  const WeeklyReceipt week = *build_weekly_receipt(data, "2025-03-10", sh(16, 12));
  // Six more places follow, but the list stops at five, so the last two are missing.
  EXPECT_EQ(week.trips_places, (std::vector<std::string>{"西湖", "甲", "乙", "丙", "丁"}));
  ASSERT_EQ(week.lines.size(), 2u);
  EXPECT_NE(week.lines[1].find("西湖"), std::string::npos);
  // The two-hour stretch alone would earn a sentence, yet the places take the last line.
  EXPECT_EQ(week.lines[1].find("最长连续专注"), std::string::npos);
}

TEST_F(ReceiptBuilders, WeeklyContextSentence) {
  StoreData data = base();
  // Fifteen events of 2,000 ml, three on each of five days, bring the sentence for many events and
  // the one for the water goal, which leaves one of three places.
  for (int i = 0; i < 15; ++i) data.events.push_back(care(sh(10 + i % 5, 10, i), {CareType::Water}, 2'000));
  data.travel.trips = {trip("西湖", sh(11, 9))};
  for (int day = 10; day <= 12; ++day) {
    ContextSlotAggregate night;
    night.date = "2025-03-" + std::to_string(day);
    night.slot = "night";
    // Exactly half an hour on each of three nights, which is just enough for the late-night
    // sentence; the two long meetings per night are there to compete with it.
    night.active_sec = 1'800;
    night.long_meetings = 2;
    data.context.slots.push_back(night);
  }
  const std::string late = "这周有好几个晚上收工偏晚，下周试着把最后一件事留给明天早上吧。";
  // Many, goal, context: the trip sentence is the fourth and is dropped.
  auto lines = build_weekly_receipt(data, "2025-03-10", sh(16, 12))->lines;
  EXPECT_EQ(std::ranges::count(lines, late), 0);
  data.settings.privacy.detection_enabled = true;
  data.settings.privacy.context_signals_enabled = true;
  lines = build_weekly_receipt(data, "2025-03-10", sh(16, 12))->lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], late);  // late nights win over long talks
  // One second less drops the first night below half an hour. Two late nights are too few, so the
  // sentence about long talks moves up.
  data.context.slots[0].active_sec = 1'799;
  lines = build_weekly_receipt(data, "2025-03-10", sh(16, 12))->lines;
  EXPECT_EQ(lines[2], "这一周长谈和沟通不少，辛苦嗓子啦，周末多给自己留些安静空白。");
}

TEST_F(ReceiptBuilders, EndOfWorkReceipt) {
  const std::initializer_list<std::string_view> day_send_off{
      "今天已经很努力了，合上电脑去过自己的生活吧。", "今天的事务先打包封存，合上电脑去吹吹晚风、吃顿喜欢的饭吧。",
      "忙了一天辛苦啦，合上电脑，把剩下的傍晚和夜晚留给自己吧。"};
  const std::initializer_list<std::string_view> lamp{"小水獭已经把垫子边的提灯点亮了，今晚好好休息。",
                                                     "门廊的小灯已经暖暖亮起，剩下的事交给明天的自己吧。"};
  StoreData data = base();
  data.settings.profile = ProfilePreset::Minimal;
  DailyReceipt empty = build_offwork_receipt(data, sh(11, 21));
  EXPECT_EQ(empty.kind, "offwork");
  ASSERT_EQ(empty.lines.size(), 3u);
  EXPECT_TRUE(in_family(empty.lines[0], day_send_off));
  // Without care the middle sentence is fixed, while the first and last are drawn from their
  // groups.
  EXPECT_EQ(empty.lines[1], "今天还没记下关怀，喝口温水，早点休息。");
  EXPECT_TRUE(in_family(empty.lines[2], lamp));

  data.events = {care(sh(11, 9), {CareType::Water}, 600), care(sh(11, 10), {CareType::Eyes}),
                 care(sh(11, 11), {CareType::Movement}), care(sh(11, 12), {CareType::Eyes})};
  // Only the energy entry counts as vitality, so the receipt says 12 and not 17, and that sentence
  // takes the place of the lamp.
  data.ledger = {RewardEntry{.kind = RewardKind::Energy, .amount = 12, .created_at = sh(11, 9)},
                 RewardEntry{.kind = RewardKind::Bond, .amount = 5, .created_at = sh(11, 9)}};
  const DailyReceipt all = build_offwork_receipt(data, sh(11, 21));
  EXPECT_NE(all.lines[1].find("4 次、喝下 600 ml 温水"), std::string::npos) << all.lines[1];
  EXPECT_EQ(all.vitality_earned, 12);
  EXPECT_NE(all.lines[2].find("+12 活力"), std::string::npos) << all.lines[2];

  // Removes the second look into the distance. All three kinds are still there, but three events
  // instead of four bring a different wording for the same 600 ml.
  data.events.pop_back();
  const DailyReceipt some = build_offwork_receipt(data, sh(11, 21));
  EXPECT_NE(some.lines[1].find("3 "), std::string::npos);
  EXPECT_NE(some.lines[1].find("，喝了 600 ml 水"), std::string::npos) << some.lines[1];

  // At 01:00 with a rollover at 4 the receipt is the day before's.
  data.settings.work.day_cutoff_hour = 4;
  EXPECT_EQ(build_offwork_receipt(data, sh(12, 1)).date, "2025-03-11");
  EXPECT_EQ(build_offwork_receipt(data, sh(12, 1)).care_count, 3u);
}

}  // namespace
}  // namespace vemora
