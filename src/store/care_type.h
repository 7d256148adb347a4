#pragma once
// The three kinds of care. Their order (water, eyes, movement) is the order
// of every comparison, of care-keyed maps and the last tie-break wherever care
// types are ranked.

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace vemora {

enum class CareType : uint8_t { Water, Eyes, Movement };

inline constexpr std::array<CareType, 3> kCareTypes{CareType::Water, CareType::Eyes, CareType::Movement};

// A map keyed by care type, kept and written in care type order.
template <class T>
using CareMap = std::map<CareType, T>;

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::CareType> {
  static constexpr std::array<std::string_view, 3> words{"water", "eyes", "movement"};
};

namespace vemora {

VEMORA_ENUM_OPS(CareType, care_type)

inline std::string_view care_type_word(CareType t) { return json::enum_word(t); }

}  // namespace vemora
