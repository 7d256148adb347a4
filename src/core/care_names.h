#pragma once
// The short name the user reads for each kind of care, in prompts,
// notifications and the confirmation toast alike.

#include <string_view>

#include "store/care_type.h"

namespace vemora {

inline std::string_view care_type_label(CareType type) {
  switch (type) {
    case CareType::Water: return "喝水";
    case CareType::Eyes: return "远眺";
    case CareType::Movement: return "活动";
  }
  return "喝水";
}

}  // namespace vemora
