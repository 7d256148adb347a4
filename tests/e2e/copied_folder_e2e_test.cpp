// A data folder copied to another computer while the program runs on the
// first, and both kept in use: the copy's first start makes a tag of its
// own, so each computer tells the other's segments from its own, and a
// merge either way takes the other's later copy of what they made before
// the copy.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/desk_store.h"
#include "e2e/serve_process.h"
#include "platform/temp_folder.h"

namespace vemora::e2e {
namespace copied_folder_e2e_test {

using nlohmann::json;
using vemora::testing::TempFolder;

struct Today {
  int64_t active = 0;
  int64_t longest = 0;
};

Today today(const Computer& computer) {
  const json shown = computer.snapshot();
  const json& row = shown.at("rhythm").at("days").back();
  return Today{.active = row.at("activeMs").get<int64_t>(), .longest = row.at("longestActiveMs").get<int64_t>()};
}

// The store file on disk holds the tag of the run that wrote it.
bool saved_with_tag(const Computer& computer) {
  const json stored = read_store_file(computer.app());
  return stored.is_object() && stored.contains("makerTag") && stored.at("makerTag").is_string();
}

// The old laptop is in use from 09:00; at 10:00 its data folder is copied to
// a new laptop (a machine of another id), while it runs on to 10:50. The
// user then moves to the new laptop, started at 10:50 and used to 12:30;
// the old one stays locked meanwhile. Each merges the other's 12:30 backup:
// both read the day as it was, 210 minutes in one stretch.
TEST(CopiedFolderE2e, TwoMachinesFromOneFolderEachKeepTheOthersLaterSegmentsApart) {
  TempFolder kept;
  const std::filesystem::path from_old = kept / "old.json";
  const std::filesystem::path from_new = kept / "new.json";

  Computer old_laptop(onboarded(kNine - kDeskDay), kNine);
  ASSERT_TRUE(old_laptop.running());
  old_laptop.at_desk(60);
  ASSERT_TRUE(wait_until([&] { return saved_with_tag(old_laptop); })) << "the start's refresh was never saved";
  Computer new_laptop(old_laptop, kNine + 110 * kMinute,
                      {"VEMORA_TEST_MACHINE_ID=fedcba9876543210fedcba9876543210"});
  ASSERT_TRUE(new_laptop.running());
  old_laptop.at_desk(50);

  new_laptop.at_desk(100);
  old_laptop.locked(100);
  export_backup(old_laptop, from_old);
  export_backup(new_laptop, from_new);
  import_backup(new_laptop, from_old, "merge");
  import_backup(old_laptop, from_new, "merge");

  for (const Computer* computer : {&new_laptop, &old_laptop}) {
    SCOPED_TRACE(computer == &new_laptop ? "the new laptop" : "the old laptop");
    const Today day = today(*computer);
    EXPECT_NEAR(day.active, 210 * kMinute, kSlack) << "active " << minutes(day.active);
    EXPECT_NEAR(day.longest, 210 * kMinute, kSlack) << "longest " << minutes(day.longest);
  }
}

}  // namespace copied_folder_e2e_test
}  // namespace vemora::e2e
