// The tray cache a process starts with and the page route the main window
// receives.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop_ui/pending_route.h"
#include "desktop_ui/tray_cache.h"
#include "base/json/record.h"

namespace vemora {

TEST(TrayCache, StartsEmptyAndNotInstalledSoNoRefreshRunsBeforeSetUp) {
  const TrayCache tray;
  EXPECT_EQ(tray.title, "");
  EXPECT_EQ(tray.status, std::nullopt);
  EXPECT_EQ(tray.status_time, 0);
  EXPECT_EQ(tray.cup, 0u);
  EXPECT_EQ(tray.seconds, 0u);
  EXPECT_FALSE(tray.installed);
  for (bool flag : {tray.paused, tray.manual_mode, tray.manual_running, tray.show_status}) EXPECT_FALSE(flag);
  EXPECT_EQ(static_cast<int>(tray.quiet), 0);
  EXPECT_EQ(static_cast<int>(QuietMode::Snoozed), 4);
}

TEST(PageRoute, WritesPageThenParamWithNullForNone) {
  EXPECT_EQ(json::to_compact(PageRoute{.page = "rest", .param = std::nullopt}), R"({"page":"rest","param":null})");
  EXPECT_EQ(json::to_compact(PageRoute{.page = "life", .param = "book:record:evt_1_2"}),
            R"({"page":"life","param":"book:record:evt_1_2"})");
}

}  // namespace vemora
