/*
 * Builds the three lines of a locally written story: a scene, a thought about work and a closing
 * note. A hash over the trip's own data picks from the constant tables, so no random source is
 * involved and the same input gives the same text. The hour of the return and the place's category
 * choose the table row, and the day's activity slots may replace the closing note. When an AI
 * draft has lines, they are returned instead and the local path is not run.
 */
#include "travel/trip_story.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/calendar/local_time.h"
#include "base/fnv1a.h"

namespace vemora {
namespace {

using Lines4 = std::array<std::string_view, 4>;
using Lines2 = std::array<std::string_view, 2>;
using Lines5 = std::array<std::string_view, 5>;
using Lines3 = std::array<std::string_view, 3>;

// One row of a table. The lookup takes the first match, so the row with the empty category has to
// stay last; a row placed behind it would not be reached.
template <class Lines>
struct Row {
  std::string_view category;  // empty: every category not named before it
  Lines lines;
};

// The number of lines in a row and the modulus in local_lines belong together: four here with h %
// 4, two in the evening and night tables with h % 2.
constexpr std::array<Row<Lines4>, 6> kDayScenes{{
    {"water",
     {"水边比街上安静，河面把光揉得很慢。", "岸边石阶还留着太阳的温度，水波一圈圈推得很匀。",
      "水面映着飘过的云影，偶有微风把波纹吹皱又抚平。", "河岸垂着几枝细叶，水流不紧不慢地往远处去。"}},
    {"green",
     {"树影落在一条长椅上，草叶比街边更密。", "林间漏下斑驳的碎光，风穿过枝叶像在翻一本厚书。",
      "草坪边缘开着几朵不起眼的小野花，空气里满是清冽草木香。", "茂密的树冠把喧闹挡在外面，这里只听得见鸟鸣和风声。"}},
    {"high",
     {"高处能看到更远的楼和云，下面的声音变小了。", "风从开阔处迎面吹来，视线一下子舒展到了天边。",
      "俯瞰下去，刚才觉得很近的街道都变成了安静的小模型。", "云层在眼皮底下慢慢移动，连呼吸也跟着深了几分。"}},
    {"old",
     {"旧墙和门牌都还在，时间在这里走得很慢。", "青砖缝里冒出几丛小苔藓，屋檐下的旧匾安静晒着太阳。",
      "转角老店的木门半掩着，街巷里留着一股踏实的旧时光味道。", "石板路被岁月磨出温润的光泽，每一步都踩得不慌不忙。"}},
    {"museum",
     {"展厅里很安静，灯光落在画框边上。", "洁白的展墙隔开了外面的车声，空气里有纸页与木地板的清香。",
      "一束柔和的射灯打在展品一角，连脚步声都不自觉轻了下来。", "长椅面对着一幅大片留白的画，坐一会儿心就沉静下来。"}},
    {"",
     {"街角有人等车，有人拎着菜，城市照常运转。", "橱窗里透出刚煮好的咖啡香，斑马线上行人不疾不徐。",
      "阳光沿着楼宇间隙斜斜照下来，把人行道切出明暗两半。", "路口的小报亭和花店都开着门，烟火气暖融融的。"}},
}};

// Only "high" and "water" have evening lines of their own; "green", "old" and "museum" take the
// last row.
constexpr std::array<Row<Lines2>, 3> kEveningScenes{{
    {"high", {"站在高处正好撞见半边晚霞，城市一盏盏亮起小灯。", "日落把远处的云镶了一道金边，风吹得人眉心发松。"}},
    {"water", {"傍晚的霞光铺在水面上，连波纹都染成温温的橘色。", "黄昏时水岸风正好，归巢的水鸟低低掠过河面。"}},
    {"", {"斜阳把影子拉得很长，空气里飘着傍晚刚出炉的晚饭香。", "黄昏的光线落得极柔和，连路人的脚步都慢了半拍。"}},
}};

constexpr std::array<Row<Lines2>, 4> kNightScenes{{
    {"old", {"旧巷的灯笼刚亮起暖光，石板路比白天宽敞许多。", "老墙在夜色里显得更稳重，远处隐约有归家的脚步声。"}},
    {"water", {"夜色落进水面，岸边的路灯被河波晃成一串碎金。", "晚上的水边格外安静，只有风吹过岸草的沙沙声。"}},
    {"green", {"夜里的树影沉沉的，草地透着一股微凉的青草味。", "长椅旁落着一圈柔和的路灯光，林间安静得像合上了书。"}},
    {"", {"夜风比白天轻柔许多，街角的暖灯还安安静静亮着。", "这座地方在晚间卸下了白天的喧闹，只剩一格温柔的灯火。"}},
}};

// work_line_index searches these texts for certain words. Every row has at least one line with a
// busy word and one without a desk word, so its scans find a match; rewording a line can change
// which one is picked.
constexpr std::array<Row<Lines5>, 6> kWorkLines{{
    {"water",
     {"工作里赶不完的事，放到水声里，好像可以先放一放。", "水面一直在动，却没有一件事需要马上完成。",
      "有些答案不在工位上，走一段水边才浮上来。", "像水波一样顺着流，不必每阵风都非要迎面顶住。",
      "听一会儿水声就会想起：真正重要的事，往往不怕慢半拍。"}},
    {"green",
     {"日子不是每一段都要有结果；有些下午，长出来就够了。", "草木不问今天有没有产出，它们只是长。",
      "把今天的忙放在树影里，坐一会儿再走。", "哪怕只是片刻发呆，也是在悄悄给自己的根系浇水。",
      "叶子随风晃来晃去，没谁规定认真生活必须一直紧绷。"}},
    {"high",
     {"站高一点，眼前那件难事就小了一点；不是它变小，是你看见了别处。", "风大的地方，脑子里的声音也会小一些。",
      "工作里卡住的那件事，站高一点看，也许只是一小段路。", "有些路要走到高处，才知道自己已经走了多远。",
      "视线放远三公里，心里那块巴掌大的焦虑自然就散开了。"}},
    {"old",
     {"旧东西不催人，它只是提醒你：很多事急不来，也丢不了。", "时间在这里走得很慢，正好让今天也慢一点。",
      "工作再急，旧墙也不催你；很多事有自己的时间。", "旧墙见过很多个忙日子，它没有评价，只是站着。",
      "慢慢打磨出来的日子，才经得住回头多看两眼。"}},
    {"museum",
     {"看展不必都看懂，慢慢逛过去也是一种收获。", "工作之外，留一点看不懂的时间，也是必要的。",
      "有些东西不需要有用，它只需要被看见。", "在一幅画前站久一点，今天的噪音就退后一点。",
      "画面空着的地方，正好留给风穿过。"}},
    {"",
     {"每个人都在赶路；偶尔停一下，不算掉队。", "城市不会因为你慢半拍就停下来。", "街角的风把紧绷吹松了一点。",
      "世界照常热闹运转，你也可以安心缩在自己的节奏里喘口气。", "路过人间烟火的时候，别忘了顺手照顾好眼前这个自己。"}},
}};

constexpr Lines3 kRevisitNotes{"它又替你走了一趟；路还是那条路，今天不是昨天。",
                               "它替你重访了这处老地方，把新的风声折进同一段记忆里。",
                               "熟悉的路标还在，它替你又确认了一次：安静一直都在。"};
constexpr Lines3 kFarNotes{"它替你去了远一点的地方，回来时把远处的一小片安静放在桌上。",
                           "跨过这么远的山河，它替你捎回一缕异地的清风压在票角。",
                           "这一趟走得很远，它替你把远方的天色折好带回来了。"};
constexpr Lines3 kNearNotes{"它替你在这儿待了一会儿，没带任务回来。", "它替你把那儿的一小块晴朗打包好，轻轻放在桌边。",
                            "这一圈不赶时间，它替你只带回轻松和一张新票根。"};
constexpr Lines2 kNightNotes{"它替你在夜色里逛了一圈，回来时提着一盏温温的小灯。", "夜深风凉，它替你把晚安折进了这张小票里。"};

constexpr std::string_view kMeetingNote = "外面风很轻、听不见人声，我把那会儿的安静悄悄带回桌边了。";
constexpr std::string_view kLateNightNote = "路过巷口时灯已经暗了一半，你也快把手头的事放下歇歇吧。";
constexpr std::string_view kOnTheMoveNote = "今天在外面也走了好一段路，回来见你还亮着灯，辛苦眼睛了。";
constexpr std::string_view kLongFocusNote = "河湾那里的水流走得慢慢的，石头晒得暖暖的，你也松松肩吧。";

// A return that is far away from here in distance: this many metres or more.
constexpr uint32_t kFarTripM = 30'000;

template <class Lines, size_t N>
const Lines& lines_for(const std::array<Row<Lines>, N>& table, std::string_view category) {
  for (const Row<Lines>& row : table) {
    if (row.category.empty() || row.category == category) return row.lines;
  }
  return table.back().lines;
}

template <size_t N>
bool contains_any(std::string_view line, const std::array<std::string_view, N>& words) {
  return std::ranges::any_of(words, [&](std::string_view word) { return line.find(word) != std::string_view::npos; });
}

enum class TimeBand : uint8_t { Day, Evening, Night };

// Hour 20 counts as day, since evening ends with 19 and night begins at 21. An unknown hour counts
// as day too.
TimeBand time_band(std::optional<uint32_t> hour) {
  if (!hour) return TimeBand::Day;
  if (*hour >= 21 || *hour <= 4) return TimeBand::Night;
  if (*hour >= 17 && *hour <= 19) return TimeBand::Evening;
  return TimeBand::Day;
}

// Monday to Friday, 09:00 up to but not including 18:00, whatever the user's
// own working hours: the story speaks of an ordinary office day.
bool in_fixed_work_time(const std::optional<LocalDateTime>& local) {
  if (!local) return false;
  const bool weekday = local->weekday >= 1 && local->weekday <= 5;
  return weekday && local->seconds_of_day >= 9 * 3600 && local->seconds_of_day < 18 * 3600;
}

// Keeps the hashed line when it suits the moment, otherwise takes the first one in the row that
// does. In the "water" row, start 1 with wants_work has no busy word, so the scan gives 0; start 2
// without wants_work names the desk, so the scan passes 0 and gives 1.
size_t work_line_index(const Lines5& lines, size_t start, bool wants_work) {
  static constexpr std::array<std::string_view, 4> kBusyWords{"工作", "工位", "赶路", "忙"};
  static constexpr std::array<std::string_view, 2> kDeskWords{"工作", "工位"};
  if (wants_work) {
    if (contains_any(lines[start], kBusyWords)) return start;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (contains_any(lines[i], kBusyWords)) return i;
    }
    return start;
  }
  if (!contains_any(lines[start], kDeskWords)) return start;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!contains_any(lines[i], kDeskWords)) return i;
  }
  return start;
}

// The sum is formed in 64 bits, so it cannot wrap before it is cut to the 32-bit maximum.
uint32_t add_capped(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

// What the return day looked like at the desk, when it says something.
std::optional<std::string_view> context_note(const Trip& trip, const Settings& settings,
                                             const std::vector<ContextSlotAggregate>& slots) {
  // Both switches must be on before any slot is looked at.
  if (!settings.privacy.detection_enabled || !settings.privacy.context_signals_enabled) return std::nullopt;
  const uint8_t cutoff = day_cutoff(settings.work);
  // The day is that of the return, not of the start, keyed with the user's own cutoff hour.
  const SlotRefs day = slots_of_day(slots, day_key_with_cutoff(trip.ends_at, cutoff));
  if (day.empty()) return std::nullopt;
  uint32_t meetings = 0, meeting_sec = 0, active = 0, battery = 0, unbroken = 0;
  for (const ContextSlotAggregate& slot : day) {
    meetings = add_capped(meetings, slot.long_meetings);
    meeting_sec = add_capped(meeting_sec, slot.meeting_sec);
    active = add_capped(active, slot.active_sec);
    battery = add_capped(battery, slot.battery_sec);
    // The longest stretch is a maximum, not a sum: two stretches of 30 minutes must not pass for
    // one of an hour.
    unbroken = std::max(unbroken, slot.max_unbroken_sec);
  }
  // The order is the priority, and the first match wins. The limits are 45 minutes of meetings, 25
  // minutes of night activity, 30 active minutes with at least half of them on battery, and 55
  // unbroken minutes.
  if (meetings > 0 || meeting_sec >= 2700) return kMeetingNote;
  if (night_total(day) >= 1500) return kLateNightNote;
  if (active >= 1800 && 2 * uint64_t{battery} >= active) return kOnTheMoveNote;
  if (unbroken >= 3300) return kLongFocusNote;
  return std::nullopt;
}

std::vector<std::string> local_lines(const Trip& trip, const Settings& settings,
                                     const std::vector<ContextSlotAggregate>& slots) {
  // The separators keep neighbouring numbers apart, so visit 1 at 23 m and visit 12 at 3 m give
  // different seeds. Any change to this format changes the lines picked for the same trip.
  const std::string seed = trip.place.name + "|" + std::to_string(trip.ends_at) + "|" +
                           std::to_string(trip.visit_no) + "|" + std::to_string(trip.distance_m);
  const uint64_t h = fnv1a_64(seed);
  const std::optional<LocalDateTime> local = local_datetime(trip.ends_at);
  const std::optional<uint32_t> hour = local ? std::optional<uint32_t>(local->hour()) : std::nullopt;
  const std::string_view category = trip.place.category;

  std::string_view scene;
  switch (time_band(hour)) {
    case TimeBand::Day:
      scene = lines_for(kDayScenes, category)[h % 4];
      break;
    case TimeBand::Evening:
      scene = lines_for(kEveningScenes, category)[h % 2];
      break;
    case TimeBand::Night:
      scene = lines_for(kNightScenes, category)[h % 2];
      break;
  }

  const Lines5& work = lines_for(kWorkLines, category);
  // Guards a visit number of 0, which would otherwise go below zero.
  const uint64_t earlier_visits = trip.visit_no > 0 ? trip.visit_no - 1 : 0;
  const size_t start = (h + 3 + hour.value_or(12) / 6 + earlier_visits) % 5;
  // Only these two profiles ask for a busy line during office hours; the others get the wording
  // without the desk.
  const bool busy_profile = settings.profile == ProfilePreset::Office || settings.profile == ProfilePreset::Minimal;
  const std::string_view work_line = work[work_line_index(work, start, busy_profile && in_fixed_work_time(local))];

  const uint64_t g = h + 7;
  std::string_view note;
  // A revisit outranks distance, and distance outranks the hour: a second visit 40 km away gets a
  // revisit note. The night notes are left for first, nearer trips that end between 21 and 4.
  if (trip.visit_no > 1) {
    note = kRevisitNotes[g % 3];
  } else if (trip.distance_m >= kFarTripM) {
    note = kFarNotes[g % 3];
  } else if (!hour || (*hour >= 5 && *hour <= 20)) {
    note = kNearNotes[g % 3];
  } else {
    note = kNightNotes[g % 2];
  }
  // Runs last, so a note on the day's activity replaces whichever one was picked above.
  if (auto replaced = context_note(trip, settings, slots)) note = *replaced;

  return {std::string(scene), std::string(work_line), std::string(note)};
}

}  // namespace

// The result refers to the elements of `slots` without copying them, so the vector must outlive it
// and stay unchanged.
SlotRefs slots_of_day(const std::vector<ContextSlotAggregate>& slots, std::string_view day_key) {
  SlotRefs day;
  for (const ContextSlotAggregate& slot : slots) {
    if (slot.date == day_key) day.push_back(std::cref(slot));
  }
  return day;
}

uint32_t night_total(const SlotRefs& slots) {
  uint32_t total = 0;
  for (const ContextSlotAggregate& slot : slots) {
    if (slot.slot == "night") total = add_capped(total, slot.active_sec);
  }
  return total;
}

// A draft without lines counts as no draft. The version stored beside the lines records which of
// the two ways produced them.
TripStory write_trip_story(const Trip& trip, const std::optional<TravelAiDraft>& draft, const Settings& settings,
                           const std::vector<ContextSlotAggregate>& slots) {
  if (draft && !draft->lines.empty()) return TripStory{draft->lines, std::string(kAiStoryVersion)};
  return TripStory{local_lines(trip, settings, slots), std::string(kLocalStoryVersion)};
}

}  // namespace vemora
