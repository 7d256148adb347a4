#pragma once
// Which computer made an activity segment, as the readers of segments that
// tell computers apart ask it (the restart-gap join of core/activity_union.h).

#include <optional>
#include <string_view>

#include "store/activity.h"
#include "store/maker_tag.h"

namespace vemora {

// The tag of the computer that made `segment`: the one its id carries, none
// for an id of an older form, which names no computer. The view lives as
// long as the segment does.
inline std::optional<std::string_view> maker_of(const ActivitySegment& segment) { return maker_tag_of(segment.id); }

}  // namespace vemora
