#include "care/care_section.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "base/list_blocks.h"
#include "base/tracked_list.h"
#include "core/guided_care.h"
#include "store/pet_life.h"

namespace vemora {
namespace {

// A quiet pet keeps the line of the care just confirmed for this long.
constexpr int64_t kReliefLineMs = 1'000;
// goalMl when the settings hold no water entry.
constexpr uint32_t kDefaultWaterGoalMl = 1'700;

struct PoseLine {
  std::string_view pose;
  std::string_view line;
};

constexpr std::array<PoseLine, 8> kPoseLines{{
    {"water", "要不要陪我喝口水？"},
    {"eyes", "陪我看看远处，好吗？"},
    {"movement", "一起伸个懒腰吧。"},
    {"need", "等你一起休息一下。"},
    {"rest", "慢慢来，不用盯着屏幕。"},
    {"relief", "已记录，舒服地伸展一下。"},
    {"full", "本轮关怀已补齐。"},
    {"quiet", "安静陪着你。"},
}};
constexpr std::string_view kCalmLine = "今天也一起慢慢来。";

bool has_type(const std::vector<CareType>& types, CareType type) {
  return std::ranges::find(types, type) != types.end();
}

}  // namespace

namespace {

struct EventFigures {
  std::array<bool, kCareTypes.size()> recorded_mask{};
  bool first_record = true;
  uint32_t today_ml = 0;
};

// No day holds 4,000 m³ of water; should an imported record claim it, the day
// shows the most it can rather than a wrapped small number.
uint32_t saturating_ml(uint32_t a, uint32_t b) {
  uint32_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint32_t>::max() : sum;
}

EventFigures event_figures(std::span<const CareEvent> events, const LogicalDay& today) {
  EventFigures figures;
  for (const CareEvent& event : events) {
    if (!event.confirmed_by_user) continue;
    for (CareType type : event.types) figures.recorded_mask[static_cast<size_t>(type)] = true;
    if (!event.types.empty()) figures.first_record = false;
    if (event.amount_ml && *event.amount_ml > 0 && has_type(event.types, CareType::Water) &&
        today.contains(event.start_time)) {
      figures.today_ml = saturating_ml(figures.today_ml, *event.amount_ml);
    }
  }
  return figures;
}

void add_figures(EventFigures& whole, const EventFigures& part) {
  for (size_t i = 0; i < whole.recorded_mask.size(); ++i) whole.recorded_mask[i] |= part.recorded_mask[i];
  whole.first_record = whole.first_record && part.first_record;
  whole.today_ml = saturating_ml(whole.today_ml, part.today_ml);
}

}  // namespace

CareAndWater care_and_water(const StoreData& data, const LogicalDay& today, int64_t now) {
  // The figures are kept per block of events while the day stays the same:
  // the snapshot is built every second, the events grow without bound, and
  // a confirmation, revision or deletion touches one block of them.
  using Key = std::tuple<std::string, uint8_t, const Clock*>;
  static KeyedListSummary<Key, CareEvent, EventFigures> kept;
  const EventFigures& figures = kept.get(
      Key(today.key(), today.cutoff(), &today.clock()), data.events,
      [&](const std::vector<CareEvent>& events, size_t begin, size_t end) {
        return event_figures(std::span<const CareEvent>(events).subspan(begin, end - begin), today);
      },
      add_figures);
  const uint32_t today_ml = figures.today_ml;
  const bool first_record = figures.first_record;
  std::set<CareType> recorded;
  for (CareType type : kCareTypes) {
    if (figures.recorded_mask[static_cast<size_t>(type)]) recorded.insert(type);
  }
  const bool guide_active = guide_in_progress(data.guide);
  const auto water = data.settings.care.find(CareType::Water);
  return CareAndWater{
      .care = care_view(data.care, data.runtime, data.settings, now, recorded, first_record, guide_active),
      .water =
          WaterView{
              .today_ml = today_ml,
              .goal_ml = water != data.settings.care.end() ? water->second.daily_ml : kDefaultWaterGoalMl,
          },
  };
}

std::string_view pose_line(std::string_view pose) {
  for (const PoseLine& row : kPoseLines) {
    if (row.pose == pose) return row.line;
  }
  return kCalmLine;
}

PetState pet_view(const StoreData& data, const CareRuntime& care, int64_t now) {
  PetState pet = data.pet;
  pet.pose = data.runtime.expression.empty() ? std::string("calm") : data.runtime.expression;
  refresh_pet_life(pet, now);
  std::string_view line = pose_line(pet.pose);
  // Right after a confirmation the quiet pet still answers the care just
  // given, for as long as the charge animation plays.
  if (pet.pose == "quiet" && care.charge && !care.charge->types.empty()) {
    int64_t since = 0;
    if (!__builtin_sub_overflow(now, care.charge->at, &since) && since >= 0 && since <= kReliefLineMs) {
      const bool celebrated = care.celebration && care.celebration->event_id == care.charge->event_id;
      line = pose_line(celebrated ? "full" : "relief");
    }
  }
  pet.line = std::string(line);
  return pet;
}

}  // namespace vemora
