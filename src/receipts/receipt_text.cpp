/*
 * Shared counting and wording for the receipt builders. A builder passes events through
 * counts_as_care first, because CareTally::add counts whatever it is given. The figures then go
 * through receipt_variant_hash to choose a wording and through fill_line into its places.
 * apply_ai_takeover has to come last, since it overwrites the finished lines.
 */
#include "receipts/receipt_text.h"

#include <algorithm>
#include <limits>

#include "base/fnv1a.h"

namespace vemora {

uint64_t receipt_variant_hash(std::string_view seed) { return fnv1a_64(seed); }

std::string fill_line(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 16);
  const std::string_view* next = values.begin();
  size_t from = 0;
  while (from < pattern.size()) {
    const size_t at = pattern.find("{}", from);
    // Too few values end the loop early and the tail is copied as it stands: "{} of {}" with only
    // "3" gives "3 of {}".
    if (at == std::string_view::npos || next == values.end()) break;
    out.append(pattern.substr(from, at - from)).append(*next++);
    from = at + 2;
  }
  out.append(pattern.substr(std::min(from, pattern.size())));
  return out;
}

bool counts_as_care(const CareEvent& event) { return event.confirmed_by_user && !event.types.empty(); }

void CareTally::add(const CareEvent& event) {
  // Unsigned 32-bit figures: a history that big stops at the top rather than
  // wrapping to a small number.
  constexpr uint32_t kTop = std::numeric_limits<uint32_t>::max();
  auto bump = [](uint32_t& n) { n = n == kTop ? n : n + 1; };
  auto has = [&](CareType type) { return std::ranges::find(event.types, type) != event.types.end(); };
  bump(care_count);
  if (has(CareType::Water)) {
    bump(water_count);
    // Added in 64 bits so the sum cannot wrap before it is capped. Water without an amount adds 0
    // ml but still counts as a drink.
    const uint64_t sum = static_cast<uint64_t>(water_ml) + event.amount_ml.value_or(0);
    water_ml = static_cast<uint32_t>(std::min<uint64_t>(sum, kTop));
  }
  if (has(CareType::Eyes)) bump(eyes_count);
  if (has(CareType::Movement)) bump(movement_count);
}

void apply_ai_takeover(const ReceiptInsights& insights, const std::string& key, std::vector<std::string>& lines) {
  const auto found = insights.find(key);
  if (found != insights.end() && !found->second.empty()) lines = found->second;
}

}  // namespace vemora
