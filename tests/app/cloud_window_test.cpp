/*
 * Checks where the cloud bubble lands, how large it is and which display it goes on, against
 * tables of worked values. The geometry functions are called directly with plain rectangles, while
 * list_monitors and monitor_scale_factor read a RecordingShell whose displays the tests set up.
 * Results chain: list_monitors names what the shell reports, pick_primary_monitor chooses from
 * that list, and the chosen name goes back into monitor_scale_factor. In the same way
 * cloud_bubble_size feeds cloud_window_rect. A test that needs a shell builds its own, so no state
 * passes between tests.
 */
#include "desktop_ui/cloud_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/fakes/recorded_desktop.h"
#include "platform/fakes/recording_shell.h"

namespace vemora {
namespace cloud_window_test {

using enum CloudPosition;

MonitorInfo display(std::string name, ScreenRect work, double scale, bool primary = false) {
  MonitorInfo m;
  m.name = std::move(name);
  // A marker text: list_monitors has to replace it, so a label that still reads this way means the
  // shell's own was passed on.
  m.label = "set by the shell";
  m.work_area = work;
  // The position takes only x from the work area and the size adds 40 to its height, so the full
  // display and its work area differ and a mix-up of the two shows.
  m.position = ScreenPoint{work.x, 0};
  m.size = ScreenSize{work.width, work.height + 40};
  m.scale_factor = scale;
  m.primary = primary;
  return m;
}

// --- the bubble's rectangle ---------------------------------------------------

struct RectCase {
  const char* what;
  ScreenRect work;
  CloudPosition corner;
  ScreenSize size;
  ScreenRect expected;
};

TEST(CloudWindowRect, PlacesTheBubbleInItsCornerInsideTheWorkArea) {
  const ScreenRect laptop{0, 25, 1440, 875};
  // With x at i32_max - 647, the right edge less the 24 margin and the 360 width comes to i32_max
  // + 969, which no int32_t holds; the expected x stops at the maximum instead of wrapping
  // negative.
  const int32_t i32_max = std::numeric_limits<int32_t>::max();
  // The expected values fit a bubble 24 pixels from its side, centred at a quarter of the work
  // height for top corners and at 0.77 of it for bottom ones, then kept 16 pixels inside. On the
  // laptop, 875 / 4 rounds to 219, and 25 + 219 - 130 gives y 114. In the 720-high area the bottom
  // centre would give y 354, but 720 - 16 - 400 caps it at 304. The small area leaves 300 - 48 by
  // 200 - 32, so the bubble shrinks to 252 by 168.
  const std::vector<RectCase> cases = {
      {"top-left under a menu bar", laptop, TopLeft, {360, 260}, {24, 114, 360, 260}},
      {"top-right under a menu bar", laptop, TopRight, {360, 260}, {1056, 114, 360, 260}},
      {"bottom-left under a menu bar", laptop, BottomLeft, {360, 260}, {24, 569, 360, 260}},
      {"bottom-right under a menu bar", laptop, BottomRight, {360, 260}, {1056, 569, 360, 260}},
      {"right of a 48-pixel panel on the left", {48, 0, 1872, 1080}, TopRight, {410, 330}, {1486, 105, 410, 330}},
      {"left of a panel, offset start", {48, 0, 1872, 1080}, BottomLeft, {385, 295}, {72, 685, 385, 295}},
      {"a display left of the primary one", {-1920, 0, 1920, 1040}, BottomLeft, {460, 400}, {-1896, 601, 460, 400}},
      {"too low for a large bubble: pushed up", {0, 0, 1280, 720}, BottomRight, {460, 400}, {796, 304, 460, 400}},
      {"too high near the top: pushed down", {0, 0, 800, 300}, TopLeft, {360, 260}, {24, 16, 360, 260}},
      {"small work area: shrunk and kept inside", {0, 0, 300, 200}, BottomRight, {360, 260}, {24, 16, 252, 168}},
      {"empty work area: one pixel at the margin", {10, 20, 0, 0}, TopRight, {360, 260}, {26, 36, 1, 1}},
      {"quarter height ending in .5 rounds up", {0, 0, 1000, 1002}, TopLeft, {360, 260}, {24, 121, 360, 260}},
      {"odd height halves toward zero", {0, 0, 1000, 1000}, TopLeft, {360, 259}, {24, 121, 360, 259}},
      {"far right edge saturates", {i32_max - 647, 0, 2000, 1000}, TopRight, {360, 260}, {i32_max, 120, 360, 260}},
  };
  for (const RectCase& c : cases) {
    EXPECT_EQ(cloud_window_rect(c.work, c.corner, c.size.width, c.size.height), c.expected) << c.what;
  }
}

// --- the bubble's size ----------------------------------------------------------

TEST(CloudBubbleSize, GrowsWithTheFontScaleHeldTo100Through200) {
  // Past 100 the width gains one pixel a percent and the height 1.4, rounded: 133 gives 360 + 33
  // and 260 + 46.2, so 393 by 306. Values outside 100 to 200 take the nearer end, including zero
  // and the largest uint32_t.
  const std::vector<std::pair<uint32_t, ScreenSize>> cases = {
      {0, {360, 260}},   {80, {360, 260}},  {100, {360, 260}}, {125, {385, 295}},
      {133, {393, 306}}, {150, {410, 330}}, {175, {435, 365}}, {200, {460, 400}},
      {250, {460, 400}}, {std::numeric_limits<uint32_t>::max(), {460, 400}},
  };
  for (const auto& [font_scale, size] : cases) EXPECT_EQ(cloud_bubble_size(font_scale), size) << font_scale;
}

TEST(CloudBubbleSize, EachFontScaleFitsTheLaptopWorkArea) {
  const ScreenRect laptop{0, 25, 1440, 875};
  // The first three keep their centre near y 699 as they grow. At 200 percent that would put the
  // top at 499, so the 16-pixel bottom margin takes over: 900 - 16 - 400 = 484.
  const std::vector<std::pair<uint32_t, ScreenRect>> cases = {
      {100, {1056, 569, 360, 260}},
      {125, {1031, 552, 385, 295}},
      {150, {1006, 534, 410, 330}},
      {200, {956, 484, 460, 400}},
  };
  for (const auto& [font_scale, rect] : cases) {
    ScreenSize size = cloud_bubble_size(font_scale);
    EXPECT_EQ(cloud_window_rect(laptop, BottomRight, size.width, size.height), rect) << font_scale;
  }
}

// --- the display list -------------------------------------------------------------

TEST(ListMonitors, NamesUnnamedDisplaysByIndexAndLabelsThePrimary) {
  RecordingShell shell;
  shell.desktop().set_monitors({
      display("", {0, 32, 1920, 1048}, 1.5),
      display("HDMI-1", {1920, 0, 2560, 1400}, 1.0, true),
      display("", {4480, 0, 1280, 1024}, 1.25),
  });

  // The index in a made-up name counts all displays, not just the unnamed ones, so the third
  // becomes display-2 although it is only the second without a name.
  std::vector<MonitorInfo> listed = list_monitors(shell);

  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0].name, "display-0");
  EXPECT_EQ(listed[0].label, "display-0");
  EXPECT_FALSE(listed[0].primary);
  EXPECT_EQ(listed[1].name, "HDMI-1");
  EXPECT_EQ(listed[1].label, "HDMI-1（主显示器）");
  EXPECT_TRUE(listed[1].primary);
  EXPECT_EQ(listed[2].name, "display-2");
  EXPECT_EQ(listed[2].label, "display-2");
  EXPECT_FALSE(listed[2].primary);
  // Geometry and scale pass through untouched.
  EXPECT_EQ(listed[0].work_area, (ScreenRect{0, 32, 1920, 1048}));
  EXPECT_EQ(listed[0].position, (ScreenPoint{0, 0}));
  EXPECT_EQ(listed[0].size, (ScreenSize{1920, 1088}));
  EXPECT_EQ(listed[2].scale_factor, 1.25);
}

// The mark is added to the label after the name is made up, and the name itself stays free of it,
// so it can still serve as a lookup key.
TEST(ListMonitors, AnUnnamedPrimaryKeepsItsMarkWhereverItStands) {
  RecordingShell shell;
  shell.desktop().set_monitors({
      display("DP-1", {0, 0, 1920, 1080}, 1.0),
      display("", {1920, 0, 2560, 1440}, 2.0, true),
  });

  std::vector<MonitorInfo> listed = list_monitors(shell);

  ASSERT_EQ(listed.size(), 2U);
  EXPECT_FALSE(listed[0].primary);
  EXPECT_EQ(listed[0].label, "DP-1");
  EXPECT_TRUE(listed[1].primary);
  EXPECT_EQ(listed[1].label, "display-1（主显示器）");
  EXPECT_EQ(pick_primary_monitor(listed).name, "display-1");
}

// When the shell marks several displays, the first in list order wins; the later ones lose both
// the flag and the label's suffix, so at most one entry reads as primary.
TEST(ListMonitors, OnlyTheFirstMarkedDisplayStaysPrimary) {
  RecordingShell shell;
  shell.desktop().set_monitors({
      display("DP-1", {0, 0, 1920, 1080}, 1.0),
      display("DP-2", {1920, 0, 1920, 1080}, 1.0, true),
      display("DP-3", {3840, 0, 1920, 1080}, 1.0, true),
  });

  std::vector<MonitorInfo> listed = list_monitors(shell);

  ASSERT_EQ(listed.size(), 3U);
  EXPECT_FALSE(listed[0].primary);
  EXPECT_TRUE(listed[1].primary);
  EXPECT_FALSE(listed[2].primary);
  EXPECT_EQ(listed[2].label, "DP-3");
}

TEST(ListMonitors, EmptyWhenTheEnumerationFailsOrFindsNothing) {
  RecordingShell shell;
  EXPECT_TRUE(list_monitors(shell).empty());

  shell.desktop().set_monitors({display("DP-1", {0, 0, 1920, 1080}, 1.0, true)});
  // The failure is used up by one enumeration: the next call sees the display again, which also
  // shows that list_monitors keeps no empty result from the failed one.
  shell.desktop().fail(ShellCall::Monitors, "no screen");
  EXPECT_TRUE(list_monitors(shell).empty());
  EXPECT_EQ(list_monitors(shell).size(), 1U);
}

TEST(PickPrimaryMonitor, TakesTheMarkedElseTheFirstElseTheFallback) {
  MonitorInfo left = display("left", {0, 0, 1920, 1080}, 1.0);
  MonitorInfo right = display("right", {1920, 0, 1920, 1080}, 1.0);
  EXPECT_EQ(pick_primary_monitor({left, right}).name, "left");
  right.primary = true;
  EXPECT_EQ(pick_primary_monitor({left, right}).name, "right");

  // An empty list still yields a usable display, so callers need no check for none; its work area
  // is the laptop one used above.
  MonitorInfo fallback = pick_primary_monitor({});
  EXPECT_EQ(fallback.name, "fallback");
  EXPECT_EQ(fallback.label, "主显示器");
  EXPECT_EQ(fallback.work_area, (ScreenRect{0, 25, 1440, 875}));
  EXPECT_EQ(fallback.position, (ScreenPoint{0, 0}));
  EXPECT_EQ(fallback.size, (ScreenSize{1440, 900}));
  EXPECT_TRUE(fallback.primary);
  // The bubble still finds a place on it.
  EXPECT_EQ(cloud_window_rect(fallback.work_area, TopRight, 360, 260), (ScreenRect{1056, 114, 360, 260}));
}

// --- the scale factor ---------------------------------------------------------------

TEST(MonitorScaleFactor, FindsNamedDisplaysByNameAndUnnamedOnesByPlace) {
  RecordingShell shell;
  shell.desktop().set_monitors({
      display("", {0, 0, 1920, 1080}, 1.25),
      display("HDMI-1", {1920, 0, 1920, 1080}, 1.0),
      display("", {3840, 0, 1920, 1080}, 1.75),
      display("DP-2", {5760, 0, 1920, 1080}, 2.5),
  });
  // None of the displays has a scale of 2.0, so a 2.0 here can only be the default for a name that
  // matches nothing.
  const std::vector<std::pair<std::string, double>> cases = {
      {"display-0", 1.25},
      {"display-2", 1.75},
      {"HDMI-1", 1.0},
      {"DP-2", 2.5},
      {"display-1", 2.0},   // that place holds a named display
      {"display-4", 2.0},   // past the end
      {"display-02", 2.0},  // never written that way
      {"display-", 2.0},
      {"", 2.0},
      {"gone", 2.0},
  };
  for (const auto& [name, scale] : cases) EXPECT_EQ(monitor_scale_factor(shell, name), scale) << name;

  shell.desktop().fail(ShellCall::Monitors, "no screen");
  // HDMI-1 has just answered 1.0, so 2.0 now shows that a failed enumeration falls back to the
  // default, not to an earlier reading.
  EXPECT_EQ(monitor_scale_factor(shell, "HDMI-1"), 2.0);
}

// The made-up name has to survive the round trip: the shell reports an empty name, so a lookup
// that compared only reported names would miss display-0 and answer 2.0 instead of 1.0.
TEST(MonitorScaleFactor, AnUnnamedFirstDisplayIsPlacedWithItsOwnScale) {
  RecordingShell shell;
  shell.desktop().set_monitors({display("", {0, 25, 1440, 875}, 1.0)});

  MonitorInfo primary = pick_primary_monitor(list_monitors(shell));

  EXPECT_EQ(primary.name, "display-0");
  EXPECT_EQ(monitor_scale_factor(shell, primary.name), 1.0);
}

}  // namespace
}  // namespace vemora
