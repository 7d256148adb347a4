#pragma once
// Recorded acts of care (the "events" section of the store document), each
// with the versions it had before it was edited.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

// Who recorded an event.
enum class EventSource : uint8_t { User, SystemInferred, Import };

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::EventSource> {
  static constexpr std::array<std::string_view, 3> words{"user", "systemInferred", "import"};
};

namespace vemora {

VEMORA_ENUM_OPS(EventSource, event_source)

// An event as it stood before one edit.
struct Revision {
  int64_t at = 0;
  std::vector<CareType> types;
  int64_t start_time = 0;
  int64_t end_time = 0;
  std::optional<std::string> maker;  // JSON "maker": the tag of the computer that made it (store/maker_tag.h); none: made before tags were kept
  uint64_t version = 0;  // JSON "version": its maker's count of changes
  bool operator==(const Revision&) const = default;
};

struct CareEvent {
  std::string id;
  std::vector<CareType> types;  // order and repeats kept as recorded
  EventSource source = EventSource::User;
  bool confirmed_by_user = false;
  std::optional<std::string> confirmation;  // "manual", "guide", "away", "backfill"
  int64_t start_time = 0;
  int64_t end_time = 0;
  std::optional<int64_t> duration_ms;
  std::optional<uint32_t> amount_ml;
  std::optional<std::string> activity_kind;
  std::optional<std::string> note;
  bool reward_granted = false;
  int64_t created_at = 0;
  std::vector<Revision> revisions;  // oldest first
  std::optional<std::string> session_id;
  bool backfill = false;
  // The back-fill's time was read off this computer's clock (a quick choice
  // such as "half an hour ago", or the form's default) rather than typed, so
  // it carries the clock's error and moves when the time service corrects
  // it. Written only while true; an older record reads as typed.
  bool time_from_clock = false;
  std::optional<std::string> maker;  // JSON "maker": the tag of the computer that made it (store/maker_tag.h); none: made before tags were kept
  uint64_t version = 0;  // JSON "version": its maker's count of changes
  bool operator==(const CareEvent&) const = default;
};

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::Revision> {
  using T = vemora::Revision;
  static constexpr std::string_view name = "Revision";
  static constexpr auto fields = field_list(
      required("at", &T::at),
      required("types", &T::types),
      required("startTime", &T::start_time),
      required("endTime", &T::end_time),
      when_set("maker", &T::maker),
      when_set("version", &T::version)
  );
};

// The optional values declared `required` may be left out of an event object
// (they read as null) but must keep their place in the array form; only
// confirmation, sessionId, backfill, timeFromClock, maker and version may be
// missing from a short array.
template <>
struct vemora::json::Record<vemora::CareEvent> {
  using T = vemora::CareEvent;
  static constexpr std::string_view name = "CareEvent";
  static constexpr auto fields = field_list(
      required("id", &T::id),
      required("types", &T::types),
      required("source", &T::source),
      required("confirmedByUser", &T::confirmed_by_user),
      field("confirmation", &T::confirmation),
      required("startTime", &T::start_time),
      required("endTime", &T::end_time),
      required("durationMs", &T::duration_ms),
      required("amountMl", &T::amount_ml),
      required("activityKind", &T::activity_kind),
      required("note", &T::note),
      required("rewardGranted", &T::reward_granted),
      required("createdAt", &T::created_at),
      required("revisions", &T::revisions),
      field("sessionId", &T::session_id),
      field("backfill", &T::backfill),
      flag("timeFromClock", &T::time_from_clock),
      when_set("maker", &T::maker),
      when_set("version", &T::version)
  );
};

namespace vemora {

VEMORA_RECORD_OPS(Revision, revision)
VEMORA_RECORD_OPS(CareEvent, care_event)

// The "events" section: read from text, read from a parsed value, written as
// the member "events" of the store document and of the backup data.
inline std::expected<std::vector<CareEvent>, std::string> read_care_events(std::string_view text) {
  return json::read_text<std::vector<CareEvent>>(text);
}
inline std::expected<std::vector<CareEvent>, std::string> read_care_events_value(const json::Node& node) {
  return json::read_value<std::vector<CareEvent>>(node);
}
inline void write_events_entry(json::Writer& w, const std::vector<CareEvent>& events) {
  json::write_entry(w, "events", events);
}

}  // namespace vemora
