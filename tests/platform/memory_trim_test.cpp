// Giving freed memory back: the regular look trims only when there is
// something to give, and then really gives it.

#include "platform/memory_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace vemora {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(MemoryTrim, TheRegularLookTrimsOnlyAfterGrowthAndMeasuresFromWhatTheTrimLeft) {
  std::optional<size_t> resident = 40 * kMiB;
  size_t in_use = 40 * kMiB;
  int trims = 0;
  // A trim gives back everything above what is in use, as glibc would with
  // the freed blocks of a save.
  MemoryTrim trim([&] { return resident; }, [&] {
    ++trims;
    resident = in_use;
  });

  EXPECT_FALSE(trim.trim_if_grown()) << "the first look only notes where memory stands";
  resident = 40 * kMiB + MemoryTrim::kGrowthBytes;
  EXPECT_FALSE(trim.trim_if_grown()) << "growth up to the margin is left alone";
  EXPECT_EQ(trims, 0);

  resident = 40 * kMiB + MemoryTrim::kGrowthBytes + 1;
  EXPECT_TRUE(trim.trim_if_grown());
  EXPECT_EQ(trims, 1);
  EXPECT_FALSE(trim.trim_if_grown()) << "nothing grew since the trim";
  EXPECT_EQ(trims, 1);

  // Memory that stays in use after a trim becomes the new mark: it is not
  // trimmed again and again for nothing.
  in_use = 60 * kMiB;
  resident = 60 * kMiB;
  EXPECT_TRUE(trim.trim_if_grown());
  EXPECT_FALSE(trim.trim_if_grown());
  EXPECT_EQ(trims, 2);
  // Memory given back by other means lowers the mark.
  in_use = 30 * kMiB;
  resident = 30 * kMiB;
  EXPECT_FALSE(trim.trim_if_grown());
  resident = 30 * kMiB + MemoryTrim::kGrowthBytes + 1;
  EXPECT_TRUE(trim.trim_if_grown());
  EXPECT_EQ(trims, 3);

  // A trim asked for at once (a window hidden, a large reply freed) counts
  // as the last trim too.
  resident = 50 * kMiB;
  trim.trim();
  EXPECT_EQ(trims, 4);
  EXPECT_FALSE(trim.trim_if_grown());
  resident = std::nullopt;
  EXPECT_TRUE(trim.trim_if_grown()) << "without a reading it trims, as the plain timer did";
  EXPECT_EQ(trims, 5);
}

TEST(MemoryTrim, FreedBlocksInTheMiddleOfTheHeapGoBackToTheSystem) {
  ASSERT_TRUE(resident_anonymous_bytes());
  MemoryTrim trim;
  (void)trim.trim_if_grown();  // notes where memory stands
  const size_t before = *resident_anonymous_bytes();

  // 64 MiB in small blocks, then one kept block above them: glibc gives the
  // top of the heap back by itself, but not what lies below a block in use.
  std::vector<char*> blocks;
  for (int i = 0; i < 16 * 1024; ++i) {
    char* block = static_cast<char*>(std::malloc(4000));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 4000);
    blocks.push_back(block);
  }
  // Of the blocks' own size, so it comes from above them, not from a cache
  // of small blocks freed earlier lower down.
  char* kept = static_cast<char*>(std::malloc(4000));
  ASSERT_NE(kept, nullptr);
  for (char* block : blocks) std::free(block);
  const size_t freed = *resident_anonymous_bytes();
  ASSERT_GT(freed, before + 32 * kMiB) << "the freed blocks stay resident until trimmed";

  EXPECT_TRUE(trim.trim_if_grown());
  EXPECT_LT(*resident_anonymous_bytes(), freed - 32 * kMiB);
  std::free(kept);
}

}  // namespace
}  // namespace vemora
