#pragma once
// The wall clock this computer's stamps were written on, as last seen: the
// boot it ran in, where the current span began (the boot's start or the
// last step of the clock seen) and whether the clock has read synchronised
// since, the wall clock's distance from the boot clock, and the wall clock's
// last reading in the span. A start in the same boot that finds the
// distance changed knows the clock was set while the program was off, by
// how much, and which stamps were written on the clock before it: those
// from the span's start to that last reading. It also keeps the records'
// stamps the store held later than the clock's now where the span began,
// which are not the span's though a clock behind may run on past them. It
// belongs to this computer: a backup's copy never describes this boot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"

namespace vemora {

// A record's stamp held ahead of the span: the time field it belongs to, by
// its path in the table of time fields ("goals[].createdAt"), and its value.
struct StampHeldAhead {
  std::string field;
  int64_t at = 0;
  bool operator==(const StampHeldAhead&) const = default;
};

struct ClockRecord {
  std::string boot_id;                     // empty: no boot known
  std::optional<int64_t> span_from;        // wall time the span began
  bool synchronised = false;               // read synchronised since span_from
  std::optional<int64_t> wall_less_boot_ms;  // wall clock less boot clock, last seen
  // The wall clock at the last tick or quit: a stamp the span wrote lies no
  // later than this, give or take a command between two ticks.
  std::optional<int64_t> seen_at;
  std::vector<StampHeldAhead> held_ahead;
  bool operator==(const ClockRecord&) const = default;
};

inline ClockRecord default_clock_record() { return ClockRecord{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::StampHeldAhead> {
  using T = vemora::StampHeldAhead;
  static constexpr std::string_view name = "StampHeldAhead";
  static constexpr auto fields = field_list(
      field("field", &T::field),
      field("at", &T::at)
  );
  static T make_default() { return T{}; }
};

template <>
struct vemora::json::Record<vemora::ClockRecord> {
  using T = vemora::ClockRecord;
  static constexpr std::string_view name = "ClockRecord";
  static constexpr auto fields = field_list(
      field("bootId", &T::boot_id),
      field("spanFrom", &T::span_from),
      field("synchronised", &T::synchronised),
      field("wallLessBootMs", &T::wall_less_boot_ms),
      field("seenAt", &T::seen_at),
      field("heldAhead", &T::held_ahead)
  );
  static T make_default() { return vemora::default_clock_record(); }
};

namespace vemora {

VEMORA_RECORD_OPS(ClockRecord, clock_record)

}  // namespace vemora
