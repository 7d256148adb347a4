// The end-of-work receipt: a send-off that suits the user's profile, the
// day's care, a hint from the day's context and the energy earned, with the
// goals still open.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar/local_time.h"
#include "core/ai_context.h"
#include "core/day_stats.h"
#include "receipts/goal_nudges.h"
#include "receipts/receipt_builders.h"
#include "receipts/receipt_text.h"

namespace vemora {
namespace {

using Family3 = std::array<std::string_view, 3>;
using Family2 = std::array<std::string_view, 2>;

// The least number of cares for a kAll sentence, which needs all_three() as well. A count of 3
// gets a kSome sentence even when all_three() holds.
constexpr uint32_t kAllCare = 4;

// The array sizes are tied to the pickers: a Family3 is indexed by variant_of_three, a Family2 by
// a one-bit pick. A further sentence needs a new array type and a new picker.
constexpr Family3 kStudy{
    "今天学习已经很努力了，合上电脑去透透气、好好休息吧。",
    "今天的功课先收尾啦，合上书本和电脑，去吹吹晚风吧。",
    "伏案用功了一整天，合上电脑放过大脑，今晚安心放松吧。",
};
constexpr Family3 kNightOwl{
    "这一轮专注辛苦了，合上屏幕去过自己的时间吧。",
    "这阵子跑得很投入，合上电脑和屏幕，把安静还给自己吧。",
    "本轮进度已经稳稳落地，合上屏幕去吃点暖的、歇一歇吧。",
};
constexpr Family3 kDay{
    "今天已经很努力了，合上电脑去过自己的生活吧。",
    "今天的事务先打包封存，合上电脑去吹吹晚风、吃顿喜欢的饭吧。",
    "忙了一天辛苦啦，合上电脑，把剩下的傍晚和夜晚留给自己吧。",
};
// The second slot takes a whole water phrase or nothing, so it stands right before the
// punctuation. With 5 cares and 600 ml the first line begins "今天照顾了自己 5 次、喝下 600 ml 温水，"; with 0
// ml it begins "今天照顾了自己 5 次，".
constexpr Family2 kAll{
    "今天照顾了自己 {} 次{}，喝水、远眺、活动样样没落下！",
    "今天停下来照顾了自己 {} 次{}，节奏拿捏得刚刚好。",
};
constexpr Family3 kSome{
    "今天一共停下来照顾了自己 {} 次{}，每一回都让身体缓了缓。",
    "忙碌里还是记下了 {} 次小小照顾{}，身体悄悄记在心里啦。",
    "今天收好了 {} 枚关怀印记{}，稳稳当当。",
};
constexpr Family3 kEnergy{
    "小水獭替你收好了今天的 +{} 活力，垫子边的提灯也点亮了。",
    "今天攒下的 +{} 活力已经存进小行囊，今晚安心去放松吧。",
    "小水獭捧着今天的 +{} 活力在草地等你，今晚早点歇息呀。",
};
// Has no slots and is used as it stands, so a day without energy never prints "+0".
constexpr Family2 kLamp{
    "小水獭已经把垫子边的提灯点亮了，今晚好好休息。",
    "门廊的小灯已经暖暖亮起，剩下的事交给明天的自己吧。",
};
constexpr std::string_view kBusyNoCare = "在电脑前忙了 {}，现在起身歇一歇，来得正好。";
constexpr std::string_view kNothingYet = "今天还没记下关怀，喝口温水，早点休息。";

// Office and Minimal share the daytime lines, and so would a value outside the listed presets.
const Family3& send_off(ProfilePreset profile) {
  switch (profile) {
    case ProfilePreset::Student:
      return kStudy;
    case ProfilePreset::NightOwl:
      return kNightOwl;
    case ProfilePreset::Office:
    case ProfilePreset::Minimal:
      break;
  }
  return kDay;
}

// Tries the fullest day first, then the day without care, and leaves the rest to kSome. The caller
// passes the same h it uses for the other lines.
std::string care_sentence(const CareTally& care, int64_t active_ms, uint64_t h) {
  const std::string count = std::to_string(care.care_count);
  if (care.care_count >= kAllCare && care.all_three()) {
    const std::string water = care.water_ml > 0 ? fill_line("、喝下 {} ml 温水", {std::to_string(care.water_ml)}) : "";
    return fill_line(kAll[variant_not_bit(h)], {count, water});
  }
  if (care.care_count == 0) {
    // Active time decides between the two: with some, the line names how long it was; with none, a
    // fixed line that claims no work is used.
    return active_ms > 0 ? fill_line(kBusyNoCare, {format_duration_zh(active_ms)}) : std::string(kNothingYet);
  }
  const std::string water = care.water_ml > 0 ? fill_line("，喝了 {} ml 水", {std::to_string(care.water_ml)}) : "";
  return fill_line(kSome[variant_of_three(h, 1)], {count, water});
}

}  // namespace

DailyReceipt build_offwork_receipt(const StoreData& data, int64_t now) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  // The figures below are gathered for this key and cutoff, so they all describe one logical day.
  const std::string today = day_key_with_cutoff(now, cutoff);
  DailyReceipt receipt{.date = today, .generated_at = now, .kind = std::string(kReceiptKindOffwork), .goal_nudges = {}, .lines = {}};
  for (const RhythmDay& day : day_activity_stats(data.segments, now, 1, cutoff)) {
    // When no entry carries today's key, the activity fields keep their defaults and the receipt
    // is still made.
    if (day.date != today) continue;
    receipt.active_ms = day.active_ms;
    receipt.longest_active_ms = day.longest_active_ms;
    receipt.rest_count = day.rest_count;
    receipt.rest_ms = day.rest_ms;
  }
  CareTally care;
  for (const CareEvent& event : data.events) {
    if (confirmed_on_day(cutoff, today, event)) care.add(event);
  }
  receipt.care_count = care.care_count;
  receipt.water_count = care.water_count;
  receipt.water_ml = care.water_ml;
  receipt.eyes_count = care.eyes_count;
  receipt.movement_count = care.movement_count;
  receipt.vitality_earned = vitality_on_day(data.ledger, cutoff, today);

  // The wording is chosen from the day and its figures, not at random, so printing again with
  // nothing changed gives the same sentences. With 2 cares, 300 ml and 12 energy the text hashed
  // is "off:" and the day key, then ":2:300:12". Active time is not part of it.
  const uint64_t h = receipt_variant_hash(fill_line(
      "off:{}:{}:{}:{}", {today, std::to_string(care.care_count), std::to_string(care.water_ml),
                          std::to_string(receipt.vitality_earned)}));
  std::vector<std::string>& lines = receipt.lines;
  push_unique_line(lines, std::string(send_off(data.settings.profile)[variant_of_three(h)]));
  push_unique_line(lines, care_sentence(care, receipt.active_ms, h));
  // The hint draws on recorded context, so both privacy switches must be on; turning either off
  // also keeps slots recorded earlier off the receipt.
  if (data.settings.privacy.detection_enabled && data.settings.privacy.context_signals_enabled) {
    if (std::optional<std::string> insight = day_insight_line(data.context.slots, today)) {
      push_unique_line(lines, std::move(*insight));
    }
  }
  if (receipt.vitality_earned > 0) {
    // Passes 2 where the care sentence passes 1 and the send-off nothing, since all three picks
    // share one h.
    push_unique_line(lines, fill_line(kEnergy[variant_of_three(h, 2)], {std::to_string(receipt.vitality_earned)}));
  } else {
    push_unique_line(lines, std::string(kLamp[variant_bit(h)]));
  }
  // Comes after the last push, so it works on the finished list. The goal nudges are a separate
  // field and stay out of its reach.
  apply_ai_takeover(data.ai.receipt_insights, "offwork:" + today, lines);
  receipt.goal_nudges = build_goal_nudges(data, now);
  return receipt;
}

}  // namespace vemora
