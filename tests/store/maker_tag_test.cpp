// The tag an installation puts after the ids it makes from the time, and
// the forms stored before it that must still read as they did.

#include "store/maker_tag.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vemora {
namespace maker_tag_test {

TEST(MakerTag, IsReadFromTheIdsThatCarryItAndFromNoOtherForm) {
  struct Case {
    std::string_view id;
    std::optional<std::string_view> tag;
  };
  const Case cases[] = {
      {"seg_1700000000000_3.k3f9a2qz", "k3f9a2qz"},
      {"seg_gap_1700000000000.k3f9a2qz", "k3f9a2qz"},
      {"evt_1700000000000_3.k3f9a2qz_2", "k3f9a2qz"},  // a form made free of the history
      {"seg_1700000000000_3", std::nullopt},
      {"evt_1700000000000_3_2", std::nullopt},
      {"prompt_rhythm_1700000000000_2", std::nullopt},
      {"seg_1.K3F9", std::nullopt},  // not a tag's letters
      {"seg_1.", std::nullopt},
      {"seg_1.abcdefghijklmnopq", std::nullopt},  // longer than a tag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(maker_tag_of(c.id), c.tag);
  }
}

TEST(MakerTag, IsPutAfterAnIdOnlyWhenThereIsOne) {
  EXPECT_EQ(with_maker_tag("seg_5_1", std::string("k3f9a2qz")), "seg_5_1.k3f9a2qz");
  EXPECT_EQ(with_maker_tag("seg_5_1", std::nullopt), "seg_5_1");
  for (const uint64_t random : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}}) {
    const std::string tag = maker_tag_from(random);
    EXPECT_EQ(tag.size(), kMakerTagChars);
    EXPECT_TRUE(is_maker_tag(tag)) << tag;
    EXPECT_EQ(maker_tag_of(with_maker_tag("evt_5_1", tag)), tag);
  }
  EXPECT_NE(maker_tag_from(1), maker_tag_from(2));
}

}  // namespace maker_tag_test
}  // namespace vemora
