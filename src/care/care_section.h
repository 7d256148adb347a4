#pragma once
// The care part of the snapshot: the care view and today's water, which come
// from one walk over the care events, and the pet with the line it says.

#include <cstdint>
#include <string_view>

#include "base/calendar/logical_day.h"
#include "base/json/record.h"
#include "care/care_runtime.h"
#include "core/care_levels.h"
#include "store/pet_state.h"
#include "store/store_data.h"

namespace vemora {

// Today's water.
struct WaterView {
  uint32_t today_ml = 0;
  uint32_t goal_ml = 0;
  bool operator==(const WaterView&) const = default;
};

// The care view and today's water come from one walk over the events, which
// grow without bound.
struct CareAndWater {
  CareView care;
  WaterView water;
};

CareAndWater care_and_water(const StoreData& data, const LogicalDay& today, int64_t now);

// The pet's line for a pose; the calm line for any text outside the table.
std::string_view pose_line(std::string_view pose);

// The stored pet at `now` with its pose and line. Right after a confirmation
// the quiet pet still answers the care just given (`care` holds the charge
// and the celebration).
PetState pet_view(const StoreData& data, const CareRuntime& care, int64_t now);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::WaterView> {
  using T = vemora::WaterView;
  static constexpr std::string_view name = "WaterView";
  static constexpr auto fields = field_list(
      field("todayMl", &T::today_ml),
      field("goalMl", &T::goal_ml)
  );
};
