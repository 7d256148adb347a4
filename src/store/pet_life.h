#pragma once
// What the otter is doing at a given moment of the local day.
//
// Its day runs in eight-minute slots from 07:00 (read, gaze, idle, nap, over
// and over) and it sleeps the night from 22:30 to 07:00. The life is a pure
// function of the moment, so the snapshot, the monitor and a freshly loaded
// store all see the same activity for the same time.

#include <cstdint>
#include <optional>
#include <string>

#include "store/pet_state.h"

namespace vemora {

// The life of the moment `ms` (version 1), carrying `last_returned_trip_id`
// through unchanged. A moment the calendar cannot place gives an empty life:
// no activity and all times 0.
PetLife pet_life_at(int64_t ms, std::optional<std::string> last_returned_trip_id);

// Gives a pet whose life was never computed (version 0) the life of `now`,
// keeping the last returned trip. A computed life is left as it is; the
// monitor keeps it current.
void refresh_pet_life(PetState& pet, int64_t now);

}  // namespace vemora
