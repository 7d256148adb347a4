#include "store/segment_ids.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vemora {

std::string unused_segment_id_among(std::initializer_list<std::span<const ActivitySegment>> lists,
                                    std::string plain) {
  bool plain_held = false;
  std::vector<uint64_t> forms;  // the n of each "{plain}_{n}" held
  const auto note = [&](std::string_view id) {
    if (!id.starts_with(plain)) return;
    if (id.size() == plain.size()) {
      plain_held = true;
      return;
    }
    if (id[plain.size()] != '_') return;
    const std::string_view digits = id.substr(plain.size() + 1);
    uint64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Only the form std::to_string writes: "_02" is another id.
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.starts_with('0')) return;
    forms.push_back(n);
  };
  for (const std::span<const ActivitySegment> segments : lists) {
    for (const ActivitySegment& segment : segments) note(segment.id);
  }
  if (!plain_held) return plain;
  std::ranges::sort(forms);
  uint64_t n = 2;
  for (const uint64_t held : forms) {
    if (held > n) break;
    if (held == n) ++n;
  }
  return plain + "_" + std::to_string(n);
}

}  // namespace vemora
