// The repairs of a segment list read at start or from a backup: open
// segments before the last one end at their own start, the last being left
// for the gap handling, and no segment ends before it starts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/tracked_list.h"
#include "store/activity.h"
#include "store/open_segments.h"

namespace vemora {
namespace open_segments_test {

ActivitySegment segment(std::string id, int64_t start, std::optional<int64_t> end) {
  return ActivitySegment{.id = std::move(id), .start = start, .end = end, .state = ActivityState::Active};
}

// A segment list as it was read and as the repair should leave it.
struct RepairCase {
  const char* name;
  std::vector<ActivitySegment> before;
  std::vector<ActivitySegment> after;
};

TEST(OpenSegmentsBeforeTheLast, EndAtTheirOwnStart) {
  const std::vector<RepairCase> cases = {
      {"no segments", {}, {}},
      {"only the last open", {segment("a", 10, 20), segment("b", 20, std::nullopt)},
       {segment("a", 10, 20), segment("b", 20, std::nullopt)}},
      {"one open alone", {segment("a", 10, std::nullopt)}, {segment("a", 10, std::nullopt)}},
      {"open ones before the last, the last open",
       {segment("a", 10, std::nullopt), segment("b", 20, 30), segment("c", 25, std::nullopt),
        segment("d", 40, std::nullopt)},
       {segment("a", 10, 10), segment("b", 20, 30), segment("c", 25, 25), segment("d", 40, std::nullopt)}},
      // A completed rest used to leave the away segment open before its own.
      {"an open one before a closed last",
       {segment("away", 10, std::nullopt), segment("rest", 50, 60)}, {segment("away", 10, 10), segment("rest", 50, 60)}},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedList<ActivitySegment> segments(c.before);
    EXPECT_EQ(close_open_segments_before_last(segments), c.before != c.after);
    EXPECT_EQ(segments.items(), c.after);
  }
}

// A backup, or a store written before every closing kept the rule, may hold
// segments that end before they start: each ends at its start, the rest are
// left as they are, the open last one included.
TEST(SegmentsEndingBeforeTheirStart, EndAtTheirStart) {
  const std::vector<RepairCase> cases = {
      {"no segments", {}, {}},
      {"in order, the last open", {segment("a", 10, 10), segment("b", 10, 20), segment("c", 20, std::nullopt)},
       {segment("a", 10, 10), segment("b", 10, 20), segment("c", 20, std::nullopt)}},
      {"one in the middle", {segment("a", 10, 20), segment("b", 30, 29), segment("c", 40, std::nullopt)},
       {segment("a", 10, 20), segment("b", 30, 30), segment("c", 40, std::nullopt)}},
      {"the last, closed two hours before its start",
       {segment("a", 10, 20), segment("b", 7'200'030, 30)}, {segment("a", 10, 20), segment("b", 7'200'030, 7'200'030)}},
      {"every one", {segment("a", 10, 0), segment("b", 20, -5)}, {segment("a", 10, 10), segment("b", 20, 20)}},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedList<ActivitySegment> segments(c.before);
    EXPECT_EQ(mend_ends_before_start(segments), c.before != c.after);
    EXPECT_EQ(segments.items(), c.after);
  }
}

}  // namespace open_segments_test
}  // namespace vemora
