#pragma once
// The reminder settings of one care type: one entry of the settings' care map.

#include <cstdint>

#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

struct CareItemSetting {
  bool enabled = true;
  uint32_t interval_min = 60;
  uint32_t cup_ml = 250;  // means something for water only, but every entry keeps it
  uint32_t daily_ml = 1700;
  bool operator==(const CareItemSetting&) const = default;
};

inline CareItemSetting default_care_item_setting() { return CareItemSetting{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::CareItemSetting> {
  using T = vemora::CareItemSetting;
  static constexpr std::string_view name = "CareItemSetting";
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled),
      field("intervalMin", &T::interval_min),
      field("cupMl", &T::cup_ml),
      field("dailyMl", &T::daily_ml)
  );
  static T make_default() { return vemora::default_care_item_setting(); }
};

namespace vemora {
VEMORA_RECORD_OPS(CareItemSetting, care_item_setting)
}  // namespace vemora
