// The tag a start takes for the machine it runs on, and the fingerprint it
// finds that machine by.

#include "store/machine_tags.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/maker_tag.h"
#include "store/store_data.h"

namespace vemora {
namespace machine_tags_test {

// Two different ids, so the same tag can be tried on two machines.
constexpr const char* kMachineA = "0123456789abcdef0123456789abcdef";
constexpr const char* kMachineB = "fedcba9876543210fedcba9876543210";

// Worked out apart from the program:
//   printf %s "$id" | openssl dgst -sha256 -hmac "119830978741860ef2775d34a9d815bf$tag"
TEST(MachineFingerprint, IsTheHmacOfTheMachineIdKeyedByTheProgramsKeyAndTheTag) {
  struct Case {
    const char* machine_id;
    const char* tag;
    const char* fingerprint;
  };
  // The first two rows change only the tag and the first and third only the id, so a fingerprint
  // that ignored either input would fail.
  const Case cases[] = {
      {kMachineA, "k3f9a2qz", "d16ea0af948445c8bfcf9a1a40545f88d2369ad290213dec7529fe48af8feaeb"},
      {kMachineA, "m7x2p0ab", "1f1bae7fe27d89c9fcdf410f2b6e7de11bbf7dd94de28e6a1cce60bd4c1d5be3"},
      {kMachineB, "k3f9a2qz", "62adb4252f39a402e4f7c293ca023fcba4f04a45f65e4de1a867ee6852de1f2e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine_id) + " " + c.tag);
    EXPECT_EQ(machine_fingerprint(c.machine_id, c.tag), c.fingerprint);
  }
}

// Tags made from 1, 2, 3... in turn.
std::function<uint64_t()> counting() {
  // The count lives in the returned function, so each call of counting() starts afresh and its
  // first draw is 1.
  return [n = uint64_t{0}]() mutable { return ++n; };
}

MachineTag machine(const char* machine_id, const std::string& tag) {
  // Uses the real fingerprint function, whose values the test above pins. The tag is part of the
  // key, so an entry matches only with the tag it was made for. The result is dereferenced
  // unchecked, so the id and tag passed in must yield a fingerprint.
  return MachineTag{tag, *machine_fingerprint(machine_id, tag)};
}

StoreData store(std::optional<std::string> tag, std::vector<MachineTag> machines) {
  StoreData data = fresh_store_data(0);
  data.maker_tag = std::move(tag);
  data.machine_tags = std::move(machines);
  return data;
}

TEST(TakeMachineTag, EachMachineKeepsTheTagMadeThereAndANewOneMakesItsOwn) {
  const std::string a_tag = "k3f9a2qz";
  // The tag expected wherever one is made, because counting() draws 1 first.
  const std::string first_made = maker_tag_from(1);
  struct Case {
    const char* name;
    StoreData data;
    std::optional<std::string> machine_id;
    TagAtStart how;
    std::optional<std::string> tag;
    std::vector<MachineTag> machines;
  };
  // With an id, an entry matching this machine decides: its tag is Kept if it is already the
  // store's and Taken if it is not. With no match, a valid tag in a store without entries is
  // Bound; otherwise a new tag is Made and its entry goes at the end, leaving the others in place.
  // Without an id the entries never change, and a tag is made only when there is none.
  const std::vector<Case> cases = {
      {"the same machine keeps its tag", store(a_tag, {machine(kMachineA, a_tag)}), kMachineA, TagAtStart::Kept,
       a_tag, {machine(kMachineA, a_tag)}},
      {"a copy on another machine makes its own and keeps the first machine's",
       store(a_tag, {machine(kMachineA, a_tag)}), kMachineB, TagAtStart::Made, first_made,
       {machine(kMachineA, a_tag), machine(kMachineB, first_made)}},
      {"the copy brought back takes the tag made here",
       store(first_made, {machine(kMachineA, a_tag), machine(kMachineB, first_made)}), kMachineA, TagAtStart::Taken,
       a_tag, {machine(kMachineA, a_tag), machine(kMachineB, first_made)}},
      {"a store of the build before binds its tag to this machine", store(a_tag, {}), kMachineA, TagAtStart::Bound,
       a_tag, {machine(kMachineA, a_tag)}},
      {"a new store makes its tag and binds it", store(std::nullopt, {}), kMachineA, TagAtStart::Made, first_made,
       {machine(kMachineA, first_made)}},
      {"a damaged tag is made again", store("K3F9!", {}), kMachineA, TagAtStart::Made, first_made,
       {machine(kMachineA, first_made)}},
      {"a fingerprint that is not this machine's is another machine's",
       store(a_tag, {MachineTag{a_tag, std::string(64, '0')}}), kMachineA, TagAtStart::Made, first_made,
       {MachineTag{a_tag, std::string(64, '0')}, machine(kMachineA, first_made)}},
      {"no machine id: the stored tag stays", store(a_tag, {machine(kMachineA, a_tag)}), std::nullopt,
       TagAtStart::Kept, a_tag, {machine(kMachineA, a_tag)}},
      {"no machine id, a store of the build before", store(a_tag, {}), std::nullopt, TagAtStart::Kept, a_tag, {}},
      {"no machine id and no tag: one is made", store(std::nullopt, {}), std::nullopt, TagAtStart::Made, first_made,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call changes the store in place, so each case works on a copy, and the fields are
    // checked only after it.
    StoreData data = c.data;
    EXPECT_EQ(take_machine_tag(data, c.machine_id, counting()), c.how);
    EXPECT_EQ(data.maker_tag, c.tag);
    EXPECT_EQ(data.machine_tags, c.machines);
  }
}

// A new machine's tag is no other machine's, nor the one the copy carried,
// however the draw falls.
TEST(TakeMachineTag, ANewMachinesTagIsNoneAlreadyKept) {
  // Draws 1 and 2 give exactly the two tags already kept, so the third machine must pass over both
  // and settle on draw 3.
  const std::string a_tag = maker_tag_from(1);
  const std::string b_tag = maker_tag_from(2);
  StoreData data = store(b_tag, {machine(kMachineA, a_tag), machine(kMachineB, b_tag)});
  EXPECT_EQ(take_machine_tag(data, "00000000000000000000000000000003", counting()), TagAtStart::Made);
  EXPECT_EQ(data.maker_tag, maker_tag_from(3));
  // An assertion that stops the test, since indexing [2] in a shorter list would be undefined.
  ASSERT_EQ(data.machine_tags.size(), 3u);
  EXPECT_EQ(data.machine_tags[2].tag, maker_tag_from(3));
}

}  // namespace machine_tags_test
}  // namespace vemora
