#pragma once
// What the three receipt builders share: how a day's (or a week's) care is
// counted, how a sentence variant is chosen, how "{}" places are filled and
// where the AI's lines take over.
//
// A builder picks among two or three wordings of a sentence by a hash of the
// figures, so the same figures always print the same receipt while different
// days read differently.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "store/ai_caches.h"
#include "store/care_events.h"

namespace vemora {


// The variant hash of a seed text: 64-bit FNV-1a over its UTF-8 bytes.
uint64_t receipt_variant_hash(std::string_view seed);

// The index rules: (h + add) mod 3 with the sum wrapping at 2^64, h AND 1 and
// 1 - (h AND 1).
constexpr size_t variant_of_three(uint64_t h, uint64_t add = 0) { return static_cast<size_t>((h + add) % 3); }
constexpr size_t variant_bit(uint64_t h) { return static_cast<size_t>(h & 1U); }
constexpr size_t variant_not_bit(uint64_t h) { return 1U - static_cast<size_t>(h & 1U); }

// `pattern` with each "{}" replaced by the next value, in order; places left
// over when the values run out stay as they are.
std::string fill_line(std::string_view pattern, std::initializer_list<std::string_view> values);

// The care counted on a receipt: the events the user confirmed with at least
// one type. An event with several types counts for each of them; water sums
// amountMl over the events that include water.
struct CareTally {
  uint32_t care_count = 0;
  uint32_t water_count = 0;
  uint32_t water_ml = 0;
  uint32_t eyes_count = 0;
  uint32_t movement_count = 0;

  void add(const CareEvent& event);
  bool all_three() const { return water_count > 0 && eyes_count > 0 && movement_count > 0; }
};

// Whether `event` can count at all: confirmed by the user, with a type.
bool counts_as_care(const CareEvent& event);

// The AI's lines stored under `key` replace `lines` entirely when there are
// any; the figures stay as counted.
void apply_ai_takeover(const ReceiptInsights& insights, const std::string& key, std::vector<std::string>& lines);

}  // namespace vemora
