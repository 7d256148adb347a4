#pragma once
// The travel section of the store: the home, the trip under way, the trips
// that have ended, what they cost and brought back, and the travel switches.
// The lists keep the order they were stored in; nothing here sorts them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "base/tracked_list.h"
#include "store/places.h"
#include "store/trip.h"

namespace vemora {

struct TravelSettings {
  bool enabled = true;
  bool desktop_receipt = true;
  bool sound = false;
  bool intro_seen = false;
  // Only the command that sets the range limits it to the five words; a stored
  // word outside them is kept as read.
  std::string scope = "local";
  bool operator==(const TravelSettings&) const = default;
};

inline TravelSettings default_travel_settings() { return TravelSettings{}; }

struct TravelState {
  std::optional<HomeFix> home;
  std::optional<Trip> active;
  TrackedList<Trip> trips;  // in the order they ended
  std::vector<VitalitySpend> spends;
  std::vector<PlaceSnapshot> candidates;
  std::vector<Collectible> collectibles;
  uint64_t max_stage = 0;        // the growth stage never falls below it
  uint32_t next_receipt_no = 0;  // a stored 0 counts as 1
  TravelSettings settings = default_travel_settings();
  bool operator==(const TravelState&) const = default;
};

inline TravelState default_travel_state() { return TravelState{}; }

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::TravelSettings> {
  using T = vemora::TravelSettings;
  static constexpr std::string_view name = "TravelSettings";
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled),
      field("desktopReceipt", &T::desktop_receipt),
      field("sound", &T::sound),
      field("introSeen", &T::intro_seen),
      field("scope", &T::scope)
  );
  static T make_default() { return vemora::default_travel_settings(); }
};

template <>
struct vemora::json::Record<vemora::TravelState> {
  using T = vemora::TravelState;
  static constexpr std::string_view name = "TravelState";
  static constexpr auto fields = field_list(
      field("home", &T::home),
      field("active", &T::active),
      field("trips", &T::trips),
      field("spends", &T::spends),
      field("candidates", &T::candidates),
      field("collectibles", &T::collectibles),
      field("maxStage", &T::max_stage),
      field("nextReceiptNo", &T::next_receipt_no),
      field("settings", &T::settings)
  );
  static T make_default() { return vemora::default_travel_state(); }
};

namespace vemora {

VEMORA_RECORD_OPS(TravelSettings, travel_settings)
VEMORA_RECORD_OPS(TravelState, travel_state)

}  // namespace vemora
