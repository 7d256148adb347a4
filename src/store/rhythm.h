#pragma once
// What the rhythm notices have already done: which notices went out, which
// days counted as high-usage days and when the last notice was shown. Kept in
// the store so a restart never repeats a notice.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"

namespace vemora {

struct RhythmState {
  std::vector<std::string> fired;      // notice ids, oldest first
  std::vector<std::string> high_days;  // day keys, oldest first
  std::optional<int64_t> last_notify_at;
  std::optional<std::string> last_evening_key;
  bool operator==(const RhythmState&) const = default;
};

inline RhythmState default_rhythm_state() { return RhythmState{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::RhythmState> {
  using T = vemora::RhythmState;
  static constexpr std::string_view name = "RhythmState";
  static constexpr auto fields = field_list(
      field("fired", &T::fired),
      field("highDays", &T::high_days),
      field("lastNotifyAt", &T::last_notify_at),
      field("lastEveningKey", &T::last_evening_key)
  );
  static T make_default() { return vemora::default_rhythm_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(RhythmState, rhythm_state)

// The store's "rhythm" member.
inline void write_rhythm_entry(json::Writer& w, const RhythmState& v) { json::write_entry(w, "rhythm", v); }

}  // namespace vemora
