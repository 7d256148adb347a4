#pragma once
// The history of the user's presence (the "segments" section of the store
// document): spans of time, each in one presence state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace vemora {

// `Sleeping` is a long gap between the engine's observations; `Unknown` also
// stands for presence detection switched off.
enum class ActivityState : uint8_t { Active, Idle, Away, Locked, Sleeping, Unknown };

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::ActivityState> {
  static constexpr std::array<std::string_view, 6> words{"active", "idle", "away", "locked", "sleeping", "unknown"};
};

namespace vemora {

VEMORA_ENUM_OPS(ActivityState, activity_state)

// Gone from the desk: away, locked or asleep (idle is a pause at it).
inline bool is_absent(ActivityState state) {
  return state == ActivityState::Away || state == ActivityState::Locked || state == ActivityState::Sleeping;
}

struct ActivitySegment {
  std::string id;
  int64_t start = 0;
  std::optional<int64_t> end;  // none while this is the open, current segment
  ActivityState state = ActivityState::Unknown;
  // Where the segment stops counting: its time from here to its end was
  // stamped by a clock that ran ahead of this one (found at start or at an
  // import, where the step is not known) and is left out of every figure,
  // even once this clock passes those stamps. None for a segment that counts
  // whole. Store/open_segments.h holds and releases it.
  std::optional<int64_t> held_from;
  std::optional<std::string> maker;  // JSON "maker": the tag of the computer that made it (store/maker_tag.h); none: made before tags were kept
  uint64_t version = 0;  // JSON "version": its maker's count of changes
  bool operator==(const ActivitySegment&) const = default;
};

}  // namespace vemora

// "end" may be left out of an object but keeps its place in the array form.
template <>
struct vemora::json::Record<vemora::ActivitySegment> {
  using T = vemora::ActivitySegment;
  static constexpr std::string_view name = "ActivitySegment";
  static constexpr auto fields = field_list(
      required("id", &T::id),
      required("start", &T::start),
      required("end", &T::end),
      required("state", &T::state),
      field("heldFrom", &T::held_from),
      when_set("maker", &T::maker),
      when_set("version", &T::version)
  );
};

namespace vemora {

VEMORA_RECORD_OPS(ActivitySegment, activity_segment)

// The "segments" section: read from text, read from a parsed value, written
// as the member "segments" of the store document and of the backup data.
inline std::expected<std::vector<ActivitySegment>, std::string> read_activity_segments(std::string_view text) {
  return json::read_text<std::vector<ActivitySegment>>(text);
}
inline std::expected<std::vector<ActivitySegment>, std::string> read_segments_value(const json::Node& node) {
  return json::read_value<std::vector<ActivitySegment>>(node);
}
inline void write_segments_entry(json::Writer& w, const std::vector<ActivitySegment>& segments) {
  json::write_entry(w, "segments", segments);
}

}  // namespace vemora
