/*
 * Builds a souvenir's view by copying its stored fields and adding the caller's place name; the
 * result owns its strings and outlives both arguments.
 */
#include "store/places.h"

namespace vemora {

CollectibleView collectible_view(const Collectible& collectible, std::string_view place_name) {
  return CollectibleView{
      .id = collectible.id,
      .place_id = collectible.place_id,
      .place_name = std::string(place_name),
      .name = collectible.name,
      .family = collectible.family,
      .text = collectible.text,
      .first_at = collectible.first_at,
      .visit_count = collectible.visit_count,
  };
}

}  // namespace vemora
