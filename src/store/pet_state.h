#pragma once
// The otter's own state (the "pet" section of the store document): pose and
// line, its diary, the wish of the day with its answer, and its life cycle.
// The defaults here are the empty values a reader fills in for missing keys;
// the first pet of a new store is made with the store file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace vemora {

// One diary line.
struct DailyEvent {
  std::string id;  // "life_{ms}", "care_{eventId}" or "wish_{wishDate}"
  int64_t at = 0;
  std::string text;
  std::string kind;  // "life", "care" or "wish"; deleting the history drops "care"
  bool operator==(const DailyEvent&) const = default;
};

// What the pet is doing now and until when.
struct PetLife {
  // 1 for every computed life; 0 marks a life never computed, which is
  // replaced by the life of the moment when the store is loaded or imported.
  uint32_t version = 0;
  std::string activity;  // "read", "gaze", "idle" or "nap"
  int64_t started_at = 0;
  int64_t ends_at = 0;
  uint32_t cycle_index = 0;  // position in read, gaze, idle, nap
  // The last settled trip, kept whenever the life is computed again so the
  // web interface can tell whether it has shown the pet's return yet.
  std::optional<std::string> last_returned_trip_id;
  bool operator==(const PetLife&) const = default;
};

inline PetLife default_pet_life() { return PetLife{}; }

struct PetState {
  std::string pose;
  std::string line;
  // Oldest first. Whoever adds an entry keeps the last 40; reading and
  // writing set no limit of their own.
  std::vector<DailyEvent> daily;
  std::string wish;
  int64_t last_life_tick = 0;  // life entries have been made up to here
  std::string wish_date;       // local "%Y-%m-%d" the wish belongs to
  std::optional<std::string> wish_answered;  // "responded" or "ignored"
  std::optional<int64_t> wish_answered_at;
  PetLife life;
  bool operator==(const PetState&) const = default;
};

inline PetState default_pet_state() { return PetState{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::DailyEvent> {
  using T = vemora::DailyEvent;
  static constexpr std::string_view name = "DailyEvent";
  static constexpr auto fields = field_list(
      required("id", &T::id),
      required("at", &T::at),
      required("text", &T::text),
      required("kind", &T::kind)
  );
};

template <>
struct vemora::json::Record<vemora::PetLife> {
  using T = vemora::PetLife;
  static constexpr std::string_view name = "PetLife";
  static constexpr auto fields = field_list(
      field("version", &T::version),
      field("activity", &T::activity),
      field("startedAt", &T::started_at),
      field("endsAt", &T::ends_at),
      field("cycleIndex", &T::cycle_index),
      field("lastReturnedTripId", &T::last_returned_trip_id)
  );
  static T make_default() { return vemora::default_pet_life(); }
};

template <>
struct vemora::json::Record<vemora::PetState> {
  using T = vemora::PetState;
  static constexpr std::string_view name = "PetState";
  static constexpr auto fields = field_list(
      field("pose", &T::pose),
      field("line", &T::line),
      field("daily", &T::daily),
      field("wish", &T::wish),
      field("lastLifeTick", &T::last_life_tick),
      field("wishDate", &T::wish_date),
      field("wishAnswered", &T::wish_answered),
      field("wishAnsweredAt", &T::wish_answered_at),
      field("life", &T::life)
  );
  static T make_default() { return vemora::default_pet_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(DailyEvent, daily_event)
VEMORA_RECORD_OPS(PetLife, pet_life)
VEMORA_RECORD_OPS(PetState, pet_state)

// The "pet" member of the store document and of the backup data.
inline void write_pet_entry(json::Writer& w, const PetState& pet) { write_pet_state_entry(w, "pet", pet); }

}  // namespace vemora
