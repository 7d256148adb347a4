#pragma once
// The user's answer to the pet's wish of the day.

#include <cstdint>

#include "store/store_data.h"

namespace vemora {

// Marks the wish answered ("responded" or "ignored") at `now`. A response
// also writes the day's wish line in the pet's diary, in place of an earlier
// one of the same day, so answering twice leaves one line.
void apply_wish_response(StoreData& data, bool respond, int64_t now);

}  // namespace vemora
