#pragma once
// The trip commands: sending the pet out, calling it back, settling it home
// and tearing off its receipt, the home, and the travel switches. Each takes
// the store lock, keeps a copy of the document, changes it, saves (putting the
// copy back when the save fails), then publishes and answers the snapshot.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "store/trip_receipt.h"

namespace vemora {

// Sends the pet to the candidate `place_id` names (its providerId or its
// place key). Raises the stored maxStage first; a refusal keeps that raise
// in memory, a failed save does not. After the answer is fixed it records
// "travel_start" and hands the trip's story job to the host, never waiting
// for it. Called with no lock held.
std::expected<Snapshot, std::string> start_trip(Host& host, const std::string& place_id,
                                                std::optional<RouteInfo> route);

// Sets the home (coordinates rounded to two decimals) and empties the
// candidates, which belonged to the old home.
std::expected<Snapshot, std::string> set_home(Host& host, const std::string& label, const std::string& city, double lat,
                                              double lon, const std::string& source);

// Settles the trip if its time has come, saves and publishes; when the
// trip's receipt is there and not torn, records "travel_settle" and, with the
// desktop receipt on, shows the receipt window or queues it while the user is
// busy. Answers a second publication.
std::expected<Snapshot, std::string> settle_trip_command(Host& host, const std::string& trip_id);

// The rows travel_start, travel_set_home, travel_set_scope, travel_cancel,
// travel_tear, travel_forget_home, travel_clear, travel_set_enabled,
// travel_set_desktop_receipt, travel_set_intro_seen and travel_settle.
void add_travel_commands(CommandTable& table, Host& host);

}  // namespace vemora
