// Yesterday's receipt, printed by the monitor once a day when the user comes
// back: the day's care, its long stretches and breaks, and a closing line.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai_context.h"
#include "core/day_stats.h"
#include "receipts/receipt_builders.h"
#include "receipts/receipt_text.h"

namespace vemora {
namespace {

using Family3 = std::array<std::string_view, 3>;
using Family2 = std::array<std::string_view, 2>;

// A day of 8 hours at the screen gets its own sentence; one of 90 minutes
// without a break gets a gentler one.
constexpr int64_t kLongStretchMs = 5'400'000;
// Activity of 3,100,000 ms and of 3,500,000 ms both count as 5 units, so a small difference in
// measured time does not change the wording.
constexpr int64_t kSeedActiveUnitMs = 600'000;  // the seed counts whole ten minutes
constexpr uint32_t kWaterHeavyMl = 1'200;
constexpr uint32_t kManyCare = 5;

constexpr Family3 kAll{
    "昨天记录了 {} 次关怀，喝水、远眺与活动都顾到了，像给盆栽浇水又晒了太阳。",
    "昨天停下来照顾了自己 {} 次，喝水、远眺、活动都照顾到了，你有好好把自己放在心上。",
    "昨天一共留下 {} 次温柔停顿，身体和眼睛都收到了你的关照。",
};
constexpr Family3 kEmpty{
    "昨天的页是空的；今天想起喝水时，就从这一口开始。",
    "昨天没来得及记下什么；今天顺手端起杯子就够了。",
    "昨天已经翻过去了；今天按自己的节奏来。",
};
constexpr Family3 kMany{
    "昨天记录了 {} 次关怀，你有认真把自己放在心上。",
    "昨天在忙碌里为自己留出 {} 次停顿，身体都实打实地缓了一缓。",
    "昨天一共收下 {} 枚小小关怀印记，今天继续按舒服的步子走。",
};
constexpr Family3 kLongDay{
    "在电脑前超过 8 小时，辛苦了；今天可以少排一件事，给肩膀留点空隙。",
    "昨天在屏幕前跑了场长途，辛苦啦；今天试着把节奏放轻半拍。",
    "昨天忙了超过 8 小时，今天不用拼满分，先顾好喝水和望远。",
};
constexpr Family2 kStretch{
    "最长连续坐了 {}，今天记得把长专注切小一点。",
    "昨天有一段连着忙了 {}，今天每隔一小时抬头看看窗外吧。",
};
constexpr Family2 kRest{
    "你离开屏幕休息了 {} 次，这些抬头透气的空档同样重要。",
    "昨天有 {} 次起身离开电脑，眼睛和肩颈一定偷偷松了口气。",
};
constexpr Family3 kClose{
    "今天不用追赶昨天，慢慢来就好。",
    "新的一页刚铺开，顺手倒杯温水再出发吧。",
    "小水獭把昨天折好了，今天只管轻轻松松过。",
};
constexpr std::string_view kWaterLine = "喝下的 {} ml 水，也是一份踏实的照顾。";

// The WATER wordings name the figures in different orders.
std::string water_sentence(size_t variant, const std::string& ml, const std::string& care) {
  // The arguments follow the order of the placeholders in each text, so the last wording passes
  // the count before the millilitres. Swapping them would still compile and print the wrong
  // figures.
  switch (variant) {
    case 0:
      return fill_line("昨天喝下 {} ml 水、记录 {} 次关怀，杯子里的水没白倒。", {ml, care});
    case 1:
      return fill_line("昨天水润满满地喝了 {} ml，清亮的好状态就是这样一口口攒出来的。", {ml});
    default:
      return fill_line("昨天一共照顾了自己 {} 次，光温水就补足了 {} ml，真不错。", {care, ml});
  }
}

// The FEW wordings: only the middle one names the count.
std::string few_sentence(size_t variant, const std::string& care) {
  switch (variant) {
    case 0:
      return "昨天每一次停下来，身体都缓了缓。";
    case 1:
      return fill_line("昨天记下了 {} 次小小照顾，不用多，有想起自己就很好。", {care});
    default:
      return "昨天忙归忙，还是抽空顾了顾自己，这样挺好。";
  }
}

// Picks the opening line by the first rule that fits, so the order matters. Six cares of all three
// kinds with 1,500 ml take the all-round wording, not the water one. Two cares with 1,200 ml take
// the water wording, five with 600 ml the many wording, and three with 600 ml the few wording. One
// variant index serves whichever group is chosen.
std::string first_sentence(const CareTally& care, uint64_t h) {
  const std::string count = std::to_string(care.care_count);
  const size_t v = variant_of_three(h);
  if (care.all_three() && care.care_count >= kManyCare) return fill_line(kAll[v], {count});
  if (care.care_count == 0) return std::string(kEmpty[v]);
  if (care.water_ml >= kWaterHeavyMl) return water_sentence(v, std::to_string(care.water_ml), count);
  if (care.care_count >= kManyCare) return fill_line(kMany[v], {count});
  return few_sentence(v, count);
}

}  // namespace


// Returns nothing when the day already had its end-of-work receipt or left no trace at all.
// Otherwise it tallies the day, fixes the wording from a hash of its figures and builds the lines
// in order of importance, adding fallback lines only while there are fewer than two.
std::optional<DailyReceipt> build_yesterday_receipt(const StoreData& data, int64_t now) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const std::vector<RhythmDay> days = day_activity_stats(data.segments, now, 2, cutoff);
  // Two days are asked for, and the first of them is taken as yesterday. Its date then selects the
  // care events, the vitality and the insight, so all figures belong to the same logical day.
  const RhythmDay& day = days.front();
  // An unset print date compares unequal to any day, so the receipt goes on.
  if (data.offwork_printed_on == day.date) return std::nullopt;

  CareTally care;
  for (const CareEvent& event : data.events) {
    if (confirmed_on_day(cutoff, day.date, event)) care.add(event);
  }
  // Both must be missing: a day without care but with 20 minutes of activity still gets a receipt,
  // opening with one of the empty-day wordings.
  if (care.care_count == 0 && day.active_ms <= 0) return std::nullopt;

  DailyReceipt receipt{
      .date = day.date,
      .generated_at = now,
      .care_count = care.care_count,
      .water_count = care.water_count,
      .water_ml = care.water_ml,
      .eyes_count = care.eyes_count,
      .movement_count = care.movement_count,
      .active_ms = day.active_ms,
      .longest_active_ms = day.longest_active_ms,
      .rest_count = day.rest_count,
      .rest_ms = day.rest_ms,
      .vitality_earned = vitality_on_day(data.ledger, cutoff, day.date),
      .kind = std::string(kReceiptKindYesterday),
      .goal_nudges = {},
      .lines = {},
  };
  // The seed comes from the day's own figures and not from the clock, so building the receipt
  // again from the same figures picks the same wordings.
  const uint64_t h =
      receipt_variant_hash(fill_line("yest:{}:{}:{}:{}", {day.date, std::to_string(care.care_count),
                                                           std::to_string(care.water_ml),
                                                           std::to_string(day.active_ms / kSeedActiveUnitMs)}));

  std::vector<std::string>& lines = receipt.lines;
  push_unique_line(lines, first_sentence(care, h));
  // At most one of these two lines appears. A day that reaches the high-usage limit gets the
  // long-day line even if it also had a stretch of 90 minutes or more.
  if (day.active_ms >= kHighUsageMs) {
    push_unique_line(lines, std::string(kLongDay[variant_of_three(h, 3)]));
  } else if (day.longest_active_ms >= kLongStretchMs) {
    push_unique_line(lines, fill_line(kStretch[variant_not_bit(h)], {format_duration_zh(day.longest_active_ms)}));
  }
  // A single break earns no line. This one can follow either of the two above.
  if (day.rest_count >= 2) push_unique_line(lines, fill_line(kRest[variant_bit(h)], {std::to_string(day.rest_count)}));
  // Both privacy settings must be on before the context slots are read for a line.
  if (data.settings.privacy.detection_enabled && data.settings.privacy.context_signals_enabled) {
    if (std::optional<std::string> insight = day_insight_line(data.context.slots, day.date)) {
      push_unique_line(lines, std::move(*insight));
    }
  }
  // With 600 ml and no other second line, the water line fills the gap and the closing line is
  // then left out. Without water the closing line does it.
  if (lines.size() < 2 && care.water_ml > 0) push_unique_line(lines, fill_line(kWaterLine, {std::to_string(care.water_ml)}));
  if (lines.size() <= 1) push_unique_line(lines, std::string(kClose[variant_of_three(h, 5)]));
  // Runs last because it works on the finished lines, under a key made of the kind and the date,
  // such as "yesterday:2025-03-04".
  apply_ai_takeover(data.ai.receipt_insights, "yesterday:" + day.date, lines);
  return receipt;
}

}  // namespace vemora
