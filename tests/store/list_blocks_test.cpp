#include "base/list_blocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace vemora {
namespace {

using Numbers = TrackedList<int>;

// A sum kept per block, counting the elements it had to look at.
struct CountingSum {
  ListSummary<int, long> summary;
  size_t looked_at = 0;

  long get(const Numbers& list) {
    return summary.get(
        list,
        [&](const std::vector<int>& items, size_t begin, size_t end) {
          looked_at += end - begin;
          return std::accumulate(items.begin() + static_cast<std::ptrdiff_t>(begin),
                                 items.begin() + static_cast<std::ptrdiff_t>(end), 0L);
        },
        [](long& whole, long block) { whole += block; });
  }
};

Numbers counting_up(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 1);
  return Numbers(std::move(v));
}

long walked(const Numbers& list) { return std::accumulate(list.begin(), list.end(), 0L); }

// After every kind of write the kept sum is the sum of a fresh walk, and a
// write told element by element costs the blocks it fell in, not the list.
TEST(ListSummary, FollowsEveryKindOfWriteAndRemakesOnlyTheBlocksItFellIn) {
  struct Case {
    const char* what;
    std::function<void(Numbers&)> write;
    size_t most_looked_at;  // elements the summary may look at again
  };
  const Case cases[] = {
      {"one appended", [](Numbers& l) { l.push_back(7); }, 64},
      {"many appended, one by one", [](Numbers& l) { for (int i = 0; i < 40; ++i) l.push_back(i); }, 40 + 64},
      {"one set in the middle", [](Numbers& l) { l[500] = -1; }, 128},
      {"one inserted in the middle", [](Numbers& l) { l.insert(l.cbegin() + 10, 99); }, 129},
      {"a run erased across blocks", [](Numbers& l) { l.erase(l.cbegin() + 60, l.cbegin() + 200); }, 256},
      {"the last one taken off", [](Numbers& l) { l.pop_back(); }, 128},
      {"emptied", [](Numbers& l) { l.erase(l.cbegin(), l.cend()); }, 0},
      {"the vector itself handed out", [](Numbers& l) { l.edit()[3] = 0; }, 1000},
      {"nothing", [](Numbers&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Numbers list = counting_up(1000);
    CountingSum sum;
    ASSERT_EQ(sum.get(list), walked(list));
    sum.looked_at = 0;
    c.write(list);
    EXPECT_EQ(sum.get(list), walked(list));
    EXPECT_LE(sum.looked_at, c.most_looked_at);
    // And again after a second write of the same kind on the changed list.
    c.write(list);
    EXPECT_EQ(sum.get(list), walked(list));
  }
}

// A history that grows a record at a time remakes a small block each time:
// the full last block is left alone and the new records start their own.
TEST(ListSummary, AppendsStartABlockOfTheirOwnOnceTheLastIsFull) {
  Numbers list = counting_up(128);
  CountingSum sum;
  ASSERT_EQ(sum.get(list), walked(list));
  size_t most = 0;
  for (int i = 0; i < 200; ++i) {
    sum.looked_at = 0;
    list.push_back(i);
    ASSERT_EQ(sum.get(list), walked(list));
    most = std::max(most, sum.looked_at);
  }
  EXPECT_LE(most, (ListSummary<int, long>::kBlock));
}

// A summary follows a list across copies (equal stamps are equal lists),
// starts over when its log no longer reaches back, and after clear().
TEST(ListSummary, StartsOverWhenTheLogDoesNotReachBackOrWhenCleared) {
  Numbers list = counting_up(500);
  CountingSum sum;
  ASSERT_EQ(sum.get(list), walked(list));
  for (size_t i = 0; i < Numbers::kLoggedChanges + 5; ++i) list[i] = 0;
  EXPECT_EQ(sum.get(list), walked(list));

  const Numbers copy = list;
  sum.looked_at = 0;
  EXPECT_EQ(sum.get(copy), walked(list));
  EXPECT_EQ(sum.looked_at, 0u);

  sum.summary.clear();
  EXPECT_EQ(sum.get(list), walked(list));
  EXPECT_EQ(sum.looked_at, 500u);
}

// One summary serves every thread: a thread that asks after another made the
// blocks finds them made, and the writes between are followed, not redone.
TEST(ListSummary, IsSharedByTheThreadsThatAsk) {
  Numbers list = counting_up(2000);
  CountingSum sum;
  std::thread([&] { EXPECT_EQ(sum.get(list), walked(list)); }).join();
  sum.looked_at = 0;
  for (int i = 0; i < 30; ++i) {
    list.push_back(i);
    std::thread([&] { EXPECT_EQ(sum.get(list), walked(list)); }).join();
  }
  EXPECT_LE(sum.looked_at, 30 * (ListSummary<int, long>::kBlock));
}

// Blocks made ahead a part at a time, with the list written between the
// parts, leave the summary as a walk would make it; a reader afterwards
// makes only what the parts left, and each part covered at most the
// elements it was given and one block more.
TEST(ListSummary, MadeAheadInPartsWithWritesBetweenAnswersAsAWalk) {
  Numbers list = counting_up(3000);
  CountingSum sum;
  auto of = [&](const std::vector<int>& items, size_t begin, size_t end) {
    sum.looked_at += end - begin;
    return std::accumulate(items.begin() + static_cast<std::ptrdiff_t>(begin),
                           items.begin() + static_cast<std::ptrdiff_t>(end), 0L);
  };
  const std::vector<std::function<void(Numbers&)>> writes = {
      [](Numbers& l) { l.push_back(5); },
      [](Numbers& l) { l[10] = -3; },
      [](Numbers& l) { l.erase(l.cbegin() + 100, l.cbegin() + 300); },
      [](Numbers& l) { l.insert(l.cbegin() + 2000, 42); },
  };
  size_t parts = 0;
  for (;;) {
    const auto made = sum.summary.make_some(list, of, 200);
    EXPECT_LE(made.elements, (200 + 2 * ListSummary<int, long>::kBlock));
    if (made.done) break;
    writes[parts++ % writes.size()](list);
  }
  EXPECT_GT(parts, 5u);
  sum.looked_at = 0;
  EXPECT_EQ(sum.get(list), walked(list));
  EXPECT_EQ(sum.looked_at, 0u);

  // Left half made, a reader makes the rest and answers as a walk.
  Numbers other = counting_up(3000);
  CountingSum half;
  (void)half.summary.make_some(other, of, 1500);
  other.push_back(1);
  EXPECT_EQ(half.get(other), walked(other));
}

}  // namespace
}  // namespace vemora
