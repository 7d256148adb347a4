#include "store/store_data.h"

#include "base/calendar/local_time.h"
#include "store/pet_life.h"

namespace vemora {
namespace {

PetState first_pet(int64_t t) {
  PetState pet;
  pet.pose = "calm";
  pet.line = "今天也一起慢慢来。";
  pet.daily.push_back(DailyEvent{
      .id = "life_" + std::to_string(t),
      .at = t,
      .text = "伙伴搬进了桌面，正在打量新房间。",
      .kind = "life",
  });
  pet.wish = "想找一个有阳光的窗边，发一会儿呆。";
  pet.last_life_tick = t;
  // The calendar date, not the logical day: the settings' rollover hour is
  // not consulted for the very first wish.
  pet.wish_date = day_key(t);
  pet.wish_answered = std::nullopt;
  pet.wish_answered_at = std::nullopt;
  pet.life = pet_life_at(t, std::nullopt);
  return pet;
}

}  // namespace

StoreData fresh_store_data(int64_t t) {
  StoreData data;
  data.schema = kStoreSchema;
  data.settings = default_settings();
  data.care = care_state_from_settings(t, data.settings.care);
  data.runtime = default_runtime_state();
  data.pet = first_pet(t);
  data.created_at = t;
  data.rhythm = default_rhythm_state();
  data.travel = default_travel_state();
  data.ai = default_ai_state();
  data.context = default_context_state();
  return data;
}

}  // namespace vemora
