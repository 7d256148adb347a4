#pragma once
// The wall clock this computer's stamps were written on, as last seen: the
// boot it ran in, where the current span began (the boot's start or the
// last step of the clock seen) and whether the clock has read synchronised
// since, the wall clock's distance from the boot clock, and the wall clock's
// last reading in the span. A start in the same boot that finds the
// distance changed knows the clock was set while the program was off, by
// how much, and which stamps were written on the clock before it: those
// from the span's start to that last reading. It belongs to this computer:
// a backup's copy never describes this boot.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/record.h"

namespace vemora {

struct ClockRecord {
  std::string boot_id;                     // empty: no boot known
  std::optional<int64_t> span_from;        // wall time the span began
  bool synchronised = false;               // read synchronised since span_from
  std::optional<int64_t> wall_less_boot_ms;  // wall clock less boot clock, last seen
  // The wall clock at the last tick or quit: a stamp the span wrote lies no
  // later than this, give or take a command between two ticks.
  std::optional<int64_t> seen_at;
  bool operator==(const ClockRecord&) const = default;
};

inline ClockRecord default_clock_record() { return ClockRecord{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::ClockRecord> {
  using T = vemora::ClockRecord;
  static constexpr std::string_view name = "ClockRecord";
  static constexpr auto fields = field_list(
      field("bootId", &T::boot_id),
      field("spanFrom", &T::span_from),
      field("synchronised", &T::synchronised),
      field("wallLessBootMs", &T::wall_less_boot_ms),
      field("seenAt", &T::seen_at)
  );
  static T make_default() { return vemora::default_clock_record(); }
};

namespace vemora {

VEMORA_RECORD_OPS(ClockRecord, clock_record)

}  // namespace vemora
