#include "core/restart_gap_join.h"

#include <limits>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/saturating.h"
#include "core/activity_union.h"
#include "store/origin_mark.h"

namespace vemora {
namespace {

// A restart's gap (the second after a quit, up to the counters' minute
// after a kill) is its computer's use: shorter than a sleep's gap, a
// stretch joins it anyway, and another computer's rest recorded there must
// not break the stretch where the program was only started again. The
// segments of one computer are told by their maker (store/origin_mark.h:
// the segment's mark, else the tag its id carries); an unmarked id of the
// older form names none and is read as it is. A segment that
// ended before the span read plays no part.
//
// Whether `before`, a computer's segment, and `after`, that computer's next,
// leave such a gap.
bool restart_gap(const ActivitySegment& before, const ActivitySegment& after, int64_t now) {
  if (before.state != ActivityState::Active || after.state != ActivityState::Active) return false;
  if (!before.end || before.held_from || after.start > now) return false;
  return *before.end < after.start && saturating_sub(after.start, *before.end) < kSleepGapMs;
}

bool ended_before(const ActivitySegment& segment, int64_t from) { return segment.end && *segment.end < from; }

// For each segment the time its use runs on to, or empty when no gap is
// filled.
class GapsFilled {
 public:
  explicit GapsFilled(size_t segments) : segments_(segments) {}

  void fill(size_t before, int64_t to) {
    if (fill_to_.empty()) fill_to_.assign(segments_, std::numeric_limits<int64_t>::min());
    fill_to_[before] = to;
  }

  std::vector<int64_t> take() && { return std::move(fill_to_); }

 private:
  size_t segments_;
  std::vector<int64_t> fill_to_;
};

// The join in one pass: each maker's last segment so far kept by its tag,
// found in one look however many computers a merge brought.
std::vector<int64_t> join_by_maker(const std::vector<ActivitySegment>& segments, int64_t from, int64_t now) {
  GapsFilled filled(segments.size());
  // The kept segments taken from one block, so a hundred thousand makers
  // cost no allocation each.
  std::pmr::monotonic_buffer_resource block;
  std::pmr::unordered_map<std::string_view, size_t> last(&block);
  last.reserve(segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    const ActivitySegment& segment = segments[i];
    if (ended_before(segment, from)) continue;
    const std::optional<std::string_view> maker = maker_of(segment);
    if (!maker) continue;
    const auto [seen, first] = last.try_emplace(*maker, i);
    if (first) continue;
    const size_t previous = std::exchange(seen->second, i);
    if (restart_gap(segments[previous], segment, now)) filled.fill(previous, segment.start);
  }
  return std::move(filled).take();
}

}  // namespace

std::vector<int64_t> restart_gaps_after(const std::vector<ActivitySegment>& segments,
                                        const std::vector<size_t>& ending, int64_t from, int64_t now) {
  // Where many segments end so (a merge of many computers, or of one
  // whose segments lie seconds apart), the one pass costs less at once.
  if (ending.size() > segments.size() / 8) return join_by_maker(segments, from, now);
  GapsFilled filled(segments.size());
  // The walks read at most as many makers as the list holds: past that,
  // the one pass costs less.
  size_t walk_left = segments.size();
  for (const size_t before : ending) {
    if (ended_before(segments[before], from)) continue;
    const std::optional<std::string_view> maker = maker_of(segments[before]);
    if (!maker) continue;
    for (size_t next = before + 1; next < segments.size(); ++next) {
      if (walk_left-- == 0) return join_by_maker(segments, from, now);
      if (ended_before(segments[next], from) || maker_of(segments[next]) != maker) continue;
      if (restart_gap(segments[before], segments[next], now)) filled.fill(before, segments[next].start);
      break;
    }
  }
  return std::move(filled).take();
}

}  // namespace vemora
