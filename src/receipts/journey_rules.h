#pragma once
// What the journey commands do to the document: open an unlocked experience
// of the built-in catalogue, read it step by step (recording the option
// picked where a step offers two), leave its two keepsakes on the last step,
// and settle the question of the pet's identity. Each works on the live
// document inside the command's change-and-save step and returns the refusal
// text when it changes nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/experience_catalogue.h"
#include "store/store_data.h"

namespace vemora {

// Adds the row's discovery ("disc_" + id) and its souvenir ("souv_" + id),
// each unless a discovery of that id is there already.
void record_journey_keepsakes(const ExperienceTemplate& row, StoreData& data, int64_t time);

// Brings the unlock marks up to date, then opens the experience `id`: a fresh
// one from its first step, a started one where it was left. Opening any but
// a stage experience settles the pet's identity.
std::expected<void, std::string> apply_journey_start(StoreData& data, std::string_view id, int64_t now);

// Reads the next step of the started experience `id`; `choice` is the option
// picked at a step that offers two, and must be absent at any other. The last
// step completes the experience and leaves its keepsakes.
std::expected<void, std::string> apply_journey_advance(StoreData& data, std::string_view id,
                                                       std::optional<uint64_t> choice, int64_t now);

// No experience active; the pet's identity settled.
void apply_journey_resolve(StoreData& data);

}  // namespace vemora
