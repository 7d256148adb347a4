#pragma once
// A glass of water the user confirmed at one moment: the record the clock
// rows set about a step.

#include <cstdint>
#include <string>
#include <utility>

#include "store/store_data.h"

namespace vemora {

inline CareEvent water_drunk_at(std::string id, int64_t at) {
  CareEvent water;
  water.id = std::move(id);
  water.types = {CareType::Water};
  water.confirmed_by_user = true;
  water.start_time = water.end_time = water.created_at = at;
  return water;
}

}  // namespace vemora
