/*
 * Edits a copy of the pet state and moves it back at the end; ignoring a wish changes only its
 * answer fields.
 */
#include "receipts/wish_response.h"

#include <string>

#include "core/care_confirmation.h"

namespace vemora {

void apply_wish_response(StoreData& data, bool respond, int64_t now) {
  PetState pet = data.pet;
  pet.wish_answered = respond ? "responded" : "ignored";
  pet.wish_answered_at = now;
  if (respond) {
    // An undated wish is keyed by the answer's time: at 1000 the id is "wish_1000".
    const std::string key = pet.wish_date.empty() ? std::to_string(now) : pet.wish_date;
    pet = upsert_pet_daily(pet, DailyEvent{.id = "wish_" + key,
                                           .at = now,
                                           .text = "你陪伙伴一起回应了愿望：" + pet.wish,
                                           .kind = "wish"});
  }
  data.pet = std::move(pet);
}

}  // namespace vemora
