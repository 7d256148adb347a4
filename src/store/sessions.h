#pragma once
// The away session and the guided care session. The store keeps at most one
// of each (null when there is none) so that either survives a restart. Unlike
// most stored records they have no default instance: a stored session without
// its identity and times is damaged, not empty.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/care_type.h"
#include "base/json/record.h"

namespace vemora {

// A stretch of time away from the computer, started by the user or seen by
// the activity monitor, with the care event recorded for it.
struct AwaySession {
  std::string id;
  int64_t start = 0;
  std::optional<int64_t> end;  // null while the user is still away
  std::optional<std::string> inferred_event_id;
  // The user is being asked to confirm the inferred event; the question is
  // only offered while an inferred event exists as well.
  bool asked = false;
  std::optional<std::string> kind;  // what the user set out to do; any text is kept
  bool manual = false;              // started by the user rather than the monitor
  bool operator==(const AwaySession&) const = default;
};

// "running" and "awaiting" are a session in progress; "awaiting" is one whose
// time is up and that waits for the user.
enum class GuideStep : uint8_t { Ready, Running, Awaiting, Cancelled };

// A timed pause for one kind of care.
struct GuideSession {
  std::string id;
  CareType type = CareType::Water;
  GuideStep step = GuideStep::Running;
  int64_t started_at = 0;
  int64_t ends_at = 0;  // started_at + duration_ms when the session is made
  int64_t duration_ms = 0;
  std::optional<std::string> suggestion;  // the caller's hint, shown with the guide
  bool operator==(const GuideSession&) const = default;
};

}  // namespace vemora

template <>
struct vemora::json::Enum<vemora::GuideStep> {
  static constexpr std::array<std::string_view, 4> words{"ready", "running", "awaiting", "cancelled"};
};

// In the array form a session may end early only where every later value can
// be left out: after `asked` for an away session, after `durationMs` for a
// guide. The two optional values before `asked` must be there, so a short
// array names the first value it lacks.
template <>
struct vemora::json::Record<vemora::AwaySession> {
  using T = vemora::AwaySession;
  static constexpr std::string_view name = "AwaySession";
  static constexpr auto fields = field_list(
      required("id", &T::id),
      required("start", &T::start),
      required("end", &T::end),
      required("inferredEventId", &T::inferred_event_id),
      required("asked", &T::asked),
      field("kind", &T::kind),
      field("manual", &T::manual)
  );
};

template <>
struct vemora::json::Record<vemora::GuideSession> {
  using T = vemora::GuideSession;
  static constexpr std::string_view name = "GuideSession";
  static constexpr auto fields = field_list(
      required("id", &T::id),
      required("type", &T::type),
      required("step", &T::step),
      required("startedAt", &T::started_at),
      required("endsAt", &T::ends_at),
      required("durationMs", &T::duration_ms),
      field("suggestion", &T::suggestion)
  );
};

namespace vemora {

VEMORA_ENUM_OPS(GuideStep, guide_step)

inline std::expected<GuideStep, std::string> read_guide_step(std::string_view text) {
  return json::read_text<GuideStep>(text);
}
inline std::expected<GuideStep, std::string> read_guide_step_value(const json::Node& node) {
  return json::read_value<GuideStep>(node);
}

// The store's "away" and "guide" values: null reads as no session.
inline std::expected<std::optional<AwaySession>, std::string> read_away_session(std::string_view text) {
  return json::read_text<std::optional<AwaySession>>(text);
}
inline std::expected<std::optional<AwaySession>, std::string> read_away_session_value(const json::Node& node) {
  return json::read_value<std::optional<AwaySession>>(node);
}
inline std::expected<std::optional<GuideSession>, std::string> read_guide_session(std::string_view text) {
  return json::read_text<std::optional<GuideSession>>(text);
}
inline std::expected<std::optional<GuideSession>, std::string> read_guide_session_value(const json::Node& node) {
  return json::read_value<std::optional<GuideSession>>(node);
}

inline std::optional<size_t> away_session_field(std::string_view key) { return json::field_index<AwaySession>(key); }
inline std::optional<size_t> guide_session_field(std::string_view key) { return json::field_index<GuideSession>(key); }

// The key is written even without a session, with null as its value.
inline void write_away_entry(json::Writer& w, const std::optional<AwaySession>& v) { json::write_entry(w, "away", v); }
inline void write_guide_entry(json::Writer& w, const std::optional<GuideSession>& v) {
  json::write_entry(w, "guide", v);
}

}  // namespace vemora
