#include "store/pet_life.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/calendar/local_time.h"

namespace vemora {
namespace {

constexpr int64_t kSlotMs = 8 * 60 * 1000;
constexpr uint32_t kDayStartSeconds = 7 * 3600;              // 07:00
constexpr uint32_t kNightStartSeconds = 22 * 3600 + 30 * 60;  // 22:30
constexpr uint32_t kNapIndex = 3;

constexpr std::array<std::string_view, 4> kActivities{"read", "gaze", "idle", "nap"};

}  // namespace

PetLife pet_life_at(int64_t ms, std::optional<std::string> last_returned_trip_id) {
  PetLife life;
  life.version = 1;
  life.last_returned_trip_id = std::move(last_returned_trip_id);

  const std::optional<LocalDateTime> local = local_datetime(ms);
  if (!local) return life;
  const LocalDate today = local->date();

  if (local->seconds_of_day < kDayStartSeconds) {
    // Still last night's sleep, which began the evening before.
    life.activity = kActivities[kNapIndex];
    life.cycle_index = kNapIndex;
    life.started_at = local_ms_at(previous_date(today), 22, 30);
    life.ends_at = local_ms_at(today, 7, 0);
    return life;
  }
  if (local->seconds_of_day >= kNightStartSeconds) {
    life.activity = kActivities[kNapIndex];
    life.cycle_index = kNapIndex;
    life.started_at = local_ms_at(today, 22, 30);
    life.ends_at = local_ms_at(next_date(today), 7, 0);
    return life;
  }

  // Slots are counted from this morning's 07:00 as a moment, not as a wall
  // clock reading, so a clock change during the day shifts the wall times of
  // the later slots rather than making one slot longer or shorter.
  const int64_t morning = local_ms_at(today, 7, 0);
  const int64_t slot = floor_div(ms - morning, kSlotMs).quotient;
  const auto index = static_cast<uint32_t>(((slot % 4) + 4) % 4);
  life.activity = kActivities[index];
  life.cycle_index = index;
  life.started_at = morning + slot * kSlotMs;
  life.ends_at = life.started_at + kSlotMs;
  return life;
}

void refresh_pet_life(PetState& pet, int64_t now) {
  if (pet.life.version != 0) return;
  pet.life = pet_life_at(now, pet.life.last_returned_trip_id);
}

}  // namespace vemora
