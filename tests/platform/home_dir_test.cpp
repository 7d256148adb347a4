#include "platform/home_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/scoped_env.h"

namespace vemora {
namespace home_dir_test {

using testing::ScopedEnv;

TEST(HomeDir, HomeFirstThenUserProfileAndEmptyCountsAsUnset) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> user_profile;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/home/mo", "/ignored", "/home/mo"},
      {std::nullopt, "/profile", "/profile"},
      {"", "/profile", "/profile"},
      {"", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv profile("USERPROFILE", c.user_profile);
    const std::optional<std::filesystem::path> found = home_dir();
    EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.expected)
        << "HOME=" << c.home.value_or("(unset)") << " USERPROFILE=" << c.user_profile.value_or("(unset)");
  }
}

}  // namespace
}  // namespace vemora
