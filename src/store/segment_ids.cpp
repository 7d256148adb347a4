/*
 * Picks an id that no segment in the given lists holds: `plain` when free, else `plain` with the
 * lowest free number from 2 up.
 */
#include "store/segment_ids.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "store/maker_tag.h"

namespace vemora {

std::string unused_segment_id_among(std::initializer_list<std::span<const ActivitySegment>> lists,
                                    std::string plain) {
  bool plain_held = false;
  std::vector<uint64_t> forms;  // the n of each "{plain}_{n}" held
  const auto note = [&](std::string_view id) {
    if (id == plain) {
      plain_held = true;
    } else if (const std::optional<IdForm> form = id_form(id); form && form->base == plain) {
      forms.push_back(form->n);
    }
  };
  for (const std::span<const ActivitySegment> segments : lists) {
    for (const ActivitySegment& segment : segments) note(segment.id);
  }
  if (!plain_held) return plain;
  std::ranges::sort(forms);
  uint64_t n = 2;
  // Sorted order finds the first gap in one walk: with 2, 3, 3, 5 held, n rises to 4, passes the
  // duplicate 3 and stops at 5.
  for (const uint64_t held : forms) {
    if (held > n) break;
    if (held == n) ++n;
  }
  return plain + "_" + std::to_string(n);
}

}  // namespace vemora
